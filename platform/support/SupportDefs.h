#pragma once

// The platform's basic types and error codes. Every platform operation that
// can fail returns a status_t: B_OK or one of the negative codes below.

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;

typedef int32 status_t;
typedef int64 bigtime_t;
typedef uint32 type_code;

// Codes that mirror an errno value are -(kErrnoBase + errno), so that
// status_from_errno() maps every errno without a table; the others lie
// below kPlatformBase.
enum : int32 {
	kErrnoBase = 0x1000,
	kPlatformBase = 0x2000,
};

#define B_ERRNO_CODE(e) (-(kErrnoBase + (e)))

enum : status_t {
	B_OK = 0,
	B_NO_ERROR = 0,
	B_ERROR = -1,

	B_NO_MEMORY = B_ERRNO_CODE(12),                // ENOMEM
	B_IO_ERROR = B_ERRNO_CODE(5),                  // EIO
	B_PERMISSION_DENIED = B_ERRNO_CODE(13),        // EACCES
	B_NOT_ALLOWED = B_ERRNO_CODE(1),               // EPERM
	B_ENTRY_NOT_FOUND = B_ERRNO_CODE(2),           // ENOENT
	B_FILE_EXISTS = B_ERRNO_CODE(17),              // EEXIST
	B_BAD_VALUE = B_ERRNO_CODE(22),                // EINVAL
	B_NOT_A_DIRECTORY = B_ERRNO_CODE(20),          // ENOTDIR
	B_IS_A_DIRECTORY = B_ERRNO_CODE(21),           // EISDIR
	B_NAME_TOO_LONG = B_ERRNO_CODE(36),            // ENAMETOOLONG
	B_LINK_LIMIT = B_ERRNO_CODE(40),               // ELOOP
	B_DEVICE_FULL = B_ERRNO_CODE(28),              // ENOSPC
	B_READ_ONLY_DEVICE = B_ERRNO_CODE(30),         // EROFS
	B_BUSY = B_ERRNO_CODE(16),                     // EBUSY
	B_INTERRUPTED = B_ERRNO_CODE(4),               // EINTR
	B_WOULD_BLOCK = B_ERRNO_CODE(11),              // EAGAIN
	B_TIMED_OUT = B_ERRNO_CODE(110),               // ETIMEDOUT
	B_NOT_SUPPORTED = B_ERRNO_CODE(95),            // EOPNOTSUPP
	B_BAD_THREAD_ID = B_ERRNO_CODE(3),             // ESRCH
	B_FILE_ERROR = B_ERRNO_CODE(9),                // EBADF
	B_BUFFER_OVERFLOW = B_ERRNO_CODE(75),          // EOVERFLOW
	B_RESULT_NOT_REPRESENTABLE = B_ERRNO_CODE(34), // ERANGE
	B_ARGS_TOO_BIG = B_ERRNO_CODE(7),              // E2BIG

	B_BAD_DATA = -(kPlatformBase + 1),
	B_BAD_INDEX = -(kPlatformBase + 2),
	B_BAD_TYPE = -(kPlatformBase + 3),
	B_NAME_NOT_FOUND = -(kPlatformBase + 4),
	B_NO_INIT = -(kPlatformBase + 5),
	B_MISMATCHED_VALUES = -(kPlatformBase + 6),
	B_BAD_PORT_ID = -(kPlatformBase + 7),
	B_DONT_DO_THAT = -(kPlatformBase + 8),
	B_NO_MORE_THREADS = -(kPlatformBase + 9),
};

// The status for a C library errno value (B_OK for 0, B_ERROR for a value
// that no errno can have).
status_t status_from_errno(int error);

// A readable text for a status, for messages on standard error; constant,
// so it may be kept.
const char* status_string(status_t status);

#ifndef B_UNUSED
#define B_UNUSED(x) (void)(x)
#endif
