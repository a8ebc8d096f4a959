#include "device/poll_source_posix.h"

#include <cerrno>
#include <mutex>

#include <poll.h>
#include <pthread.h>
#include <signal.h>

namespace serial {

namespace {

// A real-time signal well away from those that glibc and Scilab use.
int wake_signal() { return SIGRTMAX - 2; }

void on_wake(int) {}

// Installs the wake signal's handler once, where nobody else handles it.
bool wake_signal_installed() {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] {
        struct sigaction current {};
        if (sigaction(wake_signal(), nullptr, &current) != 0) return;
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;
        struct sigaction wake {};
        wake.sa_handler = on_wake;
        sigemptyset(&wake.sa_mask);
        installed = sigaction(wake_signal(), &wake, nullptr) == 0;
    });
    return installed;
}

}  // namespace

bool poll_source::usable() { return wake_signal_installed(); }

void poll_source::wait_for_input() {
    // Blocked in this thread from its start: delivered only here, so a wake
    // sent before the wait began ends it at once.
    sigset_t during;
    pthread_sigmask(SIG_SETMASK, nullptr, &during);
    sigdelset(&during, wake_signal());
    pollfd watched {fd_, POLLIN, 0};
    ppoll(&watched, 1, nullptr, &during);
}

bool poll_source::hung_up() const {
    pollfd watched {fd_, POLLIN, 0};
    return poll(&watched, 1, 0) < 0 || (watched.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void poll_source::wake(std::thread& receiver) { pthread_kill(receiver.native_handle(), wake_signal()); }

std::thread start_receiving_thread(std::function<void()> body) {
    sigset_t blocked;
    sigset_t before;
    sigemptyset(&blocked);
    sigaddset(&blocked, wake_signal());
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    std::thread thread(std::move(body));
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread;
}

// Threads run on while a POSIX process exits: each is stopped as always.
bool receiving_threads_ended() { return false; }

}  // namespace serial
