/*
 * Checks that ApplyStandardTexts, run once for the whole suite, puts the program's labels on
 * standard buttons and on the folder-choosing file dialog, and that it installs Qt's own Polish
 * translation with the program's texts taking precedence. Message boxes get labels with their own
 * mnemonics, while plain button boxes keep the texts Qt's translation gives them. The static
 * TemporaryHome lives from the suite's set-up to its tear-down, so every test shares it.
 */
#include "dialogs/standard_texts.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

#include "qt_printing.h"
#include "temporary_home.h"

namespace obroty {
namespace {

class StandardTextsTest : public ::testing::Test {
protected:
    // The file dialog saves its state in the user's configuration folder: keep
    // that away from the real home.
    static void SetUpTestSuite() {
        // The temporary home comes first, before any dialog can touch the configuration folder.
        home = std::make_unique<test::TemporaryHome>();
        // Runs once for the suite, so every test sees the texts already installed and none of them
        // applies them again.
        ApplyStandardTexts();
    }
    static void TearDownTestSuite() { home.reset(); }

    // Static inline, so the static set-up and tear-down can own it without a definition outside
    // the class.
    static inline std::unique_ptr<test::TemporaryHome> home;
};

TEST_F(StandardTextsTest, MessageBoxButtons) {
    struct Case {
        QMessageBox::StandardButton button;
        QString text;
    };
    const Case cases[] = {
        {QMessageBox::Yes, "&Tak"},
        {QMessageBox::No, "&Nie"},
        {QMessageBox::Ok, "&OK"},
        {QMessageBox::Cancel, "&Anuluj"},
        {QMessageBox::Help, "&Pomoc"},
        {QMessageBox::Abort, "Pr&zerwij"},
        {QMessageBox::Retry, "Powtó&rz"},
        {QMessageBox::Ignore, "&Ignoruj"},
        {QMessageBox::YesToAll, "&Tak wszyst."},
        {QMessageBox::NoToAll, "N&ie wszyst."},
        {QMessageBox::Close, "&Close"},  // stays English
    };
    // A Critical box with text "x" and no standard buttons; the loop adds all eleven.
    QMessageBox box(QMessageBox::Critical, QString(), QStringLiteral("x"));
    for (const Case& c : cases) {
        box.addButton(c.button);
    }
    // The labels are read only after show(), the point at which these tests expect message box
    // buttons to carry them.
    box.show();
    for (const Case& c : cases) {
        EXPECT_EQ(box.button(c.button)->text(), c.text);
    }
    box.hide();
}

// The labels must also reach buttons set after the box has already been shown once, not only those
// present at the first show.
TEST_F(StandardTextsTest, MessageBoxButtonsAddedAfterAnEarlierShow) {
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok);
    box.show();
    box.hide();
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.show();
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), "&Tak");
    EXPECT_EQ(box.button(QMessageBox::No)->text(), "&Nie");
    box.hide();
}

TEST_F(StandardTextsTest, StandardKindButtons) {
    struct Case {
        QDialogButtonBox::StandardButton button;
        QString text;
    };
    // Mnemonics differ from the message box labels: Retry is "&Powtórz" here and "Powtó&rz" there,
    // and Close is translated here but stays "&Close" in a message box.
    const Case cases[] = {
        {QDialogButtonBox::Ok, "OK"},  // stays English
        {QDialogButtonBox::Cancel, "Anuluj"},  {QDialogButtonBox::Yes, "&Tak"},
        {QDialogButtonBox::No, "&Nie"},        {QDialogButtonBox::Help, "&Pomoc"},
        {QDialogButtonBox::Close, "&Zamknij"}, {QDialogButtonBox::Ignore, "&Ignoruj"},
        {QDialogButtonBox::Retry, "&Powtórz"}, {QDialogButtonBox::Abort, "Przerwij"},
    };
    // The box is never shown, so these texts come from the translation alone.
    QDialogButtonBox buttons;
    for (const Case& c : cases) {
        buttons.addButton(c.button);
    }
    for (const Case& c : cases) {
        EXPECT_EQ(buttons.button(c.button)->text(), c.text);
    }
}

TEST_F(StandardTextsTest, ButtonBoxesOutsideMessageBoxesAreNotRelabelled) {
    QDialog dialog;
    // Ok keeps "OK" with no mnemonic, so the "&OK" used in message boxes does not spread to other
    // dialogs.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Close, &dialog);
    dialog.show();
    EXPECT_EQ(buttons->button(QDialogButtonBox::Ok)->text(), "OK");
    EXPECT_EQ(buttons->button(QDialogButtonBox::Close)->text(), "&Zamknij");
    dialog.hide();
}

TEST_F(StandardTextsTest, FolderSelectionDialog) {
    QFileDialog dialog;
    // Only the widget-based dialog has the child named "fileNameLabel" that is looked up below.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    // Directory mode makes the dialog use the "Find Directory" and "Directory:" texts, which the
    // program overrides as the later test shows.
    EXPECT_EQ(dialog.windowTitle(), "Wybierz katalog");
    const auto* nameLabel = dialog.findChild<QLabel*>(QStringLiteral("fileNameLabel"));
    ASSERT_NE(nameLabel, nullptr);
    EXPECT_EQ(nameLabel->text(), "Nazwa katalogu:");
}

// Qt's own texts come in Polish from Qt's translation; the program's own
// standard texts still win where the two differ.
TEST_F(StandardTextsTest, QtsOwnTextsArePolishAndTheProgramsWin) {
    // Each entry is a translation context and a source text from Qt's own catalogue.
    const std::pair<const char*, const char*> qtTexts[] = {
        {"QFileDialog", "Look in:"},       {"QFileDialog", "File &name:"},
        {"QFileDialog", "Files of type:"}, {"QFileDialog", "Open"},
        {"QFileDialog", "Save As"},        {"QLineEdit", "&Paste"},
    };
    for (const auto& [context, source] : qtTexts) {
        const QString text = QCoreApplication::translate(context, source);
        // A text that comes back unchanged means Qt's translation was not loaded for that context.
        EXPECT_NE(text, QString::fromUtf8(source)) << context << " " << source;
        EXPECT_FALSE(text.isEmpty());
    }
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Szukaj w:");
    // The program's texts, where Qt's translation says otherwise.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Help"), "&Pomoc");
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Directory:"), "Nazwa katalogu:");
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Find Directory"), "Wybierz katalog");
}

// GNOME-like themes use their own button texts under the "QGnomeTheme" context, so they are
// covered separately.
TEST_F(StandardTextsTest, ButtonTextsOfGnomeLikeDesktops) {
    EXPECT_EQ(QCoreApplication::translate("QGnomeTheme", "&Close"), "&Zamknij");
    EXPECT_EQ(QCoreApplication::translate("QGnomeTheme", "&Cancel"), "Anuluj");
    // "&OK" comes back unchanged, which matches the message box label for Ok.
    EXPECT_EQ(QCoreApplication::translate("QGnomeTheme", "&OK"), "&OK");
}

}  // namespace
}  // namespace obroty
