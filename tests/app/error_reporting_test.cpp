/*
 * Tests the application object that catches exceptions escaping from event handlers: each one is
 * shown in a message box, captured through BoxRecorder, and appended to a report file. Handlers
 * are driven by zero-delay timers and simulated clicks, and the tests then inspect the recorded
 * boxes and read the report back. The closing test must run last because it ends the application's
 * event loops, and main builds the ErrorReportingApplication before gtest starts.
 */
#include "app/error_reporting_application.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <stdexcept>

#include "qt_printing.h"
#include "temporary_home.h"
#include "box_recorder.h"
#include "dialogs/message_boxes.h"
#include "settings/user_folders.h"
#include "test_environment.h"

namespace obroty {
namespace {

// Returns an empty string when the report can't be opened, so the contains checks fail instead of
// the test crashing.
QString ReadReport() {
    QFile file(ErrorReportFileName());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class ErrorReportingTest : public ::testing::Test {
protected:
    // The expected box text below relies on the report then sitting at reportFile() under the
    // temporary home.
    void SetUp() override { SetDataSubfolder(ProgramDataSubfolder()); }

    QString reportFile() const { return home.programFolder() + "raport_bledu.txt"; }

    test::TemporaryHome home;
    test::BoxRecorder boxes;
};

TEST_F(ErrorReportingTest, ExceptionFromAQueuedSlotIsShownAndReportedAndTheLoopGoesOn) {
    QObject context;
    context.setObjectName(QStringLiteral("kontekst"));
    QEventLoop loop;
    QTimer::singleShot(0, &context,
                       [] { throw std::runtime_error("Nie można otworzyć pliku „ż.tavrin”"); });
    // Queued after the throwing timer on the same object, so a result of 7 shows the loop went on
    // dispatching after the exception.
    QTimer::singleShot(0, &context, [&loop] { loop.exit(7); });

    EXPECT_EQ(loop.exec(), 7);

    ASSERT_EQ(boxes.asked.size(), 1);
    EXPECT_EQ(boxes.asked[0].kind, BoxRequest::Kind::UncaughtError);
    EXPECT_EQ(boxes.asked[0].caption, "Wystąpił błąd");
    EXPECT_EQ(boxes.asked[0].text,
              "Nie można otworzyć pliku „ż.tavrin”\n\nRaport zapisano w pliku:\n" + reportFile());
    const QString report = ReadReport();
    EXPECT_TRUE(report.contains("Błąd: Nie można otworzyć pliku „ż.tavrin”\n"))
        << report.toStdString();
    EXPECT_TRUE(report.contains("Miejsce: QObject \"kontekst\", zdarzenie MetaCall"))
        << report.toStdString();
    // Without the multiline option, ^ anchors only at the start of the string, so the fresh report
    // must open with this dated header.
    EXPECT_TRUE(report.contains(
        QRegularExpression("^==== \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ====\n")))
        << report.toStdString();
}

TEST_F(ErrorReportingTest, ExceptionFromAButtonClickLeavesTheButtonWorking) {
    QPushButton button(QStringLiteral("Obróć"));
    button.setObjectName(QStringLiteral("Obrocbtn"));
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&clicks] {
        ++clicks;
        throw std::runtime_error("Błąd podczas otwierania tabeli");
    });
    button.show();

    // The second click shows the button still emits after its first handler threw, which is why
    // two clicks and two report entries are expected.
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);

    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(boxes.asked.size(), 2);
    const QString report = ReadReport();
    EXPECT_EQ(report.count("Błąd: Błąd podczas otwierania tabeli\n"), 2) << report.toStdString();
    EXPECT_TRUE(report.contains("QPushButton \"Obrocbtn\", zdarzenie MouseButtonRelease"))
        << report.toStdString();
}

TEST_F(ErrorReportingTest, ExceptionOfAnotherKindIsReportedAsUnknown) {
    QEventLoop loop;
    // A thrown int is not a std::exception, so it is reported under the generic unknown-error
    // text.
    QTimer::singleShot(0, [] { throw 42; });
    QTimer::singleShot(0, [&loop] { loop.exit(0); });
    loop.exec();

    ASSERT_EQ(boxes.asked.size(), 1);
    EXPECT_TRUE(boxes.asked[0].text.startsWith("Nieznany błąd\n"))
        << boxes.asked[0].text.toStdString();
    EXPECT_TRUE(ReadReport().contains("Błąd: Nieznany błąd\n"));
}

