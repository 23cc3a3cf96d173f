#include "transform/db/firebird/status.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "transform/db/firebird/windows1250.h"

namespace obroty::firebird {

std::vector<ISC_STATUS> ErrorCodes(const Firebird::IStatus* status) {
    std::vector<ISC_STATUS> codes;
    for (const ISC_STATUS* p = status->getErrors(); p != nullptr && *p != isc_arg_end;) {
        const ISC_STATUS kind = p[0];
        if (kind == isc_arg_gds) {
            codes.push_back(p[1]);
        }
        // A counted string takes two words after its kind, every other argument one.
        p += kind == isc_arg_cstring ? 3 : 2;
    }
    return codes;
}

std::vector<int> SystemErrors(const Firebird::IStatus* status) {
    std::vector<int> errors;
    for (const ISC_STATUS* p = status->getErrors(); p != nullptr && *p != isc_arg_end;) {
        const ISC_STATUS kind = p[0];
        if (kind == isc_arg_unix) {
            errors.push_back(int(p[1]));
        }
        p += kind == isc_arg_cstring ? 3 : 2;
    }
    return errors;
}

QString StatusText(Firebird::IMaster* master, const Firebird::IStatus* status) {
    std::array<char, 4096> buffer{};
    master->getUtilInterface()->formatStatus(buffer.data(), buffer.size() - 1,
                                             const_cast<Firebird::IStatus*>(status));
    const QByteArray bytes(buffer.data(), qsizetype(std::strlen(buffer.data())));

    // File names arrive as they were given (UTF-8); names and values quoted
    // from the database may come in the connection's code page.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        text = DecodeWindows1250(bytes.constData(), bytes.size());
    }
    text = text.trimmed();

    // The process may not make files larger than its limit (ulimit -f): the
    // engine's words for it do not say so.
    const std::vector<int> system = SystemErrors(status);
    if (std::find(system.begin(), system.end(), EFBIG) != system.end()) {
        text = QStringLiteral(
                   "Zapis do pliku przekroczyłby limit rozmiaru pliku tego procesu "
                   "(ulimit -f).\n") +
               text;
    }
    return text;
}

}  // namespace obroty::firebird
