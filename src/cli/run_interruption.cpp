#include "cli/run_interruption.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "settings/private_temporary_folder.h"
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
    std::unique_lock lock(mutex_);
    if (state_ == State::Outside || state_ == State::Waiting) {
        // Nothing of a run is open: end as the signal asks, leaving no
        // temporary copy behind (no destructor runs after _exit).
        RemovePrivateTemporaryFolders();
        _exit(ExitStatusForSignal(signal));
    }
    int none = 0;
    pending_.compare_exchange_strong(none, signal);
    if (state_ != State::Running) {
        return;
    }
    if (stateChanged_.wait_for(lock, grace_, [this] { return state_ != State::Running; })) {
        return;
    }
    // The run is stuck before its commit: nothing of it is committed, and
    // ending the process ends its transaction.
    std::fprintf(stderr, "Przerwano sygnałem %s: przebieg wycofany, projekt bez zmian\n",
                 EndSignalName(pending_.load()));
    std::fflush(stderr);
    RemovePrivateTemporaryFolders();
    _exit(ExitStatusForSignal(pending_.load()));
}

void RunInterruption::setState(State state) {
    state_ = state;
    stateChanged_.notify_all();
}

void RunInterruption::enterRun() {
    std::lock_guard lock(mutex_);
    setState(State::Running);
}

void RunInterruption::leaveRun() {
    std::lock_guard lock(mutex_);
    setState(State::Outside);
}

void RunInterruption::enterWait() {
    std::lock_guard lock(mutex_);
    if (pending_.load() != 0) {
        throwPending();
    }
    setState(State::Waiting);
}

void RunInterruption::leaveWait() {
    std::lock_guard lock(mutex_);
    setState(State::Running);
}

void RunInterruption::enterCommit() {
    std::lock_guard lock(mutex_);
    if (pending_.load() != 0) {
        throwPending();
    }
    setState(State::Committing);
}

void RunInterruption::throwPending() const {
    throw RunInterrupted{pending_.load()};
}

}  // namespace obroty
