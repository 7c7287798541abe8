#pragma once

// BFile: a regular file opened with an open mode (B_READ_ONLY, B_WRITE_ONLY
// or B_READ_WRITE, with B_CREATE_FILE, B_FAIL_IF_EXISTS, B_ERASE_FILE and
// B_OPEN_AT_END), read and written as a BPositionIO. Directories are
// refused with B_IS_A_DIRECTORY, and FIFOs, sockets and devices with
// B_BAD_VALUE, without ever blocking on them. Owns its descriptor
// (close-on-exec); not thread-safe.

#include <functional>

#include "DataIO.h"
#include "OS.h"
#include "Node.h"

class BFile : public BNode, public BPositionIO {
public:
	BFile() = default;
	BFile(const char* path, uint32 openMode);
	BFile(const entry_ref* ref, uint32 openMode);

	status_t SetTo(const char* path, uint32 openMode);
	status_t SetTo(const entry_ref* ref, uint32 openMode);
	void Unset() override;

	// Replaces the file at path whole, or leaves it as it was: write fills
	// the new contents, kept in memory, which a process of its own then
	// writes to a file nobody else sees (one without a name where the file
	// system can make it, else "path.PID.TID.tmp"), flushes and renames
	// over path. A link at path is followed: the file it names is replaced
	// and the link stays. A file replaced keeps its permissions; a new one
	// gets mode, less the umask. Missing directories above path are made
	// (mode 0700), and the temporaries of path that processes no longer
	// running left are removed first, so a crash leaves at most the one of
	// the save it stopped until the next save. write's status other than
	// B_OK stops it. Since that process alone writes (the caller only
	// looks up path, its directories and temporaries, which a frozen file
	// system still answers), one that is frozen or whose writes hang holds
	// the caller for timeout microseconds at most (then B_TIMED_OUT, and the
	// write is given up), and never keeps the caller's process from ending,
	// which gives the write up too. Any thread may call it.
	static status_t Replace(const char* path, const std::function<status_t(BFile* file)>& write,
		mode_t mode = 0666, bigtime_t timeout = B_INFINITE_TIMEOUT);
	// Makes the file at path, empty, with mode and the directories above it,
	// where nothing stands there, as Replace writes; B_OK at once where
	// something does.
	static status_t Create(const char* path, mode_t mode, bigtime_t timeout = B_INFINITE_TIMEOUT);

	bool IsReadable() const;
	bool IsWritable() const;
	// Flushes the file's data to its device (fsync).
	status_t Sync();

	// BPositionIO. Read and Write move the file position and go on until
	// the whole size is done, the file ends or an error comes; they give the
	// count of bytes done, or a negative status when none were.
	ssize_t Read(void* buffer, size_t size) override;
	ssize_t Write(const void* buffer, size_t size) override;
	ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
	ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
	// seekMode is SEEK_SET, SEEK_CUR or SEEK_END; gives the new position.
	off_t Seek(off_t position, uint32 seekMode) override;
	off_t Position() const override;
	status_t SetSize(off_t size) override;
	status_t GetSize(off_t* size) const override;

private:
	status_t OpenFile(const std::string& path, uint32 openMode);

	uint32 fMode = 0;
};
