// POSIX: a receive source whose input shows on a descriptor, waited for
// with ppoll(). A wake is a signal sent to the receiving thread, which keeps
// it blocked but while it waits: a port costs no descriptor besides its own.
#pragma once

#include "device/reception.h"

namespace serial {

class poll_source : public receive_source {
   public:
    explicit poll_source(int fd) : fd_(fd) {}

    // Whether waits can be woken here (the wake signal is portavo's to use);
    // a source that cannot be woken is not used.
    static bool usable();

    void wait_for_input() override;
    void wake(std::thread& receiver) override;

   protected:
    int fd() const { return fd_; }
    // Whether the line has hung up or failed, asked now.
    bool hung_up() const;

   private:
    int fd_;
};

}  // namespace serial
