#include "CommandHistory.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include <Directory.h>

#include "Sandbox.h"

namespace {

// In a sandbox the state directory is the settings directory.
const char* const kHistoryFile = "boot/home/config/settings/ombrel/history";

std::string Text(const std::vector<std::string>& lines)
{
	std::string text;
	for (const std::string& line : lines)
		text += line + "\n";
	return text;
}

// Up (U) and Down (D) from a typed text, and the field's text after each.
TEST(CommandHistoryTest, UpAndDownShowTheLinesThatBeginWithWhatWasTyped)
{
	const std::vector<std::string> lines = {"ls -l", "make test", "ls", "lsblk", "make"};
	struct Case {
		const char* name;
		const char* typed;
		const char* keys;
		std::vector<const char*> shown;
	};
	const Case cases[] = {
		{"an empty field steps through every line", "", "UUUUUU",
			{"ls -l", "make test", "ls", "lsblk", "make", "make"}},
		{"a prefix keeps to its lines", "ls", "UUU", {"ls -l", "lsblk", "lsblk"}},
		{"down comes back to what was typed", "ma", "UUDDD",
			{"make test", "make", "make test", "ma", "ma"}},
		{"down before up changes nothing", "ls", "D", {"ls"}},
		{"no line begins so", "xyz", "UD", {"xyz", "xyz"}},
		// A line the same as what was typed would change nothing.
		{"the typed line itself is passed over", "make", "UU", {"make test", "make test"}},
		{"case counts", "LS", "U", {"LS"}},
	};
	Sandbox sandbox;
	sandbox.WriteFile(kHistoryFile, Text(lines));
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		CommandHistory history;
		std::string field = c.typed;
		ASSERT_EQ(strlen(c.keys), c.shown.size());
		for (size_t i = 0; c.keys[i] != '\0'; i++) {
			const bool up = c.keys[i] == 'U';
			if (up ? history.Older(field, field.size()) : history.Newer(field, field.size()))
				field = history.Shown();
			EXPECT_EQ(field, c.shown[i]) << "after key " << i + 1;
			EXPECT_EQ(history.ShowsTyped(), field == c.typed) << "after key " << i + 1;
		}
	}
}

TEST(CommandHistoryTest, TypingAfterAStepStartsOverFromTheNewText)
{
	Sandbox sandbox;
	sandbox.WriteFile(kHistoryFile, Text({"make test", "ls -l", "make"}));
	CommandHistory history;
	ASSERT_TRUE(history.Older("", 0));
	EXPECT_EQ(history.Shown(), "make test");
	// The user typed over the line shown: "m" is the new beginning.
	ASSERT_TRUE(history.Older("m", 1));
	EXPECT_EQ(history.Shown(), "make test");
	ASSERT_TRUE(history.Older(history.Shown(), history.Shown().size()));
	EXPECT_EQ(history.Shown(), "make");
	ASSERT_TRUE(history.Newer("make", 4));
	EXPECT_EQ(history.Shown(), "make test");
	ASSERT_TRUE(history.Newer("make test", 9));
	EXPECT_EQ(history.Shown(), "m");
	// With an offer standing behind it, only the typed part counts.
	CommandHistory offered;
	ASSERT_TRUE(offered.Older("ls-offered", 1));
	EXPECT_EQ(offered.Shown(), "ls -l");
	ASSERT_TRUE(offered.Newer("ls -l", 5));
	EXPECT_EQ(offered.Shown(), "l");
}

