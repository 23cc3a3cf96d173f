/*
 * Works out the program's per-user folders and files from the executable's path and a data
 * subfolder, both kept as function-local statics. The executable's file name picks the subfolder
 * at start-up and names the settings file. UserDataFolder joins the roaming folder with the
 * subfolder and creates it, or falls back to the executable's folder. The getters recompute their
 * answer on every call, so InitDataSubfolder must run before UserDataFolder; until then the
 * subfolder is empty and UserDataFolder is the roaming folder itself.
 */
#include "settings/user_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace obroty {
namespace {

// Function-local statics come into being on first use, so no static initialisation order matters;
// both start empty.
QString& DataSubfolderText() {
    static QString text;
    return text;
}

QString& ExecutablePathOverride() {
    static QString path;
    return path;
}

// Appends "/" only when it is missing, so "a" and "a/" both give "a/".
QString WithTrailingSeparator(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The extension is the part from the last "." of the file name; a name
// without one gets the new extension appended.
QString WithExtension(const QString& fileName, const QString& extension) {
    // "tool.exe" with ".ini" gives "tool.ini", "tool" gives "tool.ini" and "a.b.exe" gives
    // "a.b.ini"; an empty extension just cuts off the last one.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return (dot < 0 ? fileName : fileName.left(dot)) + extension;
}

QString ExecutableFileName() {
    return QFileInfo(ExecutablePath()).fileName();
}

}  // namespace

QString DataSubfolder() {
    return DataSubfolderText();
}

void SetDataSubfolder(const QString& subfolder) {
    DataSubfolderText() = subfolder;
}

void InitDataSubfolder() {
    // A family executable gets the shared fixed subfolder; any other gets its own subfolder, named
    // after its file name without the last extension, e.g. "calc.exe" gives ".../calc".
    SetDataSubfolder(IsProductFamilyExe()
                         ? QStringLiteral("VELDRA NX/Tavrin")
                         : QStringLiteral("VELDRA NX/") + WithExtension(ExecutableFileName(), {}));
}

QString ProgramDataSubfolder() {
    return QStringLiteral("VELDRA NX/Tavrin_FB");
}

QString ExecutablePath() {
    const QString& overridden = ExecutablePathOverride();
    return overridden.isEmpty() ? QCoreApplication::applicationFilePath() : overridden;
}

void OverrideExecutablePath(const QString& path) {
    ExecutablePathOverride() = path;
}

bool IsWinNT() {
    return true;
}

bool IsWinVistaOrLater() {
    return true;
}

QString ExeFolder() {
    // absolutePath drops the file name and resolves a relative path, so the result is a full
    // folder.
    return WithTrailingSeparator(QFileInfo(ExecutablePath()).absolutePath());
}

QString RoamingAppDataFolder() {
#ifdef Q_OS_WIN
    // Qt's configuration location is the local, not the roaming, profile.
    const QString folder = QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA"));
#else
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
#endif
    // An unknown location stays empty instead of turning into "/", and callers read empty as
    // unknown.
    return folder.isEmpty() ? QString() : WithTrailingSeparator(folder);
}

QString UserDataFolder() {
    const QString roaming = RoamingAppDataFolder();
    if (roaming.isEmpty()) {
        // The fallback is the executable's folder alone, with no DataSubfolder below it.
        return ExeFolder();
    }
    const QString folder = roaming + DataSubfolder();
    QDir().mkpath(folder);  // a failure shows later, when a file in it is used
    return WithTrailingSeparator(folder);
}

QString SettingsFileName() {
    return UserDataFolder() + WithExtension(ExecutableFileName(), QStringLiteral(".ini"));
}

QString DocumentsFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // No trailing separator is added here; DefaultProjectsFolder adds its own.
    return folder.isEmpty() ? ExeFolder() : folder;
}

QString DefaultProjectsFolder() {
    return WithTrailingSeparator(DocumentsFolder()) + QStringLiteral("TAVRIN FB Projekty");
}

bool IsProductFamilyExe() {
    // Upper-casing makes the match ignore case, and each word may stand anywhere in the name,
    // inside a longer word included.
    const QString name = ExecutableFileName().toUpper();
    for (const char* word : {"TAVRIN", "DRAVOLIN", "PELSKARO"}) {
        if (name.contains(QLatin1String(word))) {
            return true;
        }
    }
    return false;
}

}  // namespace obroty
