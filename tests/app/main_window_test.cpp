/*
 * Drives the main window TfrmZamiana through the MainWindowTest fixture and checks it. open()
 * builds the window, optionally with command-line arguments, and close() shuts it, after which its
 * history file is read back. boxes.asked records each message box the window requests instead of
 * showing it, so tests can count and inspect errors. project() and notADatabase() make project
 * files to read, and ModalScript answers the next modal dialog with a scripted step. The tests
 * cover start-up, layout, what enables the action button, the project summary, the browse dialog
 * and the history list with its encodings.
 */
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileInfo>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>

#include "app/picture_box.h"
#include "dialogs/glyph_button.h"
#include "dialogs/item_list_box.h"
#include "dialogs/tlista.h"
#include "main_window_fixture.h"
#include "modal_script.h"
#include "numbers/widgets/floatedit.h"
#include "qt_printing.h"
#include "settings/default_path.h"

namespace obroty {
namespace {

using test::CreateProject;
using test::MainWindowTest;
using test::ModalScript;
using test::ProjectSpec;
using test::StandardProject;
using test::StandardSiteName;

// ---------------------------------------------------------------- start-up

TEST_F(MainWindowTest, StartsEmptyWithTheFocusOnTheCloseButton) {
    // open() with no arguments gives a window whose file box and summary are empty.
    TfrmZamiana& w = open();

    EXPECT_EQ(w.fnEd->text(), "");
    EXPECT_EQ(w.Zdmem->toPlainText(), "");
    EXPECT_TRUE(w.Obrocbtn->isEnabled());
    EXPECT_TRUE(w.History().isEmpty());
    EXPECT_TRUE(QFileInfo(home.programFolder()).isDir()) << "the per-user folder is created";
    EXPECT_EQ(w.fnEd->initialDir(), DefaultPath());
    EXPECT_NE(frmTLista, nullptr) << "the shared list dialog lives with the window";
    // An empty boxes.asked means start-up requested no message box at all.
    EXPECT_TRUE(boxes.asked.isEmpty());

    // The focus widget is reported only once the window is active, so showActive() must come
    // before the focus check. BitBtn2 is also first in the tab order tested below.
    showActive();
    EXPECT_EQ(QApplication::focusWidget(), w.BitBtn2);
}

TEST_F(MainWindowTest, TakesOnlyTheFirstArgumentWithoutQuotesAndNeitherReadsNorRecordsIt) {
    const QString file = project(QStringLiteral("z odstępem.tavrin"));
    // The quoted first argument contains a space, which tests that the quotes are stripped. The
    // two extra arguments check that everything after the first is ignored.
    TfrmZamiana& w = open({'"' + file + '"', path(QStringLiteral("drugi.tavrin")), "-x"});

    EXPECT_EQ(w.fnEd->text(), file);
    EXPECT_EQ(w.Zdmem->toPlainText(), "") << "no summary until the box is left";
    EXPECT_TRUE(w.History().isEmpty());
    EXPECT_TRUE(w.Obrocbtn->isEnabled());

    // close() makes the window write its history, and an empty file shows the argument never
    // entered the list.
    close();
    QFile written(historyFile());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "") << "the argument is not written to the history";
}

TEST_F(MainWindowTest, ClosesWithTheCloseButtonAndKeepsOpenOnEscape) {
    TfrmZamiana& w = open();
    showActive();

    // A QDialog's default Escape handling would reject and hide it. Staying visible shows that
    // handling is suppressed, while result() keeps the Rejected value a fresh dialog starts with.
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.result(), QDialog::Rejected);

    // Only the close button hides the window.
    w.BitBtn2->click();
    EXPECT_FALSE(w.isVisible());
}

// ------------------------------------------------------------------ layout

struct Placement {
    // The object name that findChild looks up.
    const char* name;
    // The expected geometry, relative to the window.
    QRect geometry;
};

