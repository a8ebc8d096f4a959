// POSIX: a receive source whose input shows on a descriptor, waited for
// with poll() beside a wake descriptor of the source's own (an eventfd on
// Linux, a pipe elsewhere): no signal is involved, so nothing else in the
// process (a library that takes a signal, a disposition set to ignored)
// can keep reception from starting or a close from ending it.
#pragma once

#include "device/reception.h"

namespace serial {

// The ends of a wake descriptor: one eventfd (both the same), or a pipe's.
struct wake_ends {
    int read = -1;
    int write = -1;
};

// Makes them; false (errno set) when the system has no descriptor to give.
// A source is made only once they are: a source that cannot be woken is none.
bool make_wake_ends(wake_ends& ends);

class poll_source : public receive_source {
   public:
    // Takes `wake` over, and closes it with the source.
    poll_source(int fd, wake_ends wake) : fd_(fd), wake_(wake) {}
    ~poll_source() override;
    poll_source(const poll_source&) = delete;
    poll_source& operator=(const poll_source&) = delete;

    void wait_for_input() override;
    void wake() override;

   protected:
    int fd() const { return fd_; }
    // Whether the line has hung up or failed, asked now.
    bool hung_up() const;

   private:
    int fd_;
    wake_ends wake_;
};

}  // namespace serial
