// Callbacks (callback_serial, device/port_callback.h) with the stand-in host:
// one call waits per port however much arrives and from whichever thread; a
// call whose token is gone (changed, off, closed, the slot opened again) does
// nothing; a call met while the callback runs is queued again at its end; a
// terminator split between arrivals still counts once; and through the
// command on a pseudo-terminal, with the receiving thread storing bytes while
// the calls run, every byte is read once. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "device/port_table.h"
#include "tests/unit/test_support.h"

using namespace serial;
using test_support::call;
using test_support::pty_line;

namespace {

using clock_type = std::chrono::steady_clock;

// A queue of the tests' own in place of Scilab's.
std::mutex queued_mutex;
std::vector<std::pair<int, std::uint64_t>> queued_calls;
bool record_call(int slot, std::uint64_t token) {
    std::lock_guard<std::mutex> lock(queued_mutex);
    queued_calls.emplace_back(slot, token);
    return true;
}
std::vector<std::pair<int, std::uint64_t>> take_calls() {
    std::lock_guard<std::mutex> lock(queued_mutex);
    std::vector<std::pair<int, std::uint64_t>> taken;
    taken.swap(queued_calls);
    return taken;
}

void arrive(port_callback& callback, const std::string& text) {
    callback.arrived(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

class PortCallback : public ::testing::Test {
   protected:
    void SetUp() override {
        set_callback_queue(record_call);
        take_calls();
    }
    port_callback callback {3};
};

TEST_F(PortCallback, OneCallWaitsHoweverMuchArrives) {
    callback.set(callback_kind::terminator, 0, "f", "\n");
    for (int k = 0; k < 1000; ++k) arrive(callback, "line\n");
    const auto calls = take_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, 3);
    const callback_start start = callback.begin(calls[0].second);
    EXPECT_TRUE(start.run);
    EXPECT_EQ(start.function, "f");
    callback.end();
    // Nothing arrived during the call: nothing more is queued.
    EXPECT_TRUE(take_calls().empty());
}

TEST_F(PortCallback, ATerminatorSplitBetweenArrivalsCountsOnce) {
    callback.set(callback_kind::terminator, 0, "f", "\r\n");
    arrive(callback, "abc\r");
    EXPECT_TRUE(take_calls().empty());
    arrive(callback, "\r");
    EXPECT_TRUE(take_calls().empty());
    arrive(callback, "\nxyz");
    EXPECT_EQ(take_calls().size(), 1u);
    const unsigned char text[] = "a\r\nb\r\r\nc\n\r\n";
    EXPECT_EQ(count_lines(text, sizeof text - 1, "\r\n"), 3u);
    EXPECT_EQ(count_lines(text, sizeof text - 1, "\n"), 4u);
}

TEST_F(PortCallback, ByteCallbackIsDueAfterNMoreBytes) {
    callback.set(callback_kind::bytes, 7, "f", "\n");
    arrive(callback, "123456");
    EXPECT_TRUE(take_calls().empty());
    arrive(callback, "7");
    auto calls = take_calls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_TRUE(callback.begin(calls[0].second).run);
    // N more from the call's beginning, not from what waits.
    arrive(callback, "abcdef");
    callback.end();
    EXPECT_TRUE(take_calls().empty());
    arrive(callback, "g");
    EXPECT_EQ(take_calls().size(), 1u);
}

TEST_F(PortCallback, WhatArrivesWhileTheCallbackRunsIsQueuedAtItsEnd) {
    callback.set(callback_kind::bytes, 1, "f", "\n");
    arrive(callback, "a");
    auto calls = take_calls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_TRUE(callback.begin(calls[0].second).run);
    // Arrivals while it runs queue nothing until it ends...
    arrive(callback, "b");
    arrive(callback, "c");
    EXPECT_TRUE(take_calls().empty());
    callback.end();
    calls = take_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(callback.begin(calls[0].second).run);
    callback.end();
    EXPECT_TRUE(take_calls().empty());
}

TEST_F(PortCallback, ACallWhoseTokenIsGoneDoesNothing) {
    callback.set(callback_kind::bytes, 1, "f", "\n");
    arrive(callback, "a");
    auto calls = take_calls();
    ASSERT_EQ(calls.size(), 1u);
    // Changed: the call that waited is dropped, a new one is queued.
    callback.set(callback_kind::bytes, 1, "g", "\n");
    EXPECT_FALSE(callback.begin(calls[0].second).run);
    arrive(callback, "b");
    calls = take_calls();
    ASSERT_EQ(calls.size(), 1u);
    // Turned off, and the slot opened afresh: neither runs it.
    callback.set(callback_kind::off, 0, "", "\n");
    EXPECT_FALSE(callback.begin(calls[0].second).run);
    arrive(callback, "c");
    EXPECT_TRUE(take_calls().empty());
    callback.set(callback_kind::bytes, 1, "g", "\n");
    arrive(callback, "d");
    calls = take_calls();
    ASSERT_EQ(calls.size(), 1u);
    callback.reset();
    EXPECT_FALSE(callback.begin(calls[0].second).run);
    // A token run twice runs once.
    callback.set(callback_kind::bytes, 1, "g", "\n");
    arrive(callback, "e");
    calls = take_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(callback.begin(calls[0].second).run);
    callback.end();
    EXPECT_FALSE(callback.begin(calls[0].second).run);
    EXPECT_EQ(callback.outstanding(), 0u);
}

TEST_F(PortCallback, ArrivalsFromAnotherThreadQueueOneCallAtATime) {
    callback.set(callback_kind::terminator, 0, "f", "\n");
    std::atomic<bool> done {false};
    std::thread device([&] {
        for (int k = 0; k < 20000; ++k) arrive(callback, "x\n");
        done = true;
    });
    int calls_run = 0;
    const auto end = clock_type::now() + std::chrono::seconds(30);
    while (!done && clock_type::now() < end) {
        const auto calls = take_calls();
        EXPECT_LE(calls.size(), 1u);
        for (const auto& queued : calls) {
            if (callback.begin(queued.second).run) {
                ++calls_run;
                callback.end();
            }
        }
    }
    device.join();
    EXPECT_LE(calls_run, 20000);
    EXPECT_LE(take_calls().size(), 1u);
}

// Through the command, with the stand-in host: the function that scilab_call
// reaches reads what waits, as a script's callback would.
class CallbackCommand : public ::testing::Test {
   protected:
    void SetUp() override {
        stand_in::reset();
        stand_in::clear_functions();
        stand_in::take_queued_commands();
    }
    void TearDown() override {
        test_support::close_all_slots();
        stand_in::clear_functions();
    }
    // Runs the queued calls as Scilab would (their try part), until `until`
    // holds or 20 s have passed; the number of calls that reached the function.
    template <typename condition>
    void run_queued(condition until) {
        const auto end = clock_type::now() + std::chrono::seconds(20);
        while (!until() && clock_type::now() < end) {
            for (const std::string& command : stand_in::take_queued_commands()) {
                int slot = -1;
                unsigned long long token = 0;
                ASSERT_EQ(std::sscanf(command.c_str(), "try;callback_serial(%d,%llu);", &slot, &token), 2) << command;
                call(callback_serial, {stand_in::real(slot), stand_in::real(static_cast<double>(token))}, 0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    pty_line line;
};

TEST_F(CallbackCommand, EveryByteIsReadOnceWhileTheReceivingSideStoresMore) {
    scilabVar handle = test_support::open_port(1, line.path);
    std::vector<unsigned char> got;
    int calls = 0;
    int queued_at_once = 0;
    stand_in::define_function(L"on_bytes", [&](int nin, scilabVar* in, int, scilabVar*) {
        EXPECT_EQ(nin, 2);
        EXPECT_EQ(stand_in::of(in[0]).address, stand_in::of(handle).address);
        ++calls;
        double waiting = 0;
        for (const auto& field : stand_in::of(in[1]).fields) {
            if (field.first == L"bytes") waiting = stand_in::of(field.second).reals.at(0);
        }
        auto read = call(read_serial, {in[0], stand_in::real(waiting)}, 2);
        const double count = stand_in::of(read.outputs[1]).reals.at(0);
        for (int k = 0; k < static_cast<int>(count); ++k) {
            got.push_back(static_cast<unsigned char>(stand_in::of(read.outputs[0]).reals.at(k)));
        }
        return STATUS_OK;
    });
    ASSERT_EQ(call(callback_serial, {handle, stand_in::text(L"byte"), stand_in::real(1), stand_in::text(L"on_bytes")}, 0)
                  .result,
              0)
        << stand_in::state().error_message;
    std::vector<unsigned char> sent(100000);
    for (std::size_t k = 0; k < sent.size(); ++k) sent[k] = static_cast<unsigned char>(k * 7);
    std::thread device([&] {
        for (std::size_t at = 0; at < sent.size(); at += 1000) {
            line.send(std::vector<unsigned char>(sent.begin() + static_cast<long>(at),
                                                 sent.begin() + static_cast<long>(at + 1000)));
        }
    });
    run_queued([&] {
        queued_at_once = std::max<int>(queued_at_once, static_cast<int>(serial_ports[1].callback->outstanding()));
        return got.size() >= sent.size();
    });
    device.join();
    EXPECT_EQ(got, sent);
    EXPECT_GE(calls, 1);
    EXPECT_LE(queued_at_once, 1);
}

TEST_F(CallbackCommand, NoCallReachesAClosedOrReopenedPort) {
    scilabVar handle = test_support::open_port(2, line.path);
    int calls = 0;
    stand_in::define_function(L"on_line", [&](int, scilabVar*, int, scilabVar*) {
        ++calls;
        return STATUS_OK;
    });
    ASSERT_EQ(call(callback_serial, {handle, stand_in::text(L"terminator"), stand_in::text(L"on_line")}, 0).result, 0);
    line.send({'a', '\n'});
    const auto end = clock_type::now() + std::chrono::seconds(20);
    std::vector<std::string> waiting;
    while (waiting.empty() && clock_type::now() < end) {
        waiting = stand_in::take_queued_commands();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(waiting.size(), 1u);
    // Closed with the call waiting, then the slot opened again.
    call(close_serial, {handle}, 0);
    handle = test_support::open_port(2, line.path);
    int slot = -1;
    unsigned long long token = 0;
    ASSERT_EQ(std::sscanf(waiting[0].c_str(), "try;callback_serial(%d,%llu);", &slot, &token), 2);
    EXPECT_EQ(call(callback_serial, {stand_in::real(slot), stand_in::real(static_cast<double>(token))}, 0).result, 0);
    EXPECT_EQ(calls, 0);
    auto settings = call(callback_serial, {handle}, 1);
    ASSERT_EQ(settings.result, 0);
    EXPECT_EQ(stand_in::of(stand_in::of(settings.outputs[0]).fields.at(0).second).texts.at(0), L"off");
}

TEST_F(CallbackCommand, RefusesWhatIsNoFunction) {
    scilabVar handle = test_support::open_port(3, line.path);
    auto refused = call(callback_serial, {handle, stand_in::text(L"terminator"), stand_in::text(L"missing")}, 0);
    EXPECT_EQ(refused.result, -1);
    EXPECT_EQ(stand_in::state().error_message, "Wrong value for input argument #3: missing is not a function.\n");
    refused = call(callback_serial, {handle, stand_in::text(L"terminator"), stand_in::text(L"2x")}, 0);
    EXPECT_EQ(stand_in::state().error_message, "Wrong value for input argument #3: The name of a function expected.\n");
    refused = call(callback_serial, {handle, stand_in::text(L"byte"), stand_in::real(-3), stand_in::text(L"f")}, 0);
    EXPECT_EQ(refused.result, -1);
}

}  // namespace
