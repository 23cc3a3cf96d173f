#pragma once

#include <QString>

#include "transform/db/database.h"

namespace obroty {

// Credentials for project files, each value from the first of: section
// "DATABASE", keys USER and PASSWORD of the settings file; Firebird's own
// ISC_USER / ISC_PASSWORD environment variables; "SYSDBA" / "plumbevan".
ConnectionParameters ProjectConnectionParameters(const QString& settingsFile);

}  // namespace obroty
