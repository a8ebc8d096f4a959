// portavo-sim: a simulated instrument on the master end of a Linux
// pseudo-terminal. Tests, demos and benchmarks open the slave end (or the
// symlink published at --link) as if it were a serial device.
//
// Build: g++ -std=c++17 -O2 -Wall -Wextra -o portavo-sim simulator.cpp -lutil
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const char* const usage_text =
    "usage: portavo-sim --link PATH [--mode echo|meter|send|silent|flood] [--bytes LIST]\n"
    "                   [--hangup-after N] [--return-after MS] [--background]\n"
    "                   [--pidfile FILE] [--lifetime SECONDS] [--crlf]\n"
    "\n"
    "Serves a simulated instrument on a pseudo-terminal and publishes its slave\n"
    "device as a symlink at PATH; the slave path is also printed on stdout.\n"
    "  --mode          echo: return every byte; meter (default): line commands\n"
    "                  *IDN?, MEAS:VOLT?, MEAS:CURR?, MEAS:TEMP?, BULK n,\n"
    "                  LINE? (speeds and format the line holds),\n"
    "                  SEND b1,b2,..., DRIP k ms; send: answer each chunk read\n"
    "                  with --bytes; silent: never answer; flood: endless output\n"
    "  --bytes         comma-separated byte values for send mode, e.g. 65,84,13,10\n"
    "  --hangup-after  hang the line up after N bytes received (0: at once)\n"
    "  --return-after  bring a new pty back at PATH MS milliseconds after the hang-up\n"
    "  --background    detach once the link is published\n"
    "  --pidfile       write the serving process's pid here\n"
    "  --lifetime      exit after this many seconds (default 900, 0: no limit)\n"
    "  --crlf          meter mode: end answer lines with CR LF instead of LF\n";

enum class Mode { Echo, Meter, Send, Silent, Flood };

struct Options {
    std::string link;
    Mode mode = Mode::Meter;
    std::string bytes;   // decoded --bytes
    bool have_bytes = false;
    std::optional<std::uint64_t> hangup_after;
    std::optional<std::uint64_t> return_after_ms;
    bool background = false;
    std::string pidfile;
    std::uint64_t lifetime_s = 900;
    bool crlf = false;  // answer lines end with CR LF
};

volatile sig_atomic_t stop_signal = 0;

void on_stop_signal(int sig) { stop_signal = sig; }

void complain(const char* format, ...) {
    std::fputs("portavo-sim: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

[[noreturn]] void bad_usage(const char* format, const char* what) {
    std::fputs("portavo-sim: ", stderr);
    std::fprintf(stderr, format, what);
    std::fputs("\n", stderr);
    std::fputs(usage_text, stderr);
    std::exit(2);
}

// Plain unsigned decimal, no sign or blanks, at most `max`.
bool parse_decimal(const std::string& text, std::uint64_t max, std::uint64_t& value) {
    if (text.empty() || text.size() > 20) return false;
    std::uint64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (result > (max - digit) / 10) return false;
        result = result * 10 + digit;
    }
    value = result;
    return true;
}

std::string trim(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// "65, 84,13,10" -> the bytes; blanks around values are allowed.
bool parse_byte_list(const std::string& text, std::string& bytes) {
    std::string result;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        std::string item = trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        std::uint64_t value;
        if (!parse_decimal(item, 255, value)) return false;
        result.push_back(static_cast<char>(value));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    bytes = result;
    return true;
}

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool inline_value = false;
        if (arg.rfind("--", 0) == 0) {
            std::size_t equals = arg.find('=');
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
                arg = arg.substr(0, equals);
                inline_value = true;
            }
        }
        auto take_value = [&]() -> std::string {
            if (inline_value) return value;
            if (i + 1 >= argc) bad_usage("%s needs a value", arg.c_str());
            return argv[++i];
        };
        auto take_number = [&](std::uint64_t max) -> std::uint64_t {
            std::string text = take_value();
            std::uint64_t number;
            if (!parse_decimal(text, max, number)) bad_usage("bad number for %s", arg.c_str());
            return number;
        };

        if (arg == "--help" || arg == "-h") {
            std::fputs(usage_text, stdout);
            std::exit(0);
        } else if (arg == "--link") {
            options.link = take_value();
        } else if (arg == "--mode") {
            std::string mode = take_value();
            if (mode == "echo") options.mode = Mode::Echo;
            else if (mode == "meter") options.mode = Mode::Meter;
            else if (mode == "send") options.mode = Mode::Send;
            else if (mode == "silent") options.mode = Mode::Silent;
            else if (mode == "flood") options.mode = Mode::Flood;
            else bad_usage("unknown mode %s", mode.c_str());
        } else if (arg == "--bytes") {
            if (!parse_byte_list(take_value(), options.bytes)) bad_usage("bad byte list for %s", "--bytes");
            options.have_bytes = true;
        } else if (arg == "--hangup-after") {
            options.hangup_after = take_number(UINT64_MAX);
        } else if (arg == "--return-after") {
            options.return_after_ms = take_number(24ULL * 3600 * 1000);
        } else if (arg == "--background") {
            if (inline_value) bad_usage("%s takes no value", "--background");
            options.background = true;
        } else if (arg == "--crlf") {
            if (inline_value) bad_usage("%s takes no value", "--crlf");
            options.crlf = true;
        } else if (arg == "--pidfile") {
            options.pidfile = take_value();
        } else if (arg == "--lifetime") {
            options.lifetime_s = take_number(100ULL * 365 * 24 * 3600);
        } else {
            bad_usage("unknown argument %s", argv[i]);
        }
    }
    if (options.link.empty()) bad_usage("%s is required", "--link");
    if (options.mode == Mode::Send && !options.have_bytes) bad_usage("%s is required in send mode", "--bytes");
    if (options.return_after_ms && !options.hangup_after)
        bad_usage("%s needs --hangup-after", "--return-after");
    return options;
}

