#pragma once

// Commands as the shell finds them on its search path (PATH), read at each
// call, so that the program needs no environment of its own. Stateless; any
// thread.

#include <string>

#include "SupportDefs.h"

// Whether the shell, given name as a command's first word, would find a
// program of exactly that name on its search path (PATH): an executable
// regular file in one of its directories. A name holding a slash is a path,
// not a command the shell looks up, and gives false.
bool shell_finds_command(const char* name);

// The position of directory among the elements of PATH, the first being 0,
// so that of two directories the shell searches the one with the lower
// position first. Directories are compared as files (device and node), so
// one reached through a link or by another spelling counts. -1 when the
// directory is not on the search path or does not exist.
int32 search_path_position(const char* directory);

// The terminal emulator to run a command line in, as the path the shell
// starts it by: $TERMINAL when it is set (a name found on PATH, or a path to
// an executable file), else Debian's x-terminal-emulator, else the first
// found on PATH of a few emulators whose -e takes a command and its
// arguments as separate words. False when there is none.
bool find_terminal(std::string* terminal);
