#include "settings/system_code_page.h"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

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

void PreferUtf8Locale() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    if (std::strcmp(codeset, "UTF-8") == 0) {
        return;
    }
    // LC_ALL would override the character type: hand its value to LANG, which
    // every other category still falls back to.
    if (const char* all = std::getenv("LC_ALL"); all != nullptr && *all != '\0') {
        setenv("LANG", all, 1);
        unsetenv("LC_ALL");
    }
    setenv("LC_CTYPE", "C.UTF-8", 1);
    std::setlocale(LC_CTYPE, "");
}

}  // namespace obroty
