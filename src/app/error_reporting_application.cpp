/*
 * Records errors that escape event handlers: each one is appended to a UTF-8 text report in the
 * user data folder, with the time, the program's path, the message and where it was caught, and
 * then shown in a box that asks whether to go on. A counter of open boxes keeps an error raised
 * while a box is up from opening a second one. Choosing to close sets a flag and makes the
 * application exit with code 1. RunReportingErrors and the application's notify override both
 * catch exceptions and send them to ReportUncaughtError.
 */
#include "app/error_reporting_application.h"

#include <QDateTime>
#include <QFile>
#include <QMetaEnum>

#include "dialogs/message_boxes.h"
#include "settings/user_folders.h"

namespace obroty {
namespace {

// Set once the user chooses to close and never cleared again.
bool closeRequested = false;
// Nonzero while a box opened by ReportUncaughtError is up; a report made during that time is only
// appended to the file.
int reportsInProgress = 0;

bool AppendReport(const QString& fileName, const QString& message, const QString& where) {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        return false;
    }
    const QString entry =
        QStringLiteral("==== %1 ====\nProgram: %2\nBłąd: %3\nMiejsce: %4\n\n")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                 ExecutablePath(), message, where);
    const QByteArray bytes = entry.toUtf8();
    // A short write or a failed flush counts as not saved, so the box names the file only when the
    // whole entry reached it.
    return file.write(bytes) == bytes.size() && file.flush();
}

QString DescribeEvent(QEvent::Type type) {
    // valueToKey gives null for a type with no named enumerator, such as a custom type above User,
    // so only the number is shown; a named one gives e.g. "MouseButtonPress (2)".
    const char* name = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
    return name != nullptr ? QStringLiteral("%1 (%2)").arg(QLatin1String(name)).arg(int(type))
                           : QString::number(int(type));
}

}  // namespace

QString ErrorReportFileName() {
    return UserDataFolder() + QStringLiteral("raport_bledu.txt");
}

bool ReportUncaughtError(const QString& message, const QString& where) {
    // catch (...) passes an empty message, which is reported as a generic text.
    const QString shown = message.isEmpty() ? QStringLiteral("Nieznany błąd") : message;
    const QString reportFile = ErrorReportFileName();
    const bool saved = AppendReport(reportFile, shown, where);

    // An error raised while its own box is up is recorded but not shown again:
    // the box stays the one the user is answering.
    if (reportsInProgress > 0) {
        return true;
    }
    QString text = shown;
    if (saved) {
        text += QStringLiteral("\n\nRaport zapisano w pliku:\n") + reportFile;
    }
    // The counter is kept by a guard, so it drops again even when AskContinueAfterError throws.
    struct InProgress {
        InProgress() { ++reportsInProgress; }
        ~InProgress() { --reportsInProgress; }
    } inProgress;
    const bool carryOn = AskContinueAfterError(text);

    if (!carryOn) {
        closeRequested = true;
        QCoreApplication::exit(1);
    }
    return carryOn;
}

bool ReportUncaughtError(const std::exception& error, const QString& where) {
    return ReportUncaughtError(QString::fromUtf8(error.what()), where);
}

void RunReportingErrors(const QString& where, const std::function<void()>& handler) noexcept {
    try {
        handler();
    } catch (const std::exception& error) {
        ReportUncaughtError(error, where);
    } catch (...) {
        ReportUncaughtError(QString(), where);
    }
}

bool CloseRequestedAfterError() {
    return closeRequested;
}

ErrorReportingApplication::ErrorReportingApplication(int& argc, char** argv)
    : QApplication(argc, argv) {}

bool ErrorReportingApplication::notify(QObject* receiver, QEvent* event) {
    // Taken before delivery: the handler may change or delete the receiver.
    const char* className = receiver != nullptr ? receiver->metaObject()->className() : "?";
    const QString objectName = receiver != nullptr ? receiver->objectName() : QString();
    const QEvent::Type type = event != nullptr ? event->type() : QEvent::None;
    // Built only when an exception was caught, so events that are delivered normally pay nothing
    // for formatting.
    const auto where = [&] {
        return QStringLiteral("%1 \"%2\", zdarzenie %3")
            .arg(QLatin1String(className), objectName, DescribeEvent(type));
    };
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ReportUncaughtError(error, where());
    } catch (...) {
        ReportUncaughtError(QString(), where());
    }
    // Reached only after a caught exception: the event counts as not handled.
    return false;
}

}  // namespace obroty