TEST_F(MainWindowTest, ControlsStandWhereTheFormPutsThem) {
    TfrmZamiana& w = open();
    EXPECT_EQ(w.windowTitle(), "Obrót wspołrzędnych projektu pakietu \"Tavrin FB\"");
    EXPECT_EQ(w.size(), QSize(736, 339));

    // Two thirds of the form's sizes at 144 pixels per inch, the three value
    // boxes widened to the right for the longest values; labels size
    // themselves to their texts, so only their places are fixed.
    const Placement placements[] = {
        {"fnEd", {32, 35, 385, 20}},      {"HistoryBtn", {415, 35, 23, 20}},
        {"Zdmem", {32, 72, 385, 57}},     {"UtwKopieCb", {423, 75, 97, 17}},
        {"BitBtn2", {561, 31, 99, 31}},   {"xed", {32, 176, 100, 20}},
        {"yed", {168, 176, 100, 20}},     {"ZakresRg", {360, 171, 121, 105}},
        {"kated", {32, 235, 112, 20}},    {"Obrocbtn", {168, 235, 160, 41}},
        {"Image1", {514, 169, 210, 206}},
    };
    // Lookup is by objectName, so each control must carry exactly that name. A missing one stops
    // the test at the ASSERT instead of crashing on null.
    for (const Placement& placement : placements) {
        auto* widget = w.findChild<QWidget*>(QString::fromLatin1(placement.name));
        ASSERT_NE(widget, nullptr) << placement.name;
        EXPECT_EQ(widget->geometry(), placement.geometry) << placement.name;
    }
    // Labels are checked only for their position. A width of at least sizeHint means their text is
    // not clipped.
    const std::pair<QLabel*, QPoint> labels[] = {
        {w.Label4, {32, 15}},  {w.Label1, {32, 154}},  {w.Label2, {168, 154}},
        {w.Label3, {32, 214}}, {w.InfoLbl, {32, 293}}, {w.Label5, {32, 325}},
    };
    for (const auto& [label, place] : labels) {
        EXPECT_EQ(label->pos(), place) << label->objectName().toStdString();
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->objectName().toStdString();
    }

    // Controls keep their place when the window grows.
    w.resize(1000, 600);
    // Nothing stretches the controls: after a resize, the action button's geometry is unchanged.
    EXPECT_EQ(w.Obrocbtn->geometry(), QRect(168, 235, 160, 41));
}

// The longest values the program writes into the boxes (a fit's shift of
// seven digits before the point, an angle to 1e-9 degree) are shown whole, not
// scrolled, at the screen scale the test runs with (it is run at scale 1 and
// again at scale 2).
TEST_F(MainWindowTest, TheLongestWrittenValuesAreReadableInTheBoxes) {
    // An unset QT_SCALE_FACTOR means an unscaled run, so the expected pixel ratio is 1.
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    TfrmZamiana& w = open();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.devicePixelRatio(), scale.isEmpty() ? 1.0 : scale.toDouble());

    // Values use a comma as the decimal separator. Each list holds a real value and the widest
    // values of its kind, such as seven digits before the comma with a minus sign.
    const std::pair<TVEdit*, QStringList> cases[] = {
        {w.xed, {"-5349266,085", "-9999999,999", "9999999,999"}},
        {w.yed, {"-7615287,286", "-9999999,999"}},
        {w.kated, {"-1,235475915", "-179,999999999", "359,999999999"}},
    };
    for (const auto& [edit, texts] : cases) {
        for (const QString& text : texts) {
            SCOPED_TRACE(edit->objectName().toStdString() + " " + text.toStdString());
            // Where the text starts, and where its end stands once written:
            // a text that does not fit is scrolled to show its end.
            edit->clear();
            edit->repaint();
            // With the box emptied, the cursor rectangle's centre marks where text begins.
            const int start = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
            edit->setText(text);
            edit->repaint();
            const int advance = edit->fontMetrics().horizontalAdvance(text);
            // A text that overflows would be scrolled, so the cursor would move less than the full
            // advance. Equality means the text is shown unscrolled.
            EXPECT_EQ(edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x() - start,
                      advance);
            QStyleOptionFrame option;
            option.initFrom(edit);
            // The frame width is filled in before asking for the contents rectangle, because that
            // rectangle is computed inside the frame.
            option.lineWidth =
                edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
            const QRect contents =
                edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
            // The text's width must fit in the area the style leaves for contents.
            EXPECT_LE(advance, contents.width());
        }
        // Widened into free room: no other control is covered.
        for (const QWidget* other : w.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (other != edit && other->isVisible()) {
                EXPECT_FALSE(edit->geometry().intersects(other->geometry()))
                    << edit->objectName().toStdString() << " covers "
                    << other->objectName().toStdString();
            }
        }
    }
}

