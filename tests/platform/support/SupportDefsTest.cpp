/*
 * Checks how errno values become status_t codes and how codes become text. The errno values tried
 * must give distinct negative codes, numbers that are not errno values must give B_ERROR, and the
 * texts must stay valid after later calls.
 */
#include "SupportDefs.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(SupportDefsTest, StatusFromErrno)
{
	struct Case {
		int error;
		status_t status;
	};
	const Case kCases[] = {
		{0, B_OK},
		{ENOENT, B_ENTRY_NOT_FOUND},
		{EINVAL, B_BAD_VALUE},
		{ENOMEM, B_NO_MEMORY},
		{EACCES, B_PERMISSION_DENIED},
		{EEXIST, B_FILE_EXISTS},
		{ENOTDIR, B_NOT_A_DIRECTORY},
		{ESRCH, B_BAD_THREAD_ID},
		{EINTR, B_INTERRUPTED},
		// Not errno values: they must not pose as a platform code or B_OK.
		{-1, B_ERROR},
		{-EINVAL, B_ERROR},
		{kPlatformBase - kErrnoBase + 1, B_ERROR},
		{1 << 30, B_ERROR},
	};
	for (const Case& c : kCases) {
		SCOPED_TRACE(c.error);
		EXPECT_EQ(c.status, status_from_errno(c.error));
	}
}

TEST(SupportDefsTest, ErrnoCodesAreDistinctErrorsWithTheSystemText)
{
	std::set<status_t> seen;
	std::vector<std::pair<const char*, std::string>> texts;
	for (int error = 1; error < 134; error++) {
		SCOPED_TRACE(error);
		status_t status = status_from_errno(error);
		EXPECT_LT(status, B_OK);
		// Codes made from errno stay above -kPlatformBase, out of the range below it.
		EXPECT_GT(status, -kPlatformBase);
		EXPECT_TRUE(seen.insert(status).second);

		std::string system = strerror(error);
		const char* text = status_string(status);
		// The C library has no text for some of these numbers; its numbered message must come out
		// as one fixed text.
		if (system.rfind("Unknown error", 0) == 0)
			EXPECT_STREQ("unknown error", text);
		else
			EXPECT_EQ(system, text);
		// Keeps the pointer beside a copy of its text, so a buffer reused by a later call shows up
		// as a difference below.
		texts.emplace_back(text, text);
	}
	// Each text outlives the calls after it.
	for (const auto& [text, copy] : texts)
		EXPECT_EQ(copy, text);
}

TEST(SupportDefsTest, StatusStringOfThePlatformsOwnCodes)
{
	const status_t kCodes[] = {B_OK, B_ERROR, B_BAD_DATA, B_BAD_INDEX, B_BAD_TYPE, B_NAME_NOT_FOUND,
		B_NO_INIT, B_MISMATCHED_VALUES, B_BAD_PORT_ID, B_DONT_DO_THAT, B_NO_MORE_THREADS};
	std::set<std::string> texts;
	for (status_t code : kCodes) {
		SCOPED_TRACE(code);
		std::string text = status_string(code);
		EXPECT_FALSE(text.empty());
		EXPECT_NE("unknown error", text);
		EXPECT_TRUE(texts.insert(text).second) << "shared text: " << text;
	}
	// INT32_MIN has no positive counterpart in int32, so the lookup cannot simply negate the code.
	for (status_t code : {(status_t)12345, (status_t)-kErrnoBase, (status_t)-kPlatformBase,
			 (status_t) - (kPlatformBase + 999), (status_t)INT32_MIN}) {
		SCOPED_TRACE(code);
		EXPECT_STREQ("unknown error", status_string(code));
	}
}

} // namespace
