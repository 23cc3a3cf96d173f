#pragma once

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

#include "numbers/extended.h"
#include "transform/run_host.h"

namespace obroty {

struct CliOptions {
    Extended dx = 0;
    Extended dy = 0;
    Extended angle = 0;
    int scope = ScopeEverything;
    bool backup = false;
    bool yes = false;
    bool dryRun = false;
    bool info = false;
    bool help = false;
    // A picture of the run instead of the run: the file to write and its size.
    QString plotPath;
    QSize plotSize{1600, 1000};
    QString project;
    // Where the three values come from besides --dx/--dy/--angle (cli_fit.h).
    bool shiftGiven = false;  // --dx or --dy
    bool angleGiven = false;
    QString fitFile;                    // --fit: fitted to control points
    QByteArray fitFileLocalName;        // its bytes as given, when known (see ParseCliArguments)
    std::optional<double> maxResidual;  // --max-residual
    std::optional<std::pair<Extended, Extended>> pivot;  // --pivot: turn about this point
};

struct CliParseResult {
    std::optional<CliOptions> options;  // set when the arguments were understood
    QString error;                      // otherwise what was wrong with them
    bool beyondLimit = false;           // the error is a value beyond a documented limit
};

// Parses the arguments after the program name. `localArguments`, when given,
// are the same arguments as the bytes the program received: a file that is
// only read (--fit) is opened by them, so that a name which is no text in the
// system's encoding still names its file.
CliParseResult ParseCliArguments(const QStringList& arguments,
                                 const QList<QByteArray>& localArguments = {});

// A complete number with a decimal point or comma; nothing else (no silent 0).
std::optional<Extended> ParseCliNumber(const QString& text);

QString CliUsageText();

// True when the arguments ask for a picture (--plot), which needs Qt's
// graphical side (without a display) from the start of the program.
bool CliArgumentsAskForPlot(const QStringList& arguments);

}  // namespace obroty
