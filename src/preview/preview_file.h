#pragma once

#include <QSize>
#include <QString>

#include <stdexcept>

#include "preview/preview_scene.h"
#include "settings/atomic_file.h"

namespace obroty {

class PreviewFileError : public std::runtime_error {
public:
    explicit PreviewFileError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

enum class PreviewFileFormat { Png, Svg };

// The format a file name asks for by its extension (.png or .svg, any case);
// throws PreviewFileError for any other.
PreviewFileFormat PreviewFileFormatFor(const QString& path);

// The rules for a picture of the project at `project` (a file name, or a
// server's name): never the project itself, by any name or link, and no more
// readable than the project (its read and write bits, less the umask; 0600
// for a project that is no local file).
NewFileOptions PreviewFileOptionsFor(const QString& project);

// Throws PreviewFileError when no file can be made at path: a missing or
// unwritable folder, a folder in the way, a read-only file, the protected
// file (options), an unknown extension. Nothing is written.
void CheckPreviewFileTarget(const QString& path, const NewFileOptions& options = {});

// Writes the picture of the scene, fitted to `size`, as PNG or SVG by the
// file's extension, as a new file (AtomicFile): whole or not at all, never
// through a link, never over the protected file. Throws PreviewFileError.
void WritePreviewFile(const QString& path, const QSize& size, const PreviewScene& scene,
                      const NewFileOptions& options = {});

}  // namespace obroty
