// Calls of the script on what a port receives: the state of one port's
// callback (callback_serial), kept in the port's record.
//
// Every byte that lands in the port's receive buffer passes arrived(),
// whichever thread stored it: the receiving side in the background, or a
// command that read past what it returned. A terminator callback is due when
// a read terminator has arrived since the last call began, a byte callback
// when `count` more bytes have. A due callback is handed to the queue that
// set_callback_queue() installed (Scilab's command queue) at most once: one
// call waits per port, however much arrives, and one that arrives while the
// callback runs is queued again when it ends. The queued call carries a token;
// a call whose token is no longer the one waiting (the callback was changed,
// turned off, or its port closed) does nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "device/receive_buffer.h"

namespace serial {

enum class callback_kind { off, terminator, bytes };

// Hands a call for `slot` with `token` to whoever runs it; false when it
// could not be queued.
using callback_queue = bool (*)(int slot, std::uint64_t token);
void set_callback_queue(callback_queue queue);

// What a call that begins is told.
struct callback_start {
    bool run = false;          // false: the call does nothing
    callback_kind kind = callback_kind::off;
    std::string function;      // the Scilab function to call
    std::uint64_t generation = 0;
    std::uint32_t count = 0;   // a byte callback's N
    std::string terminator;
    // When the latest bytes arrived, as the system clock tells, in seconds.
    double arrived_at = 0;
};

class port_callback : public receive_observer {
   public:
    explicit port_callback(int slot) : slot_(slot) {}

    // Sets the callback (kind off removes it); a call that waits is dropped.
    // A callback that runs now goes on to its end, and no other call of the
    // port begins before it.
    void set(callback_kind kind, std::uint32_t count, const std::string& function, const std::string& terminator);
    // The read terminator changed (config_serial).
    void follow_terminator(const std::string& terminator);
    // The settings as callback_serial reports them.
    callback_kind kind();
    std::uint32_t count();
    std::string function();

    // Bytes stored into the receive buffer; from any thread.
    void arrived(const unsigned char* bytes, std::size_t count) override;

    // A queued call with `token` runs: begins the callback when the token is
    // the one waiting and the callback does not run already (a call met at a
    // pause inside the callback leaves it due for when the callback ends).
    callback_start begin(std::uint64_t token);
    // The callback that begin() began has ended, however it ended; queues a
    // call when more became due meanwhile.
    void end();
    // The slot was opened afresh: nothing of the port before is kept, not
    // even a callback that runs.
    void reset();

    // Queued calls that have not run yet (for tests).
    std::uint32_t outstanding();

   private:
    bool due_locked() const;
    void queue_locked();

    const int slot_;
    std::mutex mutex_;
    callback_kind kind_ = callback_kind::off;
    std::uint32_t count_ = 0;
    std::string function_;
    std::string terminator_;
    // Bumped by every set() and reset(): the callback a call began.
    std::uint64_t generation_ = 1;
    std::uint64_t next_token_ = 1;
    std::uint64_t waiting_token_ = 0;  // the call that waits in the queue, 0: none
    bool running_ = false;
    // Arrivals since the last call began: bytes, and terminators completed.
    std::uint64_t bytes_since_ = 0;
    std::uint64_t lines_since_ = 0;
    // How many bytes at the end of what arrived so far begin the terminator.
    std::size_t matched_ = 0;
    double arrived_at_ = 0;
    // Calls queued that have not run yet: the waiting one, and those whose
    // token is no longer waited for.
    std::uint32_t outstanding_ = 0;
};

// Complete lines in `bytes`: the occurrences of `terminator`, one after another.
std::size_t count_lines(const unsigned char* bytes, std::size_t size, const std::string& terminator);

}  // namespace serial
