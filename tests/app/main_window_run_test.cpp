/*
 * Tests the main window's run, which moves a project's coordinates after a confirmation box, and
 * the program entry RunMainWindow. MainWindowRunTest opens the window on a file and appends each
 * statusChanged text to statuses. Boxes are answered from the fixture's recorder through
 * boxes.answers, or by a ScopedAnswerer that swaps in a function. Each outcome is checked by
 * reading the project's rows back with ReadRows and by looking at the window's buttons, status
 * line and history. The cases cover both scopes, each failure outcome, backups, names with quotes
 * or edge spaces, errors thrown mid-run, closing during a run, WindowRunHost's event slicing and
 * the history file.
 */
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <functional>

#include "app/error_reporting_application.h"
#include "app/window_run_host.h"
#include "dialogs/tlista.h"
#include "main_window_fixture.h"
#include "modal_script.h"
#include "numbers/widgets/floatedit.h"
#include "qt_printing.h"
#include "test_files.h"

namespace obroty {
namespace {

using test::AddGeneratedRows;
using test::MainWindowTest;
using test::ModalScript;
using test::ProjectSpec;
using test::ReadRows;
using test::Rows;
using test::StandardProject;

// These are compared for equality with the statusChanged texts, so they must match the window's
// strings character for character.
const QString kConnecting = QStringLiteral("Łączenie się do bazy Firebird...");
const QString kEmitters = QStringLiteral("Emitory punktowe...");
const QString kDrawings = QStringLiteral("Rysunki");
const QString kPoints = QStringLiteral("Współrzędne punktów...");
const QString kDone = QStringLiteral("Gotowe.");

// Answers boxes with a function for as long as it lives, then gives the
// recorder its place back.
class ScopedAnswerer {
public:
    // SetBoxAnswerer returns the answerer it replaces; keeping it lets the destructor restore the
    // recorder even when an expectation fails in between.
    explicit ScopedAnswerer(BoxAnswerer answerer)
        : previous_(SetBoxAnswerer(std::move(answerer))) {}
    ~ScopedAnswerer() { SetBoxAnswerer(std::move(previous_)); }

private:
    BoxAnswerer previous_;
};

class MainWindowRunTest : public MainWindowTest {
protected:
    // The connection is made after construction, so only statuses from later calls are recorded;
    // they build up across cases until cleared.
    TfrmZamiana& openOn(const QString& file) {
        TfrmZamiana& w = open();
        w.fnEd->setText(file);
        QObject::connect(&w, &TfrmZamiana::statusChanged,
                         [this](const QString& text) { statuses << text; });
        return w;
    }

    static void setValues(TfrmZamiana& w, const QString& x, const QString& y,
                          const QString& angle) {
        w.xed->setText(x);
        w.yed->setText(y);
        w.kated->setText(angle);
    }

