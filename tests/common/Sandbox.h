#pragma once

// Sandbox: a temporary platform root for one test. It creates the old OS's
// layout under a fresh directory, points PLATFORM_ROOT at it for its
// lifetime and removes the tree afterwards, so that no test reads or writes
// the user's real files.

#include <string>

class Sandbox {
public:
	Sandbox();
	~Sandbox();
	Sandbox(const Sandbox&) = delete;
	Sandbox& operator=(const Sandbox&) = delete;

	const std::string& Root() const { return fRoot; }
	// ROOT + "/" + relative.
	std::string Path(const std::string& relative) const;

	// Each creates missing parent directories and fails the test on error.
	void MakeDir(const std::string& relative) const;
	void WriteFile(
		const std::string& relative, const std::string& contents, unsigned mode = 0644) const;
	void Symlink(const std::string& target, const std::string& relative) const;
	// A Unix socket's file, which stays when its socket is closed.
	void MakeSocket(const std::string& relative) const;
	std::string ReadFile(const std::string& relative) const;

	// Where the platform keeps the standard directories under the root.
	static constexpr const char* kBeosBin = "boot/beos/bin";
	static constexpr const char* kCommonBin = "boot/home/config/bin";
	static constexpr const char* kSettings = "boot/home/config/settings";

private:
	std::string fRoot;
};
