#pragma once

// AttributeSandbox: a test fixture with a sandbox root known by its real
// path (the platform hands out real paths), on a file system with user
// attributes; a test on one without them is skipped.

#include <cerrno>
#include <string>
#include <sys/xattr.h>
#include <vector>

#include <gtest/gtest.h>

#include "AttributeIndex.h"
#include "RealPath.h"
#include "Sandbox.h"

class AttributeSandbox : public testing::Test {
protected:
	void SetUp() override
	{
		fRoot = RealPath(fSandbox.Root());
		ASSERT_FALSE(fRoot.empty());
		if (setxattr(fRoot.c_str(), "user.probe", "", 0, 0) != 0 && errno == ENOTSUP)
			GTEST_SKIP() << "the temporary directory's file system has no user attributes";
		removexattr(fRoot.c_str(), "user.probe");
	}

	std::string Path(const std::string& relative) const { return fRoot + "/" + relative; }

	// The paths the attribute index holds, in its order: those below the
	// root relative to it, any other whole, so that it shows in a failure.
	std::vector<std::string> RecordedPaths() const
	{
		AttributeIndex::Contents contents;
		EXPECT_EQ(AttributeIndex::Load(&contents), B_OK);
		const std::string below = fRoot + "/";
		std::vector<std::string> paths;
		for (const AttributeIndex::Record& record : contents.records) {
			const bool inside = record.path.compare(0, below.size(), below) == 0;
			paths.push_back(inside ? record.path.substr(below.size()) : record.path);
		}
		return paths;
	}

	Sandbox fSandbox;
	std::string fRoot;
};