    QStringList statuses;
};

// A cell without a number reads as -1, which no expected coordinate equals.
double Number(const Rows& rows, int row, int column) {
    return rows.at(row).at(column).number().value_or(-1.0);
}

// Scope 0 moves everything and scope 1 moves emitters only, so the drawings step is absent for 1.
// The type-1 point moves only with the whole scope: 30.25 plus dx 10 gives 40.25.
TEST_F(MainWindowRunTest, ACompleteRunMovesTheProjectAndReportsEachStep) {
    const struct {
        const char* name;
        int scope;
        QStringList statuses;
        const char* confirmation;
        double movedLabelX;  // X of PUNKTY type 1, moved only with the whole scope
    } cases[] = {
        {"everything",
         0,
         {kConnecting, kEmitters, kDrawings, kPoints, kDone},
         "Przesunąć  współrzędne emitorów, rysunków, szorstkości o X10 m , Y o -5 m \r lub/i "
         "obrócić o 0 stopni",
         40.25},
        {"emitters only",
         1,
         {kConnecting, kEmitters, kPoints, kDone},
         "Przesunąć  współrzędne emitorów o X10 m , Y o -5 m \r lub/i obrócić o 0 stopni",
         30.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        statuses.clear();
        boxes.asked.clear();
        // Each case gets its own project, named after its scope.
        const QString file = project(QStringLiteral("%1.tavrin").arg(c.scope));
        TfrmZamiana& w = openOn(file);
        setValues(w, "10", "-5", "0");
        w.ZakresGroup->button(c.scope)->setChecked(true);

        // What the window looks like while the run goes.
        QList<bool> enabledDuringRun;
        // Connected after openOn, this captures the enabled states at the moment the emitter step
        // begins, which is mid-run.
        QObject::connect(&w, &TfrmZamiana::statusChanged, [&](const QString& text) {
            if (text == kEmitters) {
                enabledDuringRun = {w.fnEd->isEnabled(), w.HistoryBtn->isEnabled(),
                                    w.ZakresRg->isEnabled(), w.Obrocbtn->isEnabled(),
                                    w.RunInProgress()};
            }
        });
        boxes.answers = {BoxResultYes};
        w.Obrocbtn->click();

        EXPECT_EQ(statuses, c.statuses);
        EXPECT_EQ(w.InfoLbl->text(), kDone);
        ASSERT_EQ(boxes.asked.size(), 1);
        EXPECT_EQ(boxes.asked[0].kind, BoxRequest::Kind::Question);
        EXPECT_EQ(boxes.asked[0].caption, "Potwierdzenie");
        EXPECT_EQ(boxes.asked[0].text, QString::fromUtf8(c.confirmation));

        const Rows emitters = ReadRows(file, "EMITORY", "ID");
        // 5422.35 is the emitter X after dx 10; the second run below must give 5432.35, another
        // 10.
        EXPECT_DOUBLE_EQ(Number(emitters, 0, 2), 5422.35);
        EXPECT_DOUBLE_EQ(Number(emitters, 0, 3), 2205.8);
        const Rows points = ReadRows(file, "PUNKTY", "ID");
        EXPECT_DOUBLE_EQ(Number(points, 2, 2), c.movedLabelX);  // TYP 1

        EXPECT_EQ(enabledDuringRun, (QList<bool>{false, false, false, false, true}));
        EXPECT_FALSE(w.RunInProgress());
        EXPECT_TRUE(w.fnEd->isEnabled());
        EXPECT_TRUE(w.HistoryBtn->isEnabled());
        EXPECT_TRUE(w.ZakresRg->isEnabled());
        EXPECT_FALSE(w.Obrocbtn->isEnabled()) << "a finished run leaves it disabled";
        EXPECT_FALSE(w.Postep->isVisible());
        EXPECT_EQ(w.History(), QStringList{file});
        EXPECT_EQ(w.ProjectOfRun(), file);
        EXPECT_FALSE(w.IBase->attached()) << "the project file is free after the run";

        // Clicking the file box enables the button for a second run, which
        // moves the project again and lists it once more.
        w.fnEdClick();
        ASSERT_TRUE(w.Obrocbtn->isEnabled());
        boxes.answers = {BoxResultYes};
        w.Obrocbtn->click();
        EXPECT_DOUBLE_EQ(Number(ReadRows(file, "EMITORY", "ID"), 0, 2), 5432.35);
        EXPECT_EQ(w.History(), (QStringList{file, file}));
        // Closing writes the history; deleting it keeps the next case from starting with this
        // case's entry.
        close();
        QFile::remove(historyFile());
    }
}

// Missing file: an error box, the button stays enabled and nothing is recorded. All zero: a
// refusal box, enabled, recorded. An angle of 1e-300 is non-zero, so the confirmation is asked,
// and No leaves no message box but a disabled button. A non-database fails to attach, shows the
// connection error and ends with the error status.
TEST_F(MainWindowRunTest, EachOutcomeLeavesTheButtonHistoryAndStatusAsItShould) {
    const struct {
        const char* name;
        bool fileExists;
        bool database;
        const char* values[3];
        int answer;
        const char* caption;  // of the message box, when one is shown
        bool enabledAfter;
        bool recorded;
        QString status;
    } cases[] = {
        {"no file", false, false, {"1", "0", "0"}, BoxResultYes, "Błąd", true, false, "..."},
        {"all zero",
         true,
         true,
         {"0", "0", "0"},
         BoxResultYes,
         "Nie można wykonać obrotu",
         true,
         true,
         "..."},
        {"declined", true, true, {"0", "0", "1e-300"}, BoxResultNo, nullptr, false, true, "..."},
        {"attaching fails",
         true,
         false,
         {"1", "0", "0"},
         BoxResultYes,
         "Błąd podczas połączenia",
         false,
         true,
         QStringLiteral("Błąd: nie wykonano zmian.")},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.asked.clear();
        const QString name = QStringLiteral("wynik %1.tavrin").arg(++number);
        const QString file = !c.fileExists ? path(name)
                             : c.database  ? project(name)
                                           : notADatabase(name);
        TfrmZamiana& w = openOn(file);
        setValues(w, c.values[0], c.values[1], c.values[2]);
        boxes.answers = {c.answer};

        w.Obrocbtn->click();

        // Only message boxes are counted, so the confirmation question does not count toward the
        // expected single box.
        const QList<BoxRequest> messages = boxesOfKind(BoxRequest::Kind::Message);
        if (c.caption != nullptr) {
            ASSERT_EQ(messages.size(), 1);
            EXPECT_EQ(messages[0].caption, QString::fromUtf8(c.caption));
        } else {
            EXPECT_TRUE(messages.isEmpty());
        }
        EXPECT_EQ(w.Obrocbtn->isEnabled(), c.enabledAfter);
        EXPECT_EQ(w.History(), c.recorded ? QStringList{file} : QStringList{});
        EXPECT_EQ(w.InfoLbl->text(), c.status);
        EXPECT_TRUE(w.fnEd->isEnabled());
        EXPECT_TRUE(w.HistoryBtn->isEnabled());
        close();
        QFile::remove(historyFile());
    }
}

// A backup that cannot be made is asked about once the run is confirmed, with
// No as the question's default button and the reason in Polish; No leaves the
// project as it was.
TEST_F(MainWindowRunTest, AFailedBackupIsAskedAboutWithNoAsTheDefault) {
    const QString file = project(QStringLiteral("bez kopii.tavrin"));
    // A folder in the backup's place cannot be replaced by a copy.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("bez kopii.tavrin.bak"))));
    const Rows before = ReadRows(file, "EMITORY", "ID");
    TfrmZamiana& w = openOn(file);
    setValues(w, "1", "0", "0");
    w.UtwKopieCb->setChecked(true);
    // Yes confirms the run; No answers the backup question, so the run stops before any change.
    boxes.answers = {BoxResultYes, BoxResultNo};

    w.Obrocbtn->click();

    ASSERT_EQ(boxes.asked.size(), 2);
    EXPECT_TRUE(boxes.asked[0].text.startsWith(QStringLiteral("Przesunąć")));
    // Only the backup question carries the flag that makes its second button the default.
    EXPECT_EQ(boxes.asked[0].style & BoxStyleDefaultSecond, 0) << "the run's own question";
    const BoxRequest& backup = boxes.asked[1];
    EXPECT_EQ(backup.kind, BoxRequest::Kind::Question);
    EXPECT_TRUE(backup.text.startsWith(QStringLiteral("Nie udało się utworzyc kopii")));
    EXPECT_TRUE(backup.text.contains(QStringLiteral("to jest folder")))
        << backup.text.toStdString();
    EXPECT_NE(backup.style & BoxStyleDefaultSecond, 0) << "No is the default";
    EXPECT_EQ(ReadRows(file, "EMITORY", "ID"), before);
    // The connecting status never appears, so the run stopped before it attached the project.
    EXPECT_NE(w.InfoLbl->text(), kConnecting);
}

// The file box drops double quotes; a name that begins or ends with a space
// (the engine would open the name without it) is refused before the summary is
// read and before the run backs up, asks or changes anything.
TEST_F(MainWindowRunTest, TheBoxDropsQuotesAndRefusesNamesTheEngineWouldMisread) {
    const QString quoted = project(QStringLiteral("z cudzysłowem.tavrin"));
    const Rows original = ReadRows(quoted, QStringLiteral("EMITORY"), QStringLiteral("ID"));
    {
        TfrmZamiana& w = openOn(QLatin1Char('"') + quoted + QLatin1Char('"'));
        setValues(w, "1", "0", "0");
        boxes.answers = {BoxResultYes};
        w.Obrocbtn->click();
        EXPECT_NE(ReadRows(quoted, QStringLiteral("EMITORY"), QStringLiteral("ID")), original);
        close();
    }

    const QString plain = project(QStringLiteral("p.tavrin"));
    const QString spaced = plain + QLatin1Char(' ');
    // The copy with a trailing space holds its own bytes, which must still be the same at the end.
    ASSERT_TRUE(QFile::copy(plain, spaced));
    // Read as bytes: the engine would read the other file for the spaced name.
    const QByteArray spacedBytes = test::ReadFile(spaced);
    boxes.asked.clear();
    TfrmZamiana& w = openOn(spaced);
    w.UtwKopieCb->setChecked(true);
    setValues(w, "1", "0", "0");
    // Enough Yes answers for every question the run could ask, so a refusal that came later would
    // still show up as extra boxes.
    boxes.answers = {BoxResultYes, BoxResultYes, BoxResultYes};

    // Leaving the file box refuses the name with its own caption before any summary is read, so
    // the summary stays empty.
    w.fnEdExit();
    ASSERT_EQ(boxes.asked.size(), 1);
    EXPECT_EQ(boxes.asked[0].caption, QStringLiteral("Błąd podczas odczytu nazwy projektu"));
    EXPECT_TRUE(boxes.asked[0].text.contains(QStringLiteral("spacją")))
        << boxes.asked[0].text.toStdString();
    EXPECT_TRUE(w.Zdmem->toPlainText().isEmpty());

    boxes.asked.clear();
    w.Obrocbtn->click();
    ASSERT_EQ(boxes.asked.size(), 1);
    EXPECT_EQ(boxes.asked[0].kind, BoxRequest::Kind::Message);
    EXPECT_TRUE(boxes.asked[0].text.contains(QStringLiteral("spacją")))
        << boxes.asked[0].text.toStdString();
    EXPECT_FALSE(w.History().contains(spaced));
    EXPECT_EQ(ReadRows(plain, QStringLiteral("EMITORY"), QStringLiteral("ID")), original);
    EXPECT_EQ(test::ReadFile(spaced), spacedBytes);
    // No backup is made either.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.bak")}, QDir::Files), QStringList{});
}

// Without the RYSUNKI table the drawing pass fails after the emitters were moved. Calling the
// handler directly lets the exception out, and the emitter rows must be back as before.
TEST_F(MainWindowRunTest, AFailureAfterTheEmitterPassIsThrownOnAndTheWindowRecovers) {
    ProjectSpec noDrawings = StandardProject();
    noDrawings.removeTable("RYSUNKI");
    const QString file = project(QStringLiteral("bez rysunków.tavrin"), noDrawings);
    const Rows before = ReadRows(file, "EMITORY", "ID");
    TfrmZamiana& w = openOn(file);
    setValues(w, "10", "0", "0");
    boxes.answers = {BoxResultYes};

    EXPECT_THROW(w.ObrocbtnClick(), std::exception);

    EXPECT_EQ(ReadRows(file, "EMITORY", "ID"), before) << "rolled back";
    // The step that failed, then the run's end in the status line.
    EXPECT_EQ(statuses.mid(statuses.size() - 2),
              (QStringList{kDrawings, QStringLiteral("Błąd: nie wykonano zmian.")}));
    EXPECT_EQ(w.InfoLbl->text(), QStringLiteral("Błąd: nie wykonano zmian."));
    EXPECT_FALSE(w.RunInProgress());
    EXPECT_TRUE(w.fnEd->isEnabled());
    EXPECT_TRUE(w.HistoryBtn->isEnabled());
    EXPECT_TRUE(w.ZakresRg->isEnabled());
    EXPECT_FALSE(w.Obrocbtn->isEnabled());
    EXPECT_FALSE(w.Postep->isVisible());
}

// Through the button the handler catches the error itself: one uncaught-error box naming the
// table, and a report file naming the handler.
TEST_F(MainWindowRunTest, AFailingRunStartedByTheButtonIsReportedByTheHandlerItself) {
    ProjectSpec noDrawings = StandardProject();
    noDrawings.removeTable("RYSUNKI");
    const QString file = project(QStringLiteral("bez rysunków.tavrin"), noDrawings);
    TfrmZamiana& w = openOn(file);
    setValues(w, "10", "0", "0");
    w.Obrocbtn->setEnabled(true);
    boxes.answers = {BoxResultYes};

    // Nothing reaches Qt's signal delivery: the click handler reports the error.
    EXPECT_NO_THROW(w.Obrocbtn->click());

    const QList<BoxRequest> errors = boxesOfKind(BoxRequest::Kind::UncaughtError);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].text.contains(QStringLiteral("RYSUNKI"))) << errors[0].text.toStdString();
    QFile report(ErrorReportFileName());
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(report.readAll()).contains("TfrmZamiana.ObrocbtnClick"));
    EXPECT_FALSE(w.RunInProgress());
}

