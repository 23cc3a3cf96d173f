/*
 * Recognises a refused login or permission among the error codes of a status and, for such a
 * refusal, appends the connection's user name to the status text.
 */
#include "transform/db/firebird/refusal_text.h"

#include <ibase.h>

#include <algorithm>

#include "transform/db/firebird/status.h"

namespace obroty::firebird {

bool IsAccessRefusal(const Firebird::IStatus* status) {
    const std::vector<ISC_STATUS> codes = ErrorCodes(status);
    // Either code anywhere in the status counts as a refusal.
    return std::any_of(codes.begin(), codes.end(),
                       [](ISC_STATUS code) { return code == isc_login || code == isc_no_priv; });
}

QString ErrorTextFor(Firebird::IMaster* master, const Firebird::IStatus* status,
                     const QString& user) {
    QString text = StatusText(master, status);
    if (IsAccessRefusal(status)) {
        text += QStringLiteral("\nUżytkownik: %1")
                    .arg(user.isEmpty() ? QStringLiteral("(nie podano)") : user);
    }
    return text;
}

}  // namespace obroty::firebird
