#pragma once

#include <ibase.h>

#include <QString>

#include <vector>

namespace obroty::firebird {

// The failures a user meets, as the engine's error codes and the system's
// error numbers of a status tell them.
enum class EngineFailure {
    NotADatabase,      // the file is no database (or a damaged one)
    NoSuchFile,        // there is no such file
    HeldElsewhere,     // another program (another engine) has the file open
    LockConflict,      // another transaction holds the rows (lock wait ran out, conflict)
    NoSpace,           // the disk is full
    FileTooLarge,      // the process's file size limit (ulimit -f)
    Permission,        // the system or the server does not allow it
    WrongCredentials,  // the server refused the user name or password
    Unreachable,       // no server answered
    Other,
};

EngineFailure ClassifyEngineFailure(const std::vector<ISC_STATUS>& codes,
                                    const std::vector<int>& systemErrors);

// What the user reads for a failure, in Polish; empty for Other.
QString EngineFailureText(EngineFailure failure);

// The Polish text first, the engine's own words after it for whoever knows the
// engine; the engine's text alone when there is nothing better to say.
QString WithEngineText(const QString& polish, const QString& engineText);

}  // namespace obroty::firebird