TEST_F(MainWindowTest, ControlsCarryTheirTextsAndSettings) {
    TfrmZamiana& w = open();

    EXPECT_EQ(w.Label4->text(), "Nazwa pliku projektu");
    EXPECT_EQ(w.Label1->text(), "Przesunięcie X, m");
    EXPECT_EQ(w.Label2->text(), "Przesunięcie Y, m");
    EXPECT_EQ(w.Label3->text(), "Kąt, stopni");
    EXPECT_EQ(w.Label5->text(), "");
    EXPECT_EQ(w.InfoLbl->text(), "...");
    EXPECT_EQ(w.HistoryBtn->text(), "...");
    EXPECT_EQ(w.HistoryBtn->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(w.UtwKopieCb->text(), "Utwórz kopię");
    EXPECT_FALSE(w.UtwKopieCb->isChecked());
    EXPECT_EQ(w.BitBtn2->text(), "&Zamknij");
    EXPECT_FALSE(w.BitBtn2->icon().isNull());
    EXPECT_EQ(w.Obrocbtn->text(), "&Przesuń i/lub obróć");
    EXPECT_FALSE(w.Obrocbtn->icon().isNull());
    // Without autoDefault, neither button becomes the default that Enter would press.
    EXPECT_FALSE(w.BitBtn2->autoDefault()) << "Enter in a box must not close the window";
    EXPECT_FALSE(w.Obrocbtn->autoDefault());

    EXPECT_FALSE(w.Zdmem->isEnabled());
    EXPECT_TRUE(w.Zdmem->isReadOnly());
    EXPECT_EQ(w.fnEd->backgroundColor(), QColor(255, 255, 179));
    EXPECT_EQ(w.fnEd->dialogFilter(), "Pliki Tavrin FB *.tavrin (*.tavrin)");
    EXPECT_EQ(w.fnEd->browseButton()->width(), 21);

    EXPECT_EQ(w.ZakresRg->title(), "");
    // The button group holds ids 0 and 1. ZakresIndex() reports the checked id, and 0 (Wszystko)
    // is the starting choice.
    ASSERT_EQ(w.ZakresGroup->buttons().size(), 2);
    EXPECT_EQ(w.ZakresGroup->button(0)->text(), "Wszystko");
    EXPECT_EQ(w.ZakresGroup->button(1)->text(), "Tylko emitory");
    EXPECT_EQ(w.ZakresIndex(), 0);
    EXPECT_TRUE(w.ZakresGroup->exclusive());

    // All three numeric boxes start with the same text, precision and colours.
    for (TVEdit* edit : {w.xed, w.yed, w.kated}) {
        EXPECT_EQ(edit->text(), "0");
        EXPECT_EQ(edit->Decimals(), 3);
        EXPECT_EQ(edit->BeforeSep(), 0);
        EXPECT_FALSE(edit->PositiveNumber());
        EXPECT_FALSE(edit->Grayed());
        EXPECT_EQ(edit->GrayColor(), QColor(Qt::black));
        EXPECT_EQ(edit->backgroundColor(), QColor(Qt::white));
    }

    // Only the backup box shows its hint; the others keep theirs unshown.
    EXPECT_EQ(w.UtwKopieCb->toolTip(), "Kopia będzie miała rozszerzenie .tavrin.BAK");
    // These hints are kept in a dynamic "hint" property while their tool tips stay empty.
    const std::pair<QWidget*, const char*> hints[] = {
        {w.HistoryBtn, "Historia"},
        {w.ZakresRg, "wszsytko= emitory, granice, budynki, punkty siatki, punkty szorskości"},
        {w.Obrocbtn, "W celu obrotu w innym punkcie niż początek układu współrzędnych"},
    };
    for (const auto& [widget, hint] : hints) {
        EXPECT_EQ(widget->property("hint").toString(), QString::fromUtf8(hint));
        EXPECT_EQ(widget->toolTip(), "") << widget->objectName().toStdString();
    }

    // Tahoma, or where it is missing the fallback chosen for it.
    const QString family = QFontInfo(w.Label1->font()).family();
    // The check is on the font actually resolved, not the one requested, so either family passes.
    EXPECT_TRUE(family == "Tahoma" || family == "DejaVu Sans Condensed") << family.toStdString();
    EXPECT_EQ(w.font().pointSize(), 9);

    // The diagram: 209 x 205 design pixels, two thirds of that in logical ones.
    const QPixmap diagram = w.Image1->picture();
    // 209 × 2/3 ≈ 139.3 and 205 × 2/3 ≈ 136.7. The tolerance of 1 accepts either rounding.
    EXPECT_NEAR(diagram.deviceIndependentSize().width(), 209 * 2.0 / 3.0, 1.0);
    EXPECT_NEAR(diagram.deviceIndependentSize().height(), 205 * 2.0 / 3.0, 1.0);
    // An opaque pixmap has no alpha channel to carry transparency.
    EXPECT_FALSE(diagram.hasAlphaChannel());
    // The progress bar stays hidden while no work runs.
    EXPECT_FALSE(w.Postep->isVisible());
}

TEST_F(MainWindowTest, TabOrderRunsFromTheCloseButtonToTheScope) {
    TfrmZamiana& w = open();
    const QList<QWidget*> expected = {
        w.BitBtn2,
        w.fnEd->lineEdit(),
        w.Zdmem,
        w.Obrocbtn,
        w.xed,
        w.yed,
        w.kated,
        w.UtwKopieCb,
        w.ZakresGroup->button(0),
        w.ZakresGroup->button(1),
    };
    // The focus chain is circular, so walking from BitBtn2 until it returns visits every widget
    // once. Widgets outside the list, such as the browse button, are skipped, so only the order of
    // the listed ones is compared.
    QList<QWidget*> chain;
    QWidget* widget = w.BitBtn2;
    do {
        // The duplicate check keeps only a widget's first place in the chain.
        if (expected.contains(widget) && !chain.contains(widget)) {
            chain << widget;
        }
        widget = widget->nextInFocusChain();
    } while (widget != w.BitBtn2);
    EXPECT_EQ(chain, expected);
}

// -------------------------------------------------------- the action button

TEST_F(MainWindowTest, OnlyTheFileBoxEnablesTheActionButton) {
    TfrmZamiana& w = open();
    showActive();

    for (TVEdit* edit : {w.xed, w.yed, w.kated}) {
        // The button is disabled before each step, so its state afterwards is caused by that step
        // alone.
        w.Obrocbtn->setEnabled(false);
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("12"));
        // Typing goes after the existing "0", which shows the caret starts at the end of the text.
        EXPECT_EQ(edit->text(), "012");
        EXPECT_FALSE(w.Obrocbtn->isEnabled()) << edit->objectName().toStdString();
    }

    w.Obrocbtn->setEnabled(false);
    QTest::mouseClick(w.fnEd->lineEdit(), Qt::LeftButton);
    EXPECT_TRUE(w.Obrocbtn->isEnabled()) << "a click into the file box";

    w.Obrocbtn->setEnabled(false);
    QTest::keyClicks(w.fnEd->lineEdit(), QStringLiteral("a"));
    EXPECT_TRUE(w.Obrocbtn->isEnabled()) << "typing into the file box";

    w.Obrocbtn->setEnabled(false);
    // xedChange() is called directly: it enables the button even though typing into xed does not
    // reach it.
    w.xedChange();
    EXPECT_TRUE(w.Obrocbtn->isEnabled()) << "the unbound handlers still enable it";
}

