// reslist FILE: lists the resources of a file, one a line in stored order:
// the type as its four characters, the id, the name in quotes and the size
// in bytes. A file without resources, or with a damaged container, gives one
// line on standard error and exit status 1.

#include <cctype>
#include <cstdio>

#include <File.h>
#include <Resources.h>

namespace {

// 'ICON' as ICON; a byte that is not printable shows as '.', so a stray code
// cannot garble the terminal.
void PrintType(type_code type)
{
	for (int shift = 24; shift >= 0; shift -= 8) {
		int c = (int)((type >> shift) & 0xff);
		putchar(isprint(c) ? c : '.');
	}
}

} // namespace

int main(int argc, char** argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: reslist FILE\n");
		return 1;
	}
	BFile file(argv[1], B_READ_ONLY);
	if (file.InitCheck() != B_OK) {
		fprintf(stderr, "reslist: cannot open %s: %s\n", argv[1], status_string(file.InitCheck()));
		return 1;
	}
	BResources resources;
	status_t status = resources.SetTo(&file);
	if (status == B_ENTRY_NOT_FOUND) {
		fprintf(stderr, "reslist: %s has no resources\n", argv[1]);
		return 1;
	}
	if (status != B_OK) {
		fprintf(stderr, "reslist: cannot read the resources of %s: %s\n", argv[1],
			status_string(status));
		return 1;
	}
	type_code type;
	int32 id;
	const char* name;
	size_t size;
	for (int32 i = 0; resources.GetResourceInfo(i, &type, &id, &name, &size); i++) {
		PrintType(type);
		printf(" %d \"%s\" %zu\n", id, name, size);
	}
	return 0;
}
