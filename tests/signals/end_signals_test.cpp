#include "signals/end_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

// Each case changes the process's signal state, so it runs in a child of its
// own (a death test), which reports through its exit and standard error.

namespace obroty {
namespace {

struct WatcherFiles {
    int signals = -1;
    int stop = -1;
};

// The end signals blocked and a signalfd and an eventfd for them, as
// EndSignalWatch makes them.
WatcherFiles BlockedEndSignalFiles() {
    BlockEndSignals();
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&set, signal);
    }
    return {signalfd(-1, &set, SFD_CLOEXEC), eventfd(0, EFD_CLOEXEC)};
}

void RequestStop(const WatcherFiles& files) {
    const std::uint64_t one = 1;
    if (write(files.stop, &one, sizeof one) != sizeof one) {
        _exit(10);
    }
}

// A handler as the database engine installs one: it ends nothing.
void EngineLikeHandler(int) {}

void InstallEngineLikeHandlers() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = EngineLikeHandler;
        sigaction(signal, &action, nullptr);
    }
}

// Signals waiting when the stop request comes: the watcher hands every one of
// them to the handler before it returns.
void HandleSignalsReadyWithTheStop(std::vector<int> sent) {
    const WatcherFiles files = BlockedEndSignalFiles();
    for (const int signal : sent) {
        kill(getpid(), signal);
    }
    RequestStop(files);
    std::vector<int> handled;
    WatchEndSignals(files.signals, files.stop,
                    [&handled](int signal) { handled.push_back(signal); });
    std::sort(handled.begin(), handled.end());
    std::string text = "handled:";
    for (const int signal : handled) {
        text += ' ' + std::to_string(signal);
    }
    std::fprintf(stderr, "%s.\n", text.c_str());
    _exit(0);
}

TEST(EndSignalsTest, SignalsReadyTogetherWithTheStopRequestAreHandledBeforeTheWatcherStops) {
    EXPECT_EXIT(HandleSignalsReadyWithTheStop({SIGTERM}), testing::ExitedWithCode(0),
                "handled: 15\\.");
    EXPECT_EXIT(HandleSignalsReadyWithTheStop({SIGHUP, SIGINT, SIGTERM}),
                testing::ExitedWithCode(0), "handled: 1 2 15\\.");
    EXPECT_EXIT(HandleSignalsReadyWithTheStop({}), testing::ExitedWithCode(0), "handled:\\.");
}

// poll refuses more descriptors than the process may open: with the limit at
// one, the watcher's poll fails (EINVAL) in the real system call.
void SignalAfterThePollFailed(int signal) {
    InstallEngineLikeHandlers();
    const WatcherFiles files = BlockedEndSignalFiles();
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = 1;
    setrlimit(RLIMIT_NOFILE, &limit);
    std::thread watcher(
        [&files] { WatchEndSignals(files.signals, files.stop, [](int) { _exit(11); }); });
    kill(getpid(), signal);
    // Only a watcher that gave up unkillable returns here: the signal stays
    // blocked in every thread.
    watcher.join();
    _exit(12);
}

TEST(EndSignalsTest, AfterPollFailsTheNextEndSignalEndsTheProcessByItsDefaultAction) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        EXPECT_EXIT(SignalAfterThePollFailed(signal), testing::KilledBySignal(signal),
                    "Obserwacja sygnałów końca przerwana \\(")
            << "signal " << signal;
    }
}

void SignalAfterRestore(int signal) {
    InstallEngineLikeHandlers();
    BlockEndSignals();
    RestoreEndSignals();
    raise(signal);
    _exit(13);
}

TEST(EndSignalsTest, RestoringGivesEachEndSignalItsDefaultActionAndUnblocksIt) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        EXPECT_EXIT(SignalAfterRestore(signal), testing::KilledBySignal(signal), "")
            << "signal " << signal;
    }
}

}  // namespace
}  // namespace obroty
