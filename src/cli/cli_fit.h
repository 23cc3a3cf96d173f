#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>
#include <vector>

#include "cli/cli_options.h"
#include "transform/control_point_fit.h"

namespace obroty {

// The command line's other sources of the three values: a fit to control
// points read from a file (--fit, --max-residual) and a turn about a chosen
// point (--pivot with --angle).

bool IsFitOption(const QString& name);

// Takes the value of one of those options into `options`; returns what is
// wrong with it, or an empty text.
QString TakeFitOption(const QString& name, const QString& value, CliOptions& options);

// What is wrong with the combination of options, or an empty text.
QString CheckFitOptions(const CliOptions& options);

// True when the command only prints a fit (--fit with --dry-run).
bool FitOnly(const CliOptions& options);

// Works the values out and puts them into options.dx, dy and angle as they are
// printed (shifts to 0.001 m, the angle to 1e-9 degree): the fit with its
// residual table, or the pivot's shift, on `errors`; the line
// "DX ... DY ... ANGLE ..." on `output`. Returns a CliExit status: CliDone to go
// on, CliFailed when the file cannot be read or fitted, CliRefused when the
// largest residual exceeds --max-residual, CliBeyondLimit when the file, the
// pivot or the resulting move is beyond a limit of input_limits.h (nothing then
// goes to `output`).
int ResolveFitAndPivot(CliOptions& options, std::FILE* output, std::FILE* errors);

// The residual table of a fit, one line per pair under a heading line: each
// column as wide as its widest entry, zero shown without a sign, and the
// largest residual marked only when, to the millimetre, it is larger than that
// of every other pair used.
QStringList ResidualTableLines(const std::vector<ControlPoint>& points,
                               const ResidualSummary& summary);

}  // namespace obroty
