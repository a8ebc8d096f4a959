// Ctrl-C while a command waits on the line, with the stand-in host raising
// Scilab's request to stop at chosen moments: before the wait, during it,
// and after the data came. Time bounds are generous.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "device/port_table.h"
#include "tests/unit/test_support.h"

using test_support::call;
using test_support::open_port;
using test_support::pty_line;

namespace {

using clock_type = std::chrono::steady_clock;

class Interrupt : public ::testing::Test {
   protected:
    void SetUp() override {
        stand_in::reset();
        handle = open_port(0, line.path, 115200);
    }
    void TearDown() override {
        stand_in::clear_break();
        test_support::close_all_slots();
    }
    // Settings through config_serial, as a script sets them.
    void config(const std::wstring& name, double value) {
        ASSERT_EQ(call(config_serial, {handle, stand_in::text(name), stand_in::real(value)}, 0).result, 0)
            << stand_in::state().error_message;
    }
    const std::string& error() const { return stand_in::state().error_message; }
    pty_line line;
    scilabVar handle = nullptr;
};

long ms_since(clock_type::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start).count());
}

TEST_F(Interrupt, ALongReadEndsWithTheErrorAndKeepsTheBytesItHadForTheNextRead) {
    config(L"interval", 0);
    line.send({65, 66, 67, 68, 69});
    stand_in::raise_break_after_ms(200);
    const auto start = clock_type::now();
    stand_in::call_result read = call(read_serial, {handle, stand_in::real(1000000)}, 2);
    EXPECT_LT(ms_since(start), 5000);
    EXPECT_EQ(read.result, 1);
    EXPECT_EQ(stand_in::state().error_number, 999);
    EXPECT_EQ(error(), "Interrupted: 5 of 1000000 bytes read; they wait for the next read.\n");
    // The request was taken, so Scilab goes on with the next statement.
    EXPECT_FALSE(stand_in::break_raised());
    stand_in::reset();
    stand_in::call_result again = call(read_serial, {handle, stand_in::real(5)}, 2);
    ASSERT_EQ(again.result, 0) << error();
    EXPECT_EQ(stand_in::of(again.outputs[0]).reals, (std::vector<double> {65, 66, 67, 68, 69}));
}

TEST_F(Interrupt, ARequestBeforeTheWaitEndsItAtTheFirstLookAndOneAfterTheDataChangesNothing) {
    // Raised before: the read on a silent line stops within a slice or two.
    stand_in::raise_break();
    const auto start = clock_type::now();
    EXPECT_EQ(call(read_serial, {handle, stand_in::real(100000)}, 2).result, 1);
    EXPECT_LT(ms_since(start), 2000);
    EXPECT_EQ(error(), "Interrupted: 0 of 100000 bytes read.\n");

    // Data that is there is read without waiting: no interrupt, and the
    // request stays for Scilab.
    stand_in::reset();
    line.send({1, 2, 3});
    stand_in::raise_break();
    stand_in::call_result read = call(read_serial, {handle, stand_in::real(3)}, 2);
    EXPECT_EQ(read.result, 0) << error();
    EXPECT_TRUE(stand_in::break_raised());
    stand_in::clear_break();

    // The request is asked again and again while the read waits.
    stand_in::reset();
    const int checks = stand_in::break_checks();
    stand_in::raise_break_after_checks(3);
    EXPECT_EQ(call(read_serial, {handle, stand_in::real(100000)}, 2).result, 1);
    EXPECT_EQ(stand_in::break_checks() - checks, 3);
}

TEST_F(Interrupt, AWriteThatCannotDrainSaysHowMuchWentOut) {
    std::vector<double> bytes(1 << 20, 65.0);
    scilabVar row = stand_in::real_matrix(1, static_cast<int>(bytes.size()), bytes);
    stand_in::raise_break_after_ms(300);
    const auto start = clock_type::now();
    EXPECT_EQ(call(write_serial, {handle, row, stand_in::real(bytes.size())}, 1).result, -1);
    EXPECT_LT(ms_since(start), 5000);
    const std::string& message = error();
    EXPECT_EQ(message.rfind("Interrupted: ", 0), 0u) << message;
    EXPECT_NE(message.find(" of 1048576 bytes sent.\n"), std::string::npos) << message;
}

TEST_F(Interrupt, ALineReadKeepsWhatCameAndAQueryStopsToo) {
    config(L"linetimeout", 1000);
    line.send({65, 66});
    stand_in::raise_break_after_ms(200);
    EXPECT_EQ(call(readline_serial, {handle}, 1).result, -1);
    EXPECT_EQ(error(), "Interrupted: no terminator yet; the 2 bytes received wait for the next read.\n");
    stand_in::reset();
    stand_in::call_result rest = call(read_serial, {handle, stand_in::real(2)}, 2);
    EXPECT_EQ(stand_in::of(rest.outputs[0]).reals, (std::vector<double> {65, 66}));

    stand_in::raise_break_after_ms(200);
    const auto start = clock_type::now();
    EXPECT_EQ(call(query_serial, {handle, stand_in::text(L"*IDN?")}, 2).result, -1);
    EXPECT_LT(ms_since(start), 5000);
    EXPECT_EQ(error(), "Interrupted: no line received.\n");
}

}  // namespace
