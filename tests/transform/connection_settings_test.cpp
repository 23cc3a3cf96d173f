/*
 * Checks where ProjectConnectionParameters takes each value from. The user and password come from
 * the settings file when it holds a non-empty value, otherwise from ISC_USER and ISC_PASSWORD,
 * otherwise from the built-in defaults. A further test checks which time-limit values the file may
 * set. Each case rewrites the settings file, and ScopedEnvironment sets or clears variables for
 * one block.
 */
#include "transform/connection_settings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace obroty;

namespace {

// Sets an environment variable for the lifetime of the object.
class ScopedEnvironment {
public:
    // A null value clears the variable, whereas an empty non-null one sets it to an empty string.
    // Only the name pointer is kept, so the name must outlive the object.
    ScopedEnvironment(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
    // Puts back the value, or the absence, seen at construction. Objects for the same name must
    // therefore end in reverse order of creation, as nested scopes ensure.
    ~ScopedEnvironment() { had_ ? qputenv(name_, old_) : qunsetenv(name_); }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

TEST(ProjectConnectionParameters, SettingsFileThenEnvironmentThenDefaults) {
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("obroty.ini"));
    const auto writeSettings = [&](const QByteArray& text) {
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    // Both variables are cleared first, so the defaults below do not depend on the shell running
    // the tests.
    ScopedEnvironment noUser("ISC_USER", QByteArray());
    ScopedEnvironment noPassword("ISC_PASSWORD", QByteArray());

    // No settings file exists yet, so every value here is a default.
    ConnectionParameters parameters = ProjectConnectionParameters(settings);
    EXPECT_EQ(parameters.user, QStringLiteral("SYSDBA"));
    EXPECT_EQ(parameters.password, QStringLiteral("plumbevan"));
    EXPECT_EQ(parameters.characterSet, QStringLiteral("WIN1250"));

    {
        ScopedEnvironment user("ISC_USER", "z_env");
        ScopedEnvironment password("ISC_PASSWORD", "env_pass");
        parameters = ProjectConnectionParameters(settings);
        EXPECT_EQ(parameters.user, QStringLiteral("z_env")) << "no settings file: environment";
        EXPECT_EQ(parameters.password, QStringLiteral("env_pass"));

        // The settings file wins over the environment, value by value; an
        // empty value in the file counts as none.
        writeSettings("[DATABASE]\r\nDEFAULTPATH=/x\r\nUSER=projektant\r\nPASSWORD=\r\n");
        parameters = ProjectConnectionParameters(settings);
        EXPECT_EQ(parameters.user, QStringLiteral("projektant"));
        EXPECT_EQ(parameters.password, QStringLiteral("env_pass"));

        writeSettings("[DATABASE]\r\nUSER=projektant\r\nPASSWORD=tajne haslo\r\n");
        parameters = ProjectConnectionParameters(settings);
        EXPECT_EQ(parameters.user, QStringLiteral("projektant"));
        EXPECT_EQ(parameters.password, QStringLiteral("tajne haslo"));
    }
    // The inner block has restored both variables to unset, so these values can only come from the
    // file.
    parameters = ProjectConnectionParameters(settings);
    EXPECT_EQ(parameters.user, QStringLiteral("projektant"));
    EXPECT_EQ(parameters.password, QStringLiteral("tajne haslo"));
}

}  // namespace

namespace {

// The server time limits: whole seconds up to an hour; anything else keeps
// the default.
TEST(ProjectConnectionParameters, TimeLimitsFromTheSettingsFile) {
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("obroty.ini"));
    const ConnectionParameters defaults = ProjectConnectionParameters(settings);
    EXPECT_EQ(defaults.connectTimeoutSeconds, 15);
    EXPECT_EQ(defaults.lockTimeoutSeconds, 30);
    struct Case {
        QByteArray value;
        int connect;
        int lock;
    };
    // Only whole numbers from 0 to 3600 are taken, with surrounding spaces allowed. For example,
    // "3601", "-1", "2.5", an empty value and one too big for an int all give the defaults 15 and
    // 30.
    const Case cases[] = {
        {"5", 5, 5},      {" 7 ", 7, 7},           {"0", 0, 0},     {"3600", 3600, 3600},
        {"3601", 15, 30}, {"-1", 15, 30},          {"abc", 15, 30}, {"2.5", 15, 30},
        {"", 15, 30},     {"99999999999", 15, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[DATABASE]\r\nCONNECTTIMEOUT=" + c.value + "\r\nLOCKTIMEOUT=" + c.value +
                   "\r\n");
        file.close();
        const ConnectionParameters parameters = ProjectConnectionParameters(settings);
        EXPECT_EQ(parameters.connectTimeoutSeconds, c.connect);
        EXPECT_EQ(parameters.lockTimeoutSeconds, c.lock);
    }
}

}  // namespace
