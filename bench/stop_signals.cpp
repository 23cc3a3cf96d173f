#include "stop_signals.h"

#include <QDir>

#include "signals/end_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>

namespace obroty::bench {
namespace {

// The end signals are blocked in every thread and taken by a watcher thread
// (as the programs do): the embedded engine's own handlers would otherwise
// shut the engine down, or abort, before anything is cleaned up.
std::atomic<bool> g_stopping{false};
std::mutex g_mutex;
std::map<int, std::function<void()>> g_cleanUps;
int g_nextKey = 0;
std::terminate_handler g_previousTerminate = nullptr;

// While the clean-ups run, the main thread may trip over what they remove and
// head for the exit: it waits there for the watching thread to end the process.
void WaitIfStopping() {
    while (g_stopping) {
        pause();
    }
}

void CleanUpAndEnd(int number) {
    g_stopping = true;
    std::fprintf(stderr, "\nstopped by signal %d: cleaning up\n", number);
    {
        const std::lock_guard lock(g_mutex);
        for (auto it = g_cleanUps.rbegin(); it != g_cleanUps.rend(); ++it) {
            it->second();
        }
    }
    std::fflush(stderr);
    _exit(ExitStatusForSignal(number));
}

}  // namespace

void CleanUpOnStopSignals() {
    BlockEndSignals();
    std::atexit(WaitIfStopping);
    g_previousTerminate = std::set_terminate([] {
        WaitIfStopping();
        if (g_previousTerminate != nullptr) {
            g_previousTerminate();
        }
        std::abort();
    });
    // Lives to the end of the process: the watcher ends it itself.
    static EndSignalWatch watch(CleanUpAndEnd);
}

int OnStopSignal(std::function<void()> cleanUp) {
    const std::lock_guard lock(g_mutex);
    g_cleanUps.emplace(++g_nextKey, std::move(cleanUp));
    return g_nextKey;
}

void ForgetOnStopSignal(int key) {
    const std::lock_guard lock(g_mutex);
    g_cleanUps.erase(key);
}

void RemoveOnStopSignal(const QString& folder) {
    OnStopSignal([folder] {
        // The interrupted work may still add a file while the folder empties.
        for (int attempt = 0; attempt < 3 && QDir(folder).exists(); ++attempt) {
            QDir(folder).removeRecursively();
        }
    });
}

}  // namespace obroty::bench
