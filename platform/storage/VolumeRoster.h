#pragma once

// BVolumeRoster: hands out the mounted file systems one by one, each
// device once and the boot volume first, as they are mounted when the
// listing starts (at the first GetNextVolume after construction or
// Rewind). A value type; not thread-safe.

#include <vector>

#include "SupportDefs.h"

class BVolume;

class BVolumeRoster {
public:
	BVolumeRoster() = default;

	status_t GetBootVolume(BVolume* volume);
	// B_BAD_VALUE once every volume has been handed out.
	status_t GetNextVolume(BVolume* volume);
	void Rewind();

private:
	std::vector<int32> fDevices;
	size_t fNext = 0;
	bool fListed = false;
};
