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

class receive_buffer {
   public:
    std::size_t size() const { return bytes_.size() - start_; }
    const unsigned char* data() const { return bytes_.data() + start_; }

    // Room for `count` more bytes at the end, for a read to land in;
    // keep(n) then keeps the first n of them.
    unsigned char* room(std::size_t count) {
        compact();
        used_ = bytes_.size();
        bytes_.resize(used_ + count);
        return bytes_.data() + used_;
    }
    void keep(std::size_t count) { bytes_.resize(used_ + count); }

    void append(const unsigned char* from, std::size_t count) {
        std::memcpy(room(count), from, count);
    }

    // Takes `count` bytes from the front.
    void take(std::size_t count) {
        start_ += count;
        if (start_ == bytes_.size()) clear();
    }

    void clear() {
        bytes_.clear();
        start_ = 0;
    }

   private:
    // Bytes already taken are dropped once they are the larger part.
    void compact() {
        if (start_ > 0 && start_ >= bytes_.size() - start_) {
            bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(start_));
            start_ = 0;
        }
    }

    std::vector<unsigned char> bytes_;
    std::size_t start_ = 0;
    std::size_t used_ = 0;
};

}  // namespace serial
