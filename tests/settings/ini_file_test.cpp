/*
 * Tests ReadIniString, which reads one value by section and key from a settings file. Each
 * parameter case writes its bytes to a fresh temporary file and compares the result with an
 * optional string, where nullopt means the key was not found and an empty string means it was
 * there with no value. The cases fix the reading rules: names in any case, blanks trimmed, one
 * pair of matching quotes dropped, comment lines and lines without '=' skipped, the first of
 * repeated keys kept, and UTF-8 or UTF-16 marks honoured. A missing file reads as absent, but a
 * file that is there and cannot be read throws InOutError naming the file.
 */
#include "settings/ini_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <optional>
#include <vector>

#include "qt_printing.h"
#include "settings/file_operations.h"

namespace obroty {
namespace {

// One table row: the bytes of the file, the section and key looked up, and the value expected.
struct IniCase {
    const char* name;  // letters, digits and underscores: it names the test
    QByteArray content;
    const char* section;
    const char* key;
    // nullopt expects the key to be absent; an empty string expects the key to be present with
    // nothing after '='.
    std::optional<QString> expected;
};

// Without this, gtest would print the raw bytes of the struct in failure messages; the case name
// is enough to find the row.
void PrintTo(const IniCase& c, std::ostream* out) {
    *out << c.name;
}

class ReadIniStringTest : public ::testing::TestWithParam<IniCase> {};

TEST_P(ReadIniStringTest, ReadsLikeThePrivateProfileReader) {
    const IniCase& c = GetParam();
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("obroty.ini"));
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.content);
    file.close();

    const std::optional<QString> value =
        ReadIniString(fileName, QString::fromUtf8(c.section), QString::fromUtf8(c.key));

    EXPECT_EQ(value, c.expected);
}

// The lambda names each instance after its case, so a failing row shows as, for example,
// Cases/ReadIniStringTest.KeyAbsent.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadIniStringTest,
    ::testing::Values(
        IniCase{"Plain", "[DATABASE]\nDEFAULTPATH=/home/u/Projekty\n", "DATABASE", "DEFAULTPATH",
                QStringLiteral("/home/u/Projekty")},
        IniCase{"NamesInAnyCase", "[database]\nDefaultPath=x\n", "DATABASE", "DEFAULTPATH",
                QStringLiteral("x")},
        IniCase{"BlanksAroundNamesAndValue", "  [ DATABASE ]  \n  DEFAULTPATH  =  a b  \n",
                "DATABASE", "DEFAULTPATH", QStringLiteral("a b")},
        IniCase{"DoubleQuotesDropped", "[DATABASE]\nDEFAULTPATH=\" spaced \"\n", "DATABASE",
                "DEFAULTPATH", QStringLiteral(" spaced ")},
        IniCase{"SingleQuotesDropped", "[DATABASE]\nDEFAULTPATH='x'\n", "DATABASE", "DEFAULTPATH",
                QStringLiteral("x")},
        IniCase{"UnmatchedQuoteKept", "[DATABASE]\nDEFAULTPATH=\"x'\n", "DATABASE", "DEFAULTPATH",
                QStringLiteral("\"x'")},
        IniCase{"BackslashesKept", "[DATABASE]\nDEFAULTPATH=C:\\new\\tabela\\\n", "DATABASE",
                "DEFAULTPATH", QStringLiteral("C:\\new\\tabela\\")},
        IniCase{"EmptyValueIsNotAbsent", "[DATABASE]\nDEFAULTPATH=\n", "DATABASE", "DEFAULTPATH",
                QString()},
        IniCase{"KeyAbsent", "[DATABASE]\nUSER=a\n", "DATABASE", "DEFAULTPATH", std::nullopt},
        IniCase{"KeyOnlyInAnotherSection", "[OTHER]\nDEFAULTPATH=a\n[DATABASE]\nUSER=b\n",
                "DATABASE", "DEFAULTPATH", std::nullopt},
        IniCase{"KeyBeforeAnySection", "DEFAULTPATH=a\n[DATABASE]\n", "DATABASE", "DEFAULTPATH",
                std::nullopt},
        IniCase{"SectionEndsAtTheNextOne", "[DATABASE]\nUSER=a\n[OTHER]\nPASSWORD=b\n", "DATABASE",
                "PASSWORD", std::nullopt},
        IniCase{"CommentLineSkipped", "[DATABASE]\n;DEFAULTPATH=a\nDEFAULTPATH=b\n", "DATABASE",
                "DEFAULTPATH", QStringLiteral("b")},
        IniCase{"FirstOfRepeatedKeys", "[DATABASE]\nUSER=a\nUSER=b\n", "DATABASE", "USER",
                QStringLiteral("a")},
        IniCase{"LineWithoutEqualsSkipped", "[DATABASE]\nUSER\nUSER=a\n", "DATABASE", "USER",
                QStringLiteral("a")},
        IniCase{"ValueKeepsLaterEqualsAndSemicolons", "[DATABASE]\nPASSWORD=a=b;c\n", "DATABASE",
                "PASSWORD", QStringLiteral("a=b;c")},
        IniCase{"CrLfLines", "[DATABASE]\r\nUSER=SYSDBA\r\nPASSWORD=masterkey\r\n", "DATABASE",
                "PASSWORD", QStringLiteral("masterkey")},
        IniCase{"Utf8WithByteOrderMark",
                "\xEF\xBB\xBF[DATABASE]\nDEFAULTPATH=/dane/Pro\xC5\xBC\x65kty\n", "DATABASE",
                "DEFAULTPATH", QStringLiteral("/dane/Prożekty")},
        IniCase{"Utf16WithByteOrderMark", QByteArray("\xFF\xFE[\0A\0]\0\n\0K\0=\0\x42\x01\n\0", 18),
                "a", "k", QStringLiteral("ł")}),
    [](const ::testing::TestParamInfo<IniCase>& info) { return std::string(info.param.name); });

