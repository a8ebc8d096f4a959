#include "device/poll_source_posix.h"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/eventfd.h>
#endif

namespace serial {

bool make_wake_ends(wake_ends& ends) {
#if defined(__linux__)
    ends.read = ends.write = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return ends.read >= 0;
#else
    int made[2];
    if (pipe(made) != 0) return false;
    for (int end : made) {
        fcntl(end, F_SETFD, FD_CLOEXEC);
        fcntl(end, F_SETFL, O_NONBLOCK);
    }
    ends.read = made[0];
    ends.write = made[1];
    return true;
#endif
}

poll_source::~poll_source() {
    close(wake_.read);
    if (wake_.write != wake_.read) close(wake_.write);
}

void poll_source::wait_for_input() {
    pollfd watched[2] = {{fd_, POLLIN, 0}, {wake_.read, POLLIN, 0}};
    const int bound = static_cast<int>(reception_wait_bound.count());
    if (poll(watched, 2, bound) > 0 && (watched[1].revents & POLLIN) != 0) {
        // The wake is taken by the wait it ended (or the first one after it).
        std::uint64_t count = 0;
        while (read(wake_.read, &count, sizeof count) > 0) {
        }
    }
}

void poll_source::wake() {
    const std::uint64_t one = 1;
    // A full pipe or counter holds a wake already: nothing is lost by a failed write.
    while (write(wake_.write, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

bool poll_source::hung_up() const {
    pollfd watched {fd_, POLLIN, 0};
    return poll(&watched, 1, 0) < 0 || (watched.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

std::thread start_receiving_thread(std::function<void()> body) {
    // Signals sent to the process go to Scilab's own threads: the receiving
    // thread blocks all but those that a fault raises in the thread itself.
    sigset_t blocked;
    sigset_t before;
    sigfillset(&blocked);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&blocked, fault);
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    std::thread thread(std::move(body));
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread;
}

// Threads run on while a POSIX process exits: each is stopped as always.
bool receiving_threads_ended() { return false; }

}  // namespace serial
