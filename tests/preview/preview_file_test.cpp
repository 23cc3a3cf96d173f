/*
 * Checks WritePreviewFile, which renders a PreviewScene to a file whose format comes from the
 * extension, whatever its case. SmallScene provides a few emitter and point positions with fixed
 * move parameters. The tests check the written bytes and picture size, and that bad targets raise
 * PreviewFileError with a reason in its message. They also check that no stray files or temporary
 * files are left in the folder.
 */
#include "preview/preview_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include "test_files.h"
#include "unprivileged_run.h"

using namespace obroty;
using namespace obroty::test;

namespace {

// Two emitters and one point, every position of each kind kept, with move parameters {10, -5, 30}.
PreviewScene SmallScene() {
    PreviewPositions positions;
    positions.of(PositionKind::Emitter).kept = {{100, 200}, {150, 260}};
    positions.of(PositionKind::Emitter).total = 2;
    positions.of(PositionKind::Point).kept = {{120, 210}};
    positions.of(PositionKind::Point).total = 1;
    return PreviewScene(positions, {10, -5, 30});
}

TEST(PreviewFileTest, WritesAPngOrAnSvgOfTheAskedSize) {
    QTemporaryDir dir;
    // The upper-case extension must still select PNG, and the non-ASCII file name must be handled.
    const QString png = dir.filePath(QStringLiteral("podgląd.PNG"));
    WritePreviewFile(png, QSize(640, 480), SmallScene());
    const QByteArray bytes = ReadFile(png);
    EXPECT_TRUE(bytes.startsWith("\x89PNG\r\n\x1a\n"));
    const QImage image(png);
    EXPECT_EQ(image.size(), QSize(640, 480));

    const QString svg = dir.filePath(QStringLiteral("podgląd.svg"));
    WritePreviewFile(svg, QSize(800, 500), SmallScene());
    const QByteArray text = ReadFile(svg);
    EXPECT_TRUE(text.startsWith("<?xml")) << text.left(60).toStdString();
    EXPECT_TRUE(text.contains("<svg")) << text.left(300).toStdString();
    // The SVG's viewBox equals the asked size.
    EXPECT_TRUE(text.contains("viewBox=\"0 0 800 500\"")) << text.left(400).toStdString();
    EXPECT_TRUE(text.trimmed().endsWith("</svg>"));
    // Nothing else is left in the folder (no temporary files).
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

TEST(PreviewFileTest, BadTargetsAreRefusedWithAReasonAndLeaveNoFile) {
    QTemporaryDir dir;
    // A regular file used as a parent folder and a directory with a .png name set up the two cases
    // that need an existing entry.
    WriteFile(dir.filePath(QStringLiteral("plik.txt")), "x");
    QDir(dir.path()).mkdir(QStringLiteral("folder.png"));
    struct Case {
        QString path;
        QString reason;
    };
    const Case cases[] = {
        {dir.filePath(QStringLiteral("obraz.jpg")), QStringLiteral("nieznany rodzaj")},
        {dir.filePath(QStringLiteral("obraz")), QStringLiteral("nieznany rodzaj")},
        {dir.filePath(QStringLiteral("brak/obraz.png")), QStringLiteral("nie ma folderu")},
        {dir.filePath(QStringLiteral("plik.txt/obraz.png")), QStringLiteral("nie ma folderu")},
        {dir.filePath(QStringLiteral("folder.png")), QStringLiteral("jest folderem")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        try {
            WritePreviewFile(c.path, QSize(100, 100), SmallScene());
            ADD_FAILURE() << "written";
        } catch (const PreviewFileError& error) {
            EXPECT_TRUE(error.message().contains(c.reason)) << error.what();
        }
    }
    // Only the two set-up entries remain, so no refused write created a file or folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("folder.png"), QStringLiteral("plik.txt")}));
}

TEST(PreviewFileTest, AnUnwritableFolderIsRefused) {
    if (test::RanAsUnprivilegedUser()) {
        return;
    }
    QTemporaryDir dir;
    const QString locked = dir.filePath(QStringLiteral("zamknięty"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("zamknięty")));
    // Read and search rights without write for the owner, so creating a file inside must fail.
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
    try {
        WritePreviewFile(locked + QStringLiteral("/obraz.png"), QSize(100, 100), SmallScene());
        ADD_FAILURE() << "written";
    } catch (const PreviewFileError& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("brak prawa zapisu"))) << error.what();
    }
    // Write rights are restored so the emptiness check can run and QTemporaryDir can delete the
    // folder.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(QDir(locked).isEmpty());
}

}  // namespace