// Bytes i % 256 for i = 0.., long enough to write 64 KiB from any phase.
constexpr std::size_t pattern_chunk = 65536;
unsigned char pattern[pattern_chunk + 256];

// One piece of pending output, sent in order.
struct Job {
    enum Kind { Bytes, Pattern, Drip } kind = Bytes;
    std::string data;          // Bytes
    std::size_t offset = 0;    // Bytes: already written
    std::uint64_t left = 0;    // Pattern, Drip: bytes still to send
    std::uint64_t index = 0;   // Pattern, Drip: value of the next byte is index % 256
    milliseconds interval {0}; // Drip
    Clock::time_point due {};  // Drip: when the next byte may go
};

// Past this much queued literal output, stop reading input until the client
// drains some: never drop bytes, never grow without bound.
constexpr std::size_t pending_limit = 1 << 20;

// A bench meter's readings: nominal value with slow drift plus a little noise.
class Reading {
public:
    Reading(double nominal, double drift_span, double noise, std::uint32_t seed)
        : nominal_(nominal), span_(drift_span), noise_(noise), rng_(seed) {}

    double next() {
        std::normal_distribution<double> step(0.0, span_ / 8);
        drift_ = std::clamp(drift_ + step(rng_), -span_, span_);
        std::normal_distribution<double> jitter(0.0, noise_);
        return nominal_ * (1.0 + drift_ + jitter(rng_));
    }

private:
    double nominal_, span_, noise_;
    double drift_ = 0.0;
    std::mt19937 rng_;
};

class Simulator {
public:
    explicit Simulator(const Options& options) : opt_(options) {
        std::uint32_t seed = static_cast<std::uint32_t>(getpid()) ^
                             static_cast<std::uint32_t>(Clock::now().time_since_epoch().count());
        volts_.emplace(1.2, 0.002, 0.0002, seed);
        amps_.emplace(0.0125, 0.004, 0.0004, seed + 1);
        degrees_.emplace(23.5, 0.004, 0.0003, seed + 2);
    }

    // Opens the pty, writes the pidfile and publishes the link.
    bool start(std::string& error) {
        if (!open_line(error)) return false;
        if (!opt_.pidfile.empty() && !write_pidfile(error)) return false;
        return publish(error);
    }

    const std::string& slave_name() const { return slave_name_; }

    int serve();
    void clean_up();

private:
    bool open_line(std::string& error);
    bool publish(std::string& error);
    bool write_pidfile(std::string& error);
    void hang_up();
    void close_line();

    void read_input();
    void take_input(const char* data, std::size_t size);
    void meter_line(std::string line);
    std::string line_report() const;
    void pump();

