#pragma once

#include <QSize>
#include <QString>

#include <stdexcept>

#include "preview/preview_scene.h"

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

// Throws PreviewFileError when no file can be made at path: a missing or
// unwritable folder, a folder in the way, an unknown extension.
void CheckPreviewFileTarget(const QString& path);

// Writes the picture of the scene, fitted to `size`, as PNG or SVG by the
// file's extension. The file appears whole or not at all: it is written under
// a temporary name beside it and renamed at the end. Throws PreviewFileError.
void WritePreviewFile(const QString& path, const QSize& size, const PreviewScene& scene);

}  // namespace obroty
