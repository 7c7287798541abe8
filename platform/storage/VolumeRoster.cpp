/*
 * Walks a snapshot of device numbers: the first GetNextVolume fills fDevices, and later calls only
 * move fNext along it, turning each number into a volume with SetTo. Rewind drops the snapshot, so
 * the next call takes a new one.
 */
#include "VolumeRoster.h"

#include <algorithm>
#include <string>

#include "Volume.h"

status_t BVolumeRoster::GetBootVolume(BVolume* volume)
{
	if (volume == nullptr)
		return B_BAD_VALUE;
	int32 device;
	std::string root;
	status_t status = BVolume::BootVolume(&device, &root);
	if (status != B_OK) {
		volume->Unset();
		return status;
	}
	return volume->SetTo(device);
}

status_t BVolumeRoster::GetNextVolume(BVolume* volume)
{
	if (volume == nullptr)
		return B_BAD_VALUE;
	if (!fListed) {
		int32 boot;
		std::string root;
		if (BVolume::BootVolume(&boot, &root) == B_OK)
			fDevices.push_back(boot);
		for (const BVolume::Mount& mount : BVolume::Mounts()) {
			// One device can be mounted in several places, and the boot device, put in first,
			// usually turns up again here.
			if (std::find(fDevices.begin(), fDevices.end(), mount.device) == fDevices.end())
				fDevices.push_back(mount.device);
		}
		fListed = true;
	}
	// A file system unmounted since the listing began is passed over.
	while (fNext < fDevices.size()) {
		if (volume->SetTo(fDevices[fNext++]) == B_OK)
			return B_OK;
	}
	volume->Unset();
	return B_BAD_VALUE;
}

void BVolumeRoster::Rewind()
{
	fDevices.clear();
	fNext = 0;
	fListed = false;
}
