// selectionpeer: another program's side of a selection, misbehaving, for
// the end-to-end tests and the figures. It says that it is ready by
// writing READY (a file) and then runs until it is ended.
//   selectionpeer endless SELECTION READY
//       owns the selection and answers each request for its text with an
//       INCR transfer whose small pieces never end;
//   selectionpeer abandon SELECTION COUNT READY
//       asks the selection's owner for its text from COUNT windows of its
//       own and takes none of the transfers up; READY holds how many began.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "XProbe.h"

namespace {

bool Ready(const char* path, const std::string& contents)
{
	FILE* file = fopen(path, "w");
	if (file == nullptr)
		return false;
	fputs(contents.c_str(), file);
	return fclose(file) == 0;
}

} // namespace

int main(int argc, char** argv)
{
	XProbe probe;
	if (argc < 4 || !probe.Open()) {
		fprintf(stderr,
			"usage: selectionpeer endless SELECTION READY\n"
			"       selectionpeer abandon SELECTION COUNT READY\n");
		return 2;
	}
	if (strcmp(argv[1], "endless") == 0) {
		if (!probe.Own(argv[2]) || !Ready(argv[3], "owned\n"))
			return 1;
		XProbe::OwnerScript script;
		script.text = "0123456789abcdef";
		script.piece = script.text.size();
		script.endless = true;
		script.delay = 20;
		const std::atomic<bool> never{false};
		probe.PlayOwner(script, never);
		return 0;
	}
	if (strcmp(argv[1], "abandon") == 0 && argc == 5) {
		const int started = probe.AbandonTransfers(argv[2], atoi(argv[3]), false);
		if (!Ready(argv[4], std::to_string(started) + "\n"))
			return 1;
		pause();
		return 0;
	}
	return 2;
}
