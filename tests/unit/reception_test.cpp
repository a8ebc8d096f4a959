// The receiving side on pseudo-terminals: what arrives while no command holds
// the port is taken in order and in full, a held port is left to its command,
// the bound pauses reception without losing a byte, and stopping is prompt
// even while the line floods. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <sys/ioctl.h>

#include "device/reception.h"
#include "tests/unit/test_support.h"

using namespace serial;
using test_support::pty_line;

namespace {

using clock_type = std::chrono::steady_clock;

// The pattern 0, 1, ..., 255, 0, ... from `from` on.
std::vector<unsigned char> pattern(std::size_t count, std::size_t from = 0) {
    std::vector<unsigned char> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(from + i);
    return bytes;
}

class Reception : public ::testing::Test {
   protected:
    void SetUp() override { ASSERT_EQ(test_support::open_fast_line(line, opened), ""); }
    void TearDown() override {
        receiving.reset();
        close_device(opened.handle);
    }
    void start(std::size_t limit = receive_buffer_limit) {
        std::unique_ptr<receive_source> source = make_receive_source(opened.handle);
        ASSERT_NE(source, nullptr);
        receiving = std::make_unique<reception>(buffer, std::move(source), limit);
    }
    // Waits, generously, until the buffer holds `count` bytes; what it holds then.
    std::size_t wait_for_buffer(std::size_t count, int limit_ms = 10000) {
        const auto end = clock_type::now() + std::chrono::milliseconds(limit_ms);
        for (;;) {
            receiving->hold();
            const std::size_t size = buffer.size();
            receiving->release();
            if (size >= count || clock_type::now() > end) return size;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    int device_queue() const {
        int waiting = 0;
        ioctl(static_cast<int>(opened.handle), TIOCINQ, &waiting);
        return waiting;
    }

    pty_line line;
    open_result opened;
    receive_buffer buffer;
    std::unique_ptr<reception> receiving;
};

TEST_F(Reception, TakesEverythingAUartWithoutFlowControlSendsWhileNoCommandRuns) {
    start();
    // With nothing reading, a pseudo-terminal keeps only its own few
    // kilobytes: 256 KiB get in only as fast as the receiving side takes them.
    // What the line cannot take now is offered again until it can (a minute
    // at most, however busy the machine), so that a receiving side that stops
    // taking shows as a short count and a slow scheduler as nothing at all;
    // how fast it keeps up is measured in the benchmark.
    const std::vector<unsigned char> all = pattern(256 * 1024);
    const auto end = clock_type::now() + std::chrono::seconds(60);
    std::size_t offered = 0;
    while (offered < all.size() && clock_type::now() < end) {
        const std::size_t size = std::min<std::size_t>(2048, all.size() - offered);
        const std::vector<unsigned char> chunk(all.begin() + static_cast<long>(offered),
                                               all.begin() + static_cast<long>(offered + size));
        const std::size_t taken = line.offer(chunk);
        offered += taken;
        if (taken < size) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(offered, all.size());
    ASSERT_EQ(wait_for_buffer(offered), offered);
    receiving->hold();
    EXPECT_TRUE(std::equal(all.begin(), all.begin() + static_cast<long>(offered), buffer.data()));
}

TEST_F(Reception, StandsAsideWhileACommandHoldsThePort) {
    start();
    receiving->hold();
    line.send(pattern(100));
    // Until the line holds all of it (10 s at most), however busy the machine.
    for (int round = 0; round < 2000 && device_queue() < 100; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_EQ(device_queue(), 100);
    receiving->release();
    EXPECT_EQ(wait_for_buffer(100), 100u);
    EXPECT_EQ(device_queue(), 0);
}

TEST_F(Reception, GoesOnReceivingAfterACommandOnAQuietLine) {
    // What the receiving side takes in the quiet after a command may be
    // nothing at all: that is no failure of the line, and what comes later,
    // with no command in between, is taken all the same.
    start();
    receiving->hold();
    receiving->release();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(receiving->stopped_by_failure());
    line.send(pattern(100));
    EXPECT_EQ(wait_for_buffer(100), 100u);
    receiving->hold();
    EXPECT_EQ(buffer.size(), 100u);
    EXPECT_EQ(device_queue(), 0);
}

TEST_F(Reception, PausesAtItsBoundAndLosesNothing) {
    start(4096);
    const std::vector<unsigned char> all = pattern(256 * 1024);
    std::thread writer([&] { line.send(all); });
    std::vector<unsigned char> got;
    const auto end = clock_type::now() + std::chrono::seconds(20);
    while (got.size() < all.size() && clock_type::now() < end) {
        receiving->hold();
        EXPECT_LE(buffer.size(), 4096u);
        got.insert(got.end(), buffer.data(), buffer.data() + buffer.size());
        buffer.take(buffer.size());
        receiving->release();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    writer.join();
    EXPECT_EQ(got, all);
}

TEST_F(Reception, StopsPromptlyWhileTheLineFloods) {
    start();
    std::atomic<bool> flooding {true};
    std::thread writer([&] {
        const std::vector<unsigned char> chunk = pattern(4096);
        while (flooding) line.offer(chunk);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto before = clock_type::now();
    receiving.reset();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - before).count();
    flooding = false;
    writer.join();
    EXPECT_LT(took, 1000);
}

TEST_F(Reception, StopsPromptlyWhenIdle) {
    start();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto before = clock_type::now();
    receiving.reset();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - before).count(), 1000);
}

TEST_F(Reception, LeavesAHangUpToTheNextCommand) {
    start();
    line.send(pattern(10));
    ASSERT_EQ(wait_for_buffer(10), 10u);
    line.hang_up();
    const auto end = clock_type::now() + std::chrono::seconds(5);
    while (!receiving->stopped_by_failure() && clock_type::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(receiving->stopped_by_failure());
    // What came before the hang-up is kept; the command meets the hang-up itself.
    receiving->hold();
    EXPECT_EQ(buffer.size(), 10u);
    unsigned char byte = 0;
    EXPECT_FALSE(read_device(opened.handle, &byte, 1, timeouts {50, 1000, 50, 1000, 50}).ok);
    receiving->release();
}

}  // namespace

// The receive buffer alone: through growth (pages moved, not copied),
// takes of every size, the pages of taken bytes given back, compaction and
// moves, every byte comes out once and in order, as from a plain queue.
TEST(ReceiveBuffer, EveryByteComesOutOnceAndInOrderThroughGrowthTakesAndGivingBack) {
    receive_buffer buffer;
    std::size_t written = 0;
    std::size_t read = 0;
    std::uint32_t state = 12345;
    auto next = [&state](std::uint32_t bound) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % bound;
    };
    for (int round = 0; round < 2000; ++round) {
        // Reads land in room as a device read does, or are appended.
        const std::size_t count = next(4) == 0 ? next(3u << 20) : next(70000);
        if (next(2) == 0) {
            unsigned char* room = buffer.room(count + 100);
            for (std::size_t i = 0; i < count; ++i) room[i] = static_cast<unsigned char>((written + i) * 7);
            buffer.keep(count);
        } else {
            std::vector<unsigned char> bytes(count);
            for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>((written + i) * 7);
            buffer.append(bytes.data(), count);
        }
        written += count;
        ASSERT_EQ(buffer.size(), written - read);
        // Then taken: a little, most, or all of it.
        const std::size_t waiting = buffer.size();
        const std::uint32_t how = next(5);
        const std::size_t taken = how == 0 ? waiting : how == 1 ? waiting - waiting / 16 : std::min<std::size_t>(waiting, next(90000));
        std::size_t same = 0;
        while (same < taken && buffer.data()[same] == static_cast<unsigned char>((read + same) * 7)) ++same;
        ASSERT_EQ(same, taken) << "byte " << read + same << " differs";
        buffer.take(taken);
        read += taken;
        if (round % 500 == 0) {
            receive_buffer moved(std::move(buffer));
            EXPECT_EQ(buffer.size(), 0u);
            buffer = std::move(moved);
        }
    }
    std::size_t same = 0;
    while (same < buffer.size() && buffer.data()[same] == static_cast<unsigned char>((read + same) * 7)) ++same;
    EXPECT_EQ(same, buffer.size());
}

TEST(ReceiveBuffer, AnEmptiedBufferGivesBackWhatABurstMadeItHoldAndKeepsALittle) {
    receive_buffer buffer;
    std::vector<unsigned char> small(1000, 1);
    buffer.append(small.data(), small.size());
    buffer.take(small.size());
    // An exchange's or a line's worth stays mapped for the next read.
    EXPECT_GT(buffer.capacity(), 0u);
    EXPECT_LE(buffer.capacity(), 256u * 1024);
    std::vector<unsigned char> burst(8 << 20, 2);
    buffer.append(burst.data(), burst.size());
    EXPECT_GE(buffer.capacity(), burst.size());
    buffer.take(burst.size() - 1);
    EXPECT_EQ(buffer.size(), 1u);
    buffer.take(1);
    EXPECT_EQ(buffer.capacity(), 0u);
    buffer.append(burst.data(), burst.size());
    buffer.clear();
    EXPECT_EQ(buffer.capacity(), 0u);
    EXPECT_EQ(buffer.size(), 0u);
}
