// Nothing of the window touches a run's project while the run goes: every
// control that could read or write it, or open something on it, is disabled
// or refuses, and the readers never use the run's connection.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <functional>

#include "app/control_points_dialog.h"
#include "main_window_fixture.h"
#include "numbers/widgets/floatedit.h"
#include "preview/widgets/preview_window.h"
#include "shift_along_x_host.h"
#include "transform/run_host.h"
#include "transform/transformation_run.h"

namespace obroty {
namespace {

using test::AddGeneratedRows;
using test::MainWindowTest;
using test::ReadRunTables;
using test::RunTables;
using test::ShiftAlongXHost;

// Enough points that the run lets the window's events through several times.
constexpr int kManyPoints = 40000;

class RunProtectionTest : public MainWindowTest {
protected:
    // A large project, and what an undisturbed run with dX = 1 makes of it.
    QString largeProject(const QString& name) {
        const QString file = project(name);
        AddGeneratedRows(
            file, "PUNKTY", kManyPoints,
            {{"ID", "1000 + :I"}, {"TYP", "MOD(:I, 11)"}, {"X", ":I * 0.25"}, {"Y", "1"}});
        const QString copy = path(QStringLiteral("oczekiwany ") + name);
        EXPECT_TRUE(QFile::copy(file, copy));
        ShiftAlongXHost host(copy);
        Connection connection({QStringLiteral("SYSDBA"), QStringLiteral("plumbevan")});
        EXPECT_EQ(TransformationRun(host, connection).execute(), RunOutcome::Succeeded);
        expected = ReadRunTables(copy);
        return file;
    }

    TfrmZamiana& openOn(const QString& file) {
        TfrmZamiana& w = open();
        w.fnEd->setText(file);
        w.xed->setText(QStringLiteral("1"));
        return w;
    }

    // Runs `during` once the run has begun to let events through (queued when
    // the confirmation is answered Yes).
    void answerYesThen(TfrmZamiana& w, std::function<void()> during) {
        previousAnswerer = SetBoxAnswerer([this, &w, during](const BoxRequest& request) {
            asked << request;
            if (request.kind == BoxRequest::Kind::Question && !confirmed) {
                confirmed = true;
                QTimer::singleShot(0, &w, [&w, during] {
                    EXPECT_TRUE(w.RunInProgress());
                    during();
                });
                return int(BoxResultYes);
            }
            return request.kind == BoxRequest::Kind::Question ? int(BoxResultNo) : int(BoxResultOk);
        });
    }

    void TearDown() override {
        if (previousAnswerer) {
            SetBoxAnswerer(std::move(previousAnswerer));
        }
        MainWindowTest::TearDown();
    }

    RunTables expected;
    QList<BoxRequest> asked;
    bool confirmed = false;
    BoxAnswerer previousAnswerer;
};

// Whatever opens over the window during the test: a control-points dialog has
// "Z projektu…" pressed and is then cancelled, the emitter list is cancelled.
// Without the run's protection this is how a user reaches the project.
class ProjectButtonPresser {
public:
    ProjectButtonPresser() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || handled_.contains(modal)) {
                return;
            }
            handled_.insert(modal);
            QPointer<QWidget> guard(modal);
            QTimer::singleShot(0, modal, [this, guard] {
                if (auto* dialog = qobject_cast<ControlPointsDialog*>(guard.data())) {
                    ++dialogs;
                    dialog->ZProjektuBtn->click();
                    dialog->reject();
                } else if (auto* other = qobject_cast<QDialog*>(guard.data())) {
                    lists += other->objectName() == QStringLiteral("WyborEmitora") ? 1 : 0;
                    other->reject();
                }
            });
        });
        timer_.start(5);
    }

    int dialogs = 0;  // control-points dialogs
    int lists = 0;    // lists of the project's emitters

private:
    QTimer timer_;
    QSet<QWidget*> handled_;
};

