#pragma once

// SdBus: the D-Bus library of the system (sd-bus, in libsystemd), loaded
// at run time on first use and never closed. Linked in, it and the
// libraries it needs would be loaded at every start, before the first
// frame; the input method's and the accessibility connections are made
// only after it, and only where the desktop has them.
//
// Get() gives the table of the functions used here, or null when the
// library is missing or lacks one of them; the table lives as long as the
// process and may be used from any thread (sd-bus's own rule applies: one
// connection is used by one thread at a time). A function the code needs
// is added to the list below; its type comes from sd-bus.h.

#include <systemd/sd-bus.h>

#define SD_BUS_FUNCTIONS(X)                                                                        \
	X(sd_bus_new)                                                                                  \
	X(sd_bus_open_user)                                                                            \
	X(sd_bus_set_address)                                                                          \
	X(sd_bus_set_bus_client)                                                                       \
	X(sd_bus_start)                                                                                \
	X(sd_bus_flush_close_unref)                                                                    \
	X(sd_bus_get_fd)                                                                               \
	X(sd_bus_get_events)                                                                           \
	X(sd_bus_get_timeout)                                                                          \
	X(sd_bus_get_unique_name)                                                                      \
	X(sd_bus_process)                                                                              \
	X(sd_bus_flush)                                                                                \
	X(sd_bus_send)                                                                                 \
	X(sd_bus_call)                                                                                 \
	X(sd_bus_call_method_async)                                                                    \
	X(sd_bus_match_signal_async)                                                                   \
	X(sd_bus_add_object)                                                                           \
	X(sd_bus_add_fallback)                                                                         \
	X(sd_bus_reply_method_return)                                                                  \
	X(sd_bus_reply_method_errorf)                                                                  \
	X(sd_bus_message_new_method_call)                                                              \
	X(sd_bus_message_new_method_return)                                                            \
	X(sd_bus_message_new_signal)                                                                   \
	X(sd_bus_message_unref)                                                                        \
	X(sd_bus_message_append)                                                                       \
	X(sd_bus_message_append_basic)                                                                 \
	X(sd_bus_message_open_container)                                                               \
	X(sd_bus_message_close_container)                                                              \
	X(sd_bus_message_read)                                                                         \
	X(sd_bus_message_enter_container)                                                              \
	X(sd_bus_message_exit_container)                                                               \
	X(sd_bus_message_skip)                                                                         \
	X(sd_bus_message_is_method_error)                                                              \
	X(sd_bus_message_get_member)                                                                   \
	X(sd_bus_message_get_path)                                                                     \
	X(sd_bus_message_get_interface)                                                                \
	X(sd_bus_error_free)

struct SdBus {
#define SD_BUS_MEMBER(name) decltype(&::name) name = nullptr;
	SD_BUS_FUNCTIONS(SD_BUS_MEMBER)
#undef SD_BUS_MEMBER

	// The loaded library, or null; loads it at the first call.
	static const SdBus* Get();
};
