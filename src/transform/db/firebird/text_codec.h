#pragma once

#include <QByteArray>
#include <QString>

namespace obroty::firebird {

// Converts between the program's text and the connection character set, in
// which the client library delivers text columns and takes statement texts.
class TextCodec {
public:
    // WIN1250 (the program's) and UTF8; any other name raises DatabaseError.
    static TextCodec ForCharacterSet(const QString& name);

    QString decode(const char* bytes, qsizetype length) const;
    QByteArray encode(const QString& text) const;

private:
    explicit TextCodec(bool utf8) : utf8_(utf8) {}
    bool utf8_;
};

}  // namespace obroty::firebird