    void queue_bytes(const std::string& bytes);
    // An answer line, ending with LF or, with --crlf, CR LF.
    void queue_text(std::string text) {
        if (opt_.crlf && !text.empty() && text.back() == '\n') text.insert(text.size() - 1, "\r");
        queue_bytes(text);
    }
    void queue_reading(Reading& reading);

    const Options& opt_;
    int master_ = -1;
    int slave_ = -1;          // our own slave descriptor, kept for the line's life
    std::string slave_name_;
    bool line_dead_ = false;
    bool hung_up_once_ = false;
    std::uint64_t received_ = 0;
    std::optional<Clock::time_point> return_at_;

    std::deque<Job> queue_;
    std::size_t pending_bytes_ = 0;  // literal bytes waiting in queue_
    bool want_write_ = false;        // the last write would have blocked
    std::optional<Clock::time_point> drip_due_;
    std::uint64_t flood_index_ = 0;

    std::string partial_line_;
    bool line_overflow_ = false;

    std::optional<Reading> volts_, amps_, degrees_;
};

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

// Closing the master with no slave descriptor of ours left hangs the tty up:
// clients see POLLHUP, EOF on read and EIO on write.
void Simulator::hang_up() {
    close_line();
    line_dead_ = true;
    hung_up_once_ = true;
    if (opt_.return_after_ms) return_at_ = Clock::now() + milliseconds(*opt_.return_after_ms);
}

void Simulator::clean_up() {
    char target[4096];
    ssize_t size = readlink(opt_.link.c_str(), target, sizeof target - 1);
    if (size >= 0) {
        target[size] = '\0';
        if (slave_name_ == target) unlink(opt_.link.c_str());
    }
    if (!opt_.pidfile.empty()) {
        FILE* file = std::fopen(opt_.pidfile.c_str(), "r");
        if (file) {
            long pid = 0;
            bool ours = std::fscanf(file, "%ld", &pid) == 1 && pid == static_cast<long>(getpid());
            std::fclose(file);
            if (ours) unlink(opt_.pidfile.c_str());
        }
    }
    close_line();
}

void Simulator::queue_bytes(const std::string& bytes) {
    if (bytes.empty()) return;
    if (!queue_.empty() && queue_.back().kind == Job::Bytes) {
        queue_.back().data += bytes;
    } else {
        Job job;
        job.kind = Job::Bytes;
        job.data = bytes;
        queue_.push_back(std::move(job));
    }
    pending_bytes_ += bytes.size();
}

void Simulator::queue_reading(Reading& reading) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.6E\n", reading.next());
    queue_text(text);
}

// Writes queued output until the master would block or a drip byte is not due.
void Simulator::pump() {
    want_write_ = false;
    drip_due_.reset();
    if (master_ < 0) return;

    if (opt_.mode == Mode::Flood) {
        // Endless stream: whatever fits, nothing kept back.
        while (true) {
            ssize_t n = write(master_, pattern + (flood_index_ & 255), pattern_chunk);
            if (n > 0) {
                flood_index_ += static_cast<std::uint64_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) complain("write: %s", std::strerror(errno));
            want_write_ = true;
            return;
        }
    }

    while (!queue_.empty()) {
        Job& job = queue_.front();
        const void* data;
        std::size_t size;
        Clock::time_point now {};
        if (job.kind == Job::Bytes) {
            data = job.data.data() + job.offset;
            size = job.data.size() - job.offset;
        } else if (job.kind == Job::Pattern) {
            data = pattern + (job.index & 255);
            size = static_cast<std::size_t>(std::min<std::uint64_t>(job.left, pattern_chunk));
        } else {
            now = Clock::now();
            if (now < job.due) {
                drip_due_ = job.due;
                return;
            }
            data = pattern + (job.index & 255);
            size = 1;
        }

        ssize_t n = size == 0 ? 0 : write(master_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN) {
                // Not expected while we hold the slave open; drop the output
                // rather than spin on it.
                complain("write: %s", std::strerror(errno));
                queue_.clear();
                pending_bytes_ = 0;
                return;
            }
            want_write_ = true;
            return;
        }
        std::size_t written = static_cast<std::size_t>(n);
        bool done;
        if (job.kind == Job::Bytes) {
            job.offset += written;
            pending_bytes_ -= written;
            done = job.offset == job.data.size();
        } else {
            job.index += written;
            job.left -= written;
            done = job.left == 0;
            if (job.kind == Job::Drip) job.due = now + job.interval;
        }
        if (done) queue_.pop_front();
    }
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
        if (pending_bytes_ >= pending_limit) return;
    }
}

