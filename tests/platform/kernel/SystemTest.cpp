#include "OS.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "Sandbox.h"

namespace {

// What a launched shell found when it started: its blocked and ignored
// signals, read by shell builtins alone so that no child of the shell
// stands in between, and the descriptors that a program it runs inherits.
struct LaunchReport {
	bool complete = false;
	uint64_t blocked = ~0ull;
	uint64_t ignored = ~0ull;
	// Descriptors other than 0, 1 and 2 and the listing's own directory.
	std::vector<int> stray;
	// How many descriptors were the listing's own: exactly one if the
	// listing worked as the check assumes.
	int listing = 0;
};

uint64_t Bit(int signal)
{
	return 1ull << (signal - 1);
}

// A script to be read with "." by the shell that system() starts, so that
// it runs in that very process.
std::string WriteProbe(const Sandbox& sandbox)
{
	std::string report = sandbox.Path("launch/report");
	sandbox.WriteFile("launch/probe.sh",
		"while read -r key value; do\n"
		"\tcase $key in\n"
		"\tSigBlk: | SigIgn:) echo \"$key $value\" ;;\n"
		"\tesac\n"
		"done < /proc/$$/status > '"
			+ report
			+ "'\n"
			  "LC_ALL=C ls -ln /proc/self/fd >> '"
			+ report
			+ "'\n"
			  "echo end >> '"
			+ report + "'\n");
	return ". '" + sandbox.Path("launch/probe.sh") + "'";
}

LaunchReport ReadReport(const Sandbox& sandbox)
{
	LaunchReport report;
	std::istringstream in(sandbox.ReadFile("launch/report"));
	const std::regex kListing("^/proc/[0-9]+/fd$");
	std::string line;
	while (std::getline(in, line)) {
		std::istringstream words(line);
		std::vector<std::string> word;
		for (std::string w; words >> w;)
			word.push_back(w);
		if (word.size() == 2 && word[0] == "SigBlk:")
			report.blocked = std::stoull(word[1], nullptr, 16);
		else if (word.size() == 2 && word[0] == "SigIgn:")
			report.ignored = std::stoull(word[1], nullptr, 16);
		else if (line == "end")
			report.complete = true;
		else if (size_t arrow = line.find(" -> "); arrow != std::string::npos) {
			std::string target = line.substr(arrow + 4);
			std::string before = line.substr(0, arrow);
			int fd = std::stoi(before.substr(before.find_last_of(' ') + 1));
			if (std::regex_match(target, kListing))
				report.listing++;
			else if (fd > 2)
				report.stray.push_back(fd);
		}
	}
	return report;
}

// A descriptor of the test process that is not close-on-exec.
int LeakDescriptor()
{
	int fd = open("/dev/null", O_RDONLY);
	EXPECT_GT(fd, 2);
	return fd;
}

struct LaunchFromThread {
	const char* line;
	int result;
};

int32 LaunchWithSignalsBlocked(void* data)
{
	LaunchFromThread* launch = static_cast<LaunchFromThread*>(data);
	sigset_t blocked;
	sigemptyset(&blocked);
	sigaddset(&blocked, SIGUSR1);
	sigaddset(&blocked, SIGTERM);
	sigaddset(&blocked, SIGCHLD);
	pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
	launch->result = system(launch->line);
	return 0;
}

// The two signals the C library keeps for its threads, which a parent
// that used posix_spawn leaves ignored; the C library's own calls refuse
// them, so the fixture reaches them with raw system calls.
const int kLibrarySignals[] = {SIGRTMIN - 2, SIGRTMIN - 1};
const uint64_t kSigsetSize = 8;

class SystemTest : public testing::Test {
protected:
	void SetUp() override
	{
		// Dispositions belong to the process; the test puts them back.
		fOldPipe = signal(SIGPIPE, SIG_IGN);
		fOldUsr2 = signal(SIGUSR2, SIG_IGN);
		unsigned long ignore[8] = {(unsigned long)SIG_IGN};
		for (int i = 0; i < 2; i++) {
			ASSERT_EQ(0,
				syscall(SYS_rt_sigaction, kLibrarySignals[i], ignore, fOldLibrary[i], kSigsetSize));
		}
	}
	void TearDown() override
	{
		signal(SIGPIPE, fOldPipe);
		signal(SIGUSR2, fOldUsr2);
		for (int i = 0; i < 2; i++)
			syscall(SYS_rt_sigaction, kLibrarySignals[i], fOldLibrary[i], nullptr, kSigsetSize);
	}

