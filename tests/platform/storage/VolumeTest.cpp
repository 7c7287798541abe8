/*
 * Checks volumes against what the system itself reports: device numbers from stat, and root
 * directories found again by path. The boot volume follows PLATFORM_ROOT, which the sandbox points
 * at its own directory, and is the root file system when that isn't set. The other tests cover the
 * roster's listing of mounted devices, /proc as a volume with fewer abilities, and the errors for
 * bad devices and arguments.
 */
#include "Volume.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Directory.h"
#include "Entry.h"
#include "Path.h"
#include "RealPath.h"
#include "Sandbox.h"
#include "ScopedEnvironment.h"
#include "VolumeRoster.h"

namespace {

int32 DeviceOf(const char* path)
{
	struct stat st;
	EXPECT_EQ(stat(path, &st), 0) << path;
	return (int32)st.st_dev;
}

// Goes from the volume to its root directory, then to that directory's entry and its path. A
// failure on the way is reported and ends in an empty string, which matches no expected root.
std::string RootOf(const BVolume& volume)
{
	BDirectory directory;
	EXPECT_EQ(volume.GetRootDirectory(&directory), B_OK);
	BEntry entry;
	BPath path;
	EXPECT_EQ(directory.GetEntry(&entry), B_OK);
	EXPECT_EQ(entry.GetPath(&path), B_OK);
	return path.InitCheck() == B_OK ? path.Path() : "";
}

std::string NameOf(const BVolume& volume)
{
	char name[B_FILE_NAME_LENGTH];
	EXPECT_EQ(volume.GetName(name), B_OK);
	return name;
}

TEST(VolumeTest, BootVolumeIsTheSandboxRootsFileSystem)
{
	Sandbox sandbox;
	// The volume reports its root with links resolved, so the sandbox's path must be resolved
	// before the two are compared.
	const std::string real = RealPath(sandbox.Root());
	ASSERT_FALSE(real.empty());

	BVolume boot;
	ASSERT_EQ(BVolumeRoster().GetBootVolume(&boot), B_OK);
	EXPECT_EQ(boot.Device(), DeviceOf(real.c_str()));
	EXPECT_EQ(RootOf(boot), real);
	// The name is fixed and doesn't come from the sandbox directory, whose own name is different.
	EXPECT_EQ(NameOf(boot), "boot");
	EXPECT_TRUE(boot.KnowsQuery());

	// The same device set by number is the same boot volume.
	BVolume byDevice(boot.Device());
	// Made from nothing but the number, it must still get the sandbox root and the query support,
	// so these follow from the device and not from the roster.
	ASSERT_EQ(byDevice.InitCheck(), B_OK);
	EXPECT_TRUE(byDevice == boot);
	EXPECT_EQ(RootOf(byDevice), real);
	EXPECT_TRUE(byDevice.KnowsQuery());
}

TEST(VolumeTest, BootVolumeOutsideASandboxIsTheRootFileSystem)
{
	ScopedEnvironment environment;
	environment.Set("PLATFORM_ROOT", nullptr);
	BVolume boot;
	ASSERT_EQ(BVolumeRoster().GetBootVolume(&boot), B_OK);
	EXPECT_EQ(boot.Device(), DeviceOf("/"));
	EXPECT_EQ(RootOf(boot), "/");
	EXPECT_TRUE(boot.KnowsQuery());
}

TEST(VolumeTest, ProcfsIsAVolumeWithoutAttributesOrIndex)
{
	Sandbox sandbox;
	BVolume proc(DeviceOf("/proc"));
	ASSERT_EQ(proc.InitCheck(), B_OK);
	EXPECT_EQ(RootOf(proc), "/proc");
	EXPECT_EQ(NameOf(proc), "proc");
	EXPECT_FALSE(proc.KnowsAttr());
	EXPECT_FALSE(proc.KnowsQuery());

	BVolume boot;
	ASSERT_EQ(BVolumeRoster().GetBootVolume(&boot), B_OK);
	// Being equal would mean that volumes are compared by something other than their device.
	EXPECT_TRUE(proc != boot);
}

TEST(VolumeTest, RosterHandsOutEachMountedDeviceOnceBootFirst)
{
	Sandbox sandbox;
	BVolumeRoster roster;
	BVolume boot;
	ASSERT_EQ(roster.GetBootVolume(&boot), B_OK);

	for (int pass = 0; pass < 2; pass++) {
		SCOPED_TRACE(pass == 0 ? "first listing" : "after Rewind");
		std::vector<int32> devices;
		BVolume volume;
		while (roster.GetNextVolume(&volume) == B_OK) {
			ASSERT_EQ(volume.InitCheck(), B_OK);
			devices.push_back(volume.Device());
		}
		// The call that ends the listing also resets the volume, so the last one found doesn't
		// linger in the caller's variable.
		EXPECT_EQ(volume.InitCheck(), B_NO_INIT);
		// A finished listing stays finished until Rewind, instead of starting over.
		EXPECT_EQ(roster.GetNextVolume(&volume), B_BAD_VALUE);
		ASSERT_FALSE(devices.empty());
		EXPECT_EQ(devices.front(), boot.Device());
		// A set drops duplicates, so equal sizes mean that no device came twice, even if it is
		// mounted in several places.
		EXPECT_EQ(std::set<int32>(devices.begin(), devices.end()).size(), devices.size());
		EXPECT_NE(std::find(devices.begin(), devices.end(), DeviceOf("/proc")), devices.end());
		roster.Rewind();
	}
}

TEST(VolumeTest, BadDevicesAndArgumentsAreErrors)
{
	Sandbox sandbox;
	std::set<int32> mounted;
	BVolumeRoster roster;
	BVolume volume;
	while (roster.GetNextVolume(&volume) == B_OK)
		mounted.insert(volume.Device());
	int32 unknown = 0x7ffffff0;
	// Checked against the devices really mounted, not just assumed to be free.
	ASSERT_EQ(mounted.count(unknown), 0u);

	for (int32 device : {unknown, -1, -5}) {
		SCOPED_TRACE(device);
		BVolume bad(device);
		// A refused device gives B_BAD_VALUE, while a volume that was never set gives B_NO_INIT.
		// Both kinds of bad number, unknown and negative, end up as device -1.
		EXPECT_EQ(bad.InitCheck(), B_BAD_VALUE);
		EXPECT_EQ(bad.Device(), -1);
		EXPECT_FALSE(bad.KnowsAttr());
		EXPECT_FALSE(bad.KnowsQuery());
		BDirectory directory;
		EXPECT_EQ(bad.GetRootDirectory(&directory), B_BAD_VALUE);
		char name[B_FILE_NAME_LENGTH];
		EXPECT_EQ(bad.GetName(name), B_BAD_VALUE);
	}
	BVolume unset;
	EXPECT_EQ(unset.InitCheck(), B_NO_INIT);
	// A valid volume is needed here, so that only the null argument can cause the errors that
	// follow.
	ASSERT_EQ(roster.GetBootVolume(&volume), B_OK);
	EXPECT_EQ(volume.GetRootDirectory(nullptr), B_BAD_VALUE);
	EXPECT_EQ(volume.GetName(nullptr), B_BAD_VALUE);
	EXPECT_EQ(roster.GetBootVolume(nullptr), B_BAD_VALUE);
	EXPECT_EQ(roster.GetNextVolume(nullptr), B_BAD_VALUE);

	// A sandbox root that does not exist has no volume.
	setenv("PLATFORM_ROOT", (sandbox.Root() + "/missing").c_str(), 1);
	EXPECT_EQ(roster.GetBootVolume(&volume), B_ENTRY_NOT_FOUND);
	// The volume was valid before this call, so a failed lookup clears it.
	EXPECT_EQ(volume.InitCheck(), B_NO_INIT);
}

} // namespace