void Simulator::take_input(const char* data, std::size_t size) {
    switch (opt_.mode) {
    case Mode::Echo:
        queue_bytes(std::string(data, size));
        break;
    case Mode::Send:
        queue_bytes(opt_.bytes);  // once per chunk read
        break;
    case Mode::Meter:
        for (std::size_t i = 0; i < size; ++i) {
            if (data[i] == '\n') {
                if (line_overflow_) queue_text("ERR\n");
                else meter_line(std::move(partial_line_));
                partial_line_.clear();
                line_overflow_ = false;
            } else if (partial_line_.size() < 4096) {
                partial_line_.push_back(data[i]);
            } else {
                line_overflow_ = true;
            }
        }
        break;
    case Mode::Silent:
    case Mode::Flood:
        break;
    }
}

void Simulator::meter_line(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = trim(line);
    if (line.empty()) return;

    std::string upper = line;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string word = upper.substr(0, upper.find_first_of(" \t"));
    std::string rest = trim(line.substr(word.size()));

    if (upper == "*IDN?") {
        queue_text("PORTAVO,SIM-DMM,0001,1.0\n");
    } else if (upper == "LINE?") {
        queue_text(line_report());
    } else if (upper == "MEAS:VOLT?") {
        queue_reading(*volts_);
    } else if (upper == "MEAS:CURR?") {
        queue_reading(*amps_);
    } else if (upper == "MEAS:TEMP?") {
        queue_reading(*degrees_);
    } else if (word == "BULK") {
        std::uint64_t count;
        if (!parse_decimal(rest, 0x7fffffff, count)) {
            queue_text("ERR\n");
        } else if (count > 0) {
            Job job;
            job.kind = Job::Pattern;
            job.left = count;
            queue_.push_back(std::move(job));
        }
    } else if (word == "SEND") {
        std::string bytes;
        if (parse_byte_list(rest, bytes)) queue_bytes(bytes);
        else queue_text("ERR\n");
    } else if (word == "DRIP") {
        std::size_t blank = rest.find_first_of(" \t");
        std::uint64_t count, interval;
        if (blank == std::string::npos || !parse_decimal(rest.substr(0, blank), 0x7fffffff, count) ||
            !parse_decimal(trim(rest.substr(blank)), 3600 * 1000, interval)) {
            queue_text("ERR\n");
        } else if (count > 0) {
            Job job;
            job.kind = Job::Drip;
            job.left = count;
            job.index = 1;
            job.interval = milliseconds(interval);
            job.due = Clock::now();  // first byte at once, the gaps between
            queue_.push_back(std::move(job));
        }
    } else {
        queue_text("ERR\n");
    }
}

// What the line holds, seen from this side: "<input speed> <output speed>
// <data bits> <parity on> <odd parity> <two stop bits> <RTS/CTS>", from the
// kernel's termios2, whose speeds are the line's own even for custom rates.
std::string Simulator::line_report() const {
    struct kernel_termios2 {
        tcflag_t c_iflag, c_oflag, c_cflag, c_lflag;
        cc_t c_line;
        cc_t c_cc[19];
        speed_t c_ispeed, c_ospeed;
    } line {};
    if (ioctl(slave_, _IOR('T', 0x2A, kernel_termios2), &line) != 0) return "ERR\n";
    const tcflag_t size = line.c_cflag & CSIZE;
    char report[160];
    std::snprintf(report, sizeof report, "%u %u %d %d %d %d %d\n", line.c_ispeed, line.c_ospeed,
                  size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8, (line.c_cflag & PARENB) ? 1 : 0,
                  (line.c_cflag & PARODD) ? 1 : 0, (line.c_cflag & CSTOPB) ? 1 : 0, (line.c_cflag & CRTSCTS) ? 1 : 0);
    return report;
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
            if (pending_bytes_ < pending_limit) watched.events |= POLLIN;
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

}  // namespace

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
