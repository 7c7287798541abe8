#pragma once

// XServerSuite: the fixture of a suite of tests of real windows on one
// private X server (XvfbServer), started before the suite's first test and
// stopped after its last. Its tests are skipped where Xvfb or xdotool is
// not installed, and fail where the server does not start. A suite that
// needs more sets sSkipReason or sStartError in its own SetUpTestSuite,
// after this one's. Used from the test's one thread.

#include <gtest/gtest.h>
#include <string>

#include "OnPath.h"
#include "XvfbServer.h"

class XServerSuite : public testing::Test {
protected:
	static void SetUpTestSuite()
	{
		// The fields outlive a suite: the next suite of the program starts
		// afresh.
		sSkipReason.clear();
		sStartError.clear();
		for (const char* tool : {"Xvfb", "xdotool"}) {
			if (!OnPath(tool)) {
				sSkipReason = std::string(tool)
					+ " is not installed (Debian packages xvfb, xdotool): real windows are not "
					  "tested";
				return;
			}
		}
		sServer = new XvfbServer();
		if (!sServer->Start(&sStartError))
			sStartError = "no X server for the tests: " + sStartError;
	}

	static void TearDownTestSuite()
	{
		delete sServer;
		sServer = nullptr;
	}

	void SetUp() override
	{
		if (!sSkipReason.empty())
			GTEST_SKIP() << sSkipReason;
		ASSERT_TRUE(sStartError.empty()) << sStartError;
	}

	static inline XvfbServer* sServer = nullptr;
	static inline std::string sSkipReason;
	static inline std::string sStartError;
};
