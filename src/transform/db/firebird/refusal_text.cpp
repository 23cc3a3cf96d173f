#include "transform/db/firebird/refusal_text.h"

#include <ibase.h>

#include "transform/db/firebird/status.h"

namespace obroty::firebird {

bool IsAccessRefusal(const Firebird::IStatus* status) {
    const intptr_t* vector = const_cast<Firebird::IStatus*>(status)->getErrors();
    while (vector != nullptr && *vector != isc_arg_end) {
        const intptr_t kind = vector[0];
        if (kind == isc_arg_gds && (vector[1] == isc_login || vector[1] == isc_no_priv)) {
            return true;
        }
        // A counted string takes two words after its kind, every other argument one.
        vector += kind == isc_arg_cstring ? 3 : 2;
    }
    return false;
}

QString ErrorTextFor(Firebird::IMaster* master, const Firebird::IStatus* status,
                     const QString& user) {
    QString text = StatusText(master, status);
    if (IsAccessRefusal(status)) {
        text += QStringLiteral("\nuser name in use: %1")
                    .arg(user.isEmpty() ? QStringLiteral("(none given)") : user);
    }
    return text;
}

}  // namespace obroty::firebird