// ----------------------------------------------------------------- summary

TEST_F(MainWindowTest, SummaryShowsEverySiteNameLineAndTheEmitterCount) {
    ProjectSpec twoLines = StandardProject();
    // A CR-LF inside the stored name splits it into two summary lines.
    twoLines.table("ZAKLAD").rows = {{"Zakład „Północ”\r\nŁódź, ul. Żółta 5"}};
    ProjectSpec noEmitters = StandardProject();
    noEmitters.table("EMITORY").rows.clear();
    // An empty name without emitters shows the count on the first line.
    ProjectSpec emptyName = noEmitters;
    // With an empty name, no name line is shown, so the emitter count becomes the only line.
    emptyName.table("ZAKLAD").rows = {{""}};
    const struct {
        const char* name;
        ProjectSpec spec;
        QStringList lines;
    } cases[] = {
        {"standard", StandardProject(), {StandardSiteName(), "3 emitorów"}},
        {"two name lines", twoLines, {"Zakład „Północ”", "Łódź, ul. Żółta 5", "3 emitorów"}},
        {"no emitters", noEmitters, {StandardSiteName(), "0 emitorów"}},
        {"empty name", emptyName, {"0 emitorów"}},
    };
    TfrmZamiana& w = open();
    int number = 0;
    for (const auto& c : cases) {
        // Each case gets its own file, p1 to p4, so no read can reuse a previous one.
        w.ShowProjectInfo(project(QStringLiteral("p%1.tavrin").arg(++number), c.spec));
        EXPECT_EQ(summaryLines(), c.lines) << c.name;
        // After every read the database is detached again, never left open.
        EXPECT_FALSE(w.IBase->attached()) << c.name;
    }
    EXPECT_TRUE(boxes.asked.isEmpty());
}

