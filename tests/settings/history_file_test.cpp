/*
 * Tests loading and saving a history list: each fixture test uses a fresh temporary folder and one
 * fixed file name in it. Loading splits the bytes into entries at any line break and picks the
 * encoding from a leading UTF-8 or UTF-16 byte order mark, or the system 8-bit code page when
 * there is none. Saving writes the mark back and ends every entry with CR LF, as a new file that
 * replaces whatever stands at the name. A missing file loads as an empty list, while a folder in
 * its place or a missing parent folder throws. KeepLastEntries trims a list from its front.
 */
#include "settings/history_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "settings/system_code_page.h"
#include "test_files.h"

using namespace obroty;

namespace {

class HistoryFileTest : public ::testing::Test {
protected:
    QString path() const { return dir_.filePath(QStringLiteral("obroty.history")); }

    void write(const QByteArray& bytes) const { test::WriteFile(path(), bytes); }
    QByteArray read() const { return test::ReadFile(path()); }

    QTemporaryDir dir_;
};

// A missing file is not an error: it gives no entries and the 8-bit encoding, so a later save
// writes no mark.
TEST_F(HistoryFileTest, MissingFileGivesNoEntriesAndIsNoError) {
    const HistoryContents contents = LoadHistoryFile(path());
    EXPECT_TRUE(contents.entries.isEmpty());
    EXPECT_EQ(contents.encoding, HistoryEncoding::System8Bit);
}

TEST_F(HistoryFileTest, LineBreaksOfEveryKind) {
    struct Case {
        QByteArray bytes;
        QStringList entries;
    };
    // A lone CR, a lone LF and CR LF each end one entry, and a break at the very end adds no empty
    // entry, so "\r\n" gives a single empty entry and "a\n\r\nb" gives "a", "", "b".
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\nc", {"a", "b", "c"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"\r\n", {""}},
        {"a\n\r\nb", {"a", "", "b"}},
    };
    for (const Case& c : cases) {
        write(c.bytes);
        EXPECT_EQ(LoadHistoryFile(path()).entries, c.entries) << c.bytes.toStdString();
    }
}

