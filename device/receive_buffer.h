// Bytes received from a port that no command has taken yet: what a line
// read took from the device beyond its terminator, or a line that did not
// end in time. Every reader takes from here first.
#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

namespace serial {

// The most a port keeps: a line read that finds no terminator in this many
// bytes stops with an error, and the bytes stay for read_serial.
constexpr std::size_t receive_buffer_limit = 16 * 1024 * 1024;

// Told of every byte stored into a receive buffer (callback_serial's
// port_callback), by the thread that stores it.
class receive_observer {
   public:
    virtual ~receive_observer() = default;
    virtual void arrived(const unsigned char* bytes, std::size_t count) = 0;
};

class receive_buffer {
   public:
    // Tells `observer` of every byte stored from now on (nullptr: no one).
    void observe(receive_observer* observer) { observer_ = observer; }

    std::size_t size() const { return end_ - start_; }
    const unsigned char* data() const { return storage_.data() + start_; }

    // Room for `count` more bytes at the end, for a read to land in;
    // keep(n) then keeps the first n of them. The storage only grows (and
    // is zeroed) when it is too small, not at every read.
    unsigned char* room(std::size_t count) {
        compact(false);
        // Storage grows only for bytes that wait: what was taken goes first.
        if (storage_.size() < end_ + count) compact(true);
        if (storage_.size() < end_ + count) storage_.resize(end_ + count);
        return storage_.data() + end_;
    }
    void keep(std::size_t count) {
        if (observer_ != nullptr && count > 0) observer_->arrived(storage_.data() + end_, count);
        end_ += count;
    }

    void append(const unsigned char* from, std::size_t count) {
        if (count == 0) return;  // an empty buffer has no storage to copy into
        std::memcpy(room(count), from, count);
        keep(count);
    }

    // Takes `count` bytes from the front; once none wait, the storage a
    // burst made large is given back.
    void take(std::size_t count) {
        start_ += count;
        begun_terminator_ = 0;
        if (start_ == end_) clear();
    }

    // Empties the buffer, and gives back what a long line made it hold.
    void clear() {
        start_ = end_ = 0;
        begun_terminator_ = 0;
        if (storage_.size() > kept_storage) std::vector<unsigned char>().swap(storage_);
    }

    // How many bytes at the front may begin the terminator of a line that a
    // line read gave as incomplete (a CR, of CR/LF): if what follows them
    // completes it, it ends that line. Forgotten when any bytes are taken.
    std::size_t begun_terminator() const { return begun_terminator_; }
    void mark_begun_terminator(std::size_t count) { begun_terminator_ = count; }

   private:
    static constexpr std::size_t kept_storage = 256 * 1024;

    // Bytes already taken are dropped once they are the larger part, or
    // `always`.
    void compact(bool always) {
        if (start_ > 0 && (always || start_ >= end_ - start_)) {
            std::memmove(storage_.data(), storage_.data() + start_, end_ - start_);
            end_ -= start_;
            start_ = 0;
        }
    }

    std::vector<unsigned char> storage_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    std::size_t begun_terminator_ = 0;
    receive_observer* observer_ = nullptr;
};

}  // namespace serial
