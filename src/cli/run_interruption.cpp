#include "cli/run_interruption.h"

#include <signal.h>
#include <unistd.h>

#include "signals/end_signals.h"

namespace obroty {

const char* EndSignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
    }
    return "?";
}

void RunInterruption::signalled(int signal) {
    std::lock_guard lock(mutex_);
    if (state_ == State::Outside || state_ == State::Waiting) {
        // Nothing of a run is open: end as the signal asks.
        _exit(ExitStatusForSignal(signal));
    }
    int none = 0;
    pending_.compare_exchange_strong(none, signal);
}

void RunInterruption::enterRun() {
    std::lock_guard lock(mutex_);
    state_ = State::Running;
}

void RunInterruption::leaveRun() {
    std::lock_guard lock(mutex_);
    state_ = State::Outside;
}

void RunInterruption::enterWait() {
    std::lock_guard lock(mutex_);
    if (pending_.load() != 0) {
        throwPending();
    }
    state_ = State::Waiting;
}

void RunInterruption::leaveWait() {
    std::lock_guard lock(mutex_);
    state_ = State::Running;
}

void RunInterruption::enterCommit() {
    std::lock_guard lock(mutex_);
    if (pending_.load() != 0) {
        throwPending();
    }
    state_ = State::Committing;
}

void RunInterruption::throwPending() const {
    throw RunInterrupted{pending_.load()};
}

}  // namespace obroty
