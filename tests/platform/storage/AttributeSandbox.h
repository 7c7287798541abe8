#pragma once

// AttributeSandbox: a test fixture with a sandbox root known by its real
// path (the platform hands out real paths), on a file system with user
// attributes; a test on one without them is skipped.

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include "Sandbox.h"

class AttributeSandbox : public testing::Test {
protected:
	void SetUp() override
	{
		char* root = realpath(fSandbox.Root().c_str(), nullptr);
		ASSERT_NE(root, nullptr);
		fRoot = root;
		free(root);
		if (setxattr(fRoot.c_str(), "user.probe", "", 0, 0) != 0 && errno == ENOTSUP)
			GTEST_SKIP() << "the temporary directory's file system has no user attributes";
		removexattr(fRoot.c_str(), "user.probe");
	}

	std::string Path(const std::string& relative) const { return fRoot + "/" + relative; }

	Sandbox fSandbox;
	std::string fRoot;
};
