/*
 * Manages file references whose name is null, sits in the inline buffer or is a malloc'd string,
 * with set_name choosing the form and the destructor freeing only what came from malloc. The
 * memory of the references themselves has two sources. NewBlock records each block's address range
 * in one locked table, and operator delete looks an address up there to tell a block member from a
 * lone allocation.
 */
#include "StorageDefs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

// The blocks of references made together, by address, each with the count
// of its references not yet deleted. Never destroyed: a reference may go
// after static destruction has begun.
struct Blocks {
	struct Block {
		const char* start;
		const char* end;
		size_t live;
	};
	std::mutex lock;
	std::vector<Block> byStart;
};

Blocks& TheBlocks()
{
	static Blocks* blocks = new Blocks;
	return *blocks;
}

} // namespace

entry_ref* entry_ref::NewBlock(size_t count)
{
	// A block goes only when one of its references is deleted, so an empty one could never be
	// released.
	if (count == 0)
		return nullptr;
	char* memory = static_cast<char*>(::operator new(count * sizeof(entry_ref)));
	entry_ref* refs = reinterpret_cast<entry_ref*>(memory);
	// The class's own operator new hides the placement form, hence the global one.
	for (size_t i = 0; i < count; i++)
		::new (refs + i) entry_ref();
	Blocks& blocks = TheBlocks();
	std::lock_guard<std::mutex> lock(blocks.lock);
	Blocks::Block block{memory, memory + count * sizeof(entry_ref), count};
	// Kept sorted by start address, which the binary search in operator delete depends on.
	blocks.byStart.insert(std::upper_bound(blocks.byStart.begin(), blocks.byStart.end(), block,
							  [](const Blocks::Block& a, const Blocks::Block& b) {
								  return a.start < b.start;
							  }),
		block);
	return refs;
}

void* entry_ref::operator new(size_t size)
{
	return ::operator new(size);
}

void entry_ref::operator delete(void* memory) noexcept
{
	if (memory == nullptr)
		return;
	const char* at = static_cast<const char*>(memory);
	Blocks& blocks = TheBlocks();
	{
		std::lock_guard<std::mutex> lock(blocks.lock);
		auto found = std::upper_bound(blocks.byStart.begin(), blocks.byStart.end(), at,
			[](const char* address, const Blocks::Block& block) {
				return address < block.start;
			});
		// The search gives the first block starting above the address, so only the one before it
		// can hold it. With blocks at 1000-1168 and 2000-2168, address 1056 finds the second and
		// steps back to the first; 1500 steps back too but fails the end test and is freed alone.
		if (found != blocks.byStart.begin() && at < (--found)->end) {
			if (--found->live == 0) {
				::operator delete(const_cast<char*>(found->start));
				blocks.byStart.erase(found);
			}
			return;
		}
	}
	::operator delete(memory);
}

entry_ref::entry_ref(int32 device, int64 directory, const char* name)
	: device(device), directory(directory)
{
	// The name is still null from its member initialiser, so set_name has no old string to free.
	set_name(name);
}

entry_ref::entry_ref(const entry_ref& other) : device(other.device), directory(other.directory)
{
	set_name(other.name);
}

entry_ref& entry_ref::operator=(const entry_ref& other)
{
	if (this == &other)
		return *this;
	device = other.device;
	directory = other.directory;
	set_name(other.name);
	return *this;
}

entry_ref::~entry_ref()
{
	if (name != fShortName)
		free(name);
}

status_t entry_ref::set_name(const char* newName)
{
	if (newName == nullptr) {
		if (name != fShortName)
			free(name);
		name = nullptr;
		return B_OK;
	}
	return set_name(newName, strlen(newName));
}

status_t entry_ref::set_name(const char* newName, size_t length)
{
	// 31 bytes and their NUL just fit inline; a name of 32 takes 33 bytes from malloc. If that
	// fails, the old name stays.
	char* copy = length < sizeof(fShortName) ? fShortName : static_cast<char*>(malloc(length + 1));
	if (copy == nullptr)
		return B_NO_MEMORY;
	// The new name may be the old one, or lie inside it.
	memmove(copy, newName, length);
	copy[length] = '\0';
	if (name != fShortName && name != copy)
		free(name);
	name = copy;
	return B_OK;
}

bool entry_ref::operator==(const entry_ref& other) const
{
	if (device != other.device || directory != other.directory)
		return false;
	// An absent name equals only another absent one, not an empty string.
	if (name == nullptr || other.name == nullptr)
		return name == other.name;
	return strcmp(name, other.name) == 0;
}
