#include "device/traffic_log.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>

namespace serial {

namespace {

// Bytes shown on one line of the log.
constexpr std::size_t bytes_per_line = 16;

// The most console text that waits for a command to print it: a port
// that receives while no command runs for long drops the rest, and says so.
constexpr std::size_t console_backlog_limit = 1024 * 1024;

struct traffic_log {
    std::FILE* file = nullptr;  // nullptr: the console
    ~traffic_log() {
        if (file != nullptr) std::fclose(file);
    }
};

// Logs are few and their writes short: one lock for all of them, which
// also keeps the console's lines of several ports whole.
std::mutex logs_mutex;
std::map<device_handle, std::unique_ptr<traffic_log>> logs;
std::atomic<int> log_count {0};
std::string console_backlog;
std::size_t console_dropped = 0;
// Whether console text waits: a command that ends looks here, not at the lock.
std::atomic<bool> console_waiting {false};

// Local time of day with microseconds: "14:03:27.061523".
std::string time_of_day(const std::chrono::system_clock::time_point& now, bool with_date) {
    using namespace std::chrono;
    const std::time_t seconds = system_clock::to_time_t(now);
    const long micros = static_cast<long>(duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000);
    std::tm parts {};
#if defined(_WIN32)
    localtime_s(&parts, &seconds);
#else
    localtime_r(&seconds, &parts);
#endif
    char text[64];
    std::strftime(text, sizeof text, with_date ? "%Y-%m-%d %H:%M:%S" : "%H:%M:%S", &parts);
    char full[80];
    std::snprintf(full, sizeof full, "%s.%06ld", text, micros < 0 ? 0 : micros);
    return full;
}

void emit(traffic_log& log, const std::string& text) {
    if (log.file != nullptr) {
        std::fwrite(text.data(), 1, text.size(), log.file);
        std::fflush(log.file);  // a session that ends abruptly keeps what its log saw
        return;
    }
    console_waiting.store(true);
    if (console_backlog.size() + text.size() > console_backlog_limit) {
        ++console_dropped;
        return;
    }
    console_backlog += text;
}

}  // namespace

std::string start_traffic_log(device_handle device, const std::string& target, const std::string& port_name) {
    auto log = std::make_unique<traffic_log>();
    if (target != console_log) {
        errno = 0;
        log->file = std::fopen(target.c_str(), "ab");
        if (log->file == nullptr) return std::strerror(errno != 0 ? errno : EACCES);
    }
    std::lock_guard<std::mutex> lock(logs_mutex);
    emit(*log, "# portavo traffic log of " + port_name + ", from " +
                   time_of_day(std::chrono::system_clock::now(), true) + "\n");
    auto found = logs.find(device);
    if (found == logs.end()) {
        logs.emplace(device, std::move(log));
        log_count.fetch_add(1);
    } else {
        found->second = std::move(log);
    }
    return {};
}

void stop_traffic_log(device_handle device) {
    if (log_count.load(std::memory_order_relaxed) == 0) return;
    std::lock_guard<std::mutex> lock(logs_mutex);
    auto found = logs.find(device);
    if (found == logs.end()) return;
    emit(*found->second, "# end of the log\n");
    logs.erase(found);
    log_count.fetch_sub(1);
}

void log_traffic(device_handle device, traffic_direction direction, const unsigned char* bytes, std::size_t count) {
    if (log_count.load(std::memory_order_relaxed) == 0 || count == 0) return;
    const auto now = std::chrono::system_clock::now();
    std::lock_guard<std::mutex> lock(logs_mutex);
    auto found = logs.find(device);
    if (found == logs.end()) return;
    const std::string stamp = time_of_day(now, false);
    const char* arrow = direction == traffic_direction::sent ? "TX" : "RX";
    std::string text;
    static const char digits[] = "0123456789abcdef";
    for (std::size_t line = 0; line < count; line += bytes_per_line) {
        const std::size_t end = line + bytes_per_line < count ? line + bytes_per_line : count;
        // The first line of a run has its time and direction; the others align under it.
        text += line == 0 ? stamp + " " + arrow : std::string(stamp.size() + 3, ' ');
        for (std::size_t i = line; i < line + bytes_per_line; ++i) {
            if (i < end) {
                text += ' ';
                text += digits[bytes[i] >> 4];
                text += digits[bytes[i] & 0xf];
            } else {
                text += "   ";
            }
        }
        text += "  |";
        for (std::size_t i = line; i < end; ++i) text += bytes[i] >= 0x20 && bytes[i] < 0x7f ? static_cast<char>(bytes[i]) : '.';
        text += "|\n";
    }
    emit(*found->second, text);
}

void log_note(device_handle device, const std::string& note) {
    if (log_count.load(std::memory_order_relaxed) == 0) return;
    const auto now = std::chrono::system_clock::now();
    std::lock_guard<std::mutex> lock(logs_mutex);
    auto found = logs.find(device);
    if (found == logs.end()) return;
    emit(*found->second, time_of_day(now, false) + " -- " + note + "\n");
}

std::string take_console_log() {
    if (!console_waiting.load()) return {};
    std::lock_guard<std::mutex> lock(logs_mutex);
    console_waiting.store(false);
    std::string text;
    text.swap(console_backlog);
    if (console_dropped > 0) {
        text += "# " + std::to_string(console_dropped) + " runs of bytes not shown: the console log waited too long\n";
        console_dropped = 0;
    }
    return text;
}

}  // namespace serial
