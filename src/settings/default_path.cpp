/*
 * Keeps the default projects folder in one function-local static string: LoadDefaultPath fills it
 * from the settings file, DefaultPath returns a copy and ClearDefaultPath empties it.
 */
#include "settings/default_path.h"

#include "settings/ini_file.h"
#include "settings/user_folders.h"

namespace obroty {
namespace {

QString& DefaultPathText() {
    static QString text;
    return text;
}

}  // namespace

QString DefaultPath() {
    return DefaultPathText();
}

void ClearDefaultPath() {
    DefaultPathText().clear();
}

void LoadDefaultPath() {
    const QString settingsFile = SettingsFileName();
    DefaultPathText() =
        ReadIniString(settingsFile, QStringLiteral("DATABASE"), QStringLiteral("DEFAULTPATH"))
            .value_or(DefaultProjectsFolder());
}

}  // namespace obroty