TEST_F(ErrorReportingTest, ErrorsCaughtElsewhereAreAppendedWithTheirPlace) {
    // Errors reported directly are appended in call order, each followed by the place string given
    // here.
    EXPECT_TRUE(ReportUncaughtError(std::runtime_error("pierwszy"), "start programu"));
    EXPECT_TRUE(ReportUncaughtError(std::runtime_error("drugi"), "tworzenie okna"));

    const QString report = ReadReport();
    const qsizetype first = report.indexOf("Błąd: pierwszy\nMiejsce: start programu\n");
    const qsizetype second = report.indexOf("Błąd: drugi\nMiejsce: tworzenie okna\n");
    EXPECT_NE(first, -1) << report.toStdString();
    EXPECT_GT(second, first) << report.toStdString();
    EXPECT_EQ(boxes.asked.size(), 2);
}

TEST_F(ErrorReportingTest, ErrorIsShownEvenWhenTheReportCannotBeWritten) {
    // A regular file named plik makes any folder beneath it impossible to create, so writing the
    // report fails.
    QFile blocker(home.home() + "/plik");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("XDG_CONFIG_HOME", (home.home() + "/plik/cfg").toUtf8());

    EXPECT_TRUE(ReportUncaughtError(std::runtime_error("bez raportu"), "test"));

    ASSERT_EQ(boxes.asked.size(), 1);
    // With no report written, the box shows only the message, without the line naming the report
    // file.
    EXPECT_EQ(boxes.asked[0].text, "bez raportu");
}

TEST_F(ErrorReportingTest, ErrorWhileTheBoxIsUpIsReportedButNotShownAgain) {
    // The box's own loop runs a handler that fails as well.
    const BoxAnswerer recorder = SetBoxAnswerer([this](const BoxRequest& request) {
        boxes.asked.append(request);
        QTimer::singleShot(0, [] { throw std::runtime_error("drugi błąd"); });
        // Runs the failing timer while the first box is still being answered, which is the nested
        // case this test covers.
        QCoreApplication::processEvents();
        return int(BoxResultContinue);
    });

    EXPECT_TRUE(ReportUncaughtError(std::runtime_error("pierwszy błąd"), "test"));
    SetBoxAnswerer(recorder);

    EXPECT_EQ(boxes.asked.size(), 1);
    const QString report = ReadReport();
    EXPECT_TRUE(report.contains("Błąd: pierwszy błąd\n")) << report.toStdString();
    EXPECT_TRUE(report.contains("Błąd: drugi błąd\n")) << report.toStdString();
}

// Runs last in this program: closing ends the application's event loops.
TEST_F(ErrorReportingTest, ClosingEndsTheProgramAfterTheReportIsWritten) {
    bool reportedBeforeTheBox = false;
    // Answering Close should end the program; the answerer also checks that the report was already
    // written when the box appeared.
    const BoxAnswerer recorder = SetBoxAnswerer([&](const BoxRequest& request) {
        boxes.asked.append(request);
        reportedBeforeTheBox = ReadReport().contains("Błąd: koniec\n");
        return int(BoxResultClose);
    });
    QTimer::singleShot(0, [] { throw std::runtime_error("koniec"); });
    QTimer guard;
    // Ends the loop with 99 after ten seconds, so a failure to close shows up as a wrong exit code
    // instead of a hang.
    guard.callOnTimeout([] { QCoreApplication::exit(99); });  // only if closing failed
    guard.start(10000);

    EXPECT_EQ(QCoreApplication::exec(), 1);
    SetBoxAnswerer(recorder);

    EXPECT_EQ(boxes.asked.size(), 1);
    EXPECT_TRUE(reportedBeforeTheBox);
    EXPECT_TRUE(CloseRequestedAfterError());
}

}  // namespace
}  // namespace obroty

// The program's own application object must be the one that delivers events.
int main(int argc, char** argv) {
    // Prepares the environment before the application object is constructed.
    obroty::test::PrepareTestEnvironment();
    obroty::ErrorReportingApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
