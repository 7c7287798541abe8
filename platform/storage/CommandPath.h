#pragma once

// Commands as the shell finds them on its search path (PATH), read at each
// call, so that the program needs no environment of its own. Stateless; any
// thread.

#include <string>
#include <vector>

#include "SupportDefs.h"

// The file the shell runs for a command's first word, as its own lookup
// (command -v) finds it on the search path (PATH): the first executable
// regular file of that name in PATH's order. A name holding a slash is a
// path, not a command the shell looks up, and gives false.
bool find_on_search_path(const char* name, std::string* path);
// Whether find_on_search_path finds a file for name.
bool shell_finds_command(const char* name);

// How the shell fares with a command's first word (taken as it stands, so
// with no quotes or expansions in it): B_OK when it finds it, as a builtin
// or keyword of /bin/sh (path left empty) or as a file it can start (path
// set: the word itself when it holds a slash, else the file found on PATH);
// B_PERMISSION_DENIED when what it finds cannot be started (a file that is
// not executable, a directory, a script whose interpreter is missing);
// B_ENTRY_NOT_FOUND when there is nothing of that name.
status_t find_command(const char* word, std::string* path);

// The directories of a search path's value (PATH's form), in its order,
// each directory once: one reached again under another name (through a
// link, or /bin beside /usr/bin on a merged system) is compared as a file
// (device and node) and kept at its first place only. Relative elements
// (".", the empty one, which mean the working directory) and those that
// name no directory are left out. Empty for a null value.
std::vector<std::string> search_path_directories(const char* path);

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
