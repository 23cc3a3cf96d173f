#pragma once

#include <QString>

#include "transform/db/database.h"

namespace obroty {

// Credentials for project files: section "DATABASE", keys USER and PASSWORD of
// the settings file, overridden by Firebird's own ISC_USER / ISC_PASSWORD
// environment variables; "SYSDBA" / "plumbevan" when neither gives a value.
ConnectionParameters ProjectConnectionParameters(const QString& settingsFile);

}  // namespace obroty
