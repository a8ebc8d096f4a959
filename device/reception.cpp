#include "device/reception.h"

#include <algorithm>
#include <new>

namespace serial {

reception::reception(receive_buffer& buffer, std::unique_ptr<receive_source> source, std::size_t limit, bool held)
    : buffer_(buffer), source_(std::move(source)), limit_(limit), held_(held) {
    source_->share(buffer_, limit_);
    thread_ = start_receiving_thread([this] { run(); });
}

reception::~reception() {
    if (receiving_threads_ended()) {
        thread_.detach();
        // Nor is its source ended: the system ends the I/O and frees all.
        static_cast<void>(source_.release());
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_one();
    source_->wake();
    thread_.join();
}

void reception::hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
    last_hold_ = clock::now();
    source_->stand_aside(buffer_);
}

void reception::release() {
    bool tell = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
        // The command has met the line as it is now; a line that came back
        // (a replugged adapter) is received from again.
        failed_ = false;
        last_release_ = clock::now();
        tell = awaits_release_;
        // While the device sends on its own, the command takes what came
        // while it held the port, on its way out: in a loop of commands
        // back to back (status_serial, config_serial) the receiving thread
        // may find the port held at each of its wakes, and would then take
        // nothing until the loop ends.
        if (!stopping_ && buffer_.size() < limit_ && last_release_ < last_found_ + reception_quiet) take();
        // Begun here, before the command returns, so that nothing the
        // script does next meets a take half begun.
        if (!stopping_ && buffer_.size() < limit_) source_->arm();
    }
    if (tell) changed_.notify_one();
}

void reception::set_limit(std::size_t limit) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        limit_ = limit;
        source_->share(buffer_, limit_);
    }
    changed_.notify_one();
}

bool reception::stopped_by_failure() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
}

void reception::take() {
    // What has come, in as many reads as it takes (a pseudo-terminal gives
    // at most 4 kB a read), up to one chunk: the device's queue is emptied
    // at each wake, not a read's worth of it.
    std::size_t room = std::min<std::size_t>(reception_chunk, limit_ - std::min(limit_, buffer_.size()));
    bool found = false;
    while (room > 0) {
        unsigned char* landing = nullptr;
        try {
            landing = buffer_.room(room);
        } catch (const std::bad_alloc&) {
            // The system has no memory to give now: the bytes wait in the
            // device, and the next take tries again.
            break;
        }
        const transfer_result got = source_->take_now(landing, static_cast<std::uint32_t>(room));
        buffer_.keep(got.count);
        if (!got.ok) failed_ = true;
        if (!got.ok || got.count == 0) break;
        found = true;
        room -= got.count;
    }
    last_take_ = clock::now();
    if (found) last_found_ = last_take_;
}

void reception::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stopping_) return;
        // Nothing to do while a command uses the port, while the buffer is
        // full, and after a failure until a command has met it.
        if (held_ || failed_ || buffer_.size() >= limit_) {
            // A command that took the port a moment ago, while commands follow
            // each other and the device sends nothing of its own: the next
            // take of the quiet is due within reception_quiet_take anyway, so
            // the command need not wake this thread when it lets go (in a
            // query loop, that would be a wake a query). A longer hold, a
            // stream, a full buffer or a failure are waited out until told.
            const clock::time_point now = clock::now();
            if (held_ && !failed_ && buffer_.size() < limit_ && now >= last_found_ + reception_quiet &&
                now < last_hold_ + reception_quiet) {
                changed_.wait_until(lock, now + reception_quiet_take);
                continue;
            }
            awaits_release_ = true;
            changed_.wait_for(lock, reception_wait_bound);
            awaits_release_ = false;
            continue;
        }
        const clock::time_point now = clock::now();
        // The quiet after a command, unless the device sends on its own: a
        // take found bytes less than reception_quiet ago.
        if (now >= last_found_ + reception_quiet && now < last_release_ + reception_quiet) {
            if (now >= last_take_ + reception_quiet_take) {
                take();
                if (buffer_.size() < limit_) source_->arm();
            } else {
                changed_.wait_until(lock, std::min(last_release_ + reception_quiet, last_take_ + reception_quiet_take));
            }
            continue;
        }
        source_->arm();
        lock.unlock();
        source_->wait_for_input();
        lock.lock();
        // A command that took the port meanwhile reads the device itself.
        if (stopping_ || held_ || buffer_.size() >= limit_) continue;
        take();
    }
}

}  // namespace serial