// What a file gives, damaged or not; the window must come up whatever it
// holds.
TEST(CommandHistoryTest, ReadsWhatCanBeReadOfAnyFile)
{
	std::string many;
	std::vector<std::string> first;
	for (int i = 0; i < CommandHistory::kMaxLines + 50; i++) {
		many += "cmd" + std::to_string(i) + "\n";
		if (i < CommandHistory::kMaxLines)
			first.push_back("cmd" + std::to_string(i));
	}
	// Past the size bound: the whole lines before it are read, no more.
	const std::string longLine(CommandHistory::kMaxFileSize, 'x');
	std::string binary;
	for (int i = 0; i < 4096; i++)
		binary += char((i * 7919) % 256);
	static const char kControls[] = "a\tb\nok\nnu\0l\nend\r\ngood\n";
	struct Case {
		const char* name;
		std::string contents;
		std::vector<std::string> lines;
	};
	const std::vector<Case> cases = {
		{"lines in order", "vi notes\nmake\n", {"vi notes", "make"}},
		{"a last line without its end", "vi notes\nmake", {"vi notes", "make"}},
		{"empty lines and repeats", "\n\nmake\n\nmake\nls\n", {"make", "ls"}},
		{"control characters and nul bytes", std::string(kControls, sizeof(kControls) - 1),
			{"ok", "good"}},
		{"more lines than kept", many, first},
		{"a huge file", "top\n" + longLine + "\n", {"top"}},
		{"bytes that are no text", binary + "\nafter\n", {"after"}},
		{"an empty file", "", {}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		Sandbox sandbox;
		sandbox.WriteFile(kHistoryFile, c.contents);
		CommandHistory history;
		history.Load();
		EXPECT_EQ(history.Lines(), c.lines);
	}

	Sandbox missing;
	CommandHistory none;
	none.Load();
	EXPECT_TRUE(none.Lines().empty());
	EXPECT_FALSE(none.Older("", 0));
	// A directory where the file should be reads as no history.
	missing.MakeDir(kHistoryFile);
	none.Load();
	EXPECT_TRUE(none.Lines().empty());
}

TEST(CommandHistoryTest, RecordPutsTheLineFirstOnceAndKeepsTheFileBounded)
{
	Sandbox sandbox;
	ASSERT_EQ(CommandHistory::Record("make"), B_OK);
	EXPECT_EQ(sandbox.ReadFile(kHistoryFile), "make\n");
	ASSERT_EQ(CommandHistory::Record("ls -l"), B_OK);
	// Another instance's line, saved meanwhile, stays.
	sandbox.WriteFile(kHistoryFile, "vi\nls -l\nmake\n");
	ASSERT_EQ(CommandHistory::Record("make"), B_OK);
	EXPECT_EQ(sandbox.ReadFile(kHistoryFile), "make\nvi\nls -l\n");

	std::vector<std::string> full;
	for (int i = 0; i < CommandHistory::kMaxLines; i++)
		full.push_back("cmd" + std::to_string(i));
	sandbox.WriteFile(kHistoryFile, Text(full));
	ASSERT_EQ(CommandHistory::Record("new"), B_OK);
	CommandHistory history;
	history.Load();
	ASSERT_EQ((int32)history.Lines().size(), CommandHistory::kMaxLines);
	EXPECT_EQ(history.Lines().front(), "new");
	EXPECT_EQ(history.Lines().back(), "cmd998");
	// Only the history is left in the directory: the temporary file went.
	BDirectory folder(sandbox.Path("boot/home/config/settings/ombrel").c_str());
	EXPECT_EQ(folder.CountEntries(), 1);
}

TEST(CommandHistoryTest, InstancesRecordingAtOnceKeepEveryLine)
{
	Sandbox sandbox;
	const int kInstances = 8;
	std::vector<std::thread> instances;
	for (int i = 0; i < kInstances; i++) {
		instances.emplace_back([i] {
			// Each its own lock node, as separate processes have.
			for (int round = 0; round < 5; round++) {
				const std::string line = "run " + std::to_string(i) + " " + std::to_string(round);
				EXPECT_EQ(CommandHistory::Record(line.c_str()), B_OK);
			}
		});
	}
	for (std::thread& instance : instances)
		instance.join();
	CommandHistory history;
	history.Load();
	EXPECT_EQ(history.Lines().size(), size_t(kInstances) * 5);
}

TEST(CommandHistoryTest, AnUnwritableStateDirectoryIsAnErrorNotACrash)
{
	Sandbox sandbox;
	sandbox.WriteFile("boot/home/config/settings/ombrel", "a file, not a folder");
	EXPECT_NE(CommandHistory::Record("make"), B_OK);
	CommandHistory history;
	history.Load();
	EXPECT_TRUE(history.Lines().empty());
}

} // namespace
