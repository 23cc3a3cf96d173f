#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/types.h>

#include <optional>

namespace obroty {

// A file on this machine whatever name or link reaches it.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file a path names (links followed) or a descriptor has
// open; nothing when there is no such file.
std::optional<FileIdentity> IdentityOfFile(const QString& path);
std::optional<FileIdentity> IdentityOfFile(int fd);

// The permission bits of a file the program makes from the project at path
// (its backup, its picture): the project's read and write bits, so that what
// is private stays private; 0600 when the project is no local file.
mode_t PermissionsFollowingProject(const QString& path);

struct NewFileOptions {
    // The permission bits of the new file. The process's umask takes bits
    // away from them, as from any file it creates, unless they are exact.
    mode_t permissions = 0666;
    bool exactPermissions = false;
    // The file that is never replaced (the project): a target that is this
    // file, by its own name, another name or a link, is refused.
    std::optional<FileIdentity> protectedFile;
};

// Throws InOutError, with a Polish reason that does not repeat the target's
// name, when no new file can be put at target: no such folder or no right to
// change it, a folder, a device, pipe or socket in the way, a file the user
// may not write (a file whose
// mode lets nobody write it counts as read-only for the superuser too), or
// the protected file. Nothing is written.
void CheckNewFileTarget(const QString& target, const NewFileOptions& options = {});

// A new file that appears whole or not at all. Its data goes to a temporary
// file beside the target (one without a name where the file system allows, so
// nothing of it is left even if the process is killed; else a hidden name
// created exclusively), which is flushed to the disk, checked again and then
// renamed over the target; the folder is flushed last. A link at the target's
// name is replaced by the file, never written through. The temporary goes
// away on every failure and when the object goes uncommitted. Every failure
// throws InOutError (see CheckNewFileTarget for the reasons).
class AtomicFile {
public:
    AtomicFile(const QString& target, const NewFileOptions& options = {});
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // The temporary file, open for writing.
    int handle() const { return fd_; }
    // The same file for Qt's writers; buffered, flushed by commit().
    QIODevice& device();
    void write(const QByteArray& bytes);

    // Puts the file in the target's place.
    void commit();

private:
    void discard() noexcept;

    QString target_;
    NewFileOptions options_;
    int folder_ = -1;
    QByteArray folderPath_;
    QByteArray name_;       // the target's name in its folder
    QByteArray temporary_;  // the temporary's name, while it has one
    int fd_ = -1;
    QFile device_;
};

// Writes all of data to fd, going on after interruptions; throws InOutError
// "<what>: <the system's reason>" when the system refuses.
void WriteAll(int fd, const char* data, size_t size, const QString& what);

// Writes the bytes as a new file at target (AtomicFile). Throws InOutError.
void WriteFileAtomically(const QString& target, const QByteArray& bytes,
                         const NewFileOptions& options = {});

}  // namespace obroty
