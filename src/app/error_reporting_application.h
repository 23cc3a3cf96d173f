#pragma once

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>

namespace obroty {

// The file in the per-user data folder to which uncaught errors are appended.
QString ErrorReportFileName();

// Reports an error that no handler caught: appends it to the report file with
// the time and where it was caught, then shows it and lets the user continue or
// close the program. Closing makes every running event loop exit with code 1.
// Returns true when the user chose to continue.
bool ReportUncaughtError(const QString& message, const QString& where);
bool ReportUncaughtError(const std::exception& error, const QString& where);

// Runs an event handler and reports whatever it throws (ReportUncaughtError),
// so that no exception travels on through Qt's signal delivery, which cannot
// recover from one. `where` names the handler in the report.
void RunReportingErrors(const QString& where, const std::function<void()>& handler) noexcept;

// True once the user has chosen to close the program after an error; a caller
// that runs no event loop (start-up) ends the program itself.
bool CloseRequestedAfterError();

// The application object: an exception that escapes an event handler anyway is
// reported (ReportUncaughtError) instead of ending the process; the last net
// behind RunReportingErrors.
class ErrorReportingApplication : public QApplication {
    Q_OBJECT

public:
    ErrorReportingApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace obroty
