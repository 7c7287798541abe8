// reindex: rebuilds the boot volume's attribute index by walking the
// volume, for files that were given their attributes behind the index's
// back (copied with them, or written by other tools).

#include <chrono>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "AttributeIndex.h"

namespace {

typedef std::chrono::steady_clock Clock;

// A terminal gets a progress line at most this often.
const auto kProgressInterval = std::chrono::milliseconds(250);

const char kUsage[] = "usage: reindex [--help]\n";

void PrintHelp()
{
	printf("%s", kUsage);
	printf("Rebuilds the boot volume's attribute index: walks the volume from its root\n"
		   "(the sandbox root when PLATFORM_ROOT is set), staying on its file system and\n"
		   "following no links, and records every file that carries %s or %s.\n"
		   "The index is %s.\n",
		AttributeIndex::kSignatureAttribute, AttributeIndex::kTypeAttribute,
		AttributeIndex::FilePath().c_str());
}

} // namespace

int main(int argc, char** argv)
{
	if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
		PrintHelp();
		return 0;
	}
	if (argc > 1) {
		fprintf(stderr, "%s", kUsage);
		return 2;
	}

	bool terminal = isatty(STDERR_FILENO);
	bool shown = false;
	Clock::time_point start = Clock::now();
	Clock::time_point lastShown = start;
	auto progress = [&](const AttributeIndex::WalkCounts& counts) {
		Clock::time_point now = Clock::now();
		if (!terminal || now - lastShown < kProgressInterval)
			return;
		fprintf(stderr, "\r%llu files, %llu with indexed attributes...",
			(unsigned long long)counts.files, (unsigned long long)counts.marked);
		fflush(stderr);
		lastShown = now;
		shown = true;
	};

	AttributeIndex::WalkCounts counts;
	status_t status = AttributeIndex::Rebuild(progress, &counts);
	if (shown)
		fprintf(stderr, "\r\033[K");
	if (status != B_OK) {
		fprintf(stderr, "reindex: cannot rebuild the attribute index %s: %s\n",
			AttributeIndex::FilePath().c_str(), status_string(status));
		return 1;
	}
	double seconds = std::chrono::duration<double>(Clock::now() - start).count();
	printf("%llu files, %llu with indexed attributes, in %.1f s\n",
		(unsigned long long)counts.files, (unsigned long long)counts.marked, seconds);
	return 0;
}
