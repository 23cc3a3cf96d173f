#pragma once

#include "transform/db/database.h"

namespace obroty {

// Made right after a run's transaction has started: unless the run says its
// commit went through, the guard rolls the transaction back when it goes out
// of scope, whatever way the run is left (an error, an error box that throws,
// an exception from the host's events). A rollback that fails lets go of the
// connection without committing (see Transaction::rollback).
class TransactionGuard {
public:
    explicit TransactionGuard(Connection& connection) : connection_(connection) {}
    ~TransactionGuard();
    TransactionGuard(const TransactionGuard&) = delete;
    TransactionGuard& operator=(const TransactionGuard&) = delete;

    // The work is finished and committed (or deliberately rolled back).
    void release() { released_ = true; }

private:
    Connection& connection_;
    bool released_ = false;
};

}  // namespace obroty
