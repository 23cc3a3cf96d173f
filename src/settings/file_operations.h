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

// Makes Path the process's current folder when it names an existing folder
// that is not current already; one trailing separator is ignored. Where the
// file system ignores letter case (Windows) the path is upper-cased in its
// ASCII letters first, as the program always did there; elsewhere it is used as
// given, since an upper-cased path would name a different folder. Throws
// InOutError when the system refuses the change.
void ChangeToFolder(const QString& path);

// Copies Source to Target, replacing an existing Target. The copy gets the
// source's permission bits, its owner and group where the process may set them,
// and its access and modification times. The data goes to a file beside Target
// that has no name while it is written (where the file system allows; else a
// hidden name that is removed on failure), is flushed to the disk, and only
// then replaces Target; the folder is flushed last. A copy that fails or is
// interrupted therefore leaves an existing Target as it was and no temporary
// file behind. False on any failure; `failure`, when given, then receives what
// went wrong with the system's error text.
bool CopyFileTo(const QString& source, const QString& target, QString* failure = nullptr);

}  // namespace obroty
