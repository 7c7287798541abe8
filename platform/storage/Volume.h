#pragma once

// BVolume: one mounted file system, named by its device. The boot volume
// is the file system that holds "/", or under PLATFORM_ROOT the one that
// holds the sandbox root, whose root directory is then the sandbox root;
// it alone keeps an attribute index and so answers queries. Every other
// volume's root directory is where it is mounted. A value type; not
// thread-safe.

#include <string>
#include <vector>

#include "StorageDefs.h"

class BDirectory;

class BVolume {
public:
	BVolume() = default;
	explicit BVolume(int32 device);

	// B_BAD_VALUE for a device that no mounted file system has.
	status_t SetTo(int32 device);
	void Unset();
	status_t InitCheck() const { return fStatus; }

	// -1 while uninitialised.
	int32 Device() const { return fDevice; }
	status_t GetRootDirectory(BDirectory* directory) const;
	// name holds at least B_FILE_NAME_LENGTH bytes: "boot" for the boot
	// volume, else the last part of the mount point (the file system's type
	// for one mounted on "/").
	status_t GetName(char* name) const;
	// Whether nodes on the volume can carry attributes (user extended
	// attributes work on it).
	bool KnowsAttr() const;
	// Whether the volume keeps an attribute index that BQuery can ask.
	bool KnowsQuery() const;

	bool operator==(const BVolume& other) const;
	bool operator!=(const BVolume& other) const { return !(*this == other); }

private:
	friend class AttributeIndex;
	friend class BQuery;
	friend class BVolumeRoster;

	struct Mount {
		int32 device;
		std::string mountPoint;
		std::string type;
	};

	// The boot volume's device and root directory (real and absolute).
	static status_t BootVolume(int32* device, std::string* root);
	// The mounted file systems in mount order, from /proc/self/mountinfo.
	static std::vector<Mount> Mounts();

	int32 fDevice = -1;
	std::string fRoot;
	std::string fName;
	bool fBoot = false;
	status_t fStatus = B_NO_INIT;
};
