// markapp FILE: gives an executable its signature and file type as the
// attributes BEOS:APP_SIG and BEOS:TYPE, copied from its own resources of
// the same names, so that the two always agree. They are written through
// the storage kit, which enters the file in the volume's attribute index,
// so the applications query finds the installed program. Any failure gives
// one line on standard error and exit status 1.

#include <cstdio>
#include <cstring>

#include <File.h>
#include <Resources.h>
#include <TypeConstants.h>

namespace {

const char* const kAttributes[] = {"BEOS:APP_SIG", "BEOS:TYPE"};

} // namespace

int main(int argc, char** argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: markapp FILE\n");
		return 1;
	}
	const char* path = argv[1];
	BFile file(path, B_READ_ONLY);
	if (file.InitCheck() != B_OK) {
		fprintf(stderr, "markapp: cannot open %s: %s\n", path, status_string(file.InitCheck()));
		return 1;
	}
	BResources resources;
	status_t status = resources.SetTo(&file);
	if (status == B_ENTRY_NOT_FOUND) {
		fprintf(stderr, "markapp: %s has no resources\n", path);
		return 1;
	}
	if (status != B_OK) {
		fprintf(
			stderr, "markapp: cannot read the resources of %s: %s\n", path, status_string(status));
		return 1;
	}

	for (const char* name : kAttributes) {
		size_t size = 0;
		const char* value = (const char*)resources.LoadResource(B_MIME_STRING_TYPE, name, &size);
		// Stored with its NUL, and the attribute keeps it, as the
		// platform's own MIME string attributes do.
		if (value == nullptr || size < 2 || memchr(value, '\0', size) != value + size - 1) {
			fprintf(stderr, "markapp: %s has no MIME string resource %s\n", path, name);
			return 1;
		}
		ssize_t written = file.WriteAttr(name, B_MIME_STRING_TYPE, 0, value, size);
		if (written != (ssize_t)size) {
			fprintf(stderr, "markapp: cannot write the attribute %s of %s: %s\n", name, path,
				status_string(written < 0 ? (status_t)written : B_IO_ERROR));
			return 1;
		}
	}
	return 0;
}
