// The POSIX device on pseudo-terminals: exclusive opens, line settings, the
// read and write timeouts, queue status and hang-ups. Time bounds are generous.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "device/serial_device.h"
#include "tests/unit/test_support.h"

using namespace serial;
using test_support::pty_line;

namespace {

using clock_type = std::chrono::steady_clock;

long ms_since(clock_type::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start).count());
}

const timeouts line_timeouts {50, 1000, 50, 1000, 50};

class Device : public ::testing::Test {
   protected:
    void SetUp() override {
        opened = open_device(line.path.c_str());
        ASSERT_EQ(opened.failure, open_failure::none) << opened.reason;
        line_format format;
        format.baud_rate = 115200;
        ASSERT_EQ(apply_line_format(opened.handle, format).failed, line_step::none);
        ASSERT_TRUE(set_timeouts(opened.handle, line_timeouts).ok);
    }
    void TearDown() override { close_device(opened.handle); }
    pty_line line;
    open_result opened;
};

TEST(DeviceOpen, MissingDevicesAndDevicesHeldElsewhereFailTheirOwnWay) {
    EXPECT_EQ(open_device("/dev/no-such-serial-port").failure, open_failure::not_found);
    pty_line line;
    open_result first = open_device(line.path.c_str());
    ASSERT_EQ(first.failure, open_failure::none);
    open_result second = open_device(line.path.c_str());
    EXPECT_EQ(second.failure, open_failure::other);
    EXPECT_FALSE(second.reason.empty());
    close_device(first.handle);
    // Exclusive use ends with the close although the line's other end keeps
    // the tty alive; root would not notice, as it may open exclusive ttys.
    int probe = open(line.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    int exclusive = -1;
    ASSERT_EQ(ioctl(probe, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    close(probe);
    open_result again = open_device(line.path.c_str());
    EXPECT_EQ(again.failure, open_failure::none);
    close_device(again.handle);
}

TEST(DeviceOpen, FilesThatAreNotSerialDevicesAreRefused) {
    char name[] = "/tmp/portavo-not-a-tty-XXXXXX";
    int file = mkstemp(name);
    open_result opened = open_device(name);
    EXPECT_EQ(opened.failure, open_failure::other);
    EXPECT_EQ(opened.reason, "Not a serial device");
    close(file);
    unlink(name);
}

TEST_F(Device, AnyBaudRateButZeroIsSet) {
    line_format format;
    for (std::uint32_t baud : {300u, 9600u, 250000u, 31250u, 1000000u}) {
        format.baud_rate = baud;
        line_result applied = apply_line_format(opened.handle, format);
        EXPECT_EQ(applied.failed, line_step::none) << baud;
        EXPECT_EQ(applied.held.baud_rate, baud);
    }
    format.baud_rate = 0;
    EXPECT_EQ(apply_line_format(opened.handle, format).failed, line_step::set);
}

TEST_F(Device, AReadThatGetsItsCountReturnsAtOnce) {
    line.send({65, 84, 13, 10, 0, 255});
    unsigned char buffer[6] = {};
    // A total of 5 s, so that "at once" is told from the timeout on a busy machine too.
    const timeouts patient {50, 1000, 5000, 1000, 5000};
    auto start = clock_type::now();
    transfer_result got = read_device(opened.handle, buffer, 6, patient);
    EXPECT_LT(ms_since(start), 2500);
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.count, 6u);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 6), (std::vector<unsigned char> {65, 84, 13, 10, 0, 255}));
}

TEST_F(Device, AReadEndsAtTheTotalTimeoutWhenNothingComes) {
    std::vector<unsigned char> buffer(200);
    auto start = clock_type::now();
    transfer_result got = read_device(opened.handle, buffer.data(), 200, line_timeouts);
    long took = ms_since(start);
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.count, 0u);
    EXPECT_GE(took, 240);  // 1 ms a byte plus 50
    EXPECT_LT(took, 1000);
}

TEST_F(Device, AReadEndsWhenTheLineFallsSilentAfterTheFirstByte) {
    line.send({1, 2, 3});
    std::vector<unsigned char> buffer(2000);
    auto start = clock_type::now();
    transfer_result got = read_device(opened.handle, buffer.data(), 2000, line_timeouts);
    long took = ms_since(start);
    EXPECT_EQ(got.count, 3u);
    EXPECT_GE(took, 45);
    EXPECT_LT(took, 1000);  // the total timeout alone would be 2050 ms
}

TEST_F(Device, BytesArrivingInsideTheIntervalKeepTheReadGoing) {
    std::thread device([this] {
        for (unsigned char b = 1; b <= 5; ++b) {
            line.send({b});
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // Bytes 20 ms apart, inside an interval of 1 s (so that a busy machine
    // that delays the device cannot end the read between two of them) and
    // a total of 5 s: the read takes all five, then ends at the interval.
    const timeouts patient {1000, 1000, 5000, 1000, 5000};
    std::vector<unsigned char> buffer(200);
    transfer_result got = read_device(opened.handle, buffer.data(), 200, patient);
    device.join();
    EXPECT_EQ(got.count, 5u);
}

TEST_F(Device, AHungUpLineIsAFailureAtOnceNotATimeout) {
    line.hang_up();
    std::vector<unsigned char> buffer(2000);
    auto start = clock_type::now();
    transfer_result got = read_device(opened.handle, buffer.data(), 2000, line_timeouts);
    EXPECT_LT(ms_since(start), 1000);
    EXPECT_FALSE(got.ok);
    EXPECT_FALSE(got.reason.empty());
    const unsigned char bytes[2] = {1, 2};
    EXPECT_FALSE(write_device(opened.handle, bytes, 2, line_timeouts).ok);
    queue_status queues;
    (void)get_queue_status(opened.handle, queues);  // may or may not fail; must not hang
}

TEST_F(Device, AWriteThatCannotGoOutEndsAtItsTimeoutWithWhatWasSent) {
    // Nobody reads the far end, so the line's buffers fill up and one write
    // of 1000 bytes finally ends at its 1050 ms timeout, short.
    std::vector<unsigned char> bytes(1000, 'x');
    transfer_result sent;
    for (int chunk = 0; chunk < 1000; ++chunk) {
        auto start = clock_type::now();
        sent = write_device(opened.handle, bytes.data(), 1000, line_timeouts);
        ASSERT_TRUE(sent.ok);
        if (sent.count < 1000) {
            EXPECT_GE(ms_since(start), 1000);
            EXPECT_LT(ms_since(start), 3000);
            break;
        }
    }
    EXPECT_LT(sent.count, 1000u);
}

TEST_F(Device, QueueStatusCountsWhatWaits) {
    line.send({1, 2, 3});
    usleep(20000);
    queue_status queues;
    ASSERT_TRUE(get_queue_status(opened.handle, queues).ok);
    EXPECT_EQ(queues.input, 3u);
    EXPECT_EQ(queues.output, 0u);
    unsigned char buffer[3];
    read_device(opened.handle, buffer, 3, line_timeouts);
    ASSERT_TRUE(get_queue_status(opened.handle, queues).ok);
    EXPECT_EQ(queues.input, 0u);
}

TEST(DevicePath, ComNumbersNameTtySDevices) {
    char path[port_path_size];
    make_port_path(1, path);
    EXPECT_STREQ(path, "/dev/ttyS0");
    make_port_path(15, path);
    EXPECT_STREQ(path, "/dev/ttyS14");
    make_port_path(-999999, path);
    EXPECT_STREQ(path, "/dev/ttyS-1000000");
}

}  // namespace