	Sandbox fSandbox;
	sighandler_t fOldPipe = SIG_DFL;
	sighandler_t fOldUsr2 = SIG_DFL;
	unsigned long fOldLibrary[2][8] = {};
};

TEST_F(SystemTest, LaunchedCommandStartsClean)
{
	std::string line = WriteProbe(fSandbox);
	int leaked = LeakDescriptor();
	LaunchFromThread launch = {line.c_str(), -1};
	thread_id thread
		= spawn_thread(LaunchWithSignalsBlocked, "launcher", B_NORMAL_PRIORITY, &launch);
	ASSERT_GT(thread, 0);
	ASSERT_EQ(B_OK, wait_for_thread(thread, nullptr));
	close(leaked);

	ASSERT_TRUE(WIFEXITED(launch.result));
	EXPECT_EQ(0, WEXITSTATUS(launch.result));
	LaunchReport report = ReadReport(fSandbox);
	ASSERT_TRUE(report.complete);
	EXPECT_EQ(0u, report.blocked);
	EXPECT_EQ(0u, report.ignored);
	EXPECT_EQ(1, report.listing);
	EXPECT_TRUE(report.stray.empty()) << "first stray descriptor " << report.stray.front();
}

// The same probe in a child made the plain way, with a descriptor left
// open and signals blocked and ignored, shows that the check sees them.
TEST_F(SystemTest, CheckReportsWhatAPlainChildInherits)
{
	std::string line = WriteProbe(fSandbox);
	int leaked = LeakDescriptor();
	char shell[] = "/bin/sh", dashC[] = "-c";
	char* argv[] = {shell, dashC, line.data(), nullptr};
	sigset_t blocked;
	sigemptyset(&blocked);
	sigaddset(&blocked, SIGUSR1);

	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		sigprocmask(SIG_BLOCK, &blocked, nullptr);
		execve(shell, argv, environ);
		_exit(127);
	}
	close(leaked);
	int status = 0;
	ASSERT_EQ(child, waitpid(child, &status, 0));
	ASSERT_TRUE(WIFEXITED(status));
	ASSERT_EQ(0, WEXITSTATUS(status));

	LaunchReport report = ReadReport(fSandbox);
	ASSERT_TRUE(report.complete);
	EXPECT_EQ(Bit(SIGUSR1), report.blocked & Bit(SIGUSR1));
	// The C library's own signals are left out: under the thread sanitizer
	// fork() itself resets one of them.
	uint64_t ignored = Bit(SIGPIPE) | Bit(SIGUSR2);
	EXPECT_EQ(ignored, report.ignored & ignored);
	EXPECT_EQ(1, report.listing);
	EXPECT_NE(report.stray.end(), std::find(report.stray.begin(), report.stray.end(), leaked));
}

TEST(SystemStatusTest, ReturnsTheShellsWaitStatus)
{
	struct Case {
		const char* line;
		int exitCode; // or -1 when the shell ends by a signal
		int signal;
	};
	const Case kCases[] = {
		{"true", 0, 0},
		{"exit 0", 0, 0},
		{"false", 1, 0},
		{"exit 3", 3, 0},
		{"exit 255", 255, 0},
		{"test \"a b\" = 'a b'", 0, 0},
		{"no-such-command-of-ombrel 2>/dev/null", 127, 0},
		{"kill -KILL $$", -1, SIGKILL},
		{"kill -TERM $$", -1, SIGTERM},
	};
	for (const Case& c : kCases) {
		SCOPED_TRACE(c.line);
		int status = system(c.line);
		if (c.exitCode >= 0) {
			ASSERT_TRUE(WIFEXITED(status));
			EXPECT_EQ(c.exitCode, WEXITSTATUS(status));
		} else {
			ASSERT_TRUE(WIFSIGNALED(status));
			EXPECT_EQ(c.signal, WTERMSIG(status));
		}
	}
}

TEST(SystemStatusTest, NullLineGivesNonZero)
{
	EXPECT_NE(0, system(nullptr));
}

// A shell started without waiting: its end is waited for with a bound, and
// a line that cannot be run at all is told apart from a command that fails.
TEST(StartShellTest, WaitsWithABoundThenToTheEnd)
{
	Sandbox sandbox;
	const std::string release = sandbox.Path("release");
	const std::string line = "while [ ! -e '" + release + "' ]; do sleep 0.01; done; exit 7";
	const team_id shell = start_shell(line.c_str());
	ASSERT_GT(shell, 0);
	int status = -1;
	EXPECT_EQ(B_TIMED_OUT, wait_for_shell(shell, 50000, &status));
	EXPECT_EQ(-1, status);
	sandbox.WriteFile("release", "");
	ASSERT_EQ(B_OK, wait_for_shell(shell, B_INFINITE_TIMEOUT, &status));
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(7, WEXITSTATUS(status));
	// Reaped: a second wait finds no such child.
	EXPECT_NE(B_OK, wait_for_shell(shell, 0, &status));
}

TEST(StartShellTest, ReportsWhatEndedWithinTheBound)
{
	struct Case {
		const char* line;
		int exitCode;
	};
	const Case kCases[] = {
		{"exit 0", 0},
		{"no-such-command-of-ombrel 2>/dev/null", 127},
		{"/dev/null 2>/dev/null", 126},
		{"exit 3", 3},
	};
	for (const Case& c : kCases) {
		SCOPED_TRACE(c.line);
		const team_id shell = start_shell(c.line);
		ASSERT_GT(shell, 0);
		int status = -1;
		ASSERT_EQ(B_OK, wait_for_shell(shell, 10000000, &status));
		ASSERT_TRUE(WIFEXITED(status));
		EXPECT_EQ(c.exitCode, WEXITSTATUS(status));
	}
}

TEST(StartShellTest, ALineTooLongForTheSystemIsNotRun)
{
	// Linux takes at most 32 pages in one argument.
	std::string line = "exit 0 #";
	line.append(size_t(sysconf(_SC_PAGESIZE)) * 32 + 1, 'x');
	EXPECT_EQ(B_ARGS_TOO_BIG, start_shell(line.c_str()));
	EXPECT_EQ(B_BAD_VALUE, start_shell(nullptr));
	// system() reads it as a shell that could not run the line.
	const int status = system(line.c_str());
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(127, WEXITSTATUS(status));
	// Nothing was left behind to reap.
	EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG));
}

} // namespace
