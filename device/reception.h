// Reception in the background: from the open of a port to its close, a
// thread of the port's own takes what the device receives into the port's
// receive buffer, so that nothing waits in the device's small queue (and is
// lost there) while the script computes, plots or sleeps.
//
// A command that uses the port holds it (hold(), from taking the port to the
// command's end): the receiving side then stands aside, and the command reads
// the device itself, as it would without a receiving side. A query never
// waits for a hand-off between threads, and the buffer has one user at a
// time. The receiving side takes over again after release(); while commands
// follow each other closely (an exchange, a query loop) it keeps off the
// device's wake, which the commands read, and only takes what has come once
// every reception_quiet_take, so that their answers wake no second thread.
// A take that finds bytes there shows a device that sends on its own: the
// receiving side then waits on the device again, whatever the commands do,
// and takes what comes as it comes, until the device has sent nothing for
// reception_quiet; meanwhile each release() also takes what came while the
// command held the port, so that commands back to back cannot keep the
// device unread.
//
// The buffer is bounded: when it holds `limit` bytes, reception pauses until
// a command takes some; received bytes are never thrown away.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "device/receive_buffer.h"
#include "device/serial_device.h"

namespace serial {

// What the receiving side needs of a transport: a wait in the kernel for
// input that another thread can end, and a take that never waits.
class receive_source {
   public:
    virtual ~receive_source() = default;
    // Blocks until the device has input (or a hang-up or failure to tell),
    // until wake() is called, or for reception_wait_bound at most; a wake
    // before the wait ends it at once.
    virtual void wait_for_input() = 0;
    // Ends the current or next wait_for_input(); callable from any thread.
    virtual void wake() = 0;
    // Takes at once up to `count` bytes of what has arrived: ok with no bytes
    // when nothing has, !ok when the line failed.
    virtual transfer_result take_now(unsigned char* into, std::uint32_t count) = 0;
    // For a source whose wait is itself a take (a read that waits for the
    // first byte, where the system offers nothing else to wait on): begins
    // that take, before each wait and when a command lets the port go, with
    // the port's lock held, so that no command uses the device meanwhile.
    virtual void arm() {}
    // A command takes the port: such a source ends its take at once, without
    // waiting for the receiving thread, and leaves what it took in `buffer`.
    virtual void stand_aside(receive_buffer& buffer) { (void)buffer; }
    // The buffer that the receiving side fills and its bound, given at the
    // start and at each change of the bound: a source that keeps bytes of
    // its own while a command waits (a network port that waits for a
    // server's answer) keeps them there, so that a port holds one bound.
    virtual void share(receive_buffer& buffer, std::size_t limit) {
        (void)buffer;
        (void)limit;
    }
};

// The receive source of an open device, one per platform and transport;
// nullptr where it has none (the port is then read only by its commands).
std::unique_ptr<receive_source> make_receive_source(device_handle device);

// Starts the thread that receives, as this platform's sources need it.
std::thread start_receiving_thread(std::function<void()> body);

// Whether the process is ending and the system has ended every other thread
// already (Windows, at exit): a receiving side is then neither stopped nor
// waited for, since its thread may have been ended holding its lock.
bool receiving_threads_ended();

// The most one take of the receiving side asks for.
constexpr std::uint32_t reception_chunk = 64 * 1024;

// How long after a command the receiving side keeps off the device's wake,
// so that the answers of an exchange or a query loop wake no second thread;
// meanwhile it takes what has come every reception_quiet_take. That is what
// the device may send unread: 1 ms of a stream at 4 MB/s is 4 kB, well
// within what a device queues (a pseudo-terminal about 14 kB, a serial
// driver's flip buffer 64 kB), with room for a late wake. Once a take finds
// bytes, the device is read as it sends.
constexpr std::chrono::milliseconds reception_quiet {10};
constexpr std::chrono::milliseconds reception_quiet_take {1};

// The longest any wait of the receiving side lasts before it looks again
// whether it must stop: wakes end waits at once, and this bounds a close
// even if one were missed. Idle, a port's thread wakes twice a second.
constexpr std::chrono::milliseconds reception_wait_bound {500};

class reception {
   public:
    // Starts receiving from `source` into `buffer`, which must outlive it;
    // `held`: for the command that opens the port, until its release().
    reception(receive_buffer& buffer, std::unique_ptr<receive_source> source, std::size_t limit, bool held = false);
    // Stops the receiving side and waits for its thread to end.
    ~reception();
    reception(const reception&) = delete;
    reception& operator=(const reception&) = delete;

    // A command uses the port (its device and its buffer) until release().
    void hold();
    void release();

    // The bound of the buffer; effective at once.
    void set_limit(std::size_t limit);

    // Whether the receiving side has met a failure of the line, which it
    // leaves to the next command to meet and report (for tests).
    bool stopped_by_failure();

   private:
    using clock = std::chrono::steady_clock;
    void run();
    void take();

    receive_buffer& buffer_;
    std::unique_ptr<receive_source> source_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t limit_;
    bool held_ = false;
    bool failed_ = false;
    bool stopping_ = false;
    // The receiving side waits for a command to end, and must be told.
    bool awaits_release_ = false;
    clock::time_point last_hold_ {};
    clock::time_point last_release_ {};
    clock::time_point last_take_ {};
    // The last take that found bytes: within reception_quiet of it, the
    // device sends on its own, and the quiet after a command is not kept.
    clock::time_point last_found_ {};
    std::thread thread_;
};

}  // namespace serial
