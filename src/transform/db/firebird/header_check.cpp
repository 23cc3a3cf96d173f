/*
 * Reads the first 20 bytes of a named file and, when they look like a Firebird header page, checks
 * the page size the header declares against the file and against the page that follows, throwing a
 * DatabaseError through Refuse when they disagree. Anything it cannot open or read, and anything
 * that does not look like such a header, is passed over without a word and left to the engine.
 */
#include "transform/db/firebird/header_check.h"

#include <QFile>
#include <QFileInfo>

#include <cstdint>

#include "transform/db/database.h"

namespace obroty::firebird {
namespace {

// The fixed start of every page and of the header page (little-endian).
constexpr int kPageTypeOffset = 0;
constexpr int kPageNumberOffset = 12;
constexpr int kPageSizeOffset = 16;
constexpr int kOdsVersionOffset = 18;
constexpr int kStartLength = 20;

constexpr quint8 kHeaderPageType = 1;
constexpr quint8 kPageInventoryType = 2;
// A header whose ODS version word lacks this bit is not taken as Firebird's and is left to the
// engine.
constexpr quint16 kFirebirdOdsFlag = 0x8000;
constexpr quint32 kSmallestPage = 1024;
constexpr quint32 kLargestPage = 32768;

quint16 Word(const QByteArray& bytes, int offset) {
    // Little-endian on any host: the bytes 0x00, 0x10 give 0x1000, that is 4096.
    return quint16(quint8(bytes[offset]) | quint16(quint8(bytes[offset + 1])) << 8);
}

quint32 LongWord(const QByteArray& bytes, int offset) {
    return quint32(Word(bytes, offset)) | quint32(Word(bytes, offset + 2)) << 16;
}

[[noreturn]] void Refuse(const QString& name, quint32 pageSize) {
    throw DatabaseError(QStringLiteral("Plik %1 nie jest bazą danych Firebird albo jest "
                                       "uszkodzony: jego nagłówek podaje rozmiar strony %2 "
                                       "bajtów, który nie pasuje do pliku.")
                            .arg(name)
                            .arg(pageSize));
}

}  // namespace

void CheckHeaderOf(const QString& name) {
    const QFileInfo info(name);
    if (!info.isFile()) {
        return;
    }
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        return;  // the engine gives the system's reason
    }
    const QByteArray start = file.read(kStartLength);
    if (start.size() < kStartLength || quint8(start[kPageTypeOffset]) != kHeaderPageType ||
        (Word(start, kOdsVersionOffset) & kFirebirdOdsFlag) == 0) {
        return;
    }
    const quint32 pageSize = Word(start, kPageSizeOffset);
    // A power of two has a single bit set, so clearing its lowest bit leaves zero: 4096 & 4095 is
    // 0, 3000 & 2999 is not. Zero is excluded first because 0 & (0 - 1) is 0 as well.
    const bool powerOfTwo = pageSize != 0 && (pageSize & (pageSize - 1)) == 0;
    if (!powerOfTwo || pageSize < kSmallestPage || pageSize > kLargestPage) {
        Refuse(name, pageSize);
    }
    const qint64 size = info.size();
    // The check needs a whole second page: with 4096-byte pages the file must hold at least 8192
    // bytes.
    if (size < 2 * qint64(pageSize)) {
        return;  // the engine finds the file too short at once
    }
    if (!file.seek(pageSize)) {
        Refuse(name, pageSize);
    }
    const QByteArray second = file.read(kStartLength);
    // The page at offset pageSize must be a page inventory page that names itself page 1; when the
    // declared size is wrong, this read lands somewhere else.
    if (second.size() < kStartLength || quint8(second[kPageTypeOffset]) != kPageInventoryType ||
        LongWord(second, kPageNumberOffset) != 1) {
        Refuse(name, pageSize);
    }
}

}  // namespace obroty::firebird
