#pragma once

#include <QString>

namespace obroty::firebird {

// Before an existing local file is given to the engine: when it starts like a
// Firebird database, the page size its header declares must fit the file (a
// power of two from 1 KB to 32 KB and, in a file of two such pages or more,
// the page after the header the first page inventory page). The engine can
// wait for ever on a file that breaks this, so such a file is refused here with
// a DatabaseError. Names that are not existing regular files (server
// connection strings among them) and files that do not look like a database
// are left to the engine.
void CheckHeaderOf(const QString& name);

}  // namespace obroty::firebird
