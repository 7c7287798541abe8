// Reads arbitrary bytes as a desktop entry file and as an Exec value. The
// program word found either way, quoted as an Exec word and put after an
// env word, an assignment and a field code, must come back unchanged; and
// the bytes, written with the value escapes as the Exec key of a shown
// application, must give what they give as an Exec value. So the quoting,
// escaping and word rules are checked against each other, besides the
// reader not crashing, hanging or growing on any entry.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "DesktopEntries.h"

namespace {

// One Exec word that stands for exactly word.
std::string Quoted(const std::string& word)
{
	std::string quoted = "\"";
	for (char c : word) {
		if (c == '"' || c == '\\' || c == '%')
			quoted += '\\';
		quoted += c;
	}
	return quoted + '"';
}

// The entry value that unescapes to exactly text: nothing left that a line
// break would cut or the trimming of a value would take.
std::string Escaped(const std::string& text)
{
	std::string escaped;
	for (char c : text) {
		switch (c) {
			case ' ':
				escaped += "\\s";
				break;
			case '\t':
				escaped += "\\t";
				break;
			case '\n':
				escaped += "\\n";
				break;
			case '\r':
				escaped += "\\r";
				break;
			case '\\':
				escaped += "\\\\";
				break;
			default:
				escaped += c;
				break;
		}
	}
	return escaped;
}

void CheckProgram(const std::string& program)
{
	if (program.empty())
		return;
	if (DesktopEntries::ExecProgram(Quoted(program)) != program)
		abort();
	if (DesktopEntries::ExecProgram("env LANG=C " + Quoted(program) + " %U") != program)
		abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const std::string text(reinterpret_cast<const char*>(data), size);
	CheckProgram(DesktopEntries::EntryProgram(text));
	const std::string program = DesktopEntries::ExecProgram(text);
	CheckProgram(program);
	const std::string entry = "[Desktop Entry]\nType=Application\nExec=" + Escaped(text) + "\n";
	if (DesktopEntries::EntryProgram(entry) != program)
		abort();
	return 0;
}
