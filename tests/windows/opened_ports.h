// A test of the real portavo.dll that opens ports through open_serial and
// closes every one of them when it ends, passed or failed.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "tests/windows/portavo_module.h"

namespace windows_test {

class opened_ports : public ::testing::Test {
   protected:
    void SetUp() override { stand_in::reset(); }
    void TearDown() override {
        for (scilabVar handle : opened_) close_port(handle);
    }
    // Opens COM port `port` on `slot`; closed when the test ends.
    scilabVar open_at(int slot, double port, double baud) {
        scilabVar handle = open_port(slot, port, baud);
        opened_.push_back(handle);
        return handle;
    }
    std::vector<scilabVar> opened_;  // the handles closed at the end
};

}  // namespace windows_test