TEST_F(MainWindowTest, SummaryOfAnUnreadableProjectIsReportedKeepingWhatWasRead) {
    TfrmZamiana& w = open();
    const QString broken = notADatabase(QStringLiteral("zepsuty projekt.tavrin"));
    ProjectSpec noEmitterTable = StandardProject();
    noEmitterTable.removeTable("EMITORY");
    const QString halfReadable = project(QStringLiteral("bez emitorów.tavrin"), noEmitterTable);

    // Text placed beforehand shows that a failed read clears the summary rather than leaving old
    // content.
    w.Zdmem->setPlainText(QStringLiteral("poprzednie"));
    w.ShowProjectInfo(broken);
    EXPECT_EQ(w.Zdmem->toPlainText(), "");
    w.ShowProjectInfo(halfReadable);
    // The name is read before the missing EMITORY table stops the read, so it stays shown without
    // a count line.
    EXPECT_EQ(summaryLines(), QStringList{StandardSiteName()}) << "the name read before the error";

    ASSERT_EQ(boxes.asked.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const BoxRequest& box = boxes.asked[i];
        EXPECT_EQ(box.kind, BoxRequest::Kind::Message);
        EXPECT_EQ(box.caption, "Błąd podczas odczytu nazwy projektu");
        EXPECT_EQ(box.style, BoxStyleOk);
        const QString file = i == 0 ? broken : halfReadable;
        // The message is the path, two CRs, then the error's text.
        EXPECT_TRUE(box.text.startsWith(file + "\r\r")) << box.text.toStdString();
        EXPECT_GT(box.text.size(), file.size() + 2) << "the error's own text follows";
    }
    // The second error names the table that was removed.
    EXPECT_TRUE(boxes.asked[1].text.contains("EMITORY")) << boxes.asked[1].text.toStdString();
}

// The engine would wait for ever on this file; leaving the file box must not.
TEST_F(MainWindowTest, AProjectWhoseHeaderGivesAWrongPageSizeIsReportedNotWaitedFor) {
    TfrmZamiana& w = open();
    const QString damaged = project(QStringLiteral("zła strona.tavrin"));
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Two bytes at offset 16 of the header are overwritten.
        file.seek(16);
        file.write(QByteArray("\x00\x40", 2));  // 16384 where the pages are 8192 bytes
    }
    w.fnEd->setText(damaged);
    // fnEdExit() is the handler for leaving the file box, called directly here.
    w.fnEdExit();
    EXPECT_EQ(w.Zdmem->toPlainText(), "");
    ASSERT_EQ(boxes.asked.size(), 1);
    EXPECT_EQ(boxes.asked[0].caption, "Błąd podczas odczytu nazwy projektu");
    EXPECT_TRUE(boxes.asked[0].text.contains("rozmiar strony"))
        << boxes.asked[0].text.toStdString();
    // Even after this error, the database is not left attached.
    EXPECT_FALSE(w.IBase->attached());
}

