/*
 * Checks how programs are found through desktop entries: the parsing of Exec lines and entry
 * files, the directories searched, and the queries that add the programs named by entries. The
 * first tests feed tables to static functions. The fixture after them lays out programs and
 * entries in a sandbox, runs queries on the boot volume and compares the paths found, relative to
 * the sandbox's root. Where the attribute index is involved the order of steps matters, since a
 * query leaves in it what it read of the directories, and a later query may use that in place of
 * reading them again.
 */
#include "DesktopEntries.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <vector>

#include <gtest/gtest.h>

#include "AttributeIndex.h"
#include "Node.h"
#include "Path.h"
#include "Query.h"
#include "RealPath.h"
#include "Sandbox.h"
#include "ScopedEnvironment.h"
#include "TypeConstants.h"
#include "VolumeRoster.h"

namespace {

const char kProgramPredicate[]
	= "((BEOS:APP_SIG==\"application*\")&&(BEOS:TYPE==\"application/x-vnd.Be-elfexecutable\"))";
const char kUserApplications[] = "boot/home/config/data/applications";
const char kCommonApplications[] = "boot/common/data/applications";
// The literal is split after \x7f because a hex escape takes in every hex digit that follows, and
// the E of ELF is one. With the 32 zeros the content is 39 bytes long.
const std::string kElf = std::string("\x7f"
									 "ELF\x02\x01\x01",
							 7)
	+ std::string(32, '\0');

// Field codes such as %k, assignments and a leading env are passed over, and the next word is the
// program. An assignment needs a valid variable name before its =, so =value and 1A=x are programs
// themselves. When nothing but env and assignments is there, the result is empty.
TEST(DesktopEntriesTest, ExecGivesTheFirstWordAfterEnvAndAssignments)
{
	const struct {
		const char* exec;
		const char* program;
	} cases[] = {
		{"gedit", "gedit"},
		{"gedit %U", "gedit"},
		{"/opt/editor/bin/editor --new-window %F", "/opt/editor/bin/editor"},
		{"env prog", "prog"},
		{"env LANG=C GDK_BACKEND=x11 prog --flag=1", "prog"},
		{"/usr/bin/env A_1=x prog", "prog"},
		{"LANG=C prog", "prog"},
		{"%k %u prog", "prog"},
		{"\"/opt/My Editor/editor\" %f", "/opt/My Editor/editor"},
		{"\"/opt/quote\\\"d/prog\"", "/opt/quote\"d/prog"},
		{"pro%%g", "pro%g"},
		{"  \tprog  ", "prog"},
		{"=value prog", "=value"},
		{"1A=x prog", "1A=x"},
		{"env", ""},
		{"env FOO=1", ""},
		{"", ""},
		{"%f", ""},
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(test.exec);
		EXPECT_EQ(DesktopEntries::ExecProgram(test.exec), test.program);
	}
}

// An empty result means that the entry names no program. Exec is unescaped twice, first as a value
// and then by the rules for quotes: the file's text "/opt/a\\"b/ed" becomes "/opt/a\"b/ed" and
// then /opt/a"b/ed. The order matters, for after one step alone the quote would still have its
// backslash.
TEST(DesktopEntriesTest, OnlyShownApplicationsOfTheMainGroupNameAProgram)
{
	const struct {
		const char* what;
		const char* text;
		const char* program;
	} cases[] = {
		{"application", "[Desktop Entry]\nType=Application\nName=Ed\nExec=ed %f\n", "ed"},
		{"blanks around =, comments, CRLF",
			"# comment\r\n[Desktop Entry]\r\nType = Application\r\nExec = ed\r\n", "ed"},
		// \s is a space, which separates words unless quoted.
		{"value escapes", "[Desktop Entry]\nType=Application\nExec=/opt/my\\sed/ed\n", "/opt/my"},
		{"quoted value escapes", "[Desktop Entry]\nType=Application\nExec=\"/opt/my\\sed/ed\"\n",
			"/opt/my ed/ed"},
		{"escaped backslash in quotes",
			"[Desktop Entry]\nType=Application\nExec=\"/opt/a\\\\\"b/ed\"\n", "/opt/a\"b/ed"},
		{"hidden", "[Desktop Entry]\nType=Application\nHidden=true\nExec=ed\n", ""},
		{"hidden false", "[Desktop Entry]\nType=Application\nHidden=false\nExec=ed\n", "ed"},
		{"link", "[Desktop Entry]\nType=Link\nExec=ed\nURL=http://example.invalid\n", ""},
		{"no type", "[Desktop Entry]\nExec=ed\n", ""},
		{"no exec", "[Desktop Entry]\nType=Application\n", ""},
		{"action group after",
			"[Desktop Entry]\nType=Application\nExec=ed\n[Desktop Action new]\nExec=other\n", "ed"},
		{"keys only in another group", "[Other]\nType=Application\nExec=ed\n", ""},
		{"first of repeated keys", "[Desktop Entry]\nType=Application\nExec=ed\nExec=vi\n", "ed"},
		{"not an entry", "\x01\x02\xff binary", ""},
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(test.what);
		EXPECT_EQ(DesktopEntries::EntryProgram(test.text), test.program);
	}
}

// The data home comes first, then the elements of XDG_DATA_DIRS, and an empty variable counts as
// unset. From /a:/b/:relative::/a come only /a and /b: the slash after /b is not doubled, and the
// relative, the empty and the repeated element are dropped.
TEST(DesktopEntriesTest, DirectoriesFollowTheDataVariables)
{
	ScopedEnvironment environment;
	environment.Set("PLATFORM_ROOT", nullptr);
	environment.Set("XDG_DATA_HOME", "/data/home");
	const struct {
		const char* dataDirs;
		std::vector<std::string> paths;
	} cases[] = {
		{nullptr,
			{"/data/home/applications", "/usr/local/share/applications",
				"/usr/share/applications"}},
		{"",
			{"/data/home/applications", "/usr/local/share/applications",
				"/usr/share/applications"}},
		{"/a:/b/:relative::/a", {"/data/home/applications", "/a/applications", "/b/applications"}},
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(test.dataDirs != nullptr ? test.dataDirs : "(unset)");
		environment.Set("XDG_DATA_DIRS", test.dataDirs);
		EXPECT_EQ(DesktopEntries::DirectoryPaths(), test.paths);
	}
}

class DesktopQueryTest : public testing::Test {
protected:
	void SetUp() override
	{
		fRoot = RealPath(fSandbox.Root());
		ASSERT_FALSE(fRoot.empty());
		// The relative element comes first on PATH, yet no program is expected through it: the
		// entry near, whose program is written to relative/bin, must add nothing.
		fEnvironment.Set("PATH", ("relative/bin:" + Path("boot/pathbin")).c_str());
	}

