/*
 * Turns the command line's fit and pivot options into the three move values. IsFitOption and
 * TakeFitOption take the options while the arguments are parsed, and CheckFitOptions then refuses
 * bad combinations. ResolveFitAndPivot works the values out from a fit to control points or a turn
 * about a point. It prints a report on the error stream and writes the rounded values back into
 * the options, or stops with a status when a limit or the residual bound is broken.
 * ResidualTableLines lays out the per-pair residuals for the fit report.
 */
#include "cli/cli_fit.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <optional>

#include "cli/cli_run.h"
#include "cli/result_line.h"
#include "transform/control_point_fit.h"
#include "transform/control_points_file.h"
#include "transform/input_limits.h"

namespace obroty {
namespace {

// A value that rounds to zero is written without a sign.
QString Fixed(Extended value, int decimals) {
    // A small negative such as -0.0004 formats as "-0.000". The sign is dropped when every
    // character after it is a zero or the point.
    QString text = QString::number(static_cast<double>(value), 'f', decimals);
    if (text.startsWith(QLatin1Char('-')) &&
        std::all_of(text.cbegin() + 1, text.cend(),
                    [](QChar ch) { return ch == QLatin1Char('0') || ch == QLatin1Char('.'); })) {
        text.remove(0, 1);
    }
    return text;
}

// The pair marked as the worst: larger, as printed, than every other pair used.
std::optional<std::size_t> MarkedWorst(const std::vector<ControlPoint>& points,
                                       const ResidualSummary& summary) {
    // With no worst pair, or fewer than two pairs used, there is nothing to compare against, so
    // nothing is marked.
    if (summary.worst < 0 || summary.used < 2) {
        return std::nullopt;
    }
    const auto shown = [&](std::size_t i) {
        // Residuals are compared in whole millimetres, as the table prints them. For example,
        // 0.0124 and 0.0121 both give 12 and so tie.
        return std::llround(summary.residuals[i].length * 1000);
    };
    const auto worst = std::size_t(summary.worst);
    for (std::size_t i = 0; i < points.size() && i < summary.residuals.size(); ++i) {
        // Disabled pairs are skipped. Any enabled pair that ties or beats the worst, as shown,
        // removes the mark, so a tie is never marked.
        if (i != worst && points[i].enabled && shown(i) >= shown(worst)) {
            return std::nullopt;
        }
    }
    return worst;
}

// The line for scripts, e.g. "DX 123.456 DY -78.900 ANGLE 1.234567890": shifts to three decimals,
// the angle to nine.
QString ParametersLine(const MoveParameters& move) {
    return QStringLiteral("DX %1 DY %2 ANGLE %3\n")
        .arg(Fixed(move.dx, 3), Fixed(move.dy, 3), Fixed(move.angleDegrees, 9));
}

// The report for people on the error stream: the pair count and file, the values used, the
// residual table, then RMS and the largest residual.
QString FitReport(const QString& file, const ControlPointFit& fit, const MoveParameters& entered,
                  const ResidualSummary& summary) {
    QStringList lines;
    lines
        << QStringLiteral("Dopasowanie do %1 par punktów z pliku %2:").arg(summary.used).arg(file);
    lines << QStringLiteral("  dX = %1 m, dY = %2 m, kąt = %3°")
                 .arg(Fixed(entered.dx, 3), Fixed(entered.dy, 3), Fixed(entered.angleDegrees, 9));
    lines << ResidualTableLines(fit.points, summary);
    lines << QStringLiteral("  RMS %1 m, największa odchyłka %2 m")
                 .arg(Fixed(summary.rms, 3), Fixed(summary.largest, 3));
    // The scale appears only when the fit computed one. A deviation beyond kScaleWarningPpm in
    // either direction adds the warning line.
    if (fit.scalePpm) {
        lines << QStringLiteral("  Skala (tylko sprawdzenie): %1 ppm")
                     .arg(QString::number(*fit.scalePpm, 'f', 1));
        if (std::fabs(*fit.scalePpm) > kScaleWarningPpm) {
            lines
                << QStringLiteral(
                       "  Uwaga: skala różni się od 1 o ponad %1 ppm: układy mogą się różnić skalą "
                       "lub jednostkami, sprawdź punkty.")
                       .arg(kScaleWarningPpm);
        }
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// "X,Y" with decimal points, or "X;Y" where commas may be decimal commas.
std::optional<std::pair<Extended, Extended>> ParsePivot(const QString& text) {
    // A semicolon anywhere makes it the separator, so "1,5;2,5" gives two decimal-comma numbers.
    // Otherwise the comma separates, and "1,5,2" gives three parts and is refused.
    const QChar separator = text.contains(QLatin1Char(';')) ? QLatin1Char(';') : QLatin1Char(',');
    const QStringList parts = text.split(separator);
    if (parts.size() != 2) {
        return std::nullopt;
    }
    const auto x = ParseCliNumber(parts[0].trimmed());
    const auto y = ParseCliNumber(parts[1].trimmed());
    if (!x || !y) {
        return std::nullopt;
    }
    return std::make_pair(*x, *y);
}

}  // namespace

QStringList ResidualTableLines(const std::vector<ControlPoint>& points,
                               const ResidualSummary& summary) {
    const QStringList heading = {QStringLiteral("nr"), QStringLiteral("nazwa"),
                                 QStringLiteral("vX [m]"), QStringLiteral("vY [m]"),
                                 QStringLiteral("|v| [m]")};
    std::vector<QStringList> rows;
    // Only indexes present in both vectors get a row; any surplus points or residuals are left
    // out.
    for (std::size_t i = 0; i < points.size() && i < summary.residuals.size(); ++i) {
        const ControlPointResidual& r = summary.residuals[i];
        rows.push_back({QString::number(i + 1), points[i].name, Fixed(r.vx, 3), Fixed(r.vy, 3),
                        Fixed(r.length, 3)});
    }
    // The widths of the earlier fixed layout are the least, so that a short
    // table looks as it always has.
    qsizetype widths[] = {3, 16, 9, 9, 9};
    for (int column = 0; column < 5; ++column) {
        // Each column is as wide as the largest of its minimum, its heading and every cell in it.
        widths[column] = std::max(widths[column], heading[column].size());
        for (const QStringList& row : rows) {
            widths[column] = std::max(widths[column], row[column].size());
        }
    }
    const auto line = [&widths](const QStringList& cells) {
        // Positive widths right-align the numbers; the negative width left-aligns the name.
        return QStringLiteral("  %1  %2 %3 %4 %5")
            .arg(cells[0], int(widths[0]))
            .arg(cells[1], -int(widths[1]))
            .arg(cells[2], int(widths[2]))
            .arg(cells[3], int(widths[3]))
            .arg(cells[4], int(widths[4]));
    };
    const std::optional<std::size_t> worst = MarkedWorst(points, summary);
    QStringList lines = {line(heading)};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // An empty optional compares unequal to every i, so without a marked pair no row gets the
        // arrow.
        lines << line(rows[i]) + (worst == i ? QStringLiteral("  <- największa") : QString());
    }
    return lines;
}

bool IsFitOption(const QString& name) {
    return name == QLatin1String("--fit") || name == QLatin1String("--max-residual") ||
           name == QLatin1String("--pivot");
}

QString TakeFitOption(const QString& name, const QString& value, CliOptions& options) {
    if (name == QLatin1String("--fit")) {
        if (value.isEmpty()) {
            return QStringLiteral("brak wartości opcji --fit");
        }
        options.fitFile = value;
    } else if (name == QLatin1String("--max-residual")) {
        const auto limit = ParseCliNumber(value);
        // The check refuses a negative value as well as infinity and NaN, which isfinite rejects.
        if (!limit || *limit < 0 || !std::isfinite(static_cast<double>(*limit))) {
            return QStringLiteral("nieprawidłowa liczba dla --max-residual: \"%1\"").arg(value);
        }
        options.maxResidual = static_cast<double>(*limit);
    } else {
        // A failed parse still assigns an empty optional here, so the refusal leaves no earlier
        // pivot behind.
        options.pivot = ParsePivot(value);
        if (!options.pivot) {
            return QStringLiteral("--pivot przyjmuje X,Y (albo X;Y), a nie \"%1\"").arg(value);
        }
    }
    return QString();
}

QString CheckFitOptions(const CliOptions& options) {
    // --fit supplies all three values itself, so any explicit shift or angle conflicts with it.
    if (!options.fitFile.isEmpty() && (options.shiftGiven || options.angleGiven)) {
        return QStringLiteral("--fit wyklucza --dx, --dy i --angle");
    }
    if (options.maxResidual && options.fitFile.isEmpty()) {
        return QStringLiteral("--max-residual działa tylko z --fit");
    }
    // The pivot only turns the given angle into a shift, so it needs --angle and leaves no room
    // for --dx or --dy.
    if (options.pivot && !options.angleGiven) {
        return QStringLiteral("--pivot wymaga --angle");
    }
    if (options.pivot && options.shiftGiven) {
        return QStringLiteral("--pivot wyklucza --dx i --dy");
    }
    return QString();
}

bool FitOnly(const CliOptions& options) {
    // This is the case in which ParseCliArguments lets the project be left out.
    return !options.fitFile.isEmpty() && options.dryRun;
}

int ResolveFitAndPivot(CliOptions& options, std::FILE* output, std::FILE* errors) {
    MoveParameters entered;
    if (options.pivot) {
        // A point beyond the range would turn about nonsense (or the origin).
        for (const auto& [what, value] :
             {std::pair{QStringLiteral("X punktu obrotu"), options.pivot->first},
              std::pair{QStringLiteral("Y punktu obrotu"), options.pivot->second}}) {
            if (const auto refusal = CoordinateRefusal(what, static_cast<double>(value))) {
                Print(errors, QStringLiteral("Nie można wykonać obrotu\nnieprawidłowe dane: %1\n")
                                  .arg(*refusal));
                return CliBeyondLimit;
            }
        }
        // PivotRotation gives the turn about the point as values for a turn about the origin. The
        // rounded result is both what is printed and what is used.
        entered = RoundedForEntry(
            PivotRotation(options.angle, options.pivot->first, options.pivot->second));
        Print(errors, QStringLiteral("Obrót o %1° wokół punktu (%2, %3): dX = %4 m, dY = %5 m\n")
                          .arg(Fixed(entered.angleDegrees, 9), Fixed(options.pivot->first, 3),
                               Fixed(options.pivot->second, 3), Fixed(entered.dx, 3),
                               Fixed(entered.dy, 3)));
    } else if (!options.fitFile.isEmpty()) {
        try {
            const ControlPointFit fit = FitControlPoints(
                LoadControlPointsFile(options.fitFile, options.fitFileLocalName.isEmpty()
                                                           ? QFile::encodeName(options.fitFile)
                                                           : options.fitFileLocalName));
            entered = RoundedForEntry(fit.parameters);
            // The residuals of the values actually used, as printed.
            const ResidualSummary summary = ControlPointResiduals(fit.points, entered);
            Print(errors, FitReport(options.fitFile, fit, entered, summary));
            // The refusal comes after the report has been printed, so the residual table explains
            // it.
            if (options.maxResidual && summary.largest > *options.maxResidual) {
                Print(errors, QStringLiteral("Odmowa: największa odchyłka %1 m przekracza "
                                             "--max-residual %2 m.\n")
                                  .arg(Fixed(summary.largest, 3))
                                  .arg(*options.maxResidual));
                return CliRefused;
            }
        } catch (const ControlPointsLimitError& error) {
            Print(errors, QStringLiteral("Błąd dopasowania\n%1\n").arg(error.message()));
            return CliBeyondLimit;
        } catch (const ControlPointError& error) {
            Print(errors, QStringLiteral("Błąd dopasowania\n%1\n").arg(error.message()));
            return CliFailed;
        }
    } else {
        // With neither option, the values from --dx, --dy and --angle stand as parsed and nothing
        // is printed.
        return CliDone;
    }
    // Coordinates within the range can still give a move beyond it.
    if (const auto refusal =
            MoveRefusal(static_cast<double>(entered.dx), static_cast<double>(entered.dy),
                        static_cast<double>(entered.angleDegrees))) {
        Print(errors,
              QStringLiteral("Nie można wykonać obrotu\nnieprawidłowe dane: %1\n").arg(*refusal));
        return CliBeyondLimit;
    }
    // The options are overwritten only after every check has passed, so a refusal leaves them as
    // parsed.
    options.dx = entered.dx;
    options.dy = entered.dy;
    options.angle = entered.angleDegrees;
    Print(output, ParametersLine(entered));
    return CliDone;
}

}  // namespace obroty