// A missing file yields nullopt rather than an exception, the same as a key that is absent.
TEST(ReadIniString, MissingFileReadsAsEmpty) {
    QTemporaryDir dir;
    EXPECT_FALSE(ReadIniString(dir.filePath(QStringLiteral("brak.ini")), QStringLiteral("DATABASE"),
                               QStringLiteral("DEFAULTPATH")));
}

// Settings that are there but cannot be read are an error naming the file,
// never the defaults.
TEST(ReadIniString, AFileThatIsThereButCannotBeReadIsAnError) {
    QTemporaryDir dir;
    const QString folderInPlace = dir.filePath(QStringLiteral("obroty.ini"));
    ASSERT_TRUE(QDir().mkdir(folderInPlace));
    // A folder at the file's name cannot be read by anyone, so this case runs even as the
    // superuser.
    std::vector<QString> unreadable{folderInPlace};
    if (::geteuid() != 0) {  // permissions do not stop the superuser
        const QString locked = dir.filePath(QStringLiteral("zamknięty.ini"));
        QFile file(locked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[DATABASE]\nUSER=ktos\n");
        file.close();
        // An empty permission set clears every bit, so the file exists but cannot be opened by an
        // ordinary user.
        ASSERT_TRUE(file.setPermissions(QFileDevice::Permissions()));
        unreadable.push_back(locked);
    }
    for (const QString& fileName : unreadable) {
        try {
            ReadIniString(fileName, QStringLiteral("DATABASE"), QStringLiteral("USER"));
            // Reached only if no exception was thrown; the settings must not silently read as
            // defaults.
            ADD_FAILURE() << "read " << fileName.toStdString();
        } catch (const InOutError& error) {
            const QString message = QString::fromUtf8(error.what());
            // The message must start with the fixed Polish prefix, then the full file name, then
            // ": " before the reason.
            EXPECT_TRUE(message.startsWith(QStringLiteral("Nie można odczytać pliku ustawień ") +
                                           fileName + QStringLiteral(": ")))
                << message.toStdString();
        }
    }
}

}  // namespace
}  // namespace obroty
