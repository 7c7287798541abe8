#pragma once

// TextFile: a file that hands out its text line by line. The whole content
// is read into memory when the file is opened; ReadLine() then returns each
// line without its newline, from the file's own position on, so a Seek()
// moves the reader too. Later changes to the file do not reach the copy.
// Owns both of its buffers; not thread-safe.

#include <memory>

#include <File.h>

class TextFile : public BFile {
public:
	TextFile(const char* path, uint32 openMode);
	TextFile(const entry_ref& ref, uint32 openMode);
	~TextFile() override;

	// The next line, NUL-terminated, valid until the next call; null when
	// no line is left or the file has no content.
	const char* ReadLine();

private:
	void InitObject();

	// The content and one NUL behind it; null when the file did not open,
	// was too large or could not be held in memory.
	std::unique_ptr<char[]> fBuffer;
	off_t fBufferSize = 0;
	// The line last returned. It grows to fit a longer line, never shrinks.
	std::unique_ptr<char[]> fLineBuffer;
	int32 fLineBufferSize = 0;
};
