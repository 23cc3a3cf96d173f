#pragma once

#include <QString>

#include <optional>

namespace obroty {

// Why the program will not work on a project of this name, or nothing when it
// may. The database engine drops spaces at both ends of a file name, so a name
// that begins or ends with one would have the engine open another file than
// the one checked and backed up. A name holding the replacement character
// U+FFFD came from bytes that are no text in the system's encoding (or names a
// file that such a name would be mistaken for); the file meant cannot be named
// faithfully, so no file is opened in its place.
std::optional<QString> ProjectNameRefusal(const QString& name);

// The second of those refusals alone, for any file the program writes or reads
// by a name given to it (a picture): a name holding U+FFFD.
std::optional<QString> UnreadableNameRefusal(const QString& name);

}  // namespace obroty
