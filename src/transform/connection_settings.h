#pragma once

#include <QString>

#include "transform/db/database.h"

namespace obroty {

// Credentials for project files, each value from the first of: section
// "DATABASE", keys USER and PASSWORD of the settings file; Firebird's own
// ISC_USER / ISC_PASSWORD environment variables; "SYSDBA" / "plumbevan". The
// time limits come from keys CONNECTTIMEOUT (seconds a server may take to
// accept the connection, 15) and LOCKTIMEOUT (seconds a run waits for rows
// another transaction holds, 30; 0 gives up at once) of the same section.
ConnectionParameters ProjectConnectionParameters(const QString& settingsFile);

}  // namespace obroty
