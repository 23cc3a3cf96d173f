#include "app/filename_edit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "qt_printing.h"

namespace obroty {
namespace {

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
    ~FilenameEditTest() override { FilenameEdit::SetOpenFileChooser({}); }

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

TEST_F(FilenameEditTest, BrowseRunsItsEventsInOrderAndTakesTheChosenName) {
    box->setText("stary.tavrin");
    box->setInitialDir("/start");
    box->setFilter("Pliki Tavrin FB *.tavrin|*.tavrin");
    box->setDefaultExt("tavrin");
    box->setOnAfterDialog([this](QString& name, bool& accepted) {
        events << QStringLiteral("after %1 %2").arg(name).arg(accepted);
    });
    std::optional<OpenFileRequest> asked;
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
    EXPECT_EQ(box->text(), "\"/nowe dane/projekt.tavrin\"");
    EXPECT_EQ(box->initialDir(), "/nowe dane");
}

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

}  // namespace
}  // namespace obroty
