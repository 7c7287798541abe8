// restarget: a small program that the build gives the application's
// resources, so the tests see the whole road, from rescomp after the link to
// the program reading its own resources: it prints its signature resource.

#include <cstdio>

#include <Resources.h>

int main()
{
	BResources resources;
	size_t size = 0;
	const char* signature = nullptr;
	if (resources.SetTo("/proc/self/exe") == B_OK)
		signature = (const char*)resources.LoadResource('MIMS', 1, &size);
	if (signature == nullptr || size == 0 || signature[size - 1] != '\0') {
		fprintf(stderr, "restarget: no signature resource\n");
		return 1;
	}
	printf("%s\n", signature);
	return 0;
}