TEST_F(MainWindowTest, NoSummaryAndNoMessageForABlankOrMissingPath) {
    TfrmZamiana& w = open();
    const QString existing = project(QStringLiteral("jest.tavrin"));
    // The paths are null, whitespace only, a missing file, an existing file behind a leading space
    // and a directory. The leading-space case gives no summary, so the path is not trimmed before
    // the file is looked up.
    for (const QString& path : {QString(), QStringLiteral("  \t "), path("brak.tavrin"),
                                QStringLiteral(" ") + existing, dir.path()}) {
        w.Zdmem->setPlainText(QStringLiteral("poprzednie"));
        w.ShowProjectInfo(path);
        EXPECT_EQ(w.Zdmem->toPlainText(), "") << path.toStdString();
    }
    EXPECT_TRUE(boxes.asked.isEmpty());
}

TEST_F(MainWindowTest, LeavingTheFileBoxReadsTheSummaryWithoutQuotes) {
    const QString file = project(QStringLiteral("mój projekt.tavrin"));
    TfrmZamiana& w = open();
    showActive();
    // The path is set in quotes to check they are stripped before reading.
    w.fnEd->setText('"' + file + '"');
    w.fnEd->setFocus();
    EXPECT_EQ(w.Zdmem->toPlainText(), "");

    // Moving the focus away from the file box is what triggers the read.
    w.xed->setFocus();

    EXPECT_EQ(summaryLines(), (QStringList{StandardSiteName(), "3 emitorów"}));
    EXPECT_TRUE(w.History().isEmpty()) << "leaving the box records nothing";
}

// ---------------------------------------------------------- browse dialog

TEST_F(MainWindowTest, BrowseAndChooseReadsTheOldThenTheChosenSummaryAndRecordsTheChoice) {
    // The old path is not a database, so reading it requests one message box. The count of boxes
    // then shows when that read happened.
    const QString before = notADatabase(QStringLiteral("stary.tavrin"));
    const QString chosen = project(QStringLiteral("nowy projekt.tavrin"));
    TfrmZamiana& w = open();
    w.fnEd->setText(before);
    w.Obrocbtn->setEnabled(false);

    QList<OpenFileRequest> requests;
    qsizetype boxesAtDialog = -1;
    // The chooser replaces the real file dialog. It records the request and the box count when it
    // is called, and answers with the chosen file.
    FilenameEdit::SetOpenFileChooser([&](const OpenFileRequest& request) {
        requests << request;
        boxesAtDialog = boxes.asked.size();
        return std::optional<QString>(chosen);
    });
    w.fnEd->browseButton()->click();

    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].initialDir, DefaultPath());
    EXPECT_EQ(requests[0].filter, "Pliki Tavrin FB *.tavrin (*.tavrin)");
    EXPECT_EQ(boxesAtDialog, 1) << "the old text's summary is read before the dialog";
    ASSERT_EQ(boxes.asked.size(), 1);
    EXPECT_TRUE(boxes.asked[0].text.startsWith(before + "\r\r"));

    EXPECT_EQ(summaryLines(), (QStringList{StandardSiteName(), "3 emitorów"}));
    EXPECT_EQ(w.History(), QStringList{chosen});
    // A chosen file is put into the box in quotes, and the next dialog starts in that file's
    // folder.
    EXPECT_EQ(w.fnEd->text(), '"' + chosen + '"');
    EXPECT_EQ(w.fnEd->initialDir(), dir.path());
    EXPECT_TRUE(w.Obrocbtn->isEnabled());

    // The same file again is not listed twice.
    w.fnEd->browseButton()->click();
    EXPECT_EQ(w.History(), QStringList{chosen});
}

