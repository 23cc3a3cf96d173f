#include "signals/end_signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace obroty {
namespace {

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t EndSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kEndSignals) {
        sigaddset(&set, signal);
    }
    return set;
}

[[noreturn]] void Refused(int error, const char* what) {
    throw std::system_error(error, std::generic_category(), what);
}

void MaskEndSignals(int how) {
    const sigset_t set = EndSignals();
    if (const int error = pthread_sigmask(how, &set, nullptr); error != 0) {
        Refused(error, "sygnały końca programu: pthread_sigmask");
    }
}

void SetAction(int signal, void (*action)(int)) {
    struct sigaction what {};
    what.sa_handler = action;
    sigemptyset(&what.sa_mask);
    if (sigaction(signal, &what, nullptr) != 0) {
        Refused(errno, "sygnały programu: sigaction");
    }
}

// Hands every signal waiting in the signalfd to the handler; false when the
// signalfd cannot be read.
bool TakeSignals(int signalFd, const std::function<void(int)>& handler) {
    signalfd_siginfo infos[8];
    const ssize_t read = ::read(signalFd, infos, sizeof infos);
    if (read < 0) {
        return errno == EINTR || errno == EAGAIN;
    }
    for (std::size_t i = 0; i < std::size_t(read) / sizeof infos[0]; ++i) {
        handler(int(infos[i].ssi_signo));
    }
    return true;
}

// The watcher can no longer take the end signals: this thread lets them
// through with their default actions until the stop request comes. (Should
// the system refuse even that, the exception ends the process, which is still
// better than one that no end signal can end.)
void LetEndSignalsThrough(int stopFd, int error) {
    std::fprintf(stderr,
                 "Obserwacja sygnałów końca przerwana (%s): sygnał końca zakończy program od "
                 "razu.\n",
                 std::strerror(error));
    RestoreEndSignals();
    std::uint64_t count = 0;
    while (read(stopFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

}  // namespace

void BlockEndSignals() {
    MaskEndSignals(SIG_BLOCK);
    SetAction(SIGPIPE, SIG_IGN);
    SetAction(SIGXFSZ, SIG_IGN);
}

void RestoreEndSignals() {
    for (const int signal : kEndSignals) {
        SetAction(signal, SIG_DFL);
    }
    MaskEndSignals(SIG_UNBLOCK);
}

void WatchEndSignals(int signalFd, int stopFd, const std::function<void(int)>& handler) {
    int error = 0;
    while (error == 0) {
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno != EINTR) {
                error = errno;
            }
            continue;
        }
        // The signals first: one that came with the stop request still counts.
        if ((fds[0].revents & POLLIN) != 0) {
            if (!TakeSignals(signalFd, handler)) {
                error = errno;
            }
        } else if (fds[0].revents != 0) {
            error = EBADF;
        }
        if (fds[1].revents != 0) {
            return;
        }
    }
    LetEndSignalsThrough(stopFd, error);
}

EndSignalWatch::EndSignalWatch(std::function<void(int)> handler) : handler_(std::move(handler)) {
    const sigset_t set = EndSignals();
    signals_ = signalfd(-1, &set, SFD_CLOEXEC);
    stop_ = eventfd(0, EFD_CLOEXEC);
    try {
        if (signals_ < 0 || stop_ < 0) {
            Refused(errno, "sygnały końca programu: signalfd/eventfd");
        }
        thread_ = std::thread([this] { WatchEndSignals(signals_, stop_, handler_); });
    } catch (...) {
        if (signals_ >= 0) {
            close(signals_);
        }
        if (stop_ >= 0) {
            close(stop_);
        }
        throw;
    }
}

EndSignalWatch::~EndSignalWatch() {
    const std::uint64_t one = 1;
    while (write(stop_, &one, sizeof one) < 0) {
        if (errno != EINTR) {
            // The watcher could never be stopped: waiting for it would hang.
            std::fprintf(stderr, "Nie można zatrzymać obserwacji sygnałów końca: %s\n",
                         std::strerror(errno));
            std::abort();
        }
    }
    thread_.join();
    close(signals_);
    close(stop_);
}

}  // namespace obroty