	std::string Path(const std::string& relative) const { return fRoot + "/" + relative; }

	// The id is the file's name without .desktop. The body follows the Name line, so its keys
	// belong to the main group until it opens another.
	void Entry(const char* directory, const std::string& id, const std::string& body)
	{
		fSandbox.WriteFile(std::string(directory) + "/" + id + ".desktop",
			"[Desktop Entry]\nName=" + id + "\n" + body);
	}

	// Returns the paths in the order the query gives them, and the tests compare that order too. A
	// failed fetch is reported, but the loop still runs, so the caller gets whatever came.
	std::vector<std::string> Run(const std::string& predicate = kProgramPredicate)
	{
		BVolume volume;
		EXPECT_EQ(BVolumeRoster().GetBootVolume(&volume), B_OK);
		BQuery query;
		query.SetVolume(&volume);
		query.SetPredicate(predicate.c_str());
		EXPECT_EQ(query.Fetch(), B_OK);
		std::vector<std::string> found;
		entry_ref ref;
		while (query.GetNextRef(&ref) == B_OK) {
			BPath path(&ref);
			// The root and its slash are cut off by length, without a comparison, so results have
			// to lie below fRoot: with the root /tmp/x, /tmp/x/boot/apps/elf gives boot/apps/elf.
			// A reference without a path shows as ? in the failure.
			found.push_back(path.InitCheck() == B_OK ? path.Path() + fRoot.size() + 1 : "?");
		}
		return found;
	}

