#include "SupportDefs.h"

#include <cstring>

status_t status_from_errno(int error)
{
	if (error == 0)
		return B_OK;
	// A value outside errno's range would land among the platform's own
	// codes (or above B_OK), so it maps to the general error.
	if (error < 0 || error >= kPlatformBase - kErrnoBase)
		return B_ERROR;
	return B_ERRNO_CODE(error);
}

const char* status_string(status_t status)
{
	switch (status) {
		case B_OK:
			return "no error";
		case B_ERROR:
			return "general error";
		case B_BAD_DATA:
			return "bad data";
		case B_BAD_INDEX:
			return "index out of range";
		case B_BAD_TYPE:
			return "wrong type";
		case B_NAME_NOT_FOUND:
			return "name not found";
		case B_NO_INIT:
			return "not initialised";
		case B_MISMATCHED_VALUES:
			return "mismatched values";
		case B_BAD_PORT_ID:
			return "target has quit";
		case B_DONT_DO_THAT:
			return "operation not allowed here";
		case B_NO_MORE_THREADS:
			return "no more threads";
	}
	// strerrordesc_np, not strerror: its texts are constant, where
	// strerror's text for an unknown value lives only until the next call.
	const char* text = nullptr;
	if (status < -kErrnoBase && status > -kPlatformBase)
		text = strerrordesc_np(-status - kErrnoBase);
	return text != nullptr ? text : "unknown error";
}
