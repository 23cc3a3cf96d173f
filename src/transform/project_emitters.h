#pragma once

#include <QString>

#include <vector>

#include "transform/db/database.h"

namespace obroty {

// An emitter of a project as the control-point list offers it: its position
// and, to recognise it by, the value of the first text column of EMITORY.
struct ProjectEmitter {
    // Empty when EMITORY has no text column (or the value is NULL); on one
    // line, control characters shown as U+FFFD (shown_text.h).
    QString label;
    double x = 0;   // XE
    double y = 0;   // YE
};

// Reads the positions of every emitter (rows whose XE or YE is NULL are left
// out), in the table's storage order, the way the summary does: detach, attach
// to path (a local file or a server's project, as for a run), the queries,
// detach. A name a run would refuse, or a local file that does not exist, is
// refused before anything is attached. The connection is left detached also
// when a step fails; the failure is thrown as DatabaseError.
std::vector<ProjectEmitter> ReadProjectEmitters(Connection& connection, const QString& path);

}  // namespace obroty
