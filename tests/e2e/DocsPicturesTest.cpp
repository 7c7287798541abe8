// The README's pictures are what the program draws now: the demo script
// runs the real program under its own X server and takes the same two
// screenshots, and each must equal its picture in docs/ pixel for pixel.
// After a change of looks, `tests/e2e/demo build docs-new` makes new ones
// (demo.png is docs/ombrel.png, demo-failure.png docs/ombrel-failure.png).

#include <gtest/gtest.h>
#include <string>

#include "ChildProcess.h"
#include "OnPath.h"
#include "PpmFile.h"
#include "ProgramHarness.h"
#include "Sandbox.h"

namespace {

// The tools are found on the test's own PATH; nothing else of its
// surroundings is handed on.
std::vector<std::string> ToolEnvironment()
{
	const char* path = getenv("PATH");
	return {std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin")};
}

// A PNG read through ImageMagick, which the demo takes its screenshots
// with; false when it cannot be read.
bool ReadPng(const std::string& png, const std::string& scratch, PixelBuffer* image)
{
	return ChildProcess::Run({"convert", png, "ppm:" + scratch}, ToolEnvironment(), kTimeoutMs)
		&& ReadPpm(scratch, image);
}

} // namespace

TEST(DocsPicturesTest, TheReadmesPicturesAreWhatTheProgramDrawsNow)
{
	for (const char* tool : {"Xvfb", "xdotool", "import", "convert"}) {
		if (!OnPath(tool))
			GTEST_SKIP() << tool << " is not installed (Debian's xvfb, xdotool, imagemagick)";
	}
	Sandbox sandbox;
	const std::string out = sandbox.Path("shots");
	fs::create_directories(out);
	const struct {
		const char* shot;
		const char* picture;
	} pictures[] = {
		{"demo.png", "ombrel.png"},
		{"demo-failure.png", "ombrel-failure.png"},
	};
	// The demo waits a fixed while before each screenshot; on a machine too
	// busy to keep up it gets a second try.
	int32 differences = -1;
	for (int attempt = 0; attempt < 2 && differences != 0; attempt++) {
		ASSERT_TRUE(ChildProcess::Run({DEMO_PATH, BUILD_DIR, out}, ToolEnvironment(), 60000))
			<< "demo failed";
		differences = 0;
		for (const auto& p : pictures) {
			PixelBuffer shot;
			PixelBuffer picture;
			ASSERT_TRUE(ReadPng(out + "/" + p.shot, out + "/shot.ppm", &shot)) << p.shot;
			ASSERT_TRUE(
				ReadPng(std::string(DOCS_DIR) + "/" + p.picture, out + "/picture.ppm", &picture))
				<< p.picture;
			const Region whole{0, 0, std::max(shot.Width(), picture.Width()) - 1,
				std::max(shot.Height(), picture.Height()) - 1};
			const int32 differing = CountDifferences(shot, picture, whole);
			if (differing != 0 && attempt == 1) {
				ADD_FAILURE() << "docs/" << p.picture << " differs from what the program draws in "
							  << differing << " pixels";
			}
			differences += differing;
		}
	}
}
