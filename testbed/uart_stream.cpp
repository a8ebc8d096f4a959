// Stream mode: a device that sends on a UART without flow control, such as
// a board that prints its readings. From the first byte it receives, it
// sends --rate bytes a second on a fixed schedule: the byte pattern i % 256
// (byte i of the stream), or with --lines numbered NMEA-style lines
//     $PVSIM,0000001,23.512*HH<CR><LF>   (HH: XOR of the bytes between $ and *)
// What the line cannot take when it is due is lost, as a UART's shift
// register never waits: the write never blocks and nothing is sent late.
// Only the simulator's own lateness is not the line's: woken more than
// stream_slack() after its time (a busy machine kept it from a processor), it
// moves its schedule on by the rest, as a device that paused would, so that
// the bytes due meanwhile are sent then rather than counted as lost.
// At the end (--count bytes, or lines) and at exit, the counts of what was
// sent and what was lost go to --report and to stderr.
#include "simulator.h"

namespace sim {

namespace {

constexpr std::uint64_t nanoseconds_per_second = 1000000000;
// How late the simulator may wake before it moves its schedule on: what is
// due meanwhile must fit in what a pseudo-terminal holds (about 14 kB) with
// room to spare, so that a line that is read loses nothing in it: 10 ms, or
// at rates above 400 kB/s the time that 4 kB take (1 ms at 4 MB/s).
std::chrono::nanoseconds stream_slack(std::uint64_t rate) {
    const std::chrono::nanoseconds most = std::chrono::milliseconds(10);
    const auto bytes_time = std::chrono::nanoseconds(static_cast<std::int64_t>(4096 * nanoseconds_per_second / (rate > 0 ? rate : 1)));
    return std::min(most, bytes_time);
}

}  // namespace

void Simulator::start_stream() {
    if (stream_start_) return;  // one stream for the simulator's life
    stream_start_ = Clock::now();
}

bool Simulator::stream_over() const {
    if (opt_.stream_count == 0) return false;
    if (!opt_.stream_lines) return stream_position_ >= opt_.stream_count;
    return stream_line_number_ == opt_.stream_count && stream_line_offset_ == stream_line_.size();
}

// The stream's next bytes, as many as lie together (at least one unless the
// stream is over).
const unsigned char* Simulator::stream_chunk(std::uint64_t& size) {
    if (!opt_.stream_lines) {
        size = pattern_chunk;
        if (opt_.stream_count > 0) size = std::min<std::uint64_t>(size, opt_.stream_count - stream_position_);
        return pattern + (stream_position_ & 255);
    }
    if (stream_line_offset_ == stream_line_.size()) {
        if (opt_.stream_count > 0 && stream_line_number_ == opt_.stream_count) {
            size = 0;
            return nullptr;
        }
        char body[64];
        std::snprintf(body, sizeof body, "PVSIM,%07llu,%.3f", static_cast<unsigned long long>(++stream_line_number_),
                      degrees_->next());
        unsigned checksum = 0;
        for (const char* c = body; *c; ++c) checksum ^= static_cast<unsigned char>(*c);
        char line[96];
        std::snprintf(line, sizeof line, "$%s*%02X\r\n", body, checksum);
        stream_line_ = line;
        stream_line_offset_ = 0;
    }
    size = stream_line_.size() - stream_line_offset_;
    return reinterpret_cast<const unsigned char*>(stream_line_.data()) + stream_line_offset_;
}

void Simulator::advance_stream(std::uint64_t size) {
    stream_position_ += size;
    if (opt_.stream_lines) stream_line_offset_ += static_cast<std::size_t>(size);
}

// Sends (or loses) every byte that is due by now, and sets when the next
// ones are: about a millisecond's worth at a time.
void Simulator::stream_due() {
    const std::optional<Clock::time_point> woken_for = stream_wake_;
    stream_wake_.reset();
    if (!stream_start_ || stream_over()) return;
    const Clock::time_point now = Clock::now();
    const std::chrono::nanoseconds slack = stream_slack(opt_.stream_rate);
    if (woken_for && now - *woken_for > slack) *stream_start_ += now - *woken_for - slack;
    const auto elapsed = static_cast<unsigned __int128>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - *stream_start_).count());
    const auto due = static_cast<std::uint64_t>(elapsed * opt_.stream_rate / nanoseconds_per_second);
    std::uint64_t want = due > stream_position_ ? due - stream_position_ : 0;

    bool line_full = master_ < 0;
    while (want > 0) {
        std::uint64_t size = 0;
        const unsigned char* data = stream_chunk(size);
        if (size == 0) break;
        size = std::min(size, want);
        std::uint64_t written = 0;
        while (!line_full) {
            ssize_t n = write(master_, data, static_cast<std::size_t>(size));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) complain("write: %s", std::strerror(errno));
            if (n > 0) written = static_cast<std::uint64_t>(n);
            // What the line did not take now it will never get.
            if (written < size) line_full = true;
            break;
        }
        stream_sent_ += written;
        stream_lost_ += size - written;
        advance_stream(size);
        want -= size;
    }
    if (stream_over()) {
        report_stream();
        return;
    }
    const std::uint64_t batch = std::max<std::uint64_t>(1, opt_.stream_rate / 1000);
    const auto next = static_cast<unsigned __int128>(stream_position_ + batch) * nanoseconds_per_second / opt_.stream_rate;
    stream_wake_ = *stream_start_ + std::chrono::nanoseconds(static_cast<std::int64_t>(next));
}

// "sent S lost L" in bytes, and "lines N" (those begun) with --lines; the
// report file appears whole, so a test can wait for it.
void Simulator::report_stream() {
    if (!stream_start_ || stream_reported_) return;
    stream_reported_ = true;
    char text[128];
    int size = std::snprintf(text, sizeof text, "sent %llu lost %llu", static_cast<unsigned long long>(stream_sent_),
                             static_cast<unsigned long long>(stream_lost_));
    if (opt_.stream_lines)
        std::snprintf(text + size, sizeof text - static_cast<std::size_t>(size), " lines %llu",
                      static_cast<unsigned long long>(stream_line_number_));
    complain("stream: %s", text);
    if (opt_.stream_report.empty()) return;
    std::string temporary = opt_.stream_report + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "w");
    if (!file) {
        complain("report %s: %s", temporary.c_str(), std::strerror(errno));
        return;
    }
    std::fprintf(file, "%s\n", text);
    if (std::fclose(file) != 0 || rename(temporary.c_str(), opt_.stream_report.c_str()) < 0) {
        complain("report %s: %s", opt_.stream_report.c_str(), std::strerror(errno));
        unlink(temporary.c_str());
    }
}

}  // namespace sim