	// The program of an entry gets the prefix and the entry's id as its signature, so this
	// predicate picks out what one entry names.
	static std::string Signature(const std::string& id)
	{
		return "BEOS:APP_SIG==\"" + std::string(DesktopEntries::kSignaturePrefix) + id + "\"";
	}

	// Gives nanoseconds, the unit of the times in the index, so that the two can be compared. The
	// cast comes before the product so that it is formed in 64 bits.
	int64 Modified(const std::string& relative)
	{
		struct stat st;
		EXPECT_EQ(stat(Path(relative).c_str(), &st), 0);
		return (int64)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
	}

	Sandbox fSandbox;
	ScopedEnvironment fEnvironment;
	std::string fRoot;
};

TEST_F(DesktopQueryTest, EntriesOfShownApplicationsAddTheirPrograms)
{
	// These programs have the same content and mode, so the entries alone decide which of them are
	// found. hidden, overridden and link must stay out.
	for (const char* program : {"boot/apps/elf", "boot/apps/common", "boot/apps/override",
			 "boot/apps/overridden", "boot/apps/hidden", "boot/apps/link", "boot/pathbin/bare"}) {
		fSandbox.WriteFile(program, kElf, 0755);
	}
	fSandbox.WriteFile("boot/apps/script", "#!/bin/sh\nexit 0\n", 0755);
	// Only executables count on PATH, as for the shell.
	fSandbox.WriteFile("boot/pathbin/plain", kElf, 0644);
	fSandbox.WriteFile("relative/bin/near", kElf, 0755);

	Entry(kUserApplications, "elf",
		"Type=Application\nExec=env LANG=C " + Path("boot/apps/elf") + " %U\n");
	// A name without a slash is looked up on PATH, which leads to boot/pathbin/bare. The arguments
	// after it play no part.
	Entry(kUserApplications, "bare", "Type=Application\nExec=bare --new-window %f\n");
	Entry(kUserApplications, "plain", "Type=Application\nExec=plain\n");
	Entry(kUserApplications, "near", "Type=Application\nExec=near\n");
	Entry(kUserApplications, "script", "Type=Application\nExec=" + Path("boot/apps/script") + "\n");
	Entry(kUserApplications, "missing", "Type=Application\nExec=" + Path("boot/apps/none") + "\n");
	Entry(kUserApplications, "link",
		"Type=Link\nURL=file:///\nExec=" + Path("boot/apps/link") + "\n");
	// The user's entry needs no Exec for its purpose: it takes the place of the common entry with
	// the same id, so the program named there is not added.
	Entry(kUserApplications, "hidden", "Type=Application\nHidden=true\n");
	Entry(
		kCommonApplications, "hidden", "Type=Application\nExec=" + Path("boot/apps/hidden") + "\n");
	// With one id in both directories the user's entry counts, so override is found and overridden
	// is not.
	Entry(kUserApplications, "over", "Type=Application\nExec=" + Path("boot/apps/override") + "\n");
	Entry(kCommonApplications, "over",
		"Type=Application\nExec=" + Path("boot/apps/overridden") + "\n");
	Entry(
		kCommonApplications, "common", "Type=Application\nExec=" + Path("boot/apps/common") + "\n");
	fSandbox.WriteFile(std::string(kUserApplications) + "/notes.txt",
		"[Desktop Entry]\nType=Application\nExec=" + Path("boot/apps/script") + "\n");

	// The results are expected in the order of their paths, not of the entries: elf's entry was
	// written first, yet common leads.
	EXPECT_EQ(Run(),
		(std::vector<std::string>{
			"boot/apps/common", "boot/apps/elf", "boot/apps/override", "boot/pathbin/bare"}));

	const struct {
		const char* id;
		std::vector<std::string> found;
	} signatures[] = {
		{"elf", {"boot/apps/elf"}},
		{"bare", {"boot/pathbin/bare"}},
		// A script has the signature but not the executable type.
		{"script", {"boot/apps/script"}},
		{"over", {"boot/apps/override"}},
		{"hidden", {}},
	};
	for (const auto& test : signatures) {
		SCOPED_TRACE(test.id);
		EXPECT_EQ(Run(Signature(test.id)), test.found);
	}
}

// A signature attribute on the file takes the place of the one an entry would give. The file is
// found by its own signature and no longer by the id of an entry, and it comes once though two
// entries name it.
TEST_F(DesktopQueryTest, RealAttributesWinAndAFileComesOnce)
{
	fSandbox.WriteFile("boot/apps/both", kElf, 0755);
	Entry(kUserApplications, "both", "Type=Application\nExec=" + Path("boot/apps/both") + "\n");
	Entry(kUserApplications, "again", "Type=Application\nExec=" + Path("boot/apps/both") + "\n");
	BNode node(Path("boot/apps/both").c_str());
	const char signature[] = "application/x-vnd.real";
	// Only the signature is written, yet the default query, which asks for the type as well, must
	// still find the file. The size takes in the string's closing null, and the same count is
	// expected back.
	ASSERT_EQ(node.WriteAttr(AttributeIndex::kSignatureAttribute, B_MIME_STRING_TYPE, 0, signature,
				  sizeof(signature)),
		(ssize_t)sizeof(signature));

	EXPECT_EQ(Run(), std::vector<std::string>{"boot/apps/both"});
	EXPECT_EQ(Run("BEOS:APP_SIG==\"application/x-vnd.real\""),
		std::vector<std::string>{"boot/apps/both"});
	EXPECT_EQ(Run(Signature("both")), std::vector<std::string>{});
}

// The index holds for each directory its time of change, the time it was checked and the entries
// read. Those entries are used again when the directory's time is the same and the check came at
// least kSettleTime after it; otherwise the directory is read anew.
TEST_F(DesktopQueryTest, DirectoriesAreReadAgainOnlyWhenTheirTimeMovedOrHadNotSettled)
{
	fSandbox.WriteFile("boot/apps/first", kElf, 0755);
	fSandbox.WriteFile("boot/apps/second", kElf, 0755);
	fSandbox.WriteFile("boot/apps/third", kElf, 0755);
	Entry(kUserApplications, "app", "Type=Application\nExec=" + Path("boot/apps/first") + "\n");
	// This query fills the index that the rest of the test loads and alters, so it has to come
	// first.
	ASSERT_EQ(Run(), std::vector<std::string>{"boot/apps/first"});

	// The index keeps each directory's time as it was seen.
	AttributeIndex::Contents contents;
	ASSERT_EQ(AttributeIndex::Load(&contents), B_OK);
	ASSERT_EQ(contents.applications.size(), 2u);
	EXPECT_EQ(contents.applications[0].path, Path(kUserApplications));
	EXPECT_EQ(contents.applications[0].modified, Modified(kUserApplications));
	EXPECT_EQ(contents.applications[1].path, Path(kCommonApplications));
	// No step of this test has made the common directory, and its time is recorded as -1.
	EXPECT_EQ(contents.applications[1].modified, -1);

	// Rewritten in place, the entry leaves its directory's time alone.
	int64 modified = Modified(kUserApplications);
	// The temporary stream is closed at the end of the statement, so the new text is in the file
	// before anything reads it. The entry now names second, which the directory's time does not
	// show.
	std::ofstream(Path(std::string(kUserApplications) + "/app.desktop"))
		<< "[Desktop Entry]\nType=Application\nExec=" + Path("boot/apps/second") + "\n";
	ASSERT_EQ(Modified(kUserApplications), modified);

	// Soon after a change another one could still leave the same time on the directory, so a check
	// made that early proves nothing. At half of kSettleTime the directory is read again; at the
	// full value the record is believed.
	const struct {
		const char* what;
		int64 checkedAfter;
		const char* found;
	} cases[] = {
		{"read within the change's tick", AttributeIndex::kSettleTime / 2, "boot/apps/second"},
		{"read long after the change", AttributeIndex::kSettleTime, "boot/apps/first"},
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(test.what);
		// The saved record still names first while the file names second. Finding second therefore
		// means that the directory was read, and finding first that the record was used.
		contents.applications[0].checked = modified + test.checkedAfter;
		contents.applications[0].entries = {{"app", Path("boot/apps/first")}};
		ASSERT_EQ(AttributeIndex::Save(contents), B_OK);
		EXPECT_EQ(Run(), std::vector<std::string>{test.found});
	}

	// A new entry moves the directory's time: everything is read again.
	Entry(kUserApplications, "new", "Type=Application\nExec=" + Path("boot/apps/third") + "\n");
	ASSERT_NE(Modified(kUserApplications), modified);
	// The entry app now gives second as well, though the record saved last named first: a moved
	// time discards all that was kept of the directory, not just what is new.
	EXPECT_EQ(Run(), (std::vector<std::string>{"boot/apps/second", "boot/apps/third"}));
}

} // namespace

