// portavo-sim: a simulated instrument on the master end of a Linux
// pseudo-terminal. Tests, demos and benchmarks open the slave end (or the
// symlink published at --link) as if it were a serial device. This file:
// the pseudo-terminal, the loop that serves it, and main; simulator.h says
// where the rest lives.
//
// Build: g++ -std=c++17 -O2 -Wall -Wextra -o portavo-sim testbed/*.cpp -lutil
#include "simulator.h"

namespace sim {

volatile sig_atomic_t stop_signal = 0;

void on_stop_signal(int sig) { stop_signal = sig; }

bool Simulator::open_line(std::string& error) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) < 0) {
        error = std::string("openpty: ") + std::strerror(errno);
        return false;
    }
    // Raw at once: otherwise the line discipline echoes what we write back to
    // us, and maps CR to LF, before any client has set the line up.
    termios raw {};
    if (tcgetattr(slave, &raw) == 0) {
        cfmakeraw(&raw);
        raw.c_cflag |= CLOCAL | CREAD;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(slave, TCSANOW, &raw);
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0) {
        error = std::string("ptsname: ") + std::strerror(errno);
        close(master);
        close(slave);
        return false;
    }
    master_ = master;
    slave_ = slave;
    slave_name_ = name;
    line_dead_ = false;

    // Send mode leaves its sequence waiting in the slave's input queue for the
    // first client.
    if (opt_.mode == Mode::Send) {
        queue_bytes(opt_.bytes);
        pump();
    }
    return true;
}

bool Simulator::publish(std::string& error) {
    std::string temporary = opt_.link + ".tmp";
    unlink(temporary.c_str());
    if (symlink(slave_name_.c_str(), temporary.c_str()) < 0) {
        error = "symlink " + temporary + ": " + std::strerror(errno);
        return false;
    }
    if (rename(temporary.c_str(), opt_.link.c_str()) < 0) {
        error = "rename to " + opt_.link + ": " + std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    std::printf("%s\n", slave_name_.c_str());
    std::fflush(stdout);
    return true;
}

bool Simulator::write_pidfile(std::string& error) {
    std::string temporary = opt_.pidfile + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "w");
    if (!file) {
        error = "pidfile " + temporary + ": " + std::strerror(errno);
        return false;
    }
    std::fprintf(file, "%ld\n", static_cast<long>(getpid()));
    bool written = std::fclose(file) == 0;
    if (!written || rename(temporary.c_str(), opt_.pidfile.c_str()) < 0) {
        error = "pidfile " + opt_.pidfile + ": " + std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

void Simulator::close_line() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    master_ = slave_ = -1;
    queue_.clear();
    pending_bytes_ = 0;
    want_write_ = false;
    drip_due_.reset();
    partial_line_.clear();
    line_overflow_ = false;
}

// Removes the published link while it still names our slave: a freed
// pseudo-terminal's number is soon another program's, and a client that
// opened the stale link would talk to that program's terminal.
void Simulator::unpublish() {
    char target[4096];
    ssize_t size = readlink(opt_.link.c_str(), target, sizeof target - 1);
    if (size >= 0) {
        target[size] = '\0';
        if (slave_name_ == target) unlink(opt_.link.c_str());
    }
}

void Simulator::clean_up() {
    unpublish();
    if (!opt_.pidfile.empty()) {
        FILE* file = std::fopen(opt_.pidfile.c_str(), "r");
        if (file) {
            long pid = 0;
            bool ours = std::fscanf(file, "%ld", &pid) == 1 && pid == static_cast<long>(getpid());
            std::fclose(file);
            if (ours) unlink(opt_.pidfile.c_str());
        }
    }
    report_stream();  // a stream cut short says how far it got
    close_line();
}

void Simulator::read_input() {
    static char buffer[65536];
    while (master_ >= 0) {
        std::size_t room = sizeof buffer;
        if (opt_.hangup_after && !hung_up_once_) {
            // Read no further than the hang-up point.
            std::uint64_t left = *opt_.hangup_after - received_;
            room = static_cast<std::size_t>(std::min<std::uint64_t>(room, left));
        }
        ssize_t n = read(master_, buffer, room);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) complain("read: %s", std::strerror(errno));
            return;
        }
        if (n == 0) return;
        received_ += static_cast<std::uint64_t>(n);
        take_input(buffer, static_cast<std::size_t>(n));
        if (opt_.hangup_after && !hung_up_once_ && received_ >= *opt_.hangup_after) {
            // Let the answer to the last byte out if it fits, then cut the line.
            pump();
            hang_up();
            return;
        }
        if (pending_bytes_ >= pending_limit || deaf()) return;
    }
}

