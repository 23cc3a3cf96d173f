#pragma once

#include <QString>

namespace obroty {

// A folder of this process's own in the system's temporary folder, for copies
// nobody else may see (0700; its files 0600). Its name tells the process that
// made it: obroty-<purpose>-<process id>-<process start time>-<random>, so
// that a folder left by a process killed outright is known for what it is and
// removed by the next start of either program
// (RemoveAbandonedTemporaryFolders). Every folder is also removed when the
// object goes and when the program is ended by a signal
// (RemovePrivateTemporaryFolders).
class PrivateTemporaryFolder {
public:
    // Throws InOutError when the folder cannot be made.
    explicit PrivateTemporaryFolder(const QString& purpose);
    ~PrivateTemporaryFolder();
    PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
    PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;

    const QString& path() const { return path_; }

    // A new file in the folder, readable and writable by the owner alone,
    // open for writing; the caller closes the descriptor. Throws InOutError,
    // also once the program has begun to end.
    int createFile(const QString& name);

private:
    QString path_;
};

// Removes every private temporary folder of this process, with what is in
// it, and refuses new ones and new files in them from then on. For an end of
// the program where no destructor runs (the exit on an end signal); safe to
// call from any thread while others use the folders.
void RemovePrivateTemporaryFolders() noexcept;

// Removes the private temporary folders, of this user, whose process is gone
// (no such process, or another process under the same id). For the start of a
// program.
void RemoveAbandonedTemporaryFolders() noexcept;

}  // namespace obroty
