#pragma once

// Commands as the shell finds them on its search path (PATH), read at each
// call. Stateless; any thread.

#include <string>

// Whether the shell, given name as a command's first word, would find a
// program of exactly that name on its search path: an executable regular
// file in one of its directories. A name holding a slash is a path, not a
// command the shell looks up, and gives false.
bool shell_finds_command(const char* name);

// The terminal emulator to run a command line in, as the path the shell
// starts it by: $TERMINAL when it is set (a name found on PATH, or a path to
// an executable file), else Debian's x-terminal-emulator, else the first
// found on PATH of a few emulators whose -e takes a command and its
// arguments as separate words. False when there is none.
bool find_terminal(std::string* terminal);
