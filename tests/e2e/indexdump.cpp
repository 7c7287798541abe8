// indexdump: loads the settings file of the sandbox that PLATFORM_ROOT
// names through the program's own loader and prints the name of every
// entry, one a line. Exit status 1 when the file is missing or holds no
// valid index, so a test can tell a damaged file from a readable one.

#include <cstdio>

#include "ExeBoxIndex.h"

int main()
{
	sPathData = new IndexList;
	const bool loaded = LoadIndexSettings();
	for (int32 i = 0; i < sPathData->CountItems(); i++) {
		const entry_ref* ref = sPathData->ItemAt(i);
		printf("%s\n", ref->name != nullptr ? ref->name : "");
	}
	delete sPathData;
	sPathData = nullptr;
	return loaded ? 0 : 1;
}
