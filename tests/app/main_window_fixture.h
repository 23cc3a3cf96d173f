#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "temporary_home.h"
#include "app/filename_edit.h"
#include "app/tfrmzamiana.h"
#include "box_recorder.h"
#include "project_fixture.h"
#include "dialogs/standard_texts.h"

namespace obroty::test {

// Main window tests run on a scratch home with every box answered by the
// recorder; the window is destroyed (and its history written) before the home
// goes away.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ApplyStandardTexts();
        ASSERT_TRUE(dir.isValid());
    }

    void TearDown() override {
        window.reset();
        FilenameEdit::SetOpenFileChooser({});
    }

    TfrmZamiana& open(const QStringList& arguments = {}) {
        window = std::make_unique<TfrmZamiana>(arguments);
        return *window;
    }

    // Destroys the window, which writes the recent-projects file.
    void close() { window.reset(); }

    // Shows the window and waits until it is the active one, so that focus
    // moves as it does for a user.
    void showActive() {
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // A project made from spec; the standard one by default.
    QString project(const QString& name, const ProjectSpec& spec = StandardProject()) const {
        const QString file = path(name);
        CreateProject(file, spec);
        return file;
    }

    // A file that exists but is no database.
    QString notADatabase(const QString& name) const {
        const QString file = path(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("to nie jest baza danych\n");
        return file;
    }

    QString historyFile() const { return home.programFolder() + QStringLiteral("obroty.history"); }

    QStringList summaryLines() const {
        const QString text = window->Zdmem->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }

    // The boxes of one kind shown so far.
    QList<BoxRequest> boxesOfKind(BoxRequest::Kind kind) const {
        QList<BoxRequest> found;
        for (const BoxRequest& request : boxes.asked) {
            if (request.kind == kind) {
                found << request;
            }
        }
        return found;
    }

    TemporaryHome home;
    BoxRecorder boxes;
    QTemporaryDir dir;
    std::unique_ptr<TfrmZamiana> window;
};

}  // namespace obroty::test
