#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/resource.h>

#include <vector>

namespace obroty::test {

// The program's argument vector for exec: obroty-cli's path, then the
// arguments in the system's encoding, then the null that ends it.
class ProgramArguments {
public:
    explicit ProgramArguments(const QStringList& arguments);
    ProgramArguments(const ProgramArguments&) = delete;
    ProgramArguments& operator=(const ProgramArguments&) = delete;

    char* operator[](std::size_t i) { return pointers_[i]; }
    char** data() { return pointers_.data(); }

private:
    std::vector<QByteArray> bytes_;
    std::vector<char*> pointers_;
};

struct ChildEnd {
    int status = -1;  // as waitpid gives it
    QString err;
    long peakKilobytes = 0;  // the child's largest resident set
};

// Runs obroty-cli as a child with standard input and output on /dev/null and
// no file allowed to grow past fileSizeLimit (as under `ulimit -f`); its
// standard error, wait status and peak memory.
ChildEnd RunCliChild(const QStringList& arguments, rlim_t fileSizeLimit = RLIM_INFINITY);

}  // namespace obroty::test
