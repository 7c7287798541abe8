#pragma once

// Whether the shell, given name as a command's first word, would find a
// program of exactly that name on its search path (PATH): an executable
// regular file in one of its directories. A name holding a slash is a path,
// not a command the shell looks up, and gives false.
bool shell_finds_command(const char* name);
