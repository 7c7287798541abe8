// Unflattens arbitrary bytes as a message. Whatever is accepted must read
// the same through a plain stream and through a file-like one (which is
// read ahead and given back its unused bytes, as a settings file is), and
// flatten to exactly the bytes it was read from: the flattened form has one
// spelling per message, so a reader that accepts more than the writer can
// produce is caught here.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DataIO.h"
#include "MemoryIO.h"
#include "Message.h"

namespace {

// A plain stream that hands out the input a few bytes at a time.
class TrickleReader : public BDataIO {
public:
	TrickleReader(const uint8_t* data, size_t size) : fData(data), fSize(size) {}

	ssize_t Read(void* buffer, size_t size) override
	{
		size_t count = std::min({size, fSize - fPosition, (size_t)5});
		memcpy(buffer, fData + fPosition, count);
		fPosition += count;
		return (ssize_t)count;
	}
	ssize_t Write(const void*, size_t) override { return B_NOT_ALLOWED; }

private:
	const uint8_t* fData;
	size_t fSize;
	size_t fPosition = 0;
};

std::string Flattened(const BMessage& message)
{
	std::string bytes((size_t)message.FlattenedSize(), '\0');
	if (message.Flatten(bytes.data(), (ssize_t)bytes.size()) != B_OK)
		abort();
	return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	BMessage message;
	status_t status = message.Unflatten(reinterpret_cast<const char*>(data), size);
	BMessage streamed;
	TrickleReader stream(data, size);
	if (streamed.Unflatten(&stream) != status)
		abort();
	BMessage filed;
	MemoryIO file(data, size);
	if (filed.Unflatten(&file) != status)
		abort();
	if (status != B_OK) {
		if (status != B_BAD_DATA || !message.IsEmpty() || message.what != 0)
			abort();
		return 0;
	}

	const std::string first = Flattened(message);
	if (first.size() > size || memcmp(first.data(), data, first.size()) != 0)
		abort();
	if (Flattened(streamed) != first || Flattened(filed) != first)
		abort();
	if (file.Position() != (off_t)first.size())
		abort();
	BMessage again;
	if (again.Unflatten(first.data(), first.size()) != B_OK || Flattened(again) != first)
		abort();
	return 0;
}
