/*
 * Tests FilenameEdit, a line edit with a browse button, first through its free helpers (filter
 * conversion, quoting of paths with blanks, nearest existing folder) and then as a widget. The
 * fixture puts the box and a second QLineEdit in one window and records each of the box's four
 * signals as a word in events, so a test can compare the exact order in which they fire. Browsing
 * asks a chooser function installed with the static SetOpenFileChooser; the fixture's destructor
 * sets it back to empty. One test leaves the chooser unset and drives the real QFileDialog through
 * ModalScript instead.
 */
#include "app/filename_edit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "dialogs/standard_texts.h"
#include "modal_script.h"
#include "qt_printing.h"
#include "temporary_home.h"

namespace obroty {
namespace {

// In the pipe-separated form, fields alternate between a description and its patterns:
// "Obrazy|*.png;*.bmp|Wszystkie|*.*" becomes two Qt entries joined by ";;", with the semicolon
// between patterns turned into a space. The empty filter stays empty. Only a path holding a blank
// is wrapped in double quotes.
TEST(FilenameEditTexts, FiltersBecomeQtFiltersAndPathsWithBlanksGetQuotes) {
    const std::pair<const char*, const char*> filters[] = {
        {"Pliki Tavrin FB *.tavrin|*.tavrin", "Pliki Tavrin FB *.tavrin (*.tavrin)"},
        {"Obrazy|*.png;*.bmp|Wszystkie|*.*", "Obrazy (*.png *.bmp);;Wszystkie (*.*)"},
        {"", ""},
    };
    for (const auto& [vcl, qt] : filters) {
        EXPECT_EQ(ToQtFileFilter(QString::fromUtf8(vcl)), QString::fromUtf8(qt)) << vcl;
    }
    EXPECT_EQ(QuotedWhenBlank("/a/b.tavrin"), "/a/b.tavrin");
    EXPECT_EQ(QuotedWhenBlank("/moje dane/b.tavrin"), "\"/moje dane/b.tavrin\"");
}

class FilenameEditTest : public ::testing::Test {
protected:
    // The second edit sits in the same window so focus can leave the box for it; that move is what
    // produces the exited signal.
    FilenameEditTest() {
        box = new FilenameEdit(&window);
        box->setGeometry(10, 10, 300, 20);
        other = new QLineEdit(&window);
        other->setGeometry(10, 40, 300, 20);
        QObject::connect(box, &FilenameEdit::changed, [this] { events << "changed"; });
        QObject::connect(box, &FilenameEdit::clicked, [this] { events << "clicked"; });
        QObject::connect(box, &FilenameEdit::exited, [this] { events << "exited"; });
        QObject::connect(box, &FilenameEdit::buttonClicked, [this] { events << "button"; });
    }
    // The chooser is static and outlives the fixture, so a lambda left in it would capture a
    // destroyed fixture in the next test.
    ~FilenameEditTest() override { FilenameEdit::SetOpenFileChooser({}); }

