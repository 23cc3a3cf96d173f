#include "transform/connection_settings.h"

#include "settings/ini_file.h"

namespace obroty {
namespace {

// The settings file first (a user who writes it means it), then Firebird's own
// environment variable, then the built-in default; an empty value counts as
// none.
QString Setting(const char* environmentName, const QString& settingsFile, const QString& key,
                const QString& fallback) {
    const QString fromFile =
        ReadIniString(settingsFile, QStringLiteral("DATABASE"), key).value_or(QString());
    if (!fromFile.isEmpty()) {
        return fromFile;
    }
    const QString fromEnvironment = qEnvironmentVariable(environmentName);
    if (!fromEnvironment.isEmpty()) {
        return fromEnvironment;
    }
    return fallback;
}

// A number of seconds from the settings file: the fallback when the key is
// absent, empty, not a whole number or beyond an hour.
int Seconds(const QString& settingsFile, const QString& key, int fallback) {
    const QString text =
        ReadIniString(settingsFile, QStringLiteral("DATABASE"), key).value_or(QString()).trimmed();
    bool ok = false;
    const int seconds = text.toInt(&ok);
    return ok && seconds >= 0 && seconds <= 3600 ? seconds : fallback;
}

}  // namespace

ConnectionParameters ProjectConnectionParameters(const QString& settingsFile) {
    ConnectionParameters parameters;
    parameters.user =
        Setting("ISC_USER", settingsFile, QStringLiteral("USER"), QStringLiteral("SYSDBA"));
    parameters.password = Setting("ISC_PASSWORD", settingsFile, QStringLiteral("PASSWORD"),
                                  QStringLiteral("plumbevan"));
    parameters.characterSet = QStringLiteral("WIN1250");
    parameters.connectTimeoutSeconds =
        Seconds(settingsFile, QStringLiteral("CONNECTTIMEOUT"), parameters.connectTimeoutSeconds);
    parameters.lockTimeoutSeconds =
        Seconds(settingsFile, QStringLiteral("LOCKTIMEOUT"), parameters.lockTimeoutSeconds);
    return parameters;
}

}  // namespace obroty
