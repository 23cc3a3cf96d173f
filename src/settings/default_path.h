#pragma once

#include <QString>

namespace obroty {

// The folder in which project files are looked for first: empty until
// LoadDefaultPath sets it, cleared again at shutdown.
QString DefaultPath();
void ClearDefaultPath();

// Reads key "DEFAULTPATH" of section "DATABASE" from the settings file (which
// creates the per-user data folder when missing). An absent key, section or
// file gives DefaultProjectsFolder; a present value is taken as read, even
// when empty. The process's current folder is left as it is: a program that
// changed it would make a relative name given at its start name another file.
void LoadDefaultPath();

}  // namespace obroty