int Simulator::serve() {
    std::optional<Clock::time_point> end_at;
    if (opt_.lifetime_s > 0) end_at = Clock::now() + std::chrono::seconds(opt_.lifetime_s);

    if (opt_.hangup_after && *opt_.hangup_after == 0) hang_up();
    pump();  // flood starts here; otherwise nothing is waiting yet

    sigset_t during_poll;
    sigemptyset(&during_poll);

    while (!stop_signal) {
        Clock::time_point now = Clock::now();
        if (end_at && now >= *end_at) break;

        if (line_dead_ && return_at_ && now >= *return_at_) {
            return_at_.reset();
            std::string error;
            if (!open_line(error) || !publish(error)) {
                complain("%s", error.c_str());
                return 1;
            }
            pump();
        }

        // Nearest deadline decides the poll timeout.
        std::optional<Clock::time_point> wake = end_at;
        auto sooner = [&](const std::optional<Clock::time_point>& t) {
            if (t && (!wake || *t < *wake)) wake = t;
        };
        if (!want_write_) sooner(drip_due_);
        sooner(stream_wake_);
        if (line_dead_) sooner(return_at_);

        timespec timeout {};
        timespec* timeout_ptr = nullptr;
        if (wake) {
            auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(*wake - now).count();
            if (left < 0) left = 0;
            timeout.tv_sec = static_cast<time_t>(left / 1000000000);
            timeout.tv_nsec = static_cast<long>(left % 1000000000);
            timeout_ptr = &timeout;
        }

        pollfd watched {master_, 0, 0};
        nfds_t count = 0;
        if (master_ >= 0) {
            if (pending_bytes_ < pending_limit && !deaf()) watched.events |= POLLIN;
            if (want_write_) watched.events |= POLLOUT;
            count = 1;
        }
        // Signals stay blocked except inside ppoll, so none is missed between
        // the flag check and the wait.
        int ready = ppoll(&watched, count, timeout_ptr, &during_poll);
        if (ready < 0) {
            if (errno == EINTR) continue;
            complain("poll: %s", std::strerror(errno));
            return 1;
        }
        if (master_ >= 0 && (watched.revents & (POLLIN | POLLHUP | POLLERR))) read_input();
        if (master_ >= 0) pump();
    }
    return 0;
}

}  // namespace sim

using namespace sim;

int main(int argc, char** argv) {
    Options options = parse_options(argc, argv);

    for (std::size_t i = 0; i < sizeof pattern; ++i) pattern[i] = static_cast<unsigned char>(i & 255);

    signal(SIGPIPE, SIG_IGN);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGHUP);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);

    int notify = -1;  // child's end of the pipe to the waiting parent
    if (options.background) {
        int ends[2];
        if (pipe(ends) < 0) {
            complain("pipe: %s", std::strerror(errno));
            return 1;
        }
        std::fflush(stdout);
        pid_t child = fork();
        if (child < 0) {
            complain("fork: %s", std::strerror(errno));
            return 1;
        }
        if (child > 0) {
            // Parent: wait for the published slave path, or for the child to die.
            close(ends[1]);
            std::string path;
            char buffer[256];
            ssize_t n;
            while ((n = read(ends[0], buffer, sizeof buffer)) != 0) {
                if (n < 0) {
                    if (errno == EINTR) continue;
                    break;
                }
                path.append(buffer, static_cast<std::size_t>(n));
            }
            close(ends[0]);
            if (path.empty() || path.back() != '\n') {
                int status = 0;
                waitpid(child, &status, 0);
                complain("simulator failed to start");
                return 1;
            }
            std::fputs(path.c_str(), stdout);
            std::fflush(stdout);
            return 0;
        }
        close(ends[0]);
        notify = ends[1];
        setsid();
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            if (null > STDERR_FILENO) close(null);
        }
    }

    Simulator simulator(options);
    std::string error;
    if (!simulator.start(error)) {
        complain("%s", error.c_str());
        simulator.clean_up();
        return 1;
    }
    if (notify >= 0) {
        std::string line = simulator.slave_name() + "\n";
        if (write(notify, line.data(), line.size()) < 0) {
            // Parent gone; keep serving anyway.
        }
        close(notify);
        // Let go of stderr too now that start-up errors are past: a caller
        // capturing it would otherwise wait for our exit.
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDERR_FILENO);
            if (null > STDERR_FILENO) close(null);
        }
    }

    int status = simulator.serve();
    simulator.clean_up();
    return status;
}
