#include "cli/cli_plot.h"

#include <QGuiApplication>

#include <cmath>

#include "cli/cli_run.h"
#include "preview/preview_file.h"
#include "transform/db/database_name.h"
#include "transform/input_limits.h"
#include "transform/preview_positions.h"

namespace obroty {

int WritePlot(const CliOptions& options, Connection& connection, TerminalHost& host) {
    // Text in a picture needs the graphical application object, which main
    // makes when it sees --plot.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        host.printMessage(QStringLiteral("Błąd"),
                          QStringLiteral("obraz wymaga aplikacji graficznej Qt"));
        return CliFailed;
    }
    // A server's project is drawn too: only a local name must be a file.
    if (!LocateDatabase(options.project).found) {
        host.printMessage(QStringLiteral("Błąd"),
                          QStringLiteral("Nie znaleziono pliku: ") + options.project);
        return CliFailed;
    }
    const PreviewParameters values{double(options.dx), double(options.dy), double(options.angle)};
    if (!std::isfinite(values.dx) || !std::isfinite(values.dy) || !std::isfinite(values.angle)) {
        host.printMessage(QStringLiteral("Nie można wykonać obrotu"),
                          QStringLiteral("nieprawidłowe dane"));
        return CliRefused;
    }
    if (const auto refusal = MoveRefusal(values.dx, values.dy, values.angle)) {
        host.printMessage(QStringLiteral("Nie można wykonać obrotu"),
                          QStringLiteral("nieprawidłowe dane: ") + *refusal);
        return CliBeyondLimit;
    }
    // Never the project itself, and no more readable than it.
    const NewFileOptions pictureRules = PreviewFileOptionsFor(options.project);
    try {
        // Before the project is read: a file that cannot be written is known at once.
        CheckPreviewFileTarget(options.plotPath, pictureRules);
    } catch (const PreviewFileError& error) {
        host.printMessage(QStringLiteral("Błąd zapisu obrazu"), error.message());
        return CliFailed;
    }
    PreviewPositions positions;
    try {
        positions = ReadPreviewPositions(connection, options.project, options.scope);
    } catch (const std::exception& error) {
        host.printMessage(
            QStringLiteral("Błąd podczas odczytu projektu"),
            options.project + QStringLiteral("\r\r") + QString::fromUtf8(error.what()));
        return CliFailed;
    }
    try {
        WritePreviewFile(options.plotPath, options.plotSize,
                         PreviewScene(std::move(positions), values), pictureRules);
    } catch (const PreviewFileError& error) {
        host.printMessage(QStringLiteral("Błąd zapisu obrazu"), error.message());
        return CliFailed;
    }
    host.setStatus(QStringLiteral("Zapisano obraz: ") + options.plotPath);
    return CliDone;
}

}  // namespace obroty
