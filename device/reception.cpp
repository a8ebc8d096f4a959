#include "device/reception.h"

#include <algorithm>

namespace serial {

reception::reception(receive_buffer& buffer, std::unique_ptr<receive_source> source, std::size_t limit, bool held)
    : buffer_(buffer), source_(std::move(source)), limit_(limit), held_(held) {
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
    source_->wake(thread_);
    thread_.join();
}

void reception::hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
    source_->stand_aside(buffer_);
}

void reception::release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
        // The command has met the line as it is now; a line that came back
        // (a replugged adapter) is received from again.
        failed_ = false;
        // Begun here, before the command returns, so that nothing the
        // script does next meets a take half begun.
        if (!stopping_ && buffer_.size() < limit_) source_->arm();
    }
    changed_.notify_one();
}

void reception::set_limit(std::size_t limit) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        limit_ = limit;
    }
    changed_.notify_one();
}

bool reception::stopped_by_failure() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
}

void reception::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Nothing to do while a command uses the port, while the buffer is
        // full, and after a failure until a command has met it.
        changed_.wait(lock, [this] { return stopping_ || (!held_ && !failed_ && buffer_.size() < limit_); });
        if (stopping_) return;
        source_->arm();
        lock.unlock();
        source_->wait_for_input();
        lock.lock();
        if (stopping_) return;
        // A command that took the port meanwhile reads the device itself.
        if (held_ || buffer_.size() >= limit_) continue;
        const std::uint32_t room =
            static_cast<std::uint32_t>(std::min<std::size_t>(reception_chunk, limit_ - buffer_.size()));
        const transfer_result got = source_->take_now(buffer_.room(room), room);
        buffer_.keep(got.count);
        if (!got.ok) failed_ = true;
    }
}

}  // namespace serial