TEST_F(RunProtectionTest, ControlPointsFromTheProjectCannotBeTakenDuringARun) {
    const QString file = largeProject(QStringLiteral("duży.tavrin"));
    TfrmZamiana& w = openOn(file);
    auto* points = w.findChild<QPushButton*>(QStringLiteral("PunktyBtn"));
    ASSERT_NE(points, nullptr);
    ProjectButtonPresser presser;
    bool enabledDuringRun = true;
    answerYesThen(w, [&] {
        enabledDuringRun = points->isEnabled();
        points->click();
    });

    w.Obrocbtn->click();

    EXPECT_TRUE(confirmed);
    EXPECT_FALSE(enabledDuringRun);
    EXPECT_EQ(presser.dialogs, 0);
    EXPECT_EQ(asked.size(), 1) << "the confirmation only";
    EXPECT_EQ(ReadRunTables(file), expected) << "the run went whole to its end";
    EXPECT_TRUE(points->isEnabled()) << "usable again after the run";
}

// A control-points dialog that is opened during a run some other way than
// through its button (here its click signal itself) refuses the project's
// emitters, and the run is not disturbed.
TEST_F(RunProtectionTest, ADialogReachedAnotherWayDuringARunRefusesTheProjectsEmitters) {
    const QString file = largeProject(QStringLiteral("duży.tavrin"));
    TfrmZamiana& w = openOn(file);
    auto* points = w.findChild<QPushButton*>(QStringLiteral("PunktyBtn"));
    ASSERT_NE(points, nullptr);
    ProjectButtonPresser presser;
    answerYesThen(w, [points] { emit points->clicked(); });

    w.Obrocbtn->click();

    EXPECT_EQ(presser.dialogs, 1);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1].caption, QStringLiteral("Błąd podczas odczytu emitorów"));
    EXPECT_TRUE(asked[1].text.contains(QStringLiteral("Trwa zmiana współrzędnych")))
        << asked[1].text.toStdString();
    EXPECT_EQ(ReadRunTables(file), expected);
}

// Controls that take input: buttons and whatever can have the focus (a label
// whose text can be selected only shows it).
bool TakesInput(const QWidget& widget) {
    if (qobject_cast<const QLabel*>(&widget) != nullptr ||
        qobject_cast<const QScrollBar*>(&widget) != nullptr) {
        return false;
    }
    return qobject_cast<const QAbstractButton*>(&widget) != nullptr ||
           widget.focusPolicy() != Qt::NoFocus;
}

bool Inside(const QWidget* widget, const QWidget* container) {
    for (; widget != nullptr; widget = widget->parentWidget()) {
        if (widget == container) {
            return true;
        }
    }
    return false;
}