TEST_F(HistoryFileTest, ByteOrderMarksSelectTheEncodingAndAreWrittenBack) {
    const QString polish = QStringLiteral("/home/anna/Łódź/żółw.tavrin");
    struct Case {
        HistoryEncoding encoding;
        QByteArray bom;
        QByteArray body;
    };
    const QByteArray utf16le(reinterpret_cast<const char*>(polish.utf16()), polish.size() * 2);
    QByteArray utf16be;
    for (const QChar c : polish) {
        utf16be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    // The 8-bit case expects the system code page to read these UTF-8 bytes back as the same name.
    const Case cases[] = {
        {HistoryEncoding::Utf8, "\xEF\xBB\xBF", polish.toUtf8() + "\r\n"},
        {HistoryEncoding::Utf16LittleEndian, "\xFF\xFE", utf16le + QByteArray("\r\0\n\0", 4)},
        {HistoryEncoding::Utf16BigEndian, "\xFE\xFF", utf16be + QByteArray("\0\r\0\n", 4)},
        {HistoryEncoding::System8Bit, "", polish.toUtf8() + "\r\n"},
    };
    for (const Case& c : cases) {
        write(c.bom + c.body);
        HistoryContents contents = LoadHistoryFile(path());
        EXPECT_EQ(contents.encoding, c.encoding);
        ASSERT_EQ(contents.entries, QStringList{polish});

        contents.entries.append(QStringLiteral("b"));
        SaveHistoryFile(path(), contents);
        const HistoryContents again = LoadHistoryFile(path());
        EXPECT_EQ(again.encoding, c.encoding);
        EXPECT_EQ(again.entries, (QStringList{polish, QStringLiteral("b")}));
        // The saved file must begin with exactly the bytes that were read, mark included, so
        // saving keeps the encoding and the first entry byte for byte before "b" is added.
        EXPECT_TRUE(read().startsWith(c.bom + c.body));
    }
}

// Only the marks of UTF-8 and UTF-16 count, even when nothing follows them; a
// UTF-32 mark is not one: FF FE 00 00 is UTF-16 LE's mark before a NUL, and
// 00 00 FE FF (like a cut mark) is 8-bit text.
TEST_F(HistoryFileTest, OnlyTheMarksOfUtf8AndUtf16Count) {
    struct Case {
        QByteArray bytes;
        HistoryEncoding encoding;
        QStringList entries;
    };
    // FF FE 00 00 61 00 reads as the UTF-16 LE mark followed by two code units, NUL and 'a',
    // giving one entry of two characters; a cut UTF-8 mark or a lone FF is plain 8-bit text.
    const Case cases[] = {
        {"\xEF\xBB\xBF", HistoryEncoding::Utf8, {}},
        {"\xFF\xFE", HistoryEncoding::Utf16LittleEndian, {}},
        {"\xFE\xFF", HistoryEncoding::Utf16BigEndian, {}},
        {QByteArray("\xFF\xFE\0\0a\0", 6),
         HistoryEncoding::Utf16LittleEndian,
         {QString(QChar(0)) + QLatin1Char('a')}},
        {QByteArray("\0\0\xFE\xFF", 4),
         HistoryEncoding::System8Bit,
         {FromSystem8Bit(QByteArray("\0\0\xFE\xFF", 4))}},
        {"\xEF\xBBx", HistoryEncoding::System8Bit, {FromSystem8Bit("\xEF\xBBx")}},
        {"\xFFx", HistoryEncoding::System8Bit, {FromSystem8Bit("\xFFx")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        write(c.bytes);
        const HistoryContents contents = LoadHistoryFile(path());
        EXPECT_EQ(contents.encoding, c.encoding);
        EXPECT_EQ(contents.entries, c.entries);
    }
}

// Empty entries are written as bare CR LF, and an empty list writes zero bytes, not a lone line
// break.
TEST_F(HistoryFileTest, SavesEveryEntryWithCrLfIncludingEmptyOnes) {
    SaveHistoryFile(path(), {{"a", "", "b"}, HistoryEncoding::System8Bit});
    EXPECT_EQ(read(), QByteArray("a\r\n\r\nb\r\n"));
    SaveHistoryFile(path(), {{}, HistoryEncoding::System8Bit});
    EXPECT_EQ(read(), QByteArray());
}

// The list is a new file each time: a link in its place is replaced, not
// written through.
TEST_F(HistoryFileTest, ALinkInPlaceOfTheFileIsReplacedNotFollowed) {
    const QString other = dir_.filePath(QStringLiteral("inny"));
    QFile(other).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(other, path()));
    SaveHistoryFile(path(), {{"a"}, HistoryEncoding::System8Bit});
    EXPECT_FALSE(QFileInfo(path()).isSymLink());
    EXPECT_EQ(read(), QByteArray("a\r\n"));
    // The link's old target stays empty, which shows the save made a new file rather than writing
    // through the link.
    EXPECT_EQ(QFileInfo(other).size(), 0);
}

TEST_F(HistoryFileTest, SavingIntoAMissingFolderThrowsAndLeavesNothing) {
    const QString missing = dir_.filePath(QStringLiteral("no/such/folder/obroty.history"));
    EXPECT_THROW(SaveHistoryFile(missing, {{"a"}, HistoryEncoding::Utf8}), std::runtime_error);
    EXPECT_FALSE(QFile::exists(missing));
}

TEST_F(HistoryFileTest, AFolderInPlaceOfTheFileCannotBeRead) {
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("obroty.history")));
    EXPECT_THROW(LoadHistoryFile(path()), std::runtime_error);
}

// Twelve entries "1" to "12" with a limit of 10 lose "1" and "2", so "3" comes first; a list under
// the limit is left as it is.
TEST(KeepLastEntries, CutsToExactlyTheLimitKeepingTheNewest) {
    QStringList twelve;
    for (int i = 1; i <= 12; ++i) {
        twelve.append(QString::number(i));
    }
    KeepLastEntries(twelve, 10);
    ASSERT_EQ(twelve.size(), 10);
    EXPECT_EQ(twelve.first(), QStringLiteral("3"));
    EXPECT_EQ(twelve.last(), QStringLiteral("12"));

    QStringList three{"a", "b", "c"};
    KeepLastEntries(three, 10);
    EXPECT_EQ(three.size(), 3);
}

}  // namespace
