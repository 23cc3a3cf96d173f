/*
 * Exercises the message-box wrappers in two ways. Against real QMessageBox windows, AnswerNextBox
 * answers each box from inside its own event loop. Through BoxRecorder, each request is recorded
 * and a scripted result returned with nothing shown. The real-box tests check title, text, icon,
 * buttons and default button, which result each of Enter, Esc, the close box and button clicks
 * produces, and that CR in the texts is shown as LF. The last test makes the process look debugged
 * with TracedByChild and checks that a diagnostic box then reaches the seam as an OK message box.
 */
#include "dialogs/message_boxes.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "box_recorder.h"
#include "modal_script.h"
#include "numbers/diagnostic_hook.h"

namespace obroty {
namespace {

// What a real box showed before it was answered.
struct SeenBox {
    bool found = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString defaultButton;
};

// How AnswerNextBox ends a box; Click also needs the button's text.
enum class Answer { Enter, Escape, CloseBox, Click };

const char* Describe(Answer answer) {
    switch (answer) {
        case Answer::Enter:
            return "Enter";
        case Answer::Escape:
            return "Esc";
        case Answer::CloseBox:
            return "close box";
        case Answer::Click:
            return "click";
    }
    return "?";
}

// Answers the next modal box as soon as its event loop runs: records what it
// shows, then presses Enter or Esc, closes it, or clicks the button with the
// given text. The record is complete once the call that shows the box returns.
std::shared_ptr<SeenBox> AnswerNextBox(Answer answer, const QString& buttonText = {}) {
    // The record is shared so that the timer lambda, which runs after this function has returned,
    // and the caller both hold it.
    auto seen = std::make_shared<SeenBox>();
    // A zero-delay timer fires only once an event loop runs. For a modal box that is the box's own
    // loop, so the callback finds the box already shown and active.
    QTimer::singleShot(0, [seen, answer, buttonText] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // When no message box is modal, found stays false, and the tests assert on that.
        if (box == nullptr) {
            return;
        }
        seen->found = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        for (QAbstractButton* button : box->buttons()) {
            seen->buttons << button->text();
        }
        if (box->defaultButton() != nullptr) {
            seen->defaultButton = box->defaultButton()->text();
        }
        switch (answer) {
            case Answer::Enter:
                QTest::keyClick(box, Qt::Key_Return);
                break;
            case Answer::Escape:
                QTest::keyClick(box, Qt::Key_Escape);
                break;
            case Answer::CloseBox:
                box->close();
                break;
            case Answer::Click:
                // Buttons are matched by their exact text, mnemonic ampersand included.
                for (QAbstractButton* button : box->buttons()) {
                    if (button->text() == buttonText) {
                        button->click();
                        break;
                    }
                }
                break;
        }
    });
    return seen;
}

// Every way of leaving the box, Esc and the close box included, yields BoxResultOk from its single
// button.
TEST(RealMessageBoxes, ShowBoxWithStyleZeroAlwaysAnswersOk) {
    for (Answer answer : {Answer::Enter, Answer::Escape, Answer::CloseBox, Answer::Click}) {
        const auto seen = AnswerNextBox(answer, QStringLiteral("OK"));
        const int result = ShowBox(QStringLiteral("Błąd podczas otwierania tabeli"),
                                   QStringLiteral("Tabela EMITORY\r\rbrak pliku"), BoxStyleOk);
        EXPECT_EQ(result, BoxResultOk) << Describe(answer);
        ASSERT_TRUE(seen->found) << Describe(answer);
        EXPECT_EQ(seen->title.toStdString(), "Błąd podczas otwierania tabeli");
        // Each CR becomes a line break, so "\r\r" leaves an empty line between the two parts.
        EXPECT_EQ(seen->text.toStdString(), "Tabela EMITORY\n\nbrak pliku");
        EXPECT_EQ(seen->icon, QMessageBox::NoIcon);
        EXPECT_EQ(seen->buttons.size(), 1);
    }
}

TEST(RealMessageBoxes, ShowBoxWithEmptyCaptionStillWaitsForOk) {
    const auto seen = AnswerNextBox(Answer::Enter);
    EXPECT_EQ(ShowBox(QString(), QString(), BoxStyleOk), BoxResultOk);
    ASSERT_TRUE(seen->found);
    EXPECT_TRUE(seen->title.isEmpty());
}

// Enter takes the default Yes, while Esc and the close box count as No, the same as clicking No.
TEST(RealMessageBoxes, ConfirmYesNoIsTrueOnlyForYes) {
    struct Case {
        Answer answer;
        const char* button;
        bool expected;
    };
    const Case cases[] = {
        {Answer::Enter, "", true},     {Answer::Click, "&Yes", true}, {Answer::Escape, "", false},
        {Answer::CloseBox, "", false}, {Answer::Click, "&No", false},
    };
    for (const Case& c : cases) {
        const auto seen = AnswerNextBox(c.answer, QString::fromUtf8(c.button));
        const bool answer =
            ConfirmYesNo(QStringLiteral("Potwierdzenie"),
                         QStringLiteral("Nie udało się utworzyc kopii\r\rKontynuować?"));
        EXPECT_EQ(answer, c.expected) << Describe(c.answer) << " " << c.button;
        ASSERT_TRUE(seen->found);
        EXPECT_EQ(seen->title.toStdString(), "Potwierdzenie");
        EXPECT_EQ(seen->text.toStdString(), "Nie udało się utworzyc kopii\n\nKontynuować?");
        EXPECT_EQ(seen->icon, QMessageBox::Warning);
        EXPECT_EQ(seen->buttons, (QStringList{"&Yes", "&No"}));
        EXPECT_EQ(seen->defaultButton.toStdString(), "&Yes");
    }
}

// A question whose careless answer must be No: Enter answers No, only the
// Yes button answers Yes.
TEST(RealMessageBoxes, ConfirmYesNoDefaultNoAnswersNoOnEnter) {
    struct Case {
        Answer answer;
        const char* button;
        bool expected;
    };
    const Case cases[] = {
        {Answer::Enter, "", false},    {Answer::Click, "&Yes", true}, {Answer::Escape, "", false},
        {Answer::CloseBox, "", false}, {Answer::Click, "&No", false},
    };
    for (const Case& c : cases) {
        const auto seen = AnswerNextBox(c.answer, QString::fromUtf8(c.button));
        const bool answer =
            ConfirmYesNoDefaultNo(QStringLiteral("Potwierdzenie"),
                                  QStringLiteral("Nie udało się utworzyc kopii\r\rKontynuować?"));
        EXPECT_EQ(answer, c.expected) << Describe(c.answer) << " " << c.button;
        ASSERT_TRUE(seen->found);
        EXPECT_EQ(seen->icon, QMessageBox::Warning);
        EXPECT_EQ(seen->buttons, (QStringList{"&Yes", "&No"}));
        EXPECT_EQ(seen->defaultButton.toStdString(), "&No");
    }
}

// The confirmation's lines break only where its text breaks them: measured
// with the label's own font, each line fits the label's width, laid out there
// the text takes just its own lines, and the box holds the label. The first
// line is wider than the point where a message box starts wrapping.
TEST(RealMessageBoxes, AQuestionBreaksOnlyAtItsOwnLineBreaks) {
    // Two lines split by a single CR; the first is long enough that default wrapping would break
    // it.
    const QString text = QStringLiteral(
        "Przesunąć  współrzędne emitorów, rysunków, szorstkości o X12.34 m , Y o -5.67 m \r"
        " lub/i obrócić o 0 stopni");
    test::ModalScript script;
    script.Then([](QDialog& shown) {
        const auto* label = shown.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        const QFontMetrics metrics(label->font());
        const QStringList lines = label->text().split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 2);
        const int screenWidth = shown.screen()->availableGeometry().width();
        // Confirms the first line is past the wrap threshold, so the checks below would fail if
        // the box wrapped it.
        EXPECT_GT(metrics.horizontalAdvance(lines[0]), std::min(screenWidth / 2, 500));

        const QRect room = label->contentsRect();
        for (const QString& line : lines) {
            EXPECT_LE(metrics.horizontalAdvance(line), room.width()) << line.toStdString();
        }
        // The word-wrapped height at the label's width equals the unwrapped height only when no
        // line is broken further.
        const int wrappedHeight =
            metrics.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, label->text())
                .height();
        const int ownLinesHeight =
            metrics.boundingRect(QRect(0, 0, 100000, 100000), 0, label->text()).height();
        EXPECT_EQ(wrappedHeight, ownLinesHeight);
        EXPECT_GE(room.height(), ownLinesHeight);
        // The label must also end inside the dialog's contents.
        EXPECT_LE(label->geometry().right(), shown.contentsRect().right());
        // Rejecting answers No, which the call below expects.
        shown.reject();
    });
    EXPECT_FALSE(ConfirmYesNo(QStringLiteral("Potwierdzenie"), text));
    EXPECT_EQ(script.handled(), 1);
}

