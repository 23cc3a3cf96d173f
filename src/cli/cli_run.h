#pragma once

#include <QStringList>

#include <cstdio>

namespace obroty {

// Exit statuses of obroty-cli.
enum CliExit : int {
    CliDone = 0,
    CliFailed = 1,  // nothing changed
    CliUsageError = 2,
    CliRefused = 3,  // zero or invalid values, a declined question
};

// The whole command line: arguments after the program name, the terminal's
// streams. Returns the exit status.
int RunCli(const QStringList& arguments, std::FILE* input, std::FILE* output, std::FILE* errors);

}  // namespace obroty
