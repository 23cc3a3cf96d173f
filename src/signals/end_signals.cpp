#include "signals/end_signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace obroty {
namespace {

sigset_t EndSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

void BlockEndSignals() {
    const sigset_t set = EndSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

EndSignalWatch::EndSignalWatch(std::function<void(int)> handler) : handler_(std::move(handler)) {
    const sigset_t set = EndSignals();
    signals_ = signalfd(-1, &set, SFD_CLOEXEC);
    stop_ = eventfd(0, EFD_CLOEXEC);
    if (signals_ < 0 || stop_ < 0) {
        const int error = errno;
        if (signals_ >= 0) {
            close(signals_);
        }
        if (stop_ >= 0) {
            close(stop_);
        }
        throw std::system_error(error, std::generic_category(), "end signal watch");
    }
    thread_ = std::thread([this] { watch(); });
}

EndSignalWatch::~EndSignalWatch() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(stop_, &one, sizeof one);
    thread_.join();
    close(signals_);
    close(stop_);
}

void EndSignalWatch::watch() {
    for (;;) {
        pollfd fds[2] = {{signals_, POLLIN, 0}, {stop_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        signalfd_siginfo info{};
        if (read(signals_, &info, sizeof info) == ssize_t(sizeof info)) {
            handler_(int(info.ssi_signo));
        }
    }
}

}  // namespace obroty
