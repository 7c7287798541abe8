#pragma once

// DesktopEntries: the programs that the desktop's application entries
// ("applications/*.desktop" in the user's and then the system's data
// directories; under PLATFORM_ROOT the sandbox's own two) name, so that the
// boot volume's attribute index can offer installed applications that
// carry no attributes. An entry counts when it is of Type=Application and
// not Hidden=true; the first directory's entry of an id hides the later
// ones, whatever it says. Its program is the first word of Exec= after any
// env and NAME=value words, with field codes dropped: an absolute path as
// it stands, a bare name looked up through PATH. Stateless; any thread.

#include <string>
#include <vector>

#include "SupportDefs.h"

class DesktopEntries {
public:
	// One entry file; program is empty for an entry that names nothing to
	// run but still hides its id.
	struct Entry {
		std::string id;
		std::string program;
	};
	// An applications directory as it was last read: its modification
	// time (-1 while it is missing), the time it was read (both in
	// nanoseconds of the real-time clock) and its entries by id.
	struct Directory {
		std::string path;
		int64 modified = -1;
		int64 checked = 0;
		std::vector<Entry> entries;
	};
	// A program an entry names: the real path of its directory and its own
	// name, which may be a link.
	struct Program {
		std::string path;
		std::string signature;
	};

	// The signature given to a program: this prefix and the entry's id.
	static constexpr const char* kSignaturePrefix = "application/x-vnd.desktop-";

	// The applications directories, first the one whose entries win.
	static std::vector<std::string> DirectoryPaths();
	// Brings directories, as last read, up to date with the directories as
	// they are now: one is read again when its modification time moved or
	// when it was last read within AttributeIndex::kSettleTime of its last
	// change (a second change in the same clock tick does not move it).
	// now is the time of this look. True when anything was read again.
	static bool Update(std::vector<Directory>* directories, int64 now);
	// The programs that the directories' entries name, one per id; a bare
	// name is looked up through PATH as it is now.
	static std::vector<Program> Programs(const std::vector<Directory>& directories);

	// The program word of an entry file's text, empty when it is not a
	// shown application.
	static std::string EntryProgram(const std::string& text);
	// Whether the shown entry that names program (an absolute path, or a
	// name looked up through PATH), the first such in directory order, says
	// Terminal=true: the program needs a terminal to run in.
	static bool WantsTerminal(const std::string& program);
	// The program word of an Exec value.
	static std::string ExecProgram(const std::string& exec);
	// Whether the file begins with the ELF magic.
	static bool IsElf(const std::string& path);
};
