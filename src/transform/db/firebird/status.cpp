#include "transform/db/firebird/status.h"

#include <QStringDecoder>

#include <array>
#include <cstring>

#include "transform/db/firebird/engine_error_text.h"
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

QString EngineText(Firebird::IMaster* master, const Firebird::IStatus* status) {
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
    return text.trimmed();
}

QString StatusText(Firebird::IMaster* master, const Firebird::IStatus* status) {
    return WithEngineText(
        EngineFailureText(ClassifyEngineFailure(ErrorCodes(status), SystemErrors(status))),
        EngineText(master, status));
}

}  // namespace obroty::firebird