// Only the "&Zamknij program" button stops the program. Enter, Esc and the close box all continue,
// in line with the default "&Kontynuuj".
TEST(RealMessageBoxes, ErrorBoxContinuesUnlessTheProgramIsClosed) {
    struct Case {
        Answer answer;
        const char* button;
        bool continues;
    };
    const Case cases[] = {
        {Answer::Enter, "", true},
        {Answer::Escape, "", true},
        {Answer::CloseBox, "", true},
        {Answer::Click, "&Kontynuuj", true},
        {Answer::Click, "&Zamknij program", false},
    };
    for (const Case& c : cases) {
        const auto seen = AnswerNextBox(c.answer, QString::fromUtf8(c.button));
        EXPECT_EQ(AskContinueAfterError(QStringLiteral("Coś poszło nie tak")), c.continues)
            << Describe(c.answer) << " " << c.button;
        ASSERT_TRUE(seen->found);
        EXPECT_EQ(seen->title.toStdString(), "Wystąpił błąd");
        EXPECT_EQ(seen->text.toStdString(), "Coś poszło nie tak");
        EXPECT_EQ(seen->icon, QMessageBox::Critical);
        EXPECT_EQ(seen->defaultButton.toStdString(), "&Kontynuuj");
    }
}

TEST(BoxSeam, RecordsAndAnswersEveryKind) {
    test::BoxRecorder boxes;
    // Answers are consumed in order, one per box: the two ConfirmYesNo calls get Yes then No, and
    // the two AskContinueAfterError calls get Close then Continue.
    boxes.answers = {BoxResultOk, BoxResultYes, BoxResultNo, BoxResultClose, BoxResultContinue};

    EXPECT_EQ(ShowBox(QStringLiteral("Błąd"), QStringLiteral("tekst"), BoxStyleOk), BoxResultOk);
    EXPECT_TRUE(ConfirmYesNo(QStringLiteral("Potwierdzenie"), QStringLiteral("pytanie 1")));
    EXPECT_FALSE(ConfirmYesNo(QStringLiteral("Potwierdzenie"), QStringLiteral("pytanie 2")));
    EXPECT_FALSE(AskContinueAfterError(QStringLiteral("błąd 1")));
    EXPECT_TRUE(AskContinueAfterError(QStringLiteral("błąd 2")));

    // Every wrapper goes through the seam with its own kind. AskContinueAfterError supplies its
    // fixed caption, since the caller passes none.
    ASSERT_EQ(boxes.asked.size(), 5);
    EXPECT_EQ(boxes.asked[0].kind, BoxRequest::Kind::Message);
    EXPECT_EQ(boxes.asked[0].caption.toStdString(), "Błąd");
    EXPECT_EQ(boxes.asked[0].text.toStdString(), "tekst");
    EXPECT_EQ(boxes.asked[0].style, BoxStyleOk);
    EXPECT_EQ(boxes.asked[1].kind, BoxRequest::Kind::Question);
    EXPECT_EQ(boxes.asked[1].caption.toStdString(), "Potwierdzenie");
    EXPECT_EQ(boxes.asked[2].text.toStdString(), "pytanie 2");
    EXPECT_EQ(boxes.asked[3].kind, BoxRequest::Kind::UncaughtError);
    EXPECT_EQ(boxes.asked[3].caption.toStdString(), "Wystąpił błąd");
    EXPECT_EQ(boxes.asked[4].text.toStdString(), "błąd 2");
}

