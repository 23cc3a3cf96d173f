#pragma once

#include <firebird/Interface.h>

#include <QString>

namespace obroty::firebird {

// True when the status says the server refused the login or a permission
// (wrong user name or password, no right to read or change a table).
bool IsAccessRefusal(const Firebird::IStatus* status);

// The error text of a status; for a refused login or permission the user name
// the connection used is added (never the password).
QString ErrorTextFor(Firebird::IMaster* master, const Firebird::IStatus* status,
                     const QString& user);

}  // namespace obroty::firebird