TEST_F(MainWindowTest, BrowseAndCancelReadsTheCurrentSummaryTwiceAndRecordsTheText) {
    const QString current = notADatabase(QStringLiteral("bieżący projekt.tavrin"));
    TfrmZamiana& w = open();
    w.fnEd->setText('"' + current + '"');
    w.Obrocbtn->setEnabled(false);
    // Returning nullopt acts as cancelling the dialog.
    FilenameEdit::SetOpenFileChooser([](const OpenFileRequest&) { return std::nullopt; });

    w.fnEd->browseButton()->click();

    ASSERT_EQ(boxes.asked.size(), 2) << "one summary before and one after the dialog";
    for (const BoxRequest& box : boxes.asked) {
        EXPECT_TRUE(box.text.startsWith(current + "\r\r")) << box.text.toStdString();
    }
    // The unquoted current text is recorded even though nothing was chosen.
    EXPECT_EQ(w.History(), QStringList{current});
    EXPECT_EQ(w.fnEd->text(), '"' + current + '"');
    EXPECT_FALSE(w.Obrocbtn->isEnabled()) << "the text did not change";
    // After a cancel, the starting folder of the dialog is unchanged.
    EXPECT_EQ(w.fnEd->initialDir(), DefaultPath());
}

// ------------------------------------------------------------ history list

TEST_F(MainWindowTest, AddToHistorySkipsBlanksAndEntriesDifferingOnlyInCase) {
    TfrmZamiana& w = open();
    // The second entry differs only in letter case, including Polish letters, so it is dropped.
    // Blank and whitespace-only entries are skipped, and the leading space of the last one is
    // kept.
    w.AddToHistory(QStringLiteral("/dane/Łąka.tavrin"));
    w.AddToHistory(QStringLiteral("/DANE/łĄKA.TAVRIN"));
    w.AddToHistory(QStringLiteral(""));
    w.AddToHistory(QStringLiteral(" \t\r\n"));
    w.AddToHistory(QStringLiteral(" /dane/b.tavrin"));
    EXPECT_EQ(w.History(), (QStringList{"/dane/Łąka.tavrin", " /dane/b.tavrin"}));
}

// Each case has a byte-order mark written before the body, the encoding the window should detect
// from it, and a function that encodes the body.
struct EncodingCase {
    const char* name;
    QByteArray mark;
    HistoryEncoding encoding;
    QByteArray (*encode)(const QString&);
};

// Writes each UTF-16 code unit as two bytes in the requested order. For example, ż (U+017C)
// becomes 01 7C big-endian or 7C 01 little-endian.
QByteArray Utf16(const QString& text, bool bigEndian) {
    QByteArray bytes;
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    return bytes;
}

// The 8-bit case writes no mark, and its body is written as UTF-8.
const EncodingCase kEncodings[] = {
    {"8-bit", "", HistoryEncoding::System8Bit, [](const QString& t) { return t.toUtf8(); }},
    {"UTF-8", "\xEF\xBB\xBF", HistoryEncoding::Utf8, [](const QString& t) { return t.toUtf8(); }},
    {"UTF-16 LE", "\xFF\xFE", HistoryEncoding::Utf16LittleEndian,
     [](const QString& t) { return Utf16(t, false); }},
    {"UTF-16 BE", "\xFE\xFF", HistoryEncoding::Utf16BigEndian,
     [](const QString& t) { return Utf16(t, true); }},
};

TEST_F(MainWindowTest, HistoryKeepsTheLastTenAndIsWrittenBackInItsEncoding) {
    QStringList twelve;
    for (int i = 1; i <= 12; ++i) {
        // Twelve entries, two more than are kept at start-up.
        twelve << QStringLiteral("/projekty/żuraw %1.tavrin").arg(i);
    }
    for (const EncodingCase& encoding : kEncodings) {
        SCOPED_TRACE(encoding.name);
        // The folder is created here because the file is written before any window exists to
        // create it.
        QDir().mkpath(home.programFolder());
        QFile file(historyFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(encoding.mark + encoding.encode(twelve.join("\r\n") + "\r\n"));
        file.close();

        TfrmZamiana& w = open();
        // Loading keeps the last ten entries.
        EXPECT_EQ(w.History(), twelve.mid(2));
        EXPECT_EQ(w.HistoryFileEncoding(), encoding.encoding);
        w.AddToHistory(QStringLiteral("/nowy/ósmy.tavrin"));
        close();

        // Eleven entries are written back, so the limit of ten applies only when loading. The
        // mark, the encoding and the CR-LF after each line are kept.
        const QStringList expected = twelve.mid(2) << QStringLiteral("/nowy/ósmy.tavrin");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), encoding.mark + encoding.encode(expected.join("\r\n") + "\r\n"));
        file.close();
    }
}

