#pragma once

#include <QString>

#include <optional>

namespace obroty {

// Reads one value of an INI file the way the Windows private-profile reader
// does: section and key names match regardless of letter case, blanks around
// names and values are dropped, a value wholly enclosed in matching double or
// single quotes loses them, lines starting with ";" are comments and a missing
// file reads as empty. Backslashes are ordinary characters. A file that is
// there but cannot be read (no permission, a folder in its place) throws
// InOutError naming the file.
// Returns no value when the section or the key is absent, which is not the same
// as a key with an empty value.
std::optional<QString> ReadIniString(const QString& fileName, const QString& section,
                                     const QString& key);

}  // namespace obroty
