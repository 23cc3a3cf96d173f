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

// Makes Path the process's current folder when it names an existing folder
// that is not current already; one trailing separator is ignored. Where the
// file system ignores letter case (Windows) the path is upper-cased in its
// ASCII letters first, as the program always did there; elsewhere it is used as
// given, since an upper-cased path would name a different folder. Throws
// InOutError when the system refuses the change.
void ChangeToFolder(const QString& path);

// Copies Source to Target, replacing an existing Target. The data goes to a
// temporary file beside Target that replaces it only once complete, so a copy
// that fails leaves an existing Target as it was. False on any failure.
bool CopyFileTo(const QString& source, const QString& target);

}  // namespace obroty
