// The meter's commands (*IDN?, MEAS:...?, LINE?, BULK, SEND, DRIP), one line
// each, and its readings.
#include "simulator.h"

namespace sim {

// Takes one line without its newline, which take_input has already removed. Queries are matched
// against the whole line, the other commands by their first word, and answers are only queued
// here.
void Simulator::meter_line(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = trim(line);
    // A blank line gets no answer, not even ERR.
    if (line.empty()) return;

    // Only the copy is uppercased, so commands match in either case while rest keeps the argument
    // as it was sent.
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
            // The job carries just the count, so a large BULK builds no bytes here; a count of 0
            // queues nothing.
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
        // "DRIP 5 200" splits into count 5 and interval 200 ms. The npos test must come first,
        // since substr(npos) would throw.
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
    // The layout must match the kernel's: ioctl fills it directly, and _IOR encodes its size in
    // the request number.
    struct kernel_termios2 {
        tcflag_t c_iflag, c_oflag, c_cflag, c_lflag;
        cc_t c_line;
        cc_t c_cc[19];
        speed_t c_ispeed, c_ospeed;
    } line {};
    if (ioctl(slave_, _IOR('T', 0x2A, kernel_termios2), &line) != 0) return "ERR\n";
    // The data size is a field of several bits, so it is masked out and compared whole.
    const tcflag_t size = line.c_cflag & CSIZE;
    char report[160];
    // A line at 9600 baud, 8N1, without flow control reports "9600 9600 8 0 0 0 0".
    std::snprintf(report, sizeof report, "%u %u %d %d %d %d %d\n", line.c_ispeed, line.c_ospeed,
                  size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8, (line.c_cflag & PARENB) ? 1 : 0,
                  (line.c_cflag & PARODD) ? 1 : 0, (line.c_cflag & CSTOPB) ? 1 : 0, (line.c_cflag & CRTSCTS) ? 1 : 0);
    return report;
}

void Simulator::queue_reading(Reading& reading) {
    char text[32];
    // 1.5 becomes "+1.500000E+00"; next() is called once, so log and answer carry the same text.
    std::snprintf(text, sizeof text, "%+.6E\n", reading.next());
    if (!opt_.served.empty()) {
        // Closed before the answer is queued, so the log already holds any reading a client
        // receives. If it can't be opened, the reading is still sent.
        if (std::FILE* log = std::fopen(opt_.served.c_str(), "a")) {
            std::fputs(text, log);
            std::fclose(log);
        }
    }
    queue_text(text);
}

}  // namespace sim
