#pragma once

#include <QString>

#include <stdexcept>

namespace obroty {

// The system refused an input/output request; carries the system error code.
class InOutError : public std::runtime_error {
public:
    InOutError(int code, const QString& message);
    int code() const { return code_; }

private:
    int code_;
};

// A Polish text for an error number (errno); its number for one without a text.
QString SystemErrorText(int code);

#ifndef Q_OS_WIN
// A file opened for reading and locked (flock) against the database engine of
// any process, which locks the files it opens exclusively: while the lock is
// held no engine opens the file. An exclusive lock keeps shared ones out as
// well. The lock goes with the object.
class LockedFile {
public:
    enum class Lock { Shared, Exclusive };
    LockedFile(const QString& path, Lock lock);
    ~LockedFile();
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    // 0 when the file is open and locked, else the system's error code of the
    // open or the lock (EWOULDBLOCK: someone else holds the file).
    int error() const { return error_; }
    int handle() const { return fd_; }

private:
    int fd_;
    int error_ = 0;
};
#endif

#ifndef Q_OS_WIN
// Copies the whole file open at `source` (from its start, whatever the
// descriptor's offset) to `target` as one new file (AtomicFile): a copy read
// through the descriptor the caller holds, so a lock taken on it covers
// exactly the data copied, even if the name now leads elsewhere. The copy has
// the source's read and write bits exactly (execute and set-id bits are
// dropped), its owner and group where the process may set them, and its
// access and modification times. A target that is the source itself, by any
// name or link, is refused, as is one the user could not write. An existing
// target stays as it was on any failure. False on failure, with what went
// wrong and the system's reason in `failure` when given.
bool CopyFileTo(int source, const QString& target, QString* failure = nullptr);

// Appends the whole of the file open at `source` to the file open at `target`.
// Throws InOutError.
void CopyFileData(int source, int target);
#endif

}  // namespace obroty
