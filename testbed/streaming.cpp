// The output queue and the streams it sends: answers as they are queued,
// BULK patterns, DRIP bytes at their pace, and flood's endless output.
#include "simulator.h"

namespace sim {

unsigned char pattern[pattern_chunk + 256];

void Simulator::queue_pause(milliseconds length) {
    Job job;
    job.kind = Job::Pause;
    job.interval = length;
    queue_.push_back(std::move(job));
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

// Writes queued output until the master would block or a drip byte is not due.
void Simulator::pump() {
    want_write_ = false;
    drip_due_.reset();
    if (opt_.mode == Mode::Stream) {
        stream_due();  // its own schedule, even while the line is down
        return;
    }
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
        if (job.kind == Job::Pause) {
            const Clock::time_point now = Clock::now();
            if (job.due == Clock::time_point {}) job.due = now + job.interval;
            if (now < job.due) {
                drip_due_ = job.due;
                return;
            }
            queue_.pop_front();
            continue;
        }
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

}  // namespace sim
