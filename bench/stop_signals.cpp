#include "stop_signals.h"

#include <QDir>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

namespace obroty::bench {
namespace {

// The handler only writes the signal's number into a pipe (all a handler may
// safely do); the work happens in an ordinary thread that reads it.
int g_pipe[2] = {-1, -1};
std::atomic<bool> g_stopping{false};
std::mutex g_mutex;
std::map<int, std::function<void()>> g_cleanUps;
int g_nextKey = 0;
std::terminate_handler g_previousTerminate = nullptr;

extern "C" void NoteSignal(int number) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
    errno = saved;
}

// While the clean-ups run, the main thread may trip over what they remove and
// head for the exit: it waits there for the watching thread to end the process.
void WaitIfStopping() {
    while (g_stopping) {
        pause();
    }
}

void Watch() {
    unsigned char number = 0;
    while (read(g_pipe[0], &number, 1) != 1) {
        if (errno != EINTR) {
            return;
        }
    }
    g_stopping = true;
    std::fprintf(stderr, "\nstopped by signal %d: cleaning up\n", int(number));
    {
        const std::lock_guard lock(g_mutex);
        for (auto it = g_cleanUps.rbegin(); it != g_cleanUps.rend(); ++it) {
            it->second();
        }
    }
    std::fflush(stderr);
    _exit(128 + number);
}

}  // namespace

void CleanUpOnStopSignals() {
    if (pipe(g_pipe) != 0) {
        std::perror("cannot watch for SIGINT and SIGTERM");
        return;
    }
    std::atexit(WaitIfStopping);
    g_previousTerminate = std::set_terminate([] {
        WaitIfStopping();
        if (g_previousTerminate != nullptr) {
            g_previousTerminate();
        }
        std::abort();
    });
    std::thread(Watch).detach();
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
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
