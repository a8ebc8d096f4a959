// callback_serial in the real portavo.dll under Wine, with the stand-in host
// in place of Scilab's command queue and function calls: the line an
// instrument answers queues one call (core.dll's StoreCommandWithFlags),
// which calls the function with the handle and the event; the function reads
// the line; nothing more is queued once all is read; a close with a call
// waiting makes that call do nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/windows/com_ports.h"
#include "tests/windows/opened_ports.h"
#include "tests/windows/portavo_module.h"

using namespace windows_test;

namespace {

class Callback : public opened_ports {
   protected:
    void SetUp() override {
        opened_ports::SetUp();
        stand_in::clear_functions();
        stand_in::take_queued_commands();
    }
    void TearDown() override {
        opened_ports::TearDown();
        stand_in::clear_functions();
    }
    // The calls queued until one is, 10 s at most.
    std::vector<std::string> queued() {
        std::vector<std::string> calls;
        for (int k = 0; k < 1000 && calls.empty(); ++k) {
            calls = stand_in::take_queued_commands();
            if (calls.empty()) Sleep(10);
        }
        return calls;
    }
    // Runs a queued call as Scilab would (its try part).
    int run(const std::string& command) {
        int slot = -1;
        unsigned long long token = 0;
        EXPECT_EQ(std::sscanf(command.c_str(), "try;callback_serial(%d,%llu);", &slot, &token), 2) << command;
        return call(portavo_dll().callback_serial, {stand_in::real(slot), stand_in::real(static_cast<double>(token))}, 0)
            .result;
    }
};

TEST_F(Callback, ALineCallsTheFunctionWhichReadsIt) {
    scilabVar handle = open_at(2, com_ports::called_back, 115200);
    std::vector<std::wstring> lines;
    std::vector<double> told;
    stand_in::define_function(L"on_line", [&](int nin, scilabVar* in, int, scilabVar*) {
        EXPECT_EQ(nin, 2);
        for (const auto& field : stand_in::of(in[1]).fields) {
            if (field.first == L"lines") told.push_back(stand_in::of(field.second).reals.at(0));
        }
        call_result line = call(portavo_dll().readline_serial, {in[0]}, 1);
        EXPECT_EQ(line.result, 0) << stand_in::state().error_message;
        if (line.result == 0) lines.push_back(stand_in::of(line.outputs[0]).texts.at(0));
        return STATUS_OK;
    });
    ASSERT_EQ(call(portavo_dll().callback_serial, {handle, stand_in::text(L"terminator"), stand_in::text(L"on_line")}, 0)
                  .result,
              0)
        << stand_in::state().error_message;
    ASSERT_EQ(write_text(handle, L"*IDN?\n", 6).result, 0);
    std::vector<std::string> calls = queued();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(run(calls[0]), 0);
    EXPECT_EQ(lines, std::vector<std::wstring> {L"PORTAVO,SIM-DMM,0001,1.0"});
    EXPECT_EQ(told, std::vector<double> {1});
    // The line was read: nothing more calls.
    Sleep(200);
    EXPECT_TRUE(stand_in::take_queued_commands().empty());

    // A close with a call waiting: the call does nothing.
    ASSERT_EQ(write_text(handle, L"*IDN?\n", 6).result, 0);
    calls = queued();
    ASSERT_EQ(calls.size(), 1u);
    close_port(handle);
    EXPECT_EQ(run(calls[0]), 0);
    EXPECT_EQ(lines.size(), 1u);
}

}  // namespace
