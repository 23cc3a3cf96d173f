#pragma once

#include <QString>

namespace obroty {

// Where the program keeps its per-user files. Folder texts use "/" as the
// separator; those that name a folder end with one where stated.

// The relative folder below the roaming application-data folder that holds
// this program's per-user files, without leading or trailing separator.
// InitDataSubfolder gives it the start-up value derived from the executable's
// name, the main window sets ProgramDataSubfolder(), and shutdown clears it.
QString DataSubfolder();
void SetDataSubfolder(const QString& subfolder);
void InitDataSubfolder();
QString ProgramDataSubfolder();  // "VELDRA NX/Tavrin_FB"

// The executable's full path. Tests name another executable here (an empty
// path returns to the real one).
QString ExecutablePath();
void OverrideExecutablePath(const QString& path);

// Kept for callers that ask; Qt 6 runs only on the NT family from Windows 10
// on, and elsewhere the modern branches are the ones that apply.
bool IsWinNT();
bool IsWinVistaOrLater();

// The executable's folder, with a trailing separator.
QString ExeFolder();

// The user's roaming application-data folder ($XDG_CONFIG_HOME, by default
// ~/.config), with a trailing separator; empty when it cannot be determined.
QString RoamingAppDataFolder();

// RoamingAppDataFolder + DataSubfolder + separator. Both levels are created
// when missing; a failure to create goes unreported and the path is returned
// all the same. When the roaming folder is unknown, the executable's folder
// takes its place. Every call repeats the lookup.
QString UserDataFolder();

// UserDataFolder + the executable's file name with its last extension
// replaced by ".ini".
QString SettingsFileName();

// The user's documents folder as the system reports it, or ExeFolder when it
// reports none.
QString DocumentsFolder();

// DocumentsFolder + "TAVRIN FB Projekty" (with one separator between); never
// created here.
QString DefaultProjectsFolder();

// True when the executable's file name, upper-cased, contains one of the
// product family's words anywhere.
bool IsProductFamilyExe();

}  // namespace obroty
