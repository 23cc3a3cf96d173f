#include "preview/preview_file.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>

#include "preview/preview_renderer.h"

namespace obroty {

PreviewFileError::PreviewFileError(const QString& message)
    : std::runtime_error(message.toStdString()) {}

PreviewFileFormat PreviewFileFormatFor(const QString& path) {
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

void CheckPreviewFileTarget(const QString& path) {
    PreviewFileFormatFor(path);
    const QFileInfo file(path);
    if (file.fileName().isEmpty() || file.isDir()) {
        throw PreviewFileError(QStringLiteral("%1 jest folderem, nie plikiem").arg(path));
    }
    const QFileInfo folder(file.absolutePath());
    if (!folder.isDir()) {
        throw PreviewFileError(QStringLiteral("nie ma folderu %1").arg(folder.filePath()));
    }
    if (!folder.isWritable()) {
        throw PreviewFileError(
            QStringLiteral("brak prawa zapisu w folderze %1").arg(folder.filePath()));
    }
    if (file.exists() && !file.isWritable()) {
        throw PreviewFileError(QStringLiteral("plik %1 jest tylko do odczytu").arg(path));
    }
}

void WritePreviewFile(const QString& path, const QSize& size, const PreviewScene& scene) {
    const PreviewFileFormat format = PreviewFileFormatFor(path);
    CheckPreviewFileTarget(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw PreviewFileError(
            QStringLiteral("nie można utworzyć pliku %1: %2").arg(path, file.errorString()));
    }
    if (format == PreviewFileFormat::Png) {
        const QImage image = RenderPreviewImage(scene, size);
        QImageWriter writer(&file, "png");
        if (!writer.write(image)) {
            file.cancelWriting();
            throw PreviewFileError(
                QStringLiteral("nie można zapisać pliku %1: %2").arg(path, writer.errorString()));
        }
    } else {
        const PreviewViewport viewport = FitAll(scene.bounds(), size);
        QSvgGenerator generator;
        generator.setOutputDevice(&file);
        generator.setSize(size);
        generator.setViewBox(QRect(QPoint(0, 0), size));
        generator.setResolution(96);
        generator.setTitle(QStringLiteral("Podgląd przesunięcia i obrotu"));
        QPainter painter;
        if (!painter.begin(&generator)) {
            file.cancelWriting();
            throw PreviewFileError(QStringLiteral("nie można zapisać pliku %1").arg(path));
        }
        PaintBackground(painter, viewport);
        PaintPositions(painter, scene, viewport);
        PaintOverlay(painter, scene, viewport);
        painter.end();
    }
    if (!file.commit()) {
        throw PreviewFileError(
            QStringLiteral("nie można zapisać pliku %1: %2").arg(path, file.errorString()));
    }
}

}  // namespace obroty
