#include "SdBus.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "Sandbox.h"

namespace {

// The library is found and the table's functions are the real ones: a
// connection made through it to an address where nothing listens, or to
// one of no transport sd-bus knows, fails as sd-bus says it fails.
TEST(SdBus, LoadsTheSystemLibraryAndCallsIntoIt)
{
	const SdBus* bus = SdBus::Get();
	ASSERT_NE(bus, nullptr) << "libsystemd.so.0 did not load";
	EXPECT_EQ(SdBus::Get(), bus) << "loaded once";

	Sandbox sandbox;
	struct Case {
		std::string address;
		int error;
	};
	const Case cases[] = {
		{"unix:path=" + sandbox.Root() + "/nobody-listens", -ENOENT},
		{"nonsense:", -ECONNREFUSED},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.address);
		sd_bus* connection = nullptr;
		ASSERT_GE(bus->sd_bus_new(&connection), 0);
		ASSERT_GE(bus->sd_bus_set_address(connection, c.address.c_str()), 0);
		EXPECT_EQ(bus->sd_bus_start(connection), c.error);
		EXPECT_EQ(bus->sd_bus_flush_close_unref(connection), nullptr);
	}
}

} // namespace
