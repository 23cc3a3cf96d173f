#pragma once

#include <QString>

#include "transform/db/database.h"

namespace obroty {

// The project summary: the site name and the number of emitters.
struct ProjectSummary {
    // NAZWA of the first ZAKLAD row, in whatever character set it is stored,
    // shown safely (shown_text.h); may hold line breaks.
    QString siteName;
    QString emitterCount;  // decimal digits
};

// Reads the summary of the project at path on the given connection: detach,
// attach to path, the two queries, detach. Throws DatabaseError; what was read
// before a failure stays in `summary`. A name refused by ProjectNameRefusal
// is not opened: that refusal is thrown as a DatabaseError.
void ReadProjectSummary(Connection& connection, const QString& path, ProjectSummary& summary);

}  // namespace obroty
