#pragma once

#include <QString>
#include <QStringList>

namespace obroty {

// The recent-projects file: one path per line. It is written back in the
// encoding it was read in.
enum class HistoryEncoding { System8Bit, Utf8, Utf16LittleEndian, Utf16BigEndian };

struct HistoryContents {
    QStringList entries;
    HistoryEncoding encoding = HistoryEncoding::System8Bit;
};

// Reads the file: a byte-order mark selects UTF-8 or UTF-16 LE/BE, otherwise the
// system's 8-bit code page. Lines end at CR LF, CR or LF; a break at the very
// end adds no empty entry. A missing file gives no entries. Throws
// std::runtime_error when an existing file cannot be read.
HistoryContents LoadHistoryFile(const QString& path);

// Writes every entry followed by CR LF, with the encoding's byte-order mark
// first (none for the 8-bit code page), as a new file (AtomicFile): the old
// file is replaced only once the new one is complete, and a link in its place
// is replaced, not written through. Throws std::runtime_error on failure.
void SaveHistoryFile(const QString& path, const HistoryContents& contents);

// Drops the oldest entries until at most `limit` remain.
void KeepLastEntries(QStringList& entries, qsizetype limit);

}  // namespace obroty