namespace {

// Which programs need a terminal: the shown entry naming a program says so,
// and the user's entry of an id hides the system's.
TEST_F(DesktopQueryTest, AProgramWantsATerminalWhenItsShownEntrySaysSo)
{
	for (const char* program : {"top", "editor", "viewer", "hidden", "shadowed", "plain"})
		fSandbox.WriteFile(std::string("boot/pathbin/") + program, "#!/bin/sh\n", 0755);
	fSandbox.Symlink(Path("boot/pathbin/top"), "boot/pathbin/linktop");
	Entry(kCommonApplications, "top", "Type=Application\nExec=top\nTerminal=true\n");
	Entry(kCommonApplications, "editor",
		"Type=Application\nExec=env LANG=C " + Path("boot/pathbin/editor")
			+ " %F\nTerminal=true\n");
	Entry(kCommonApplications, "viewer", "Type=Application\nExec=viewer\nTerminal=false\n");
	Entry(kCommonApplications, "hidden",
		"Type=Application\nExec=hidden\nHidden=true\nTerminal=true\n");
	// The user's entry replaces the common one as a whole. It has no Terminal key, and the common
	// entry's true is not carried over to it.
	Entry(kCommonApplications, "shadowed", "Type=Application\nExec=shadowed\nTerminal=true\n");
	Entry(kUserApplications, "shadowed", "Type=Application\nExec=shadowed\n");
	Entry(
		kCommonApplications, "elsewhere", "Type=Application\nExec=plain\n[Other]\nTerminal=true\n");

	// A program may be given by name, which is looked up on PATH, or by path, where a ./ in the
	// middle makes no difference: the first three rows all reach the entry top.
	const struct {
		std::string program;
		bool wants;
	} cases[] = {
		{"top", true},
		{Path("boot/pathbin/top"), true},
		{Path("boot/pathbin/./top"), true},
		{"editor", true},
		{"viewer", false},
		{"hidden", false},
		{"shadowed", false},
		// The key counts only in the entry's main group.
		{"plain", false},
		// A link is a program of its own name, as the index knows it.
		{"linktop", false},
		{"missing", false},
		{"", false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.program);
		EXPECT_EQ(DesktopEntries::WantsTerminal(c.program), c.wants);
	}
}

} // namespace