// Makes this process look debugged: a child process attaches to it as a
// tracer without stopping it, and detaches by ending.
class TracedByChild {
public:
    // Two pipes synchronise with the child. fromChild_ reports whether the attach worked, and
    // toChild_ keeps the child, and so the trace, alive until the destructor runs.
    TracedByChild() {
        if (pipe(toChild_) != 0 || pipe(fromChild_) != 0) {
            return;
        }
        const pid_t parent = getpid();
        // Lets any process trace this one, where the kernel may otherwise allow only ancestors to
        // attach; without it the child's attach can be refused.
        prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        child_ = fork();
        if (child_ == 0) {
            // PTRACE_SEIZE attaches without stopping the parent, so the test keeps running while
            // traced.
            const char attached = ptrace(PTRACE_SEIZE, parent, nullptr, nullptr) == 0 ? '1' : '0';
            char ignored = 0;
            (void)!write(fromChild_[1], &attached, 1);
            (void)!read(toChild_[0], &ignored, 1);
            // _exit skips the atexit handlers and stream flushes that the forked copy inherited
            // from the test process.
            _exit(0);
        }
        char attached = '0';
        // Waits for the child's report. If a pipe or the fork failed, attached_ stays false and
        // the test skips.
        if (child_ > 0 && read(fromChild_[0], &attached, 1) == 1) {
            attached_ = attached == '1';
        }
    }