    // Focus changes reach widgets only in the active window, so the focus tests call this before
    // anything else.
    void showActive() {
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QWidget window;
    FilenameEdit* box;
    QLineEdit* other;
    QStringList events;
};

// The expected order is buttonClicked, then the chooser, then the after-dialog handler with the
// chosen name and accepted as 1, and changed last.
TEST_F(FilenameEditTest, BrowseRunsItsEventsInOrderAndTakesTheChosenName) {
    box->setText("stary.tavrin");
    box->setInitialDir("/start");
    box->setFilter("Pliki Tavrin FB *.tavrin|*.tavrin");
    box->setDefaultExt("tavrin");
    // The handler takes the name and the accepted flag by reference, so it can rewrite the name or
    // refuse it before the box uses them.
    box->setOnAfterDialog([this](QString& name, bool& accepted) {
        events << QStringLiteral("after %1 %2").arg(name).arg(accepted);
    });
    std::optional<OpenFileRequest> asked;
    // The request is captured so the test can check what the box passed: the filter already in Qt
    // form, and the window as the parent.
    FilenameEdit::SetOpenFileChooser([&](const OpenFileRequest& request) {
        events << "dialog";
        asked = request;
        return std::optional<QString>("/nowe dane/projekt.tavrin");
    });
    events.clear();

    box->browseButton()->click();

    EXPECT_EQ(events,
              (QStringList{"button", "dialog", "after /nowe dane/projekt.tavrin 1", "changed"}));
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->initialDir, "/start");
    EXPECT_EQ(asked->filter, "Pliki Tavrin FB *.tavrin (*.tavrin)");
    EXPECT_EQ(asked->defaultSuffix, "tavrin");
    EXPECT_EQ(asked->parent, &window);
    // The chosen path holds a blank, so it is stored quoted; the initial folder becomes that
    // file's folder.
    EXPECT_EQ(box->text(), "\"/nowe dane/projekt.tavrin\"");
    EXPECT_EQ(box->initialDir(), "/nowe dane");
}

// On cancel the handler still runs, with the current text (quotes included) and accepted as 0;
// changed is not emitted.
TEST_F(FilenameEditTest, ACancelledBrowsePassesTheCurrentTextAndChangesNothing) {
    box->setText("\"/moje dane/a.tavrin\"");
    box->setInitialDir("/start");
    box->setOnAfterDialog([this](QString& name, bool& accepted) {
        events << QStringLiteral("after %1 %2").arg(name).arg(accepted);
    });
    FilenameEdit::SetOpenFileChooser([](const OpenFileRequest&) { return std::nullopt; });
    events.clear();

    box->browse();

    EXPECT_EQ(events, (QStringList{"button", "after \"/moje dane/a.tavrin\" 0"}));
    EXPECT_EQ(box->text(), "\"/moje dane/a.tavrin\"");
    EXPECT_EQ(box->initialDir(), "/start");
}

// The first handler's name has no blank, so it is stored unquoted. The second handler refuses, so
// the chooser's "/a.tavrin" is dropped and the text stays.
TEST_F(FilenameEditTest, TheAfterDialogHandlerMayChangeTheNameAndRefuseIt) {
    FilenameEdit::SetOpenFileChooser(
        [](const OpenFileRequest&) { return std::optional<QString>("/a.tavrin"); });
    box->setOnAfterDialog([](QString& name, bool&) { name = "/b.tavrin"; });
    box->browse();
    EXPECT_EQ(box->text(), "/b.tavrin");

    box->setOnAfterDialog([](QString&, bool& accepted) { accepted = false; });
    box->browse();
    EXPECT_EQ(box->text(), "/b.tavrin");
}

TEST_F(FilenameEditTest, ClicksAndLeavingTheEditAreReportedButNotWindowChangesOrDisabling) {
    showActive();
    box->setFocus();
    events.clear();

    QTest::mouseClick(box->lineEdit(), Qt::LeftButton);
    EXPECT_EQ(events, QStringList{"clicked"});

    // Pressing the browse button keeps the focus in the edit.
    FilenameEdit::SetOpenFileChooser([](const OpenFileRequest&) { return std::nullopt; });
    events.clear();
    QTest::mouseClick(box->browseButton(), Qt::LeftButton);
    EXPECT_EQ(events, QStringList{"button"});
    EXPECT_TRUE(box->lineEdit()->hasFocus());

    other->setFocus();
    EXPECT_EQ(events, (QStringList{"button", "exited"}));

    // Another window taking over, or the box being disabled, is not leaving it.
    box->setFocus();
    events.clear();
    // A separate top-level window: activating it takes focus away from the box's window, yet this
    // must not count as leaving the box.
    QWidget popup;
    popup.show();
    QApplication::setActiveWindow(&popup);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&popup));
    popup.hide();
    showActive();
    box->setFocus();
    box->setEnabled(false);
    EXPECT_EQ(events, QStringList{});
}

// The real dialog, as a first start shows it: the default projects folder
// does not exist yet, so the dialog opens in its nearest existing parent with
// nothing typed for a name; the one filter reads as it is written; Qt's own
// texts are Polish.
TEST_F(FilenameEditTest, TheRealDialogOpensInTheNearestExistingFolderInPolish) {
    test::TemporaryHome home;  // the dialog keeps its state in the user's folders
    ApplyStandardTexts();
    QTemporaryDir root;
    // canonicalPath resolves symbolic links in the temporary path, so it compares equal to the
    // folder the dialog reports.
    const QString existing = QDir(root.path()).canonicalPath();
    box->setFilter("Pliki Tavrin FB *.tavrin|*.tavrin");
    // Two levels below the existing folder are missing, so the dialog should open in existing
    // itself.
    box->setInitialDir(existing + "/TAVRIN FB Projekty/jeszcze nie ma");
    showActive();

    test::ModalScript script;
    script.Then([&](QDialog& shown) {
        auto* dialog = qobject_cast<QFileDialog*>(&shown);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->objectName(), "fnEdDialog");
        EXPECT_EQ(dialog->directory().absolutePath(), existing);
        // The children are found by the object names of Qt's own widget-based file dialog.
        const auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), "");
        const auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(types, nullptr);
        ASSERT_EQ(types->count(), 1);
        EXPECT_EQ(types->itemText(0), "Pliki Tavrin FB *.tavrin");
        EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("Otwórz"));
        const auto* lookIn = dialog->findChild<QLabel*>("lookInLabel");
        ASSERT_NE(lookIn, nullptr);
        EXPECT_EQ(lookIn->text(), "Szukaj w:");
        // Rejecting ends the modal loop, so browse returns as after a cancel.
        dialog->reject();
    });
    box->browse();
    EXPECT_EQ(script.handled(), 1);
}

// The path is walked up until a folder exists: "a/b/c" stops at "a", and a path with no existing
// part reaches the root. An empty path stays empty.
TEST(FilenameEditTexts, NearestExistingFolder) {
    QTemporaryDir root;
    const QString existing = QDir(root.path()).canonicalPath();
    QDir().mkpath(existing + "/a");
    EXPECT_EQ(NearestExistingFolder(existing + "/a"), existing + "/a");
    EXPECT_EQ(NearestExistingFolder(existing + "/a/b/c"), existing + "/a");
    EXPECT_EQ(NearestExistingFolder("/nie ma takiego/folderu"), "/");
    EXPECT_EQ(NearestExistingFolder(""), "");
}

}  // namespace
}  // namespace obroty