// Every control of the window and of what is open over it, walked while a run
// goes: each one that takes input is one of those that cannot reach the
// project, or is disabled. A control-points dialog and the preview are open
// when the run starts.
TEST_F(RunProtectionTest, DuringARunOnlyControlsThatCannotReachTheProjectTakeInput) {
    const QString file = largeProject(QStringLiteral("duży.tavrin"));
    TfrmZamiana& w = openOn(file);
    w.show();
    w.PodgladBtnClick();
    ASSERT_NE(w.Preview(), nullptr);
    ASSERT_TRUE(w.Preview()->isVisible());
    auto* points = w.findChild<QPushButton*>(QStringLiteral("PunktyBtn"));
    ASSERT_NE(points, nullptr);

    QPointer<ControlPointsDialog> dialog;
    QList<const QWidget*> walked;
    QStringList reachable;
    bool projectButtonWasOn = false;
    const auto walk = [&] {
        ASSERT_TRUE(dialog);
        // The close button: its request waits for the run's end. The summary
        // only shows text. The dialog's tabs, its own table, the pivot boxes, pasting,
        // loading a points file, removing a row and its OK and Cancel work on
        // the dialog and the value boxes, never on the project. The preview
        // shows what it read before the run and reads nothing.
        const QList<const QWidget*> harmless = {
            w.BitBtn2,          w.Zdmem,         dialog->WklejBtn,
            dialog->WczytajBtn, dialog->UsunBtn, dialog->KatEd,
            dialog->X0Ed,       dialog->Y0Ed,    dialog->Zakladki->findChild<QTabBar*>(),
            dialog->Przyciski,
        };
        QList<QWidget*> all = w.findChildren<QWidget*>();
        for (QWidget* widget : std::as_const(all)) {
            if (!widget->isVisible() || !TakesInput(*widget)) {
                continue;
            }
            walked << widget;
            bool allowed = false;
            for (const QWidget* container : harmless) {
                allowed = allowed || Inside(widget, container);
            }
            allowed = allowed || widget == dialog->Zakladki || Inside(widget, dialog->Tabela) ||
                      Inside(widget, w.Preview());
            if (widget->isEnabled() && !allowed) {
                reachable << widget->metaObject()->className() + QStringLiteral(" ") +
                                 widget->objectName();
            }
        }
        // The walk reaches what matters most.
        const QList<const QWidget*> mostImportant = {
            points,       w.fnEd->lineEdit(), w.fnEd->browseButton(),
            w.HistoryBtn, w.PodgladBtn,       dialog->ZProjektuBtn};
        for (const QWidget* control : mostImportant) {
            EXPECT_TRUE(walked.contains(control)) << control->metaObject()->className();
        }
    };
    answerYesThen(w, [&] {
        walk();
        dialog->Zakladki->setCurrentIndex(1);
        walk();
        dialog->Zakladki->setCurrentIndex(0);
        dialog->reject();
    });
    // The dialog is open first; the run starts from within it.
    QTimer::singleShot(0, &w, [&] {
        dialog = w.findChild<ControlPointsDialog*>();
        ASSERT_TRUE(dialog);
        projectButtonWasOn = dialog->ZProjektuBtn->isEnabled();
        w.ObrocbtnClick();
    });
    points->click();

    EXPECT_TRUE(confirmed);
    EXPECT_TRUE(projectButtonWasOn);
    EXPECT_TRUE(reachable.isEmpty()) << reachable.join(", ").toStdString();
    EXPECT_EQ(ReadRunTables(file), expected);
    // Everything the run held back is back.
    for (QWidget* control : {static_cast<QWidget*>(w.fnEd), static_cast<QWidget*>(w.HistoryBtn),
                             static_cast<QWidget*>(points), static_cast<QWidget*>(w.PodgladBtn),
                             static_cast<QWidget*>(w.xed), static_cast<QWidget*>(w.ZakresRg)}) {
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    }
}

// The summary, the preview and the emitters offered as control points read
// through connections of their own: the run's connection, attached here with
// a transaction going as during a run, is neither detached nor committed.
TEST_F(RunProtectionTest, ReadersNeverUseTheRunsConnection) {
    const QString running = project(QStringLiteral("w toku.tavrin"));
    const QString shown = project(QStringLiteral("pokazany.tavrin"));
    TfrmZamiana& w = openOn(shown);
    w.IBase->setDatabaseName(running);
    w.IBase->attach();
    w.IBTransaction().start();
    const auto untouched = [&w](const char* reader) {
        EXPECT_TRUE(w.IBase->attached()) << reader;
        EXPECT_TRUE(w.IBTransaction().active()) << reader;
    };

    w.fnEdExit();
    EXPECT_EQ(summaryLines(), (QStringList{test::StandardSiteName(), "3 emitorów"}));
    untouched("summary");

    w.PodgladBtnClick();
    ASSERT_NE(w.Preview(), nullptr);
    EXPECT_EQ(w.Preview()->projectPath(), shown);
    untouched("preview");

    ProjectButtonPresser presser;
    w.findChild<QPushButton*>(QStringLiteral("PunktyBtn"))->click();
    EXPECT_EQ(presser.dialogs, 1);
    EXPECT_EQ(presser.lists, 1) << "the emitters were read and offered";
    untouched("emitters");

    w.IBTransaction().rollback();
    w.IBase->detach();
    EXPECT_TRUE(boxes.asked.isEmpty());
}

}  // namespace
}  // namespace obroty
