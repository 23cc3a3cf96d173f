#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>

#include "cli/cli_run.h"

namespace obroty::test {

// What a file written by the command line holds, read from its start.
inline QString ReadBack(std::FILE* file) {
    std::rewind(file);
    QByteArray bytes;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.append(buffer, qsizetype(n));
    }
    return QString::fromLocal8Bit(bytes);
}

struct CliResult {
    int exit;
    QString out;
    QString err;
};

// Runs the command line in-process with standard input that is no terminal;
// standard output goes to `output` when given (then `out` stays empty),
// otherwise it is captured.
inline CliResult Cli(const QStringList& arguments, std::FILE* output = nullptr) {
    using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
    File input(std::fopen("/dev/null", "r"), &std::fclose);
    File captured(output != nullptr ? nullptr : std::tmpfile(),
                  [](std::FILE* file) { return file != nullptr ? std::fclose(file) : 0; });
    File errors(std::tmpfile(), &std::fclose);
    const int exit =
        RunCli(arguments, input.get(), output != nullptr ? output : captured.get(), errors.get());
    return {exit, captured ? ReadBack(captured.get()) : QString(), ReadBack(errors.get())};
}

}  // namespace obroty::test