TEST_F(MainWindowTest, WithoutAHistoryFileTheListStartsEmptyAndAFileIsWritten) {
    open();
    EXPECT_TRUE(window->History().isEmpty());
    // No file exists until the window closes.
    EXPECT_FALSE(QFileInfo::exists(historyFile()));
    close();
    QFile file(historyFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "");
}

TEST_F(MainWindowTest, AGrownHistoryIsOfferedAndWrittenWholeAndCutAtTheNextStart) {
    QStringList all;
    TfrmZamiana& w = open();
    for (int i = 1; i <= 25; ++i) {
        all << QStringLiteral("/p/%1.tavrin").arg(i);
        w.AddToHistory(all.last());
    }

    int offered = -1;
    ModalScript script;
    // The script step runs when the next modal dialog opens. It reads how many entries are
    // offered, then rejects.
    script.Then([&](QDialog& shown) {
        offered = frmTLista->Lista->count();
        shown.reject();
    });
    w.HistoryBtnClick();
    EXPECT_EQ(offered, 25);

    close();
    QFile file(historyFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), (all.join("\r\n") + "\r\n").toUtf8());

    // Reopening keeps only the last ten of the 25, entries 16 to 25.
    EXPECT_EQ(open().History(), all.mid(15));
}

TEST_F(MainWindowTest, HistoryButtonPutsTheChosenEntryIntoTheBoxAndShowsItsSummary) {
    // The first entry names a file that does not exist, and the second is a real project.
    const QString first = path(QStringLiteral("nie ma go.tavrin"));
    const QString second = project(QStringLiteral("drugi.tavrin"));
    TfrmZamiana& w = open();
    w.AddToHistory(first);
    w.AddToHistory(second);
    w.Obrocbtn->setEnabled(false);

    ModalScript script;
    script.Then([&](QDialog& shown) {
        EXPECT_EQ(shown.windowTitle(), "Wybierz plik");
        EXPECT_FALSE(frmTLista->SzukajBtn->isVisible());
        EXPECT_FALSE(frmTLista->HelpBtn->isVisible());
        EXPECT_EQ(frmTLista->Lista->itemHeight(), 22);
        ASSERT_EQ(frmTLista->Lista->count(), 2);
        EXPECT_EQ(frmTLista->Lista->item(0)->text(), first);
        // The preselected row is 0. Choosing row 1 picks the second entry.
        EXPECT_EQ(frmTLista->ItemIndex(), 0) << "the oldest entry is preselected";
        frmTLista->SetItemIndex(1);
        frmTLista->OKBtn->click();
    });
    w.HistoryBtnClick();

    // A history entry goes into the box without quotes, unlike a file chosen by browsing.
    EXPECT_EQ(w.fnEd->text(), second);
    EXPECT_EQ(summaryLines(), (QStringList{StandardSiteName(), "3 emitorów"}));
    EXPECT_EQ(w.History(), (QStringList{first, second})) << "a chosen entry is not added again";
    EXPECT_TRUE(w.Obrocbtn->isEnabled());

    // An entry whose file is gone: it goes into the box, the summary is empty.
    script.Then([](QDialog&) { frmTLista->OKBtn->click(); });
    w.HistoryBtnClick();
    EXPECT_EQ(w.fnEd->text(), first);
    EXPECT_EQ(w.Zdmem->toPlainText(), "");
    // As with any missing path, no message box is shown.
    EXPECT_TRUE(boxes.asked.isEmpty());
}

TEST_F(MainWindowTest, HistoryButtonDoesNothingWithAnEmptyList) {
    TfrmZamiana& w = open();
    ModalScript script;  // fails the test if any dialog opens
    w.HistoryBtn->click();
    EXPECT_EQ(w.fnEd->text(), "");
    // handled() counts the dialogs the script answered. Zero means the empty list opened none.
    EXPECT_EQ(script.handled(), 0);
}

}  // namespace
}  // namespace obroty
