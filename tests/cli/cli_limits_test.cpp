/*
 * Checks the command line's input limits by running it as a separate child process for each case.
 * Inputs just beyond a limit must end with the beyond-limit status, name the limit on standard
 * error, leave the project's bytes unchanged and keep the child's peak memory under a ceiling.
 * Inputs exactly at each limit must finish with the done status. The fixture creates a standard
 * project in a temporary folder and ignores SIGPIPE during each test, so an EndlessPipe writer
 * thread ends on a failed write when the child stops reading. Digest, Lines and Pairs build the
 * input files and the fingerprints the cases compare.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "cli/cli_run.h"
#include "cli_child.h"
#include "project_fixture.h"
#include "temporary_home.h"
#include "test_files.h"

using namespace obroty;
using namespace obroty::test;

namespace {

// SHA-256 of the whole file, compared before and after each case to prove the project is byte for
// byte the same; the open is checked with EXPECT_TRUE, so a file that will not open fails the
// current test.
QByteArray Digest(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The copies of `line` are joined with nothing in between, so `line` must end with its own
// newline; Lines("1 2 3 4\n", 10001) gives a 10001-line file, one line past the pair limit.
QString Lines(const QByteArray& line, int count) {
    return QString::fromLatin1(line.repeated(count));
}

// `count` pairs moved by 1 m along X.
QString Pairs(int count) {
    QString text;
    for (int i = 0; i < count; ++i) {
        // For i = 8 this writes "8 1 9 1": source point (8, 1) and target point (9, 1). Every pair
        // is therefore the same 1 m shift along X, and i % 7 keeps Y small but varied.
        text += QStringLiteral("%1 %2 %3 %2\n").arg(i).arg(i % 7).arg(i + 1);
    }
    return text;
}

// Feeds `pattern` into a named pipe until the reader goes away.
class EndlessPipe {
public:
    EndlessPipe(QString path, QByteArray pattern)
        : path_(std::move(path)), writer_([this, pattern] {
              // Opening a FIFO for writing blocks until the program under test opens it for
              // reading, so the feeder waits for the child without polling.
              const int fd = open(path_.toLocal8Bit().constData(), O_WRONLY);
              if (fd < 0) {
                  return;
              }
              // Each block is at least 64 KiB: for the 8-byte "1 2 3 4\n" that is 8193 copies, or
              // 65544 bytes, so every write call keeps the pipe full.
              const QByteArray block = pattern.repeated(64 * 1024 / pattern.size() + 1);
              // The loop runs until write fails; with SIGPIPE ignored, the first write after the
              // child closes its end returns -1 and the loop ends.
              while (write(fd, block.constData(), size_t(block.size())) > 0) {
              }
              close(fd);
          }) {}
    // Joining waits for the writer, which returns only when open fails or the child has stopped
    // reading.
    ~EndlessPipe() { writer_.join(); }

private:
    QString path_;
    std::thread writer_;
};

class CliLimitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        project_ = dir_.filePath(QStringLiteral("p.tavrin"));
        CreateProject(project_, StandardProject());
        // A writer into a pipe whose reader has gone gets EPIPE, not the signal.
        previousPipeHandler_ = signal(SIGPIPE, SIG_IGN);
    }
    // Puts back the handler saved in SetUp, so ignoring SIGPIPE stays confined to this test.
    void TearDown() override { signal(SIGPIPE, previousPipeHandler_); }
    // Writes `text` as UTF-8 to `name` in the temporary folder and returns the path, ready to pass
    // as an argument.
    QString file(const char* name, const QString& text) {
        const QString path = dir_.filePath(QString::fromUtf8(name));
        WriteFile(path, text.toUtf8());
        return path;
    }

    TemporaryHome home_;
    QTemporaryDir dir_;
    QString project_;
    sighandler_t previousPipeHandler_ = SIG_DFL;
};

// Every input beyond a limit is refused with the limit named and status 5,
// nothing is written, and reading stops at the limit: the program's peak
// memory stays a small multiple of the largest file accepted.
TEST_F(CliLimitsTest, InputsBeyondALimitAreRefusedWithoutReadingThemWhole) {
    // The file's size alone is beyond the limit, so only a refusal that does not read the data
    // keeps peak memory under the ceiling.
    const QString sparse = dir_.filePath(QStringLiteral("sparse.txt"));
    {
        QFile huge(sparse);
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        ASSERT_TRUE(huge.resize(qint64(300) * 1024 * 1024));  // holes, no disk
    }
    const QString fifoLines = dir_.filePath(QStringLiteral("lines.fifo"));
    const QString fifoOneLine = dir_.filePath(QStringLiteral("line.fifo"));
    // Both pipes must be stopped by the 16 MiB limit while input is still coming; the second one
    // never contains a line break.
    ASSERT_EQ(mkfifo(fifoLines.toLocal8Bit().constData(), 0600), 0);
    ASSERT_EQ(mkfifo(fifoOneLine.toLocal8Bit().constData(), 0600), 0);

    // The coordinate range as the program prints it, with spaces grouping the digits; several
    // expected messages end with it.
    const QString range = QStringLiteral("(od -1 000 000 000 do 1 000 000 000 m)");
    struct Case {
        const char* what;
        QStringList arguments;
        QString inError;
        const char* pipe = nullptr;  // a pipe fed with this while the program runs
        // The FIFO the feeder writes to; it is set only when pipe is.
        QString pipePath = {};
    };
    // The --fit cases use --dry-run and the others use --yes on the project, so a digest change
    // after any case means a refused run still wrote to the project.
    const Case cases[] = {
        {"endless zeros", {"--fit", "/dev/zero", "--dry-run"}, "większy niż 16 MiB"},
        {"a 300 MB file", {"--fit", sparse, "--dry-run"}, "większy niż 16 MiB"},
        {"endless pairs from a pipe",
         {"--fit", fifoLines, "--dry-run"},
         "większy niż 16 MiB",
         "1 2 3 4\n",
         fifoLines},
        {"one endless line from a pipe",
         {"--fit", fifoOneLine, "--dry-run"},
         "większy niż 16 MiB",
         "1234567890",
         fifoOneLine},
        {"a line longer than 4096 characters",
         {"--fit", file("long.txt", "1 2 3 4\n" + QString(5000, QLatin1Char('5')) + " 6 7 8\n"),
          "--dry-run"},
         "Wiersz 2: dłuższy niż 4096 znaków"},
        {"10001 pairs",
         {"--fit", file("many.txt", Lines("1 2 3 4\n", 10001)), "--dry-run"},
         "Wiersz 10001: więcej niż 10000 par punktów"},
        {"a coordinate of 1e308",
         {"--fit", file("far.txt", "1e308 1 2 3\n4 5 6 7\n"), "--dry-run"},
         "Wiersz 1: kolumna 1 (x): współrzędna poza dopuszczalnym zakresem " + range},
        {"a fitted shift beyond the range",
         {"--fit", file("apart.txt", "-1e9 0 1e9 0\n-1e9 1 1e9 1\n"), "--yes", project_},
         "nieprawidłowe dane: dX poza dopuszczalnym zakresem " + range},
        {"a typed shift of 1e300",
         {"--dx", "1e300", "--yes", project_},
         "nieprawidłowe dane: dX poza dopuszczalnym zakresem " + range},
        {"an angle of two million degrees",
         {"--angle", "2e6", "--yes", project_},
         "kąt poza dopuszczalnym zakresem (od -1 000 000 do 1 000 000°)"},
        {"a pivot of 1e400",
         {"--angle", "10", "--pivot", "1e400,0", "--yes", project_},
         "X punktu obrotu poza dopuszczalnym zakresem " + range},
        {"a pivot just beyond",
         {"--angle", "10", "--pivot", "0;-1000000000,5", "--yes", project_},
         "Y punktu obrotu poza dopuszczalnym zakresem " + range},
        {"a picture of 64x40",
         {"--plot", dir_.filePath("a.png"), "--plot-size", "64x40", "--dx", "1", project_},
         "rozmiar obrazu 64x40 poza dopuszczalnym zakresem (od 480x360 do 10000x10000 pikseli)"},
        {"a picture of 100x60",
         {"--plot", dir_.filePath("a.png"), "--plot-size", "100x60", "--dx", "1", project_},
         "poza dopuszczalnym zakresem (od 480x360"},
        {"a picture of 16x10000",
         {"--plot", dir_.filePath("a.svg"), "--plot-size", "16x10000", "--dx", "1", project_},
         "poza dopuszczalnym zakresem (od 480x360"},
        {"a picture of 479x360",
         {"--plot", dir_.filePath("a.png"), "--plot-size", "479x360", "--dx", "1", project_},
         "poza dopuszczalnym zakresem (od 480x360"},
        {"a picture of 100000x100000",
         {"--plot", dir_.filePath("a.png"), "--plot-size", "100000x100000", "--dx", "1", project_},
         "poza dopuszczalnym zakresem (od 480x360 do 10000x10000 pikseli)"},
    };
    // The digest is taken once, before the loop, so each case is compared with the project as it
    // was first created.
    const QByteArray before = Digest(project_);
    // The largest accepted file is 16 MiB; the program itself needs a few tens.
    constexpr long kMemoryCeilingKilobytes = 4 * 16 * 1024;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared inside the loop, so a pipe case's feeder is joined at the end of its own
        // iteration, before the next case starts.
        std::optional<EndlessPipe> feeder;
        if (c.pipe != nullptr) {
            feeder.emplace(c.pipePath, QByteArray(c.pipe));
        }
        const ChildEnd finished = RunCliChild(c.arguments);
        // A child ended by a signal, for example one killed for its memory, fails here with the
        // signal number and whatever it wrote to standard error.
        ASSERT_TRUE(WIFEXITED(finished.status)) << "killed by signal " << WTERMSIG(finished.status)
                                                << "; " << finished.err.toStdString();
        EXPECT_EQ(WEXITSTATUS(finished.status), CliBeyondLimit) << finished.err.toStdString();
        EXPECT_TRUE(finished.err.contains(c.inError)) << finished.err.toStdString();
        EXPECT_LT(finished.peakKilobytes, kMemoryCeilingKilobytes);
        EXPECT_EQ(Digest(project_), before) << "the project changed";
    }
    // Every plot case names a path in the test folder, and none of them may leave a picture
    // behind.
    EXPECT_FALSE(QFile::exists(dir_.filePath("a.png")));
    EXPECT_FALSE(QFile::exists(dir_.filePath("a.svg")));
}

// The limits themselves are accepted.
TEST_F(CliLimitsTest, InputsAtALimitAreAccepted) {
    // Each run sits exactly on one limit: 10000 pairs, coordinates of ±1e9, a shift of -1e9 with
    // an angle of -1e6, a pivot at a corner of the range, and the smallest picture, 480x360.
    const QStringList accepted[] = {
        {"--fit", file("full.txt", Pairs(10000)), "--dry-run"},
        {"--fit", file("wide.txt", "1e9 -1e9 1e9 -1e9\n0 0 0 0\n"), "--dry-run"},
        {"--dx", "-1e9", "--angle", "-1e6", "--dry-run", project_},
        {"--angle", "1", "--pivot", "1e9,-1e9", "--dry-run", project_},
        {"--plot", dir_.filePath("least.png"), "--plot-size", "480x360", "--dx", "1", project_},
    };
    for (const QStringList& arguments : accepted) {
        const ChildEnd finished = RunCliChild(arguments);
        ASSERT_TRUE(WIFEXITED(finished.status)) << arguments.join(' ').toStdString();
        EXPECT_EQ(WEXITSTATUS(finished.status), CliDone)
            << arguments.join(' ').toStdString() << ": " << finished.err.toStdString();
    }
}

}  // namespace