// Enough points that the run spends several time slices in the point pass.
constexpr int kManyPoints = 40000;

// A close request during a run must not close the window at once. A notice appears under the
// status line, the run goes on to its end, and then exec returns Rejected.
TEST_F(MainWindowRunTest, ACloseRequestDuringARunTakesEffectWhenTheRunHasReturned) {
    const struct {
        const char* name;
        std::function<void(TfrmZamiana&)> request;
    } ways[] = {
        {"close button", [](TfrmZamiana& w) { w.BitBtn2->click(); }},
        {"close box or system menu", [](TfrmZamiana& w) { w.close(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        statuses.clear();
        const QString file = project(QStringLiteral("duży %1.tavrin").arg(way.name));
        AddGeneratedRows(file, "PUNKTY", kManyPoints,
                         {{"ID", "1000 + :I"}, {"TYP", "2"}, {"X", ":I * 0.25"}, {"Y", "1"}});
        TfrmZamiana& w = openOn(file);
        setValues(w, "1", "0", "0");

        bool requestedDuringRun = false;
        bool visibleAfterRequest = false;
        bool protectedDuringRun = false;
        bool progressShown = false;
        bool noticeShown = false;
        // The confirmation box is answered here; the timer it sets fires only when the running
        // pass next processes events, so the checks see the window mid-run.
        ScopedAnswerer answerer([&](const BoxRequest& request) {
            EXPECT_EQ(request.kind, BoxRequest::Kind::Question);
            // Arrives while the run lets the window's events through.
            QTimer::singleShot(0, &w, [&] {
                requestedDuringRun = w.RunInProgress();
                protectedDuringRun =
                    !w.fnEd->isEnabled() && !w.HistoryBtn->isEnabled() && !w.Obrocbtn->isEnabled();
                progressShown = w.Postep->isVisible() && w.Postep->value() > 0;
                way.request(w);
                visibleAfterRequest = w.isVisible();
                // The request is answered at once under the status line.
                const auto* notice = w.findChild<QLabel*>(QStringLiteral("ZamykanieLbl"));
                noticeShown = notice != nullptr && notice->isVisible() &&
                              notice->text() == QStringLiteral(
                                                    "Okno zostanie zamknięte po zakończeniu "
                                                    "operacji.") &&
                              notice->geometry().top() > w.InfoLbl->geometry().bottom() &&
                              w.rect().contains(notice->geometry());
            });
            return int(BoxResultYes);
        });
        // Scheduled so the click runs inside exec's event loop, the same way a user's click would.
        QTimer::singleShot(0, w.Obrocbtn, &QPushButton::click);

        const int result = w.exec();

        EXPECT_TRUE(requestedDuringRun);
        EXPECT_TRUE(protectedDuringRun);
        EXPECT_TRUE(progressShown);
        EXPECT_TRUE(visibleAfterRequest) << "the window stays while the run goes";
        EXPECT_TRUE(noticeShown);
        EXPECT_EQ(result, QDialog::Rejected);
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(statuses.last(), kDone);
        const Rows points = ReadRows(file, "PUNKTY", "ID");
        // The last generated point has X (40000 - 1) * 0.25 = 9999.75, plus dx 1 gives 10000.75,
        // so the point pass ran to the end.
        EXPECT_DOUBLE_EQ(Number(points, int(points.size()) - 1, 2), (kManyPoints - 1) * 0.25 + 1);
        close();
    }
}

// Events are let through only when the clock is looked at and the slice has passed. At row
// kRowsPerClockCheck the slice has only begun. After sleeping past kEventSliceMs, row
// kRowsPerClockCheck + 1 does not look at the clock, and row 2 * kRowsPerClockCheck does, so the
// queued timer runs. The progress value follows the row count.
TEST_F(MainWindowRunTest, RowsLetEventsRunOnlyOnceATimeSliceHasPassed) {
    TfrmZamiana& w = open();
    WindowRunHost host(w);
    host.passStarted("PUNKTY", 1000);
    EXPECT_TRUE(w.Postep->isVisibleTo(&w));
    EXPECT_EQ(w.Postep->maximum(), 1000);

    bool ran = false;
    QTimer::singleShot(0, &w, [&ran] { ran = true; });
    host.afterRow(WindowRunHost::kRowsPerClockCheck);
    EXPECT_FALSE(ran) << "the slice has only begun";

    QThread::msleep(WindowRunHost::kEventSliceMs + 5);
    host.afterRow(WindowRunHost::kRowsPerClockCheck + 1);
    EXPECT_FALSE(ran) << "the clock is looked at only every few rows";
    host.afterRow(2 * WindowRunHost::kRowsPerClockCheck);
    EXPECT_TRUE(ran);
    EXPECT_EQ(w.Postep->value(), 2 * WindowRunHost::kRowsPerClockCheck);
}

// ------------------------------------------------------------- the program

TEST_F(MainWindowTest, RunMainWindowShowsTheWindowModallyAndFreesItWhenClosed) {
    // The extra argument is given to check that only the first one names the project.
    const QString file = project(QStringLiteral("start.tavrin"));
    QString shownPath;
    ModalScript script;
    script.Then([&](QDialog& shown) {
        auto* w = qobject_cast<TfrmZamiana*>(&shown);
        ASSERT_NE(w, nullptr);
        shownPath = w->fnEd->text();
        w->AddToHistory(QStringLiteral("/dodany.tavrin"));
        w->BitBtn2->click();
    });

    RunMainWindow({file, QStringLiteral("nadmiarowy")});

    EXPECT_EQ(shownPath, file);
    EXPECT_EQ(frmTLista, nullptr);
    QFile written(historyFile());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Closing the window saves the history with CRLF line endings and releases the list form.
    EXPECT_EQ(written.readAll(), "/dodany.tavrin\r\n");
}

// A folder at the history file's path makes both loading and saving fail, and each failure is
// reported. The single scripted step shows that the window is still shown in between.
TEST_F(MainWindowTest, HistoryFileErrorsAreReportedAndTheWindowStillOpens) {
    // A folder where the file should be: it can be neither read nor written.
    ASSERT_TRUE(QDir().mkpath(historyFile()));
    ModalScript script;
    script.Then([](QDialog& shown) { shown.close(); });

    RunMainWindow({});

    EXPECT_EQ(script.handled(), 1);
    const QList<BoxRequest> errors = boxesOfKind(BoxRequest::Kind::UncaughtError);
    ASSERT_EQ(errors.size(), 2) << "one when loading, one when saving";
    EXPECT_EQ(frmTLista, nullptr);
}

}  // namespace
}  // namespace obroty
