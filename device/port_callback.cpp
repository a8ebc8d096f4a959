/*
 * Counts what a port receives and turns it into at most one waiting call of the script. Bytes
 * enter through arrived(), which queues a call with a fresh token once enough has come; the queued
 * call then passes begin(), which checks the token and hands out a copy of the settings, and end()
 * must follow each begin() that said run. One mutex per port guards all of this state, while the
 * installed queue is shared by the ports.
 */
#include "device/port_callback.h"

#include <atomic>
#include <chrono>

namespace serial {

namespace {

// Atomic because the ports read it under their own mutexes, none of which guards a variable they
// share.
std::atomic<callback_queue> installed_queue {nullptr};

double system_seconds() {
    using namespace std::chrono;
    return duration_cast<duration<double>>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

void set_callback_queue(callback_queue queue) { installed_queue.store(queue); }

// Matches are counted without overlap, and a partial match at the end of the bytes counts for
// nothing. An empty terminator gives 0, which also keeps terminator[0] valid below.
std::size_t count_lines(const unsigned char* bytes, std::size_t size, const std::string& terminator) {
    if (terminator.empty()) return 0;
    std::size_t lines = 0;
    std::size_t matched = 0;
    for (std::size_t at = 0; at < size; ++at) {
        const char c = static_cast<char>(bytes[at]);
        if (c == terminator[matched]) {
            if (++matched == terminator.size()) {
                ++lines;
                matched = 0;
            }
        } else {
            // The byte that broke a match may itself begin the next: with terminator CR LF, the
            // input CR CR LF still counts one line.
            matched = c == terminator[0] ? 1 : 0;
            if (matched == terminator.size()) {
                ++lines;
                matched = 0;
            }
        }
    }
    return lines;
}

void port_callback::set(callback_kind kind, std::uint32_t count, const std::string& function,
                        const std::string& terminator) {
    std::lock_guard<std::mutex> lock(mutex_);
    kind_ = kind;
    count_ = count;
    function_ = kind == callback_kind::off ? std::string() : function;
    terminator_ = terminator;
    ++generation_;
    // Forgetting the token is what drops a queued call: it still reaches begin(), but no longer
    // matches there.
    waiting_token_ = 0;
    bytes_since_ = lines_since_ = 0;
    matched_ = 0;
}

void port_callback::reset() {
    set(callback_kind::off, 0, std::string(), std::string());
    // set() has released the mutex by now; it is not recursive, so holding it across that call
    // would deadlock.
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
}

void port_callback::follow_terminator(const std::string& terminator) {
    std::lock_guard<std::mutex> lock(mutex_);
    terminator_ = terminator;
    // A partial match belongs to the old terminator, and its length could index past the end of a
    // shorter new one.
    matched_ = 0;
}

callback_kind port_callback::kind() {
    std::lock_guard<std::mutex> lock(mutex_);
    return kind_;
}

std::uint32_t port_callback::count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

std::string port_callback::function() {
    std::lock_guard<std::mutex> lock(mutex_);
    return function_;
}

std::uint32_t port_callback::outstanding() {
    std::lock_guard<std::mutex> lock(mutex_);
    return outstanding_;
}

bool port_callback::due_locked() const {
    switch (kind_) {
        case callback_kind::terminator: return lines_since_ > 0;
        case callback_kind::bytes: return bytes_since_ >= count_;
        case callback_kind::off: break;
    }
    return false;
}

// Needs mutex_ held, so the installed queue must not call back into this object before it returns.
// When queueing fails, waiting_token_ stays 0 and the counts stay, so a later arrival or end()
// tries again.
void port_callback::queue_locked() {
    const callback_queue queue = installed_queue.load();
    if (queue == nullptr) return;
    const std::uint64_t token = next_token_++;
    if (!queue(slot_, token)) return;
    waiting_token_ = token;
    ++outstanding_;
}

void port_callback::arrived(const unsigned char* bytes, std::size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (kind_ == callback_kind::off || count == 0) return;
    bytes_since_ += count;
    arrived_at_ = system_seconds();
    if (kind_ == callback_kind::terminator && !terminator_.empty()) {
        // The terminator may be split between two arrivals: matched_ carries
        // how much of it ended the one before.
        for (std::size_t at = 0; at < count; ++at) {
            const char c = static_cast<char>(bytes[at]);
            if (c == terminator_[matched_]) {
                ++matched_;
            } else {
                matched_ = c == terminator_[0] ? 1 : 0;
            }
            if (matched_ == terminator_.size()) {
                ++lines_since_;
                matched_ = 0;
            }
        }
    }
    // One call waits at a time: it tells of all that arrived meanwhile. (So
    // no more than one is queued either: Scilab 6.1 may take one queued
    // command per command queued after a long call, 2024.1 runs a flood of
    // them each inside the one before, and neither keeps their order.)
    if (!running_ && waiting_token_ == 0 && due_locked()) queue_locked();
}

callback_start port_callback::begin(std::uint64_t token) {
    std::lock_guard<std::mutex> lock(mutex_);
    callback_start start;
    // Dropped calls are counted off too, so this comes before the token check.
    if (outstanding_ > 0) --outstanding_;
    if (token == 0 || token != waiting_token_) return start;
    waiting_token_ = 0;
    // Met at a pause inside the callback: it stays due, for its end.
    if (running_ || kind_ == callback_kind::off) return start;
    running_ = true;
    // Everything so far is covered by this one call: with a count of 10 and 25 bytes arrived, the
    // script is called once and counting restarts at 0, not at 15.
    bytes_since_ = lines_since_ = 0;
    start.run = true;
    start.kind = kind_;
    start.function = function_;
    start.generation = generation_;
    start.count = count_;
    start.terminator = terminator_;
    start.arrived_at = arrived_at_;
    return start;
}

void port_callback::end() {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    if (due_locked() && waiting_token_ == 0) queue_locked();
}

}  // namespace serial
