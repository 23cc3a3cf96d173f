#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <cstdio>

namespace obroty {

// Exit statuses of obroty-cli.
enum CliExit : int {
    CliDone = 0,
    CliFailed = 1,  // nothing changed
    CliUsageError = 2,
    CliRefused = 3,      // zero or invalid values, a declined question
    CliResultLost = 4,   // the project was changed, but the result line could not be written
    CliBeyondLimit = 5,  // an input beyond a documented limit (input_limits.h); nothing written
    // 128 + the signal's number: an end signal stopped the run (rolled back)
};

class RunInterruption;

// The whole command line: arguments after the program name, the terminal's
// streams and, in the program itself, where end signals are noted. Returns the
// exit status.
// `localArguments`: the arguments as the bytes received, when known
// (ParseCliArguments).
int RunCli(const QStringList& arguments, std::FILE* input, std::FILE* output, std::FILE* errors,
           RunInterruption* interruption = nullptr, const QList<QByteArray>& localArguments = {});

}  // namespace obroty
