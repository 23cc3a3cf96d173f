/*
 * Lets a test run as root repeat itself as the user nobody. It copies the running executable into
 * a scratch folder owned by nobody. It then forks, drops the groups, gid and uid, and execs the
 * copy, filtered to this one test and writing a JSON report. The copy inherits this process's
 * environment, with its home, temporary, config and lock folders moved into the scratch folder.
 * The parent waits for the child, then turns its exit status and its report into failures of the
 * current test.
 */
#include "unprivileged_run.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <string>
#include <vector>

extern char** environ;

namespace obroty::test {
namespace {

constexpr uid_t kNobody = 65534;

// The environment of this process with `replaced` (NAME=value) in place of
// the variables of those names.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& replaced) {
    // Replacements come first. For example, with {"HOME=/s/home"}, an inherited "HOME=/root" is
    // dropped while "PATH=…" is kept.
    std::vector<std::string> result = replaced;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        // The name keeps its '=' so that HOME does not also match HOMEDIR. An entry without '='
        // gives npos + 1 = 0, an empty name that every replacement matches, so such an entry is
        // dropped.
        const std::string name = variable.substr(0, variable.find('=') + 1);
        bool kept = true;
        for (const std::string& r : replaced) {
            kept = kept && r.compare(0, name.size(), name) != 0;
        }
        if (kept) {
            result.push_back(variable);
        }
    }
    return result;
}

// The pointers point into the strings, so that vector must stay alive and unchanged until execve.
// The trailing null ends the list, as execve requires.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

bool RanAsUnprivilegedUser() {
    if (::geteuid() != 0) {
        return false;
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + '.' + test->name();

    // Everything the other user needs lives in a scratch folder it owns,
    // including a copy of this program: the build tree may lie where it
    // cannot reach (root's home).
    QTemporaryDir scratch;
    EXPECT_TRUE(scratch.isValid());
    const QString program = scratch.filePath(QStringLiteral("test-program"));
    EXPECT_TRUE(QFile::copy(QStringLiteral("/proc/self/exe"), program));
    for (const char* folder : {"home", "tmp", "lock"}) {
        QDir(scratch.path()).mkdir(QString::fromLatin1(folder));
    }
    const QByteArray root = QFile::encodeName(scratch.path());
    for (const QString& entry :
         QDir(scratch.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries)) {
        EXPECT_EQ(::chown(QFile::encodeName(scratch.filePath(entry)).constData(), kNobody, kNobody),
                  0);
    }
    EXPECT_EQ(::chmod(QFile::encodeName(program).constData(), 0755), 0);
    EXPECT_EQ(::chown(root.constData(), kNobody, kNobody), 0);
    // Returning true here makes the test stop with the setup failures already recorded, instead of
    // going on as root.
    if (::testing::Test::HasFailure()) {
        return true;
    }

    const std::string folder = root.toStdString();
    const std::string report = folder + "/report.json";
    std::vector<std::string> arguments{folder + "/test-program", "--gtest_filter=" + name,
                                       "--gtest_output=json:" + report};
    std::vector<std::string> environment =
        EnvironmentWith({"HOME=" + folder + "/home", "XDG_CONFIG_HOME=" + folder + "/home/.config",
                         "TMPDIR=" + folder + "/tmp", "FIREBIRD_LOCK=" + folder + "/lock"});
    const std::vector<char*> argv = Pointers(arguments);
    const std::vector<char*> envp = Pointers(environment);

    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child == 0) {
        // Only system calls between the fork and the new program.
        if (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 &&
            ::chdir(folder.c_str()) == 0) {
            ::execve(argv[0], argv.data(), envp.data());
        }
        ::_exit(127);
    }
    EXPECT_GT(child, 0);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << name << " as the user nobody ended with status " << status;

    // It must have run the test, not skipped or missed it.
    QFile file(QString::fromStdString(report));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "no report of " << name << " as nobody";
    const QJsonObject all = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonArray suites = all.value(QStringLiteral("testsuites")).toArray();
    // The report must show exactly one test in one suite, COMPLETED and without failures. A filter
    // matching nothing, or a GTEST_SKIP in the child, still exits with 0, so the exit status alone
    // would let them pass.
    EXPECT_EQ(all.value(QStringLiteral("tests")).toInt(), 1);
    EXPECT_EQ(suites.size(), 1);
    if (suites.size() == 1) {
        const QJsonArray tests = suites[0].toObject().value(QStringLiteral("testsuite")).toArray();
        EXPECT_EQ(tests.size(), 1);
        if (tests.size() == 1) {
            EXPECT_EQ(tests[0].toObject().value(QStringLiteral("result")).toString(),
                      QStringLiteral("COMPLETED"))
                << name << " as nobody did not run to its end";
            EXPECT_FALSE(tests[0].toObject().contains(QStringLiteral("failures")))
                << name << " failed as nobody";
        }
    }
    // Returns true even when the child failed: its failures are already this test's, through the
    // EXPECTs above.
    return true;
}

}  // namespace obroty::test
