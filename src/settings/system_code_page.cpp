#include "settings/system_code_page.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace obroty {

QByteArray ToSystem8Bit(const QString& text) {
    QStringEncoder encoder(QStringConverter::System);
    return encoder.encode(text);
}

QString FromSystem8Bit(const QByteArray& bytes) {
    QStringDecoder decoder(QStringConverter::System);
    return decoder.decode(bytes);
}

QString ThroughSystem8Bit(const QString& text) {
    return FromSystem8Bit(ToSystem8Bit(text));
}

}  // namespace obroty
