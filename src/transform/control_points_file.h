#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

#include "settings/atomic_file.h"
#include "transform/control_point_fit.h"

namespace obroty {

// Control-point lists as people keep them: plain text or CSV, one pair per line,
// `xs ys xt yt` with an optional name in front.
//
// - Fields are separated by semicolons or tabs when a line has either (then a
//   comma is a decimal comma); otherwise by blanks, where a comma followed by
//   a blank also separates ("1.5, 2.5") and a comma inside a number is a
//   decimal comma ("120,00 45,50"); a line with neither blanks, semicolons nor
//   tabs is separated by commas ("E1,120.00,45.50,...").
// - A field may be quoted with double quotes (a doubled quote inside stands for
//   one); a quoted field keeps its blanks, separators and #.
// - Numbers: digits with a decimal point or comma, optional sign and exponent.
// - `#` starts a comment (outside quotes); empty lines are skipped; the first
//   line with content is taken for a header and skipped when none of its
//   fields is a number. Empty fields at the end of a line (a spreadsheet's
//   trailing separators) are ignored.
// - Anything else is an error naming the line and what is wrong with it:
//   nothing is guessed.

// A list or a file beyond the limits of input_limits.h: larger than
// kControlPointsFileMaxBytes, a line longer than kControlPointsLineMaxChars,
// more than kControlPointsMaxPairs pairs or a coordinate beyond the plausible
// range. Reading stops at the limit; the message names it.
class ControlPointsLimitError : public ControlPointError {
public:
    using ControlPointError::ControlPointError;
};

// Reads the pairs of a text. Throws ControlPointError ("Wiersz N: ..."), or
// ControlPointsLimitError.
std::vector<ControlPoint> ParseControlPoints(const QString& text);

// The bytes of a file as text: a byte-order mark selects UTF-8 or UTF-16;
// otherwise UTF-8 when the bytes are valid UTF-8, else Windows-1250.
QString DecodeControlPointsText(const QByteArray& bytes);

// Reads a file, never more of it than the size limit. Throws ControlPointError
// when it cannot be read or parsed, ControlPointsLimitError when it is beyond a
// limit (the message names the file).
std::vector<ControlPoint> LoadControlPointsFile(const QString& path);

// The same for a file named by the bytes the system knows it by (a name from
// the command line that is no text in the system's encoding still opens);
// messages show `path`.
std::vector<ControlPoint> LoadControlPointsFile(const QString& path, const QByteArray& localName);

// The text SaveControlPointsFile writes: a comment line naming the columns,
// then `name;x;y;X;Y` per pair with decimal points and the shortest digits that
// read back to the same doubles (the name quoted when it needs to be, left out
// when no pair has one). Switched-off pairs are written like the others.
QString FormatControlPoints(const std::vector<ControlPoint>& points);

// Writes the file in UTF-8 as a new file (AtomicFile; `options` name the
// project, which it never replaces). Throws ControlPointError on failure.
void SaveControlPointsFile(const QString& path, const std::vector<ControlPoint>& points,
                           const NewFileOptions& options = {});

// One number as the file reads it (point or comma, nothing else around it);
// nothing when the text is not such a finite number.
std::optional<double> ParseControlPointNumber(const QString& text);

}  // namespace obroty
