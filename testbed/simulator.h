// The simulated instrument's parts, shared by the files that make it up:
// simulator.cpp (the pseudo-terminal, its loop, main), options.cpp (the
// command line), modes.cpp (what each mode does with what arrives, and the
// hang-up fault), instrument.cpp (the meter's commands and readings),
// streaming.cpp (the output queue: answers, BULK patterns, DRIP, flood),
// modbus.cpp (the Modbus RTU device), modbus_server.cpp (the Modbus RTU
// server of several units), uart_stream.cpp (stream mode: a
// device on a UART without flow control).
// A new mode is a Mode, a case in take_input, and a file of its own.
#pragma once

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

namespace sim {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

enum class Mode { Echo, Meter, Send, Silent, Flood, Modbus, ModbusServer, Stream };

struct Options {
    std::string link;
    Mode mode = Mode::Meter;
    std::string bytes;   // decoded --bytes
    bool have_bytes = false;
    std::optional<std::uint64_t> hangup_after;
    std::optional<std::uint64_t> deaf_after;  // reads nothing more once it has received this many bytes
    std::optional<std::uint64_t> return_after_ms;
    bool background = false;
    std::string pidfile;
    std::uint64_t lifetime_s = 900;
    bool crlf = false;  // answer lines end with CR LF
    // Stream mode: bytes a second, how many bytes (lines with --lines; 0:
    // no end), numbered lines instead of the byte pattern, and where the
    // counts of what was sent and lost go.
    std::uint64_t stream_rate = 11520;
    std::uint64_t stream_count = 0;
    bool stream_lines = false;
    std::string stream_report;
};

void complain(const char* format, ...);
// Plain unsigned decimal, no sign or blanks, at most `max`.
bool parse_decimal(const std::string& text, std::uint64_t max, std::uint64_t& value);
std::string trim(const std::string& text);

// The answers of the Modbus RTU device (modbus.cpp) to the complete frames
// at the start of `input`, the bytes received and not yet answered, which
// it takes.
std::string modbus_answers(std::string& input);
// CRC-16/MODBUS of a frame, and the frame with it appended low byte first.
std::uint16_t modbus_crc(const std::string& bytes);
std::string with_modbus_crc(std::string frame);
// The Modbus RTU server (modbus_server.cpp): its answers to the complete
// frames at the start of `input`, each piece sent after a pause of its own.
struct modbus_piece {
    std::string bytes;
    unsigned pause_ms = 0;  // before the piece
};
std::vector<modbus_piece> modbus_server_answers(std::string& input);
// "65, 84,13,10" -> the bytes; blanks around values are allowed.
bool parse_byte_list(const std::string& text, std::string& bytes);
Options parse_options(int argc, char** argv);

// Bytes i % 256 for i = 0.., long enough to write 64 KiB from any phase.
constexpr std::size_t pattern_chunk = 65536;
extern unsigned char pattern[pattern_chunk + 256];

// One piece of pending output, sent in order.
struct Job {
    enum Kind { Bytes, Pattern, Drip, Pause } kind = Bytes;
    std::string data;          // Bytes
    std::size_t offset = 0;    // Bytes: already written
    std::uint64_t left = 0;    // Pattern, Drip: bytes still to send
    std::uint64_t index = 0;   // Pattern, Drip: value of the next byte is index % 256
    milliseconds interval {0}; // Drip; Pause: how long, from when it comes first
    Clock::time_point due {};  // Drip: when the next byte may go; Pause: when it ends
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
    void unpublish();
    bool write_pidfile(std::string& error);
    void hang_up();
    void close_line();

    void read_input();
    void take_input(const char* data, std::size_t size);
    void meter_line(std::string line);
    std::string line_report() const;
    void pump();

    void queue_bytes(const std::string& bytes);
    // A silence of the line before what is queued after it.
    void queue_pause(milliseconds length);
    // An answer line, ending with LF or, with --crlf, CR LF.
    void queue_text(std::string text) {
        if (opt_.crlf && !text.empty() && text.back() == '\n') text.insert(text.size() - 1, "\r");
        queue_bytes(text);
    }
    void queue_reading(Reading& reading);

    // Stream mode (uart_stream.cpp).
    void start_stream();
    void stream_due();
    const unsigned char* stream_chunk(std::uint64_t& size);
    void advance_stream(std::uint64_t size);
    bool stream_over() const;
    bool deaf() const { return opt_.deaf_after && received_ >= *opt_.deaf_after; }
    void report_stream();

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

    // Stream mode: when the stream began, how many of its bytes were due so
    // far (each either sent or lost), and when the next ones are due.
    std::optional<Clock::time_point> stream_start_;
    std::uint64_t stream_position_ = 0;
    std::uint64_t stream_sent_ = 0;
    std::uint64_t stream_lost_ = 0;
    std::optional<Clock::time_point> stream_wake_;
    bool stream_reported_ = false;
    std::uint64_t stream_line_number_ = 0;  // lines made so far
    std::string stream_line_;               // the line being sent
    std::size_t stream_line_offset_ = 0;    // its bytes already due
};

}  // namespace sim
