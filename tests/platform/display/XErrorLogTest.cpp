#include "XErrorLog.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

xcb_generic_error_t Error(uint8_t code, uint8_t major, uint16_t minor, uint32_t resource)
{
	xcb_generic_error_t error = {};
	error.error_code = code;
	error.major_code = major;
	error.minor_code = minor;
	error.resource_id = resource;
	return error;
}

// What a log said, read back from memory.
class SaidLines {
public:
	SaidLines() : fFile(open_memstream(&fText, &fSize)) {}
	~SaidLines()
	{
		if (fFile != nullptr)
			fclose(fFile);
		free(fText);
	}
	FILE* File() const { return fFile; }
	std::string Text()
	{
		fflush(fFile);
		return std::string(fText, fSize);
	}

private:
	char* fText = nullptr;
	size_t fSize = 0;
	FILE* fFile;
};

} // namespace

TEST(XErrorLogTest, EachKindIsSaidOnceWithTheRequestThatCausedIt)
{
	const std::string me = program_invocation_short_name;
	const struct {
		xcb_generic_error_t error;
		// The line said, without the program's name; empty for none.
		const char* said;
	} kCases[] = {
		{Error(3, 18, 0, 0x400005), "X error BadWindow (3) from request 18.0 on 0x400005"},
		// The same kind on another window, and the same request again.
		{Error(3, 18, 0, 0x400009), ""},
		{Error(3, 18, 0, 0x400005), ""},
		// Another request, another error of the same request, another minor.
		{Error(3, 12, 0, 0x400005), "X error BadWindow (3) from request 12.0 on 0x400005"},
		{Error(16, 18, 0, 0x400005), "X error BadLength (16) from request 18.0 on 0x400005"},
		{Error(3, 140, 2, 0x400005), "X error BadWindow (3) from request 140.2 on 0x400005"},
		{Error(3, 140, 3, 0x400005), "X error BadWindow (3) from request 140.3 on 0x400005"},
		// Codes past the core protocol's are an extension's, said by number.
		{Error(147, 140, 3, 0x2a), "X error 147 from request 140.3 on 0x2a"},
		{Error(0, 1, 0, 7), "X error 0 from request 1.0 on 0x7"},
		{Error(147, 140, 3, 0x2b), ""},
	};
	SaidLines out;
	ASSERT_NE(out.File(), nullptr);
	XErrorLog log(out.File());
	size_t before = 0;
	for (const auto& test : kCases) {
		SCOPED_TRACE(test.said);
		const bool said = test.said[0] != '\0';
		EXPECT_EQ(log.Report(test.error), said);
		const std::string text = out.Text();
		EXPECT_EQ(text.substr(before), said ? me + ": " + test.said + "\n" : "");
		before = text.size();
	}
}
