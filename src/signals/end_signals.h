#pragma once

#include <functional>
#include <thread>

// The signals that ask a program to end: SIGINT (Ctrl-C), SIGTERM and SIGHUP.
//
// The embedded Firebird engine installs handlers of its own for some of them,
// which shut the engine down and leave the program running without a usable
// database. So the programs block these signals in their first thread before
// any other thread exists (every later thread, the engine's included, inherits
// the block, so no handler ever runs) and take them from a watcher thread
// instead, where ending cleanly is up to the program.

namespace obroty {

// Blocks the end signals in the calling thread and ignores SIGPIPE and SIGXFSZ
// (a closed output or the file size limit then fails a write, which the program
// reports, instead of killing the process). Call it first thing in main, before
// anything starts a thread. Throws std::system_error when the system refuses.
void BlockEndSignals();

// The way out when the watcher cannot watch: the end signals get their default
// actions back and are unblocked in the calling thread, so that the next one
// ends the process as it would any program. Throws std::system_error when the
// system refuses.
void RestoreEndSignals();

// The watcher's loop: calls the handler with each end signal read from the
// signalfd until the eventfd stop is written. Signals ready together with the
// stop request are handled before it returns. When poll fails it restores the
// end signals (RestoreEndSignals) on this thread and waits there for the stop
// request, keeping a thread that lets them through.
void WatchEndSignals(int signalFd, int stopFd, const std::function<void(int)>& handler);

// A thread that takes each end signal as it comes and calls the handler with
// its number, on the watcher's own thread (not in a signal handler, so the
// handler may lock, allocate and post events). The end signals must be
// blocked in every thread (BlockEndSignals). The watcher stops when the object
// goes.
class EndSignalWatch {
public:
    explicit EndSignalWatch(std::function<void(int)> handler);
    ~EndSignalWatch();
    EndSignalWatch(const EndSignalWatch&) = delete;
    EndSignalWatch& operator=(const EndSignalWatch&) = delete;

private:
    std::function<void(int)> handler_;
    int signals_ = -1;  // signalfd
    int stop_ = -1;     // eventfd
    std::thread thread_;
};

// The exit status of a program ended by a signal: 128 + its number.
constexpr int ExitStatusForSignal(int signal) {
    return 128 + signal;
}

}  // namespace obroty
