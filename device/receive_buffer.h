// Bytes received from a port that no command has taken yet: what the
// receiving side took from the device, what a line read took beyond its
// terminator, or a line that did not end in time. Every reader takes from
// here first.
//
// The storage is memory of the buffer's own, mapped from the system
// (receive_memory.cpp), never the C library's heap: a page is backed only
// once a byte lands in it, growing moves no byte where the system can move
// pages (Linux), pages that hold only taken bytes are given back while the
// buffer is in use, and an emptied or closed buffer unmaps what a burst made
// it hold. So what a port holds is about what waits in it, at most about its
// bound, and nothing of it stays in the process after the port is closed.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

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

// Memory for receive buffers, from the system (receive_memory.cpp). Sizes
// and offsets are whole multiples of receive_memory_unit.
namespace receive_memory {

// The unit of mapping and of giving back: 64 KiB, a Windows allocation
// granule and a whole number of pages everywhere.
constexpr std::size_t unit = 64 * 1024;

// `bytes` of readable and writable memory, backed only where written;
// nullptr when the system has none to give.
unsigned char* map(std::size_t bytes);
// The same memory made `bytes` long (larger), its content kept, where the
// system can do so without copying (it may move it); nullptr otherwise, and
// `block` is then unchanged.
unsigned char* extend(unsigned char* block, std::size_t old_bytes, std::size_t bytes);
void unmap(unsigned char* block, std::size_t bytes);
// Gives back the pages of `bytes` at `at`: they read as zeros afterwards,
// and hold memory again only once written.
void discard(unsigned char* at, std::size_t bytes);

}  // namespace receive_memory

class receive_buffer {
   public:
    receive_buffer() = default;
    ~receive_buffer() { release(); }
    receive_buffer(const receive_buffer&) = delete;
    receive_buffer& operator=(const receive_buffer&) = delete;
    receive_buffer(receive_buffer&& other) noexcept { swap(other); }
    receive_buffer& operator=(receive_buffer&& other) noexcept {
        if (this != &other) {
            release();
            swap(other);
        }
        return *this;
    }

    // Tells `observer` of every byte stored from now on (nullptr: no one).
    void observe(receive_observer* observer) { observer_ = observer; }

    std::size_t size() const { return end_ - start_; }
    const unsigned char* data() const { return storage_ + start_; }

    // Room for `count` more bytes at the end, for a read to land in;
    // keep(n) then keeps the first n of them. Nothing is written to the
    // room: only the bytes a read puts there take memory. std::bad_alloc
    // when the system has no memory to give.
    unsigned char* room(std::size_t count) {
        compact();
        if (capacity_ - end_ < count) grow(end_ + count);
        return storage_ + end_;
    }
    void keep(std::size_t count) {
        if (observer_ != nullptr && count > 0) observer_->arrived(storage_ + end_, count);
        end_ += count;
    }

    void append(const unsigned char* from, std::size_t count) {
        if (count == 0) return;  // an empty buffer has no storage to copy into
        std::memcpy(room(count), from, count);
        keep(count);
    }

    // Takes `count` bytes from the front; once none wait, the storage a
    // burst made large is given back, and while some do, the pages that
    // hold only taken bytes.
    void take(std::size_t count) {
        start_ += count;
        begun_terminator_ = 0;
        if (start_ == end_) {
            clear();
        } else if (start_ / receive_memory::unit * receive_memory::unit >= discarded_ + given_back_in) {
            const std::size_t upto = start_ / receive_memory::unit * receive_memory::unit;
            receive_memory::discard(storage_ + discarded_, upto - discarded_);
            discarded_ = upto;
        }
    }

    // Empties the buffer, and gives back what a burst made it hold.
    void clear() {
        start_ = end_ = discarded_ = 0;
        begun_terminator_ = 0;
        if (capacity_ > kept_storage) release();
    }

    // How many bytes at the front may begin the terminator of a line that a
    // line read gave as incomplete (a CR, of CR/LF): if what follows them
    // completes it, it ends that line. Forgotten when any bytes are taken.
    std::size_t begun_terminator() const { return begun_terminator_; }
    void mark_begun_terminator(std::size_t count) { begun_terminator_ = count; }

    // The storage mapped now, whether backed or not (for tests).
    std::size_t capacity() const { return capacity_; }

   private:
    // Storage up to this size stays mapped when the buffer empties: the
    // reads of an exchange or a line loop map nothing.
    static constexpr std::size_t kept_storage = 256 * 1024;
    // Taken bytes are given back in pieces of at least this much.
    static constexpr std::size_t given_back_in = 1024 * 1024;

    void swap(receive_buffer& other) noexcept {
        std::swap(storage_, other.storage_);
        std::swap(capacity_, other.capacity_);
        std::swap(start_, other.start_);
        std::swap(end_, other.end_);
        std::swap(discarded_, other.discarded_);
        std::swap(begun_terminator_, other.begun_terminator_);
    }

    void release() {
        if (storage_ != nullptr) receive_memory::unmap(storage_, capacity_);
        storage_ = nullptr;
        capacity_ = start_ = end_ = discarded_ = 0;
    }

    // The waiting bytes go to the front once the taken ones are at least as
    // many: each byte is moved at most as often as as many bytes were taken
    // before it, and the pages that only taken bytes held are given back.
    void compact() {
        if (start_ == 0 || start_ < end_ - start_) return;
        const std::size_t waiting = end_ - start_;
        std::memmove(storage_, storage_ + start_, waiting);
        const std::size_t in_use = (waiting + receive_memory::unit - 1) / receive_memory::unit * receive_memory::unit;
        const std::size_t held = (end_ + receive_memory::unit - 1) / receive_memory::unit * receive_memory::unit;
        if (held > in_use && held - in_use >= given_back_in) {
            const std::size_t from = in_use > discarded_ ? in_use : discarded_;
            if (held > from) receive_memory::discard(storage_ + from, held - from);
        }
        start_ = discarded_ = 0;
        end_ = waiting;
    }

    // Storage for at least `needed` bytes: twice what it was, at least.
    void grow(std::size_t needed) {
        std::size_t bytes = capacity_ * 2 > needed ? capacity_ * 2 : needed;
        bytes = (bytes + receive_memory::unit - 1) / receive_memory::unit * receive_memory::unit;
        if (storage_ != nullptr) {
            if (unsigned char* moved = receive_memory::extend(storage_, capacity_, bytes)) {
                storage_ = moved;
                capacity_ = bytes;
                return;
            }
        }
        unsigned char* fresh = receive_memory::map(bytes);
        if (fresh == nullptr) throw std::bad_alloc();
        // Only the waiting bytes move, to the front.
        const std::size_t waiting = end_ - start_;
        if (waiting > 0) std::memcpy(fresh, storage_ + start_, waiting);
        if (storage_ != nullptr) receive_memory::unmap(storage_, capacity_);
        storage_ = fresh;
        capacity_ = bytes;
        start_ = discarded_ = 0;
        end_ = waiting;
    }

    unsigned char* storage_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    // The front of the storage up to here was given back (taken bytes only).
    std::size_t discarded_ = 0;
    std::size_t begun_terminator_ = 0;
    receive_observer* observer_ = nullptr;
};

}  // namespace serial
