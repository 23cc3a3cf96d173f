#pragma once

#include <firebird/Interface.h>

#include <QString>

#include <utility>
#include <vector>

#include "transform/db/database.h"

namespace obroty::firebird {

// A status object of the client library whose checks throw
// Firebird::FbException; owns the status it wraps.
class ThrowingStatus {
public:
    explicit ThrowingStatus(Firebird::IMaster* master)
        : status_(master->getStatus()), wrapper_(status_) {}
    ~ThrowingStatus() { status_->dispose(); }
    ThrowingStatus(const ThrowingStatus&) = delete;
    ThrowingStatus& operator=(const ThrowingStatus&) = delete;

    Firebird::ThrowStatusWrapper* get() { return &wrapper_; }

private:
    Firebird::IStatus* status_;
    Firebird::ThrowStatusWrapper wrapper_;
};

// The engine's error codes in a status, in order (its isc_arg_gds entries).
std::vector<ISC_STATUS> ErrorCodes(const Firebird::IStatus* status);

// The system's error numbers in a status (its isc_arg_unix entries), in order.
std::vector<int> SystemErrors(const Firebird::IStatus* status);

// The client library's own formatted text of a status (English).
QString EngineText(Firebird::IMaster* master, const Firebird::IStatus* status);

// The message text of a client library status: what the user meets (not a
// database, held elsewhere, locked, no space, ...) in Polish, then the
// library's own formatted text in parentheses.
QString StatusText(Firebird::IMaster* master, const Firebird::IStatus* status);

// Runs body; an error of the client library leaves it as DatabaseError.
template <typename Body>
decltype(auto) Translated(Firebird::IMaster* master, Body&& body) {
    try {
        return std::forward<Body>(body)();
    } catch (const Firebird::FbException& error) {
        throw DatabaseError(StatusText(master, error.getStatus()));
    }
}

}  // namespace obroty::firebird
