/*
 * Starts obroty-cli in a forked child and reports how it ended. ProgramArguments builds the
 * null-ended char* vector that execv needs. RunCliChild points the child's standard input and
 * output at /dev/null and its standard error at a pipe, applies the file size limit and execs. The
 * parent reads the pipe to end of file, then reaps the child with wait4, whose rusage gives the
 * peak memory.
 */
#include "cli_child.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace obroty::test {

ProgramArguments::ProgramArguments(const QStringList& arguments) {
    bytes_.push_back(QByteArray(OBROTY_CLI_PATH));
    for (const QString& argument : arguments) {
        bytes_.push_back(argument.toLocal8Bit());
    }
    // The pointers are taken only once bytes_ has stopped growing, so no reallocation can move an
    // array out from under them.
    for (QByteArray& argument : bytes_) {
        pointers_.push_back(argument.data());
    }
    pointers_.push_back(nullptr);
}

ChildEnd RunCliChild(const QStringList& arguments, rlim_t fileSizeLimit) {
    ProgramArguments argv(arguments);
    ChildEnd end;
    int errPipe[2];
    if (pipe(errPipe) != 0) {
        end.err = QStringLiteral("pipe failed");
        return end;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        const rlimit limit{fileSizeLimit, fileSizeLimit};
        const int input = open("/dev/null", O_RDONLY);
        const int output = open("/dev/null", O_WRONLY);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || input < 0 || output < 0 ||
            dup2(input, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0 ||
            dup2(errPipe[1], STDERR_FILENO) < 0) {
            _exit(120);
        }
        close(errPipe[0]);
        execv(argv[0], argv.data());
        _exit(121);
    }
    // Without closing this copy of the write end, read would never see end of file.
    close(errPipe[1]);
    QByteArray err;
    char buffer[4096];
    for (ssize_t got; (got = read(errPipe[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0) {
            err.append(buffer, got);
        } else if (errno != EINTR) {
            break;
        }
    }
    close(errPipe[0]);
    rusage usage{};
    wait4(pid, &end.status, 0, &usage);
    end.err = QString::fromUtf8(err);
    end.peakKilobytes = usage.ru_maxrss;
    return end;
}

}  // namespace obroty::test
