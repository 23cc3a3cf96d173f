/*
 * Writes the preview picture of a scene to a file, choosing PNG or SVG by the file name's
 * extension. The checking and writing functions both run PreviewFileFormatFor before touching the
 * file system, so a bad extension is reported first. Writing goes through AtomicFile, which is
 * committed only after the whole picture is written. InOutError from the file layer is rethrown as
 * PreviewFileError with the path in its message.
 */
#include "preview/preview_file.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QSvgGenerator>

#include "preview/preview_renderer.h"
#include "settings/file_operations.h"

namespace obroty {

PreviewFileError::PreviewFileError(const QString& message)
    : std::runtime_error(message.toStdString()) {}

PreviewFileFormat PreviewFileFormatFor(const QString& path) {
    // The suffix is lowercased, so "PLAN.PNG" gives Png; a name with no extension has an empty
    // suffix and throws.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png")) {
        return PreviewFileFormat::Png;
    }
    if (suffix == QLatin1String("svg")) {
        return PreviewFileFormat::Svg;
    }
    throw PreviewFileError(
        QStringLiteral("nieznany rodzaj pliku obrazu: %1 (dozwolone .png i .svg)").arg(path));
}

void CheckPreviewFileTarget(const QString& path, const NewFileOptions& options) {
    // Called only for its throw, so an unknown extension is reported before any folder or file is
    // checked.
    PreviewFileFormatFor(path);
    try {
        CheckNewFileTarget(path, options);
    } catch (const InOutError& error) {
        throw PreviewFileError(QStringLiteral("nie można zapisać pliku %1: %2")
                                   .arg(path, QString::fromUtf8(error.what())));
    }
}

namespace {

// PNG is rendered into a raster image and then encoded; SVG is painted through a vector painter
// with the same three layers in the same order.
void WritePicture(AtomicFile& file, PreviewFileFormat format, const QString& path,
                  const QSize& size, const PreviewScene& scene) {
    if (format == PreviewFileFormat::Png) {
        const QImage image = RenderPreviewImage(scene, size);
        QImageWriter writer(&file.device(), "png");
        if (!writer.write(image)) {
            throw PreviewFileError(
                QStringLiteral("nie można zapisać pliku %1: %2").arg(path, writer.errorString()));
        }
        return;
    }
    const PreviewViewport viewport = FitAll(scene.bounds(), size);
    QSvgGenerator generator;
    generator.setOutputDevice(&file.device());
    generator.setSize(size);
    // The view box equals the pixel size, so one SVG unit is one picture pixel.
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setResolution(96);
    generator.setTitle(QStringLiteral("Podgląd przesunięcia i obrotu"));
    QPainter painter;
    if (!painter.begin(&generator)) {
        throw PreviewFileError(QStringLiteral("nie można zapisać pliku %1").arg(path));
    }
    PaintBackground(painter, viewport);
    // Above the vector dot limit this still embeds a raster layer in the SVG.
    PaintPositions(painter, scene, viewport);
    PaintOverlay(painter, scene, viewport);
    painter.end();
}

}  // namespace

void WritePreviewFile(const QString& path, const QSize& size, const PreviewScene& scene,
                      const NewFileOptions& options) {
    const PreviewFileFormat format = PreviewFileFormatFor(path);
    try {
        AtomicFile file(path, options);
        WritePicture(file, format, path, size, scene);
        // Reached only when WritePicture returned without throwing.
        file.commit();
    } catch (const InOutError& error) {
        throw PreviewFileError(QStringLiteral("nie można zapisać pliku %1: %2")
                                   .arg(path, QString::fromUtf8(error.what())));
    }
}

NewFileOptions PreviewFileOptionsFor(const QString& project) {
    NewFileOptions options;
    options.permissions = PermissionsFollowingProject(project);
    options.protectedFile = IdentityOfFile(project);
    return options;
}

}  // namespace obroty
