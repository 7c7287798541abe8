/*
 * Keeps the directory paths in one hash map behind a reader-writer lock: Enter holds it
 * exclusively, while lookups in Find share it. EnterIfSame does its stat without the lock and then
 * goes through Enter, which takes it.
 */
#include "DirectoryTable.h"

#include <mutex>
#include <shared_mutex>
#include <sys/stat.h>
#include <unordered_map>

namespace {

struct Key {
	int32 device;
	int64 node;
	bool operator==(const Key& other) const { return device == other.device && node == other.node; }
};

struct KeyHash {
	size_t operator()(const Key& key) const
	{
		// Mixes in the device because node numbers are unique only within one device.
		return std::hash<int64>()(key.node) * 31 + std::hash<int32>()(key.device);
	}
};

struct Table {
	std::shared_mutex lock;
	std::unordered_map<Key, std::string, KeyHash> paths;
};

// Never destroyed, so that threads still running while the process exits
// can use it.
Table& TheTable()
{
	static Table* table = new Table;
	return *table;
}

} // namespace

void DirectoryTable::Enter(int32 device, int64 node, const std::string& path)
{
	Table& table = TheTable();
	std::unique_lock<std::shared_mutex> hold(table.lock);
	table.paths[Key{device, node}] = path;
}

bool DirectoryTable::EnterIfSame(int32 device, int64 node, const char* path)
{
	struct stat st;
	int32 statDevice;
	if (path == nullptr || path[0] != '/' || stat(path, &st) != 0 || !S_ISDIR(st.st_mode)
		|| !DeviceOf(st.st_dev, &statDevice) || statDevice != device || (int64)st.st_ino != node) {
		return false;
	}
	Enter(device, node, path);
	return true;
}

bool DirectoryTable::Find(int32 device, int64 node, std::string* path)
{
	Table& table = TheTable();
	// The path is copied out under the lock, since Enter may replace the stored string as soon as
	// it is released.
	std::shared_lock<std::shared_mutex> hold(table.lock);
	auto found = table.paths.find(Key{device, node});
	if (found == table.paths.end())
		return false;
	*path = found->second;
	return true;
}

bool DirectoryTable::DeviceOf(dev_t device, int32* result)
{
	// Refuses instead of cutting off high bits: 2147483647 passes, 2147483648 does not.
	if (device > (dev_t)INT32_MAX)
		return false;
	*result = (int32)device;
	return true;
}
