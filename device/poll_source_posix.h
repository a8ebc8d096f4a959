// POSIX: a receive source whose input shows on a descriptor, waited for
// with poll() beside a wake descriptor of the source's own (an eventfd on
// Linux, a pipe elsewhere): no signal is involved, so nothing else in the
// process (a library that takes a signal, a disposition set to ignored)
// can keep reception from starting or a close from ending it.
#pragma once

#include "device/reception.h"

namespace serial {

class poll_source : public receive_source {
   public:
    explicit poll_source(int fd);
    ~poll_source() override;
    poll_source(const poll_source&) = delete;
    poll_source& operator=(const poll_source&) = delete;

    // Whether the wake descriptor was made; a source without one is not used.
    bool usable() const { return wake_read_ >= 0; }

    void wait_for_input() override;
    void wake() override;

   protected:
    int fd() const { return fd_; }
    // Whether the line has hung up or failed, asked now.
    bool hung_up() const;

   private:
    int fd_;
    // The wake descriptor: one eventfd (both ends the same), or a pipe's ends.
    int wake_read_ = -1;
    int wake_write_ = -1;
};

}  // namespace serial