    ~TracedByChild() {
        if (child_ > 0) {
            // Releasing the child ends it, and its exit detaches the tracer. waitpid reaps the
            // child before the tracer permission is withdrawn.
            const char done = 'x';
            (void)!write(toChild_[1], &done, 1);
            waitpid(child_, nullptr, 0);
        }
        prctl(PR_SET_PTRACER, 0, 0, 0, 0);
        for (int fd : {toChild_[0], toChild_[1], fromChild_[0], fromChild_[1]}) {
            close(fd);
        }
    }

    bool attached() const { return attached_; }

private:
    int toChild_[2] = {-1, -1};
    int fromChild_[2] = {-1, -1};
    pid_t child_ = -1;
    bool attached_ = false;
};

// The recorded box is checked only after the tracer's scope has closed and the child has been
// reaped.
TEST(DiagnosticBoxes, ShowUnderADebuggerAsAnOkBox) {
    InstallDiagnosticBoxes();
    test::BoxRecorder boxes;
    {
        TracedByChild tracer;
        if (!tracer.attached()) {
            // GTEST_SKIP returns from the test, and the tracer's destructor still runs and ends
            // the child.
            GTEST_SKIP() << "this system does not let a child trace its parent";
        }
        ASSERT_TRUE(UnderDebugger()) << "a tracer is attached but UnderDebugger() misses it";
        // Called while traced, so UnderDebugger() is true at this point.
        ShowDiagnosticBox(QStringLiteral("FormatNumber"), QStringLiteral("zły format"));
    }
    ASSERT_EQ(boxes.asked.size(), 1);
    EXPECT_EQ(boxes.asked[0].kind, BoxRequest::Kind::Message);
    EXPECT_EQ(boxes.asked[0].caption.toStdString(), "FormatNumber");
    EXPECT_EQ(boxes.asked[0].text.toStdString(), "zły format");
    EXPECT_EQ(boxes.asked[0].style, BoxStyleOk);
}

}  // namespace
}  // namespace obroty
