#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace obroty {

// The run was stopped by an end signal before its commit. Not a
// std::exception on purpose: the run treats it as no error of its own (no
// error box), rolls back and lets it through to the command line.
struct RunInterrupted {
    int signal;
};

// What an end signal does to the command line, by where the program is:
// - outside a run, or while a question waits for the terminal: the program
//   ends at once with status 128 + the signal's number (nothing is written
//   then, so there is nothing to undo; the private temporary folders, the
//   preview's copy among them, are removed first);
// - during a run: the signal is noted and the run stops at its next row, or at
//   the latest just before its commit, by throwing RunInterrupted; the run
//   then rolls back;
//   a run that does not get there within the grace period (an attach that
//   waits for a server, a long copy) is ended there and then with one line
//   and the signal's status: its transaction was never committed, and the
//   engine keeps nothing of it when the process is gone;
// - once the commit has begun: the run is finished as it is; the signal is
//   noted and the caller may tell it came too late to stop anything.
// signalled() is called on the watcher thread; everything else on the run's.
class RunInterruption {
public:
    explicit RunInterruption(std::chrono::milliseconds grace = std::chrono::seconds(5))
        : grace_(grace) {}

    void signalled(int signal);

    // The run starts and ends.
    void enterRun();
    void leaveRun();

    // A question waits for the terminal: a signal ends the program at once.
    // Throws RunInterrupted for a signal that came before.
    void enterWait();
    void leaveWait();

    // Per row: cheap while nothing came.
    void check() const {
        if (pending_.load(std::memory_order_relaxed) != 0) {
            throwPending();
        }
    }
    // The commit is next: throws for a signal that came before; from here on a
    // signal no longer stops the run.
    void enterCommit();

    // The signal noted during the run (0 when none came).
    int pending() const { return pending_.load(); }

private:
    enum class State { Outside, Running, Waiting, Committing };
    [[noreturn]] void throwPending() const;

    void setState(State state);

    std::chrono::milliseconds grace_;
    mutable std::mutex mutex_;
    std::condition_variable stateChanged_;
    State state_ = State::Outside;
    std::atomic<int> pending_{0};
};

// "SIGINT", "SIGTERM", "SIGHUP" or the number.
const char* EndSignalName(int signal);

}  // namespace obroty
