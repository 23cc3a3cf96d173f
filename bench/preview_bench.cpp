// The preview on a large project: reading the positions a run would move
// against one pass of the run over the same tables (a dry run), moving them
// for the picture, rendering one picture, and the frames of the zoomable view.
// Prints each time and the peak memory of the reading and of the rendering.
//
//   bench_preview [--help] [EMITTERS DRAWINGS POINTS]   (default 10000 50000 1000000)
//
// Stopped with Ctrl+C or SIGTERM, it removes its projects and ends with
// 128 + the signal's number.

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bench_project.h"
#include "preview/preview_canvas.h"
#include "preview/preview_renderer.h"
#include "project_fixture.h"
#include "stop_signals.h"
#include "test_environment.h"
#include "transform/preview_positions.h"
#include "transform/transformation_run.h"

using namespace obroty;
using namespace obroty::test;

namespace {

constexpr double kDx = 120;
constexpr double kDy = -40;
constexpr double kDegrees = 30;

constexpr char kUsage[] =
    "Usage: bench_preview [EMITTERS DRAWINGS POINTS]   (default 10000 50000 1000000)\n";

double Seconds(const QElapsedTimer& timer) {
    return timer.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    bench::CleanUpOnStopSignals();
    int sizes[] = {10000, 50000, 1000000};
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    bool understood = argc == 1 || argc == 4;
    for (int i = 1; understood && i < argc; ++i) {
        sizes[i - 1] = QByteArray(argv[i]).toInt(&understood);
        understood = understood && sizes[i - 1] >= 0;
    }
    if (!understood) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const auto [emitters, drawings, points] = sizes;
    PrepareTestEnvironment();
    // The scratch home the test environment made for this process.
    bench::RemoveOnStopSignal(qEnvironmentVariable("HOME"));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QTemporaryDir dir;
    bench::RemoveOnStopSignal(dir.path());
    const QString base = dir.filePath(QStringLiteral("base.tavrin"));
    QElapsedTimer timer;
    timer.start();
    bench::BuildBenchProject(base, emitters, drawings, points, 100, 600, 100);
    std::printf("project: %d emitters, %d drawing items, %d points, %.0f MB (built in %.1f s)\n",
                emitters, drawings, points, QFileInfo(base).size() / 1048576.0, Seconds(timer));
    Connection connection({QStringLiteral("SYSDBA"), QStringLiteral("plumbevan")});

    // One pass of the run over the same rows (a dry run reads and moves every
    // row and writes nothing) against the reading, in alternating pairs, since
    // the machine may be busy: the best of three of each.
    const QString forRun = dir.filePath(QStringLiteral("run.tavrin"));
    QFile::copy(base, forRun);
    bench::ConfirmingHost host(forRun, kDx, kDy, kDegrees);
    TransformationRun dryRun(host, connection, RunOptions{true});
    double runSeconds = 1e9;
    double readSeconds = 1e9;
    double readPeak = 0;
    double before = 0;
    PreviewPositions positions;
    for (int round = 0; round < 3; ++round) {
        timer.restart();
        if (dryRun.execute() != RunOutcome::Succeeded) {
            std::fprintf(stderr, "the dry run did not succeed\n");
            return 1;
        }
        runSeconds = std::min(runSeconds, Seconds(timer));
        positions = {};
        before = bench::MemoryMb("VmRSS:");
        bench::ResetPeakMemory();
        timer.restart();
        positions = ReadPreviewPositions(connection, base, ScopeEverything);
        readSeconds = std::min(readSeconds, Seconds(timer));
        readPeak = std::max(readPeak, bench::MemoryMb("VmHWM:"));
    }

    // The reader works on a private copy of the file: what copying costs alone.
    timer.restart();
    QFile::copy(base, dir.filePath(QStringLiteral("copy.tavrin")));
    const double copySeconds = Seconds(timer);
    QFile::remove(dir.filePath(QStringLiteral("copy.tavrin")));

    qint64 kept = 0;
    for (const PositionSample& sample : positions.kinds) {
        kept += qint64(sample.kept.size());
    }

    timer.restart();
    PreviewScene scene(std::move(positions), {kDx, kDy, kDegrees});
    const double moveSeconds = Seconds(timer);

    bench::ResetPeakMemory();
    timer.restart();
    const QImage picture = RenderPreviewImage(scene, QSize(1600, 1000));
    const double renderSeconds = Seconds(timer);
    const double renderPeak = bench::MemoryMb("VmHWM:");

    // The view: a sharp layer, then frames that zoom and pan over it.
    PreviewCanvas canvas;
    canvas.setScene(scene);
    canvas.fitAll(QSize(1600, 1000));
    timer.restart();
    canvas.refreshLayer();
    const double layerSeconds = Seconds(timer);
    QImage frame(QSize(1600, 1000), QImage::Format_ARGB32_Premultiplied);
    constexpr int kFrames = 60;
    timer.restart();
    for (int i = 0; i < kFrames; ++i) {
        canvas.setViewport(canvas.viewport().zoomedAbout(QPointF(700, 450), 1.02).panned({3, -2}));
        QPainter painter(&frame);
        canvas.paint(painter);
    }
    const double frameMs = Seconds(timer) * 1000 / kFrames;

    // For comparison: the same dots through the painter instead of the pixels.
    timer.restart();
    {
        QImage image(QSize(1600, 1000), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(QPen(Qt::blue, 2));
        const PreviewViewport viewport = canvas.viewport();
        QVector<QPointF> dots;
        dots.reserve(qsizetype(scene.before(PositionKind::Point).size()));
        for (const PlanPosition& p : scene.before(PositionKind::Point)) {
            dots << viewport.toDevice(p.x, p.y);
        }
        painter.drawPoints(dots.constData(), int(dots.size()));
    }
    const double painterDotsSeconds = Seconds(timer);

    std::printf("one pass of the run (dry run):   %.2f s (%lld + %lld + %lld rows)\n", runSeconds,
                dryRun.counts().emitters, dryRun.counts().drawings, dryRun.counts().points);
    std::printf(
        "reading the positions:           %.2f s (%lld positions kept, ratio to the pass "
        "%.2f)\n",
        readSeconds, kept, readSeconds / runSeconds);
    std::printf("  of which copying the file:     about %.2f s\n", copySeconds);
    std::printf("  peak memory while reading:     %.1f MB (%.1f MB before)\n", readPeak, before);
    std::printf("moving them for the picture:     %.3f s\n", moveSeconds);
    std::printf("rendering one 1600x1000 picture: %.3f s (peak memory %.1f MB)\n", renderSeconds,
                renderPeak);
    std::printf("view: sharp layer %.1f ms, zoom/pan frame %.2f ms (%.0f frames/s)\n",
                layerSeconds * 1000, frameMs, 1000 / frameMs);
    std::printf("for comparison, %zu points through QPainter::drawPoints: %.1f ms\n",
                scene.before(PositionKind::Point).size(), painterDotsSeconds * 1000);
    return picture.isNull() ? 1 : 0;
}
