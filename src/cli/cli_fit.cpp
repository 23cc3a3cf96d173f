#include "cli/cli_fit.h"

#include <QFileInfo>
#include <QStringList>

#include <cmath>

#include "cli/cli_run.h"
#include "cli/result_line.h"
#include "transform/control_point_fit.h"
#include "transform/control_points_file.h"

namespace obroty {
namespace {

QString Fixed(Extended value, int decimals) {
    return QString::number(static_cast<double>(value), 'f', decimals);
}

QString ParametersLine(const MoveParameters& move) {
    return QStringLiteral("DX %1 DY %2 ANGLE %3\n")
        .arg(Fixed(move.dx, 3), Fixed(move.dy, 3), Fixed(move.angleDegrees, 9));
}

QString FitReport(const QString& file, const ControlPointFit& fit, const MoveParameters& entered,
                  const ResidualSummary& summary) {
    QStringList lines;
    lines
        << QStringLiteral("Dopasowanie do %1 par punktów z pliku %2:").arg(summary.used).arg(file);
    lines << QStringLiteral("  dX = %1 m, dY = %2 m, kąt = %3°")
                 .arg(Fixed(entered.dx, 3), Fixed(entered.dy, 3), Fixed(entered.angleDegrees, 9));
    lines << QStringLiteral("  %1  %2 %3 %4 %5")
                 .arg(QStringLiteral("nr"), 3)
                 .arg(QStringLiteral("nazwa"), -16)
                 .arg(QStringLiteral("vX [m]"), 9)
                 .arg(QStringLiteral("vY [m]"), 9)
                 .arg(QStringLiteral("|v| [m]"), 9);
    for (std::size_t i = 0; i < fit.points.size(); ++i) {
        const ControlPointResidual& r = summary.residuals[i];
        lines << QStringLiteral("  %1  %2 %3 %4 %5%6")
                     .arg(i + 1, 3)
                     .arg(fit.points[i].name.left(16), -16)
                     .arg(Fixed(r.vx, 3), 9)
                     .arg(Fixed(r.vy, 3), 9)
                     .arg(Fixed(r.length, 3), 9)
                     .arg(int(i) == summary.worst && summary.largest > 0
                              ? QStringLiteral("  <- największa")
                              : QString());
    }
    lines << QStringLiteral("  RMS %1 m, największa odchyłka %2 m")
                 .arg(Fixed(summary.rms, 3), Fixed(summary.largest, 3));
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
        if (!limit || *limit < 0 || !std::isfinite(static_cast<double>(*limit))) {
            return QStringLiteral("nieprawidłowa liczba dla --max-residual: \"%1\"").arg(value);
        }
        options.maxResidual = static_cast<double>(*limit);
    } else {
        options.pivot = ParsePivot(value);
        if (!options.pivot) {
            return QStringLiteral("--pivot przyjmuje X,Y (albo X;Y), a nie \"%1\"").arg(value);
        }
    }
    return QString();
}

QString CheckFitOptions(const CliOptions& options) {
    if (!options.fitFile.isEmpty() && (options.shiftGiven || options.angleGiven)) {
        return QStringLiteral("--fit wyklucza --dx, --dy i --angle");
    }
    if (options.maxResidual && options.fitFile.isEmpty()) {
        return QStringLiteral("--max-residual działa tylko z --fit");
    }
    if (options.pivot && !options.angleGiven) {
        return QStringLiteral("--pivot wymaga --angle");
    }
    if (options.pivot && options.shiftGiven) {
        return QStringLiteral("--pivot wyklucza --dx i --dy");
    }
    return QString();
}

bool FitOnly(const CliOptions& options) {
    return !options.fitFile.isEmpty() && options.dryRun;
}

int ResolveFitAndPivot(CliOptions& options, std::FILE* output, std::FILE* errors) {
    MoveParameters entered;
    if (options.pivot) {
        entered = RoundedForEntry(
            PivotRotation(options.angle, options.pivot->first, options.pivot->second));
        Print(errors, QStringLiteral("Obrót o %1° wokół punktu (%2, %3): dX = %4 m, dY = %5 m\n")
                          .arg(Fixed(entered.angleDegrees, 9), Fixed(options.pivot->first, 3),
                               Fixed(options.pivot->second, 3), Fixed(entered.dx, 3),
                               Fixed(entered.dy, 3)));
    } else if (!options.fitFile.isEmpty()) {
        try {
            const ControlPointFit fit = FitControlPoints(LoadControlPointsFile(options.fitFile));
            entered = RoundedForEntry(fit.parameters);
            // The residuals of the values actually used, as printed.
            const ResidualSummary summary = ControlPointResiduals(fit.points, entered);
            Print(errors, FitReport(options.fitFile, fit, entered, summary));
            if (options.maxResidual && summary.largest > *options.maxResidual) {
                Print(errors, QStringLiteral("Odmowa: największa odchyłka %1 m przekracza "
                                             "--max-residual %2 m.\n")
                                  .arg(Fixed(summary.largest, 3))
                                  .arg(*options.maxResidual));
                return CliRefused;
            }
        } catch (const ControlPointError& error) {
            Print(errors, QStringLiteral("Błąd dopasowania\n%1\n").arg(error.message()));
            return CliFailed;
        }
    } else {
        return CliDone;
    }
    options.dx = entered.dx;
    options.dy = entered.dy;
    options.angle = entered.angleDegrees;
    Print(output, ParametersLine(entered));
    return CliDone;
}

}  // namespace obroty
