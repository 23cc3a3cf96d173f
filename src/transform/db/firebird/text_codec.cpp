/*
 * Maps a connection character set name to one of two encodings, UTF-8 or Windows-1250, fixed when
 * the codec is made, and then decodes and encodes text with it.
 */
#include "transform/db/firebird/text_codec.h"

#include "transform/db/database.h"
#include "transform/db/firebird/windows1250.h"

namespace obroty::firebird {

TextCodec TextCodec::ForCharacterSet(const QString& name) {
    // Matching ignores case and surrounding spaces, so " utf8 " selects UTF-8; UNICODE_FSS is
    // decoded as UTF-8 too.
    const QString upper = name.trimmed().toUpper();
    if (upper == QLatin1String("WIN1250")) {
        return TextCodec(false);
    }
    if (upper == QLatin1String("UTF8") || upper == QLatin1String("UNICODE_FSS")) {
        return TextCodec(true);
    }
    throw DatabaseError(
        QStringLiteral("Connection character set %1 is not supported (WIN1250 or UTF8)").arg(name));
}

QString TextCodec::decode(const char* bytes, qsizetype length) const {
    return utf8_ ? QString::fromUtf8(bytes, length) : DecodeWindows1250(bytes, length);
}

QByteArray TextCodec::encode(const QString& text) const {
    return utf8_ ? text.toUtf8() : EncodeWindows1250(text);
}

}  // namespace obroty::firebird
