/*
 * Reads and writes the recent-projects list. Loading looks for a byte-order mark through the kBoms
 * table, decodes the rest (or all of it in the system 8-bit code page) and splits it into lines.
 * Saving joins the entries with CR LF, encodes them by the same table and replaces the file
 * through WriteFileAtomically. The encoding found on load travels in HistoryContents, so a save
 * writes the file back the same way.
 */
#include "settings/history_file.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <stdexcept>

#include "settings/atomic_file.h"
#include "settings/file_operations.h"
#include "settings/system_code_page.h"

namespace obroty {
namespace {

// Ties a history encoding to its mark's bytes and to the converter for the text after the mark.
struct Bom {
    HistoryEncoding encoding;
    QByteArray bytes;
    QStringConverter::Encoding converter;
};

const Bom kBoms[] = {
    {HistoryEncoding::Utf8, QByteArray("\xEF\xBB\xBF", 3), QStringConverter::Utf8},
    {HistoryEncoding::Utf16LittleEndian, QByteArray("\xFF\xFE", 2), QStringConverter::Utf16LE},
    {HistoryEncoding::Utf16BigEndian, QByteArray("\xFE\xFF", 2), QStringConverter::Utf16BE},
};

// System8Bit has no row and gives nullptr, which SaveHistoryFile takes to mean no mark and the
// 8-bit code page.
const Bom* BomFor(HistoryEncoding encoding) {
    for (const Bom& bom : kBoms) {
        if (bom.encoding == encoding) {
            return &bom;
        }
    }
    return nullptr;
}

// The encoding the file's byte-order mark selects, if it has one. The library
// also knows the marks of UTF-32, which this file does not use: FF FE 00 00
// is the UTF-16 LE mark before a NUL, 00 00 FE FF no mark at all.
const Bom* MarkOf(const QByteArray& bytes) {
    // Data without a mark gives no encoding; value_or maps it to System, which the default case
    // turns into nullptr.
    switch (QStringConverter::encodingForData(bytes).value_or(QStringConverter::System)) {
        case QStringConverter::Utf8:
            return BomFor(HistoryEncoding::Utf8);
        case QStringConverter::Utf16LE:
        case QStringConverter::Utf32LE:
            return BomFor(HistoryEncoding::Utf16LittleEndian);
        case QStringConverter::Utf16BE:
            return BomFor(HistoryEncoding::Utf16BigEndian);
        default:
            return nullptr;
    }
}

// Example: "a\r\nb\rc\n\nd" gives a, b, c, an empty entry, d; a CR directly followed by LF counts
// as one break.
QStringList SplitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype length = text.size();
    for (qsizetype i = 0; i < length; ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) {
            continue;
        }
        lines.append(text.mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < length && text[i + 1] == QLatin1Char('\n')) {
            ++i;
        }
        start = i + 1;
    }
    // Text after the last break becomes one more entry; text ending in a break leaves start at
    // length and adds nothing.
    if (start < length) {
        lines.append(text.mid(start));
    }
    return lines;
}

// Builds "<what> <path>: <why>"; no system error code is kept.
std::runtime_error FileError(const QString& what, const QString& path, const QString& why) {
    return std::runtime_error(QStringLiteral("%1 %2: %3").arg(what, path, why).toStdString());
}

}  // namespace

HistoryContents LoadHistoryFile(const QString& path) {
    HistoryContents contents;
    QFile file(path);
    // A missing file is no error: the empty result keeps the System8Bit default encoding.
    if (!file.exists()) {
        return contents;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileError(QStringLiteral("Nie można odczytać pliku"), path, file.errorString());
    }
    QByteArray bytes = file.readAll();
    // readAll can fail partway; without this check a truncated list would be taken as whole.
    if (file.error() != QFileDevice::NoError) {
        throw FileError(QStringLiteral("Nie można odczytać pliku"), path, file.errorString());
    }
    if (const Bom* bom = MarkOf(bytes)) {
        contents.encoding = bom->encoding;
        QStringDecoder decoder(bom->converter, QStringConverter::Flag::Default);
        // mid skips the mark's bytes so they do not become a leading character of the first entry.
        contents.entries = SplitLines(decoder.decode(bytes.mid(bom->bytes.size())));
        return contents;
    }
    contents.entries = SplitLines(FromSystem8Bit(bytes));
    return contents;
}

void SaveHistoryFile(const QString& path, const HistoryContents& contents) {
    QString text;
    for (const QString& entry : contents.entries) {
        // An empty list gives empty text; with a marked encoding the file then holds only the
        // mark.
        text += entry + QStringLiteral("\r\n");
    }
    QByteArray bytes;
    if (const Bom* bom = BomFor(contents.encoding)) {
        QStringEncoder encoder(bom->converter, QStringConverter::Flag::Default);
        bytes = bom->bytes + QByteArray(encoder.encode(text));
    } else {
        bytes = ToSystem8Bit(text);
    }
    try {
        // Default options: permissions 0666 less the umask, and no protected file.
        WriteFileAtomically(path, bytes);
    } catch (const InOutError& error) {
        throw FileError(QStringLiteral("Nie można zapisać pliku"), path,
                        QString::fromUtf8(error.what()));
    }
}

void KeepLastEntries(QStringList& entries, qsizetype limit) {
    // Entries are oldest first: five entries with limit 3 lose the first two.
    while (entries.size() > limit) {
        entries.removeFirst();
    }
}

}  // namespace obroty
