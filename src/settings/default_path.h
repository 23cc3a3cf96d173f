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
// when empty. When the result names an existing folder it becomes the current
// folder (ChangeToFolder, which may throw InOutError).
void LoadDefaultPath();

}  // namespace obroty
