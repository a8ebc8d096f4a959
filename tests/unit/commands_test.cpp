// The commands on a pseudo-terminal, for what real Scilab cannot show:
// return codes, the order of calls, and the output places that are written.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "device/port_table.h"
#include "tests/unit/test_support.h"

using test_support::call;
using test_support::open_port;
using test_support::pty_line;

namespace {

// The pty line is a member, so it exists before SetUp and outlives TearDown: the slots are closed
// while the line's far end is still there.
class Commands : public ::testing::Test {
   protected:
    void SetUp() override { stand_in::reset(); }
    void TearDown() override { test_support::close_all_slots(); }
    pty_line line;
};

std::vector<double> reals_of(scilabVar var) { return stand_in::of(var).reals; }

TEST_F(Commands, OpenPrintsItsMessageBeforeItStoresThePortHandleAndThenPauses) {
    std::wstring path(line.path.begin(), line.path.end());
    std::vector<scilabVar> inputs {stand_in::real(4), stand_in::text(path), stand_in::real(300.9)};
    // Building the inputs may have logged calls too; clearing the log leaves only what open_serial
    // itself does.
    stand_in::state().calls.clear();
    auto started = std::chrono::steady_clock::now();
    auto made = call(open_serial, inputs, 1);
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(made.result, 0) << stand_in::state().error_message;
    const auto& calls = stand_in::state().calls;
    // With fewer than two calls the unsigned size() - 2 below would wrap around, so the test must
    // stop here.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "sciprint");
    EXPECT_EQ(calls.back(), "createPointer");
    EXPECT_EQ(stand_in::state().console, "Serial port " + line.path + " opened SUCCESSFULLY.\n");
    // The script's handle is the address of the slot's handle field, not the descriptor number. It
    // therefore stays the same across reopens and always leads to the slot's present state.
    EXPECT_EQ(stand_in::of(made.outputs[0]).address, &serial::serial_ports[4].handle);
    // Only a lower bound is checked, so a slow machine cannot fail it.
    EXPECT_GE(took, std::chrono::milliseconds(450));
}

TEST_F(Commands, ReopeningASlotClosesTheDeviceItHeld) {
    // Counted after the fixture made its line, so the pty's own descriptors are already in the
    // number.
    const int before = test_support::open_descriptor_count();
    scilabVar first = open_port(1, line.path);
    scilabVar second = open_port(1, line.path);  // the device is exclusive: this works only if the first was closed
    EXPECT_EQ(stand_in::of(first).address, stand_in::of(second).address);
    // The device's descriptor and the one that wakes its receiving thread.
    EXPECT_EQ(test_support::open_descriptor_count(), before + 2);
    // One close is enough: both handles name slot 1, which holds only the second open's
    // descriptors.
    call(close_serial, {first}, 0);
    EXPECT_EQ(test_support::open_descriptor_count(), before);
}

TEST_F(Commands, AnOpenWhoseReceivingSideCannotStartFailsAndLeavesTheLineFree) {
    // The process may have one descriptor more: the line's, and none to wake
    // its receiving thread with.
    const int descriptors = test_support::open_descriptor_count();
    // dup returns the lowest free number, which the next open will get; closing it at once leaves
    // it free again.
    const int lowest_free = dup(0);
    ASSERT_GE(lowest_free, 0);
    close(lowest_free);
    rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit tight = before;
    // The limit is one above the highest number that may be handed out. If lowest_free is 7, the
    // limit is 8: the line gets 7 and the next request fails.
    tight.rlim_cur = static_cast<rlim_t>(lowest_free) + 1;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::wstring path(line.path.begin(), line.path.end());
    auto made = call(open_serial, {stand_in::real(2), stand_in::text(path), stand_in::real(9600)}, 1);
    // The old limit comes back before any expectation runs, so that neither the checks nor later
    // tests work without descriptors.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
    EXPECT_EQ(made.result, -1);
    EXPECT_EQ(stand_in::state().console, "Cannot open " + line.path + ": Too many open files.\n");
    EXPECT_EQ(stand_in::state().error_message, "Unknown Error.\n");
    EXPECT_FALSE(serial::serial_ports[2].open);
    // Nothing was left locked or open: the same line opens now.
    EXPECT_EQ(test_support::open_descriptor_count(), descriptors);
    stand_in::reset();
    call(close_serial, {open_port(2, line.path)}, 0);
}

TEST_F(Commands, AClosedHandleNeverReachesTheDescriptorThatTookItsNumber) {
    scilabVar handle = open_port(0, line.path);
    // The number has to be noted while the slot is still open, to compare it with the reused one
    // below.
    const int old_descriptor = static_cast<int>(serial::serial_ports[0].handle);
    call(close_serial, {handle}, 0);
    // Another file takes the freed number.
    char name[] = "/tmp/portavo-reused-XXXXXX";
    int other = mkstemp(name);
    // POSIX hands out the lowest free number, so the file gets the line's old one. If it did not,
    // the checks below would prove nothing, hence the ASSERT.
    ASSERT_EQ(other, old_descriptor);
    stand_in::reset();
    auto wrote = call(write_serial, {handle, stand_in::text(L"corrupt"), stand_in::real(7)}, 1);
    EXPECT_EQ(wrote.result, -1);
    EXPECT_EQ(stand_in::state().error_message, "Serial port is not open.\n");
    auto read = call(read_serial, {handle, stand_in::real(4)}, 1);
    // The failure codes differ by command: read_serial returns 1, write_serial returns -1, and
    // close_serial returns 0 and only prints its failure.
    EXPECT_EQ(read.result, 1);
    auto closed = call(close_serial, {handle}, 1);
    EXPECT_EQ(closed.result, 0);
    EXPECT_EQ(stand_in::state().console, "Serial port closed FAIL.\n");
    // The end of the file is still at offset 0, so none of the seven bytes of "corrupt" was
    // written into it.
    EXPECT_EQ(lseek(other, 0, SEEK_END), 0);
    EXPECT_NE(fcntl(other, F_GETFD), -1);  // still open: close_serial did not close it
    close(other);
    unlink(name);
}

TEST_F(Commands, OutputsAreWrittenOnlyIntoThePlacesScilabProvides) {
    scilabVar handle = open_port(0, line.path);
    // With nout 0 there is still one output place, so outputs[0] is checked in every round, and
    // the further ones only when asked for.
    for (int nout : {0, 1, 2, 3}) {
        line.send({1, 2, 3});
        // Gives the three bytes time to reach the tty's input queue, which status_serial counts.
        usleep(20000);
        auto status = call(status_serial, {handle}, nout);
        ASSERT_EQ(status.result, 0);
        EXPECT_FALSE(status.wrote_past_places) << nout;
        EXPECT_EQ(reals_of(status.outputs[0]), std::vector<double> {0});
        if (nout >= 2) EXPECT_EQ(reals_of(status.outputs[1]), std::vector<double> {3});
        if (nout >= 3) EXPECT_EQ(reals_of(status.outputs[2]), std::vector<double> {0});
        // Each round has to empty the queue, or the next status would count 6 bytes instead of 3.
        // The read is checked only up to nout 2; the last round just drains.
        if (nout <= 2) {
            auto read = call(read_serial, {handle, stand_in::real(4)}, nout);
            ASSERT_EQ(read.result, 0);
            EXPECT_FALSE(read.wrote_past_places) << nout;
            // Four bytes were asked for and three came: the row keeps the requested length with a
            // 0 at its end, and only the second output tells the real count.
            EXPECT_EQ(reals_of(read.outputs[0]), (std::vector<double> {1, 2, 3, 0}));
            if (nout == 2) EXPECT_EQ(reals_of(read.outputs[1]), std::vector<double> {3});
        } else {
            call(read_serial, {handle, stand_in::real(3)}, 1);
        }
    }
    auto closed = call(close_serial, {handle}, 1);
    EXPECT_EQ(closed.result, 0);
    // close_serial fills no output, even when the caller asks for one.
    EXPECT_EQ(closed.outputs[0], nullptr);
}

TEST_F(Commands, ReadAndWriteFailuresOfTheLineAreErrors) {
    scilabVar handle = open_port(2, line.path);
    line.hang_up();
    auto read = call(read_serial, {handle, stand_in::real(8)}, 2);
    EXPECT_EQ(read.result, 1);
    EXPECT_EQ(stand_in::state().error_number, 999);
    // rfind with position 0 finds a match only at the start, so this checks the prefix and leaves
    // the system's reason after it open.
    EXPECT_EQ(stand_in::state().error_message.rfind("Error reading from serial port: ", 0), 0u);
    auto wrote = call(write_serial, {handle, stand_in::text(L"ab"), stand_in::real(2)}, 1);
    EXPECT_EQ(wrote.result, -1);
    EXPECT_EQ(stand_in::state().error_message.rfind("Error writing to serial port: ", 0), 0u);
    // The row that the read went into may stay in the first place: Scilab
    // frees the outputs of a failed call. No count of bytes is given.
    EXPECT_EQ(read.outputs[1], nullptr);
    EXPECT_EQ(wrote.outputs[0], nullptr);
}

TEST_F(Commands, AFailedOpenLeavesTheSlotInvalidAndItsHandlesNotOpen) {
    scilabVar handle = open_port(3, line.path);
    // Slot 3 is open at this point, so the failed open must also give up the device it held, not
    // just report the missing path.
    auto failed = call(open_serial, {stand_in::real(3), stand_in::text(L"/nonexistent/tty"), stand_in::real(9600)}, 1);
    EXPECT_EQ(failed.result, -1);
    EXPECT_EQ(stand_in::state().error_message, "Serial port /nonexistent/tty does not exist.\n");
    EXPECT_EQ(serial::serial_ports[3].handle, serial::invalid_device);
    stand_in::reset();
    // The handle from the first open still points at slot 3, which is now invalid, so the close
    // reports failure.
    call(close_serial, {handle}, 0);
    EXPECT_EQ(stand_in::state().console, "Serial port closed FAIL.\n");
}

}  // namespace
