// Reception in the background in the real portavo.dll under Wine: what a
// port receives while no command runs is taken in full and in order, a
// command that reads meets the bytes in order whether it or the receiving
// side took them, the 16 MiB bound holds with nothing lost, and a close
// during a flood is prompt and leaves no thread or handle behind; for COM
// ports (simulated instruments, com_ports.h) and network ports (ser2net).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/windows/com_ports.h"
#include "tests/windows/opened_ports.h"
#include "tests/windows/portavo_module.h"

#include <tlhelp32.h>

using namespace windows_test;

namespace {

long ms_since(DWORD start) { return static_cast<long>(GetTickCount() - start); }

const std::string& error_message() { return stand_in::state().error_message; }

double waiting(scilabVar handle) {
    call_result status = status_of(handle);
    return status.result == 0 ? reals_of(status.outputs[1]).at(0) : -1;
}

// The threads of this process.
int thread_count() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

// The processor time this process has used, in ms.
double cpu_ms() {
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    const auto ms = [](const FILETIME& time) {
        return static_cast<double>((static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 1e4;
    };
    return ms(kernel) + ms(user);
}

DWORD handle_count() {
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return count;
}

// Whether `got` is the simulated instrument's pattern (0, 1, ..., 255, 0, ...)
// from byte `from` on; the first place where it is not, else -1.
long pattern_break(const std::vector<double>& got, std::size_t from) {
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i] != static_cast<double>((from + i) & 255)) return static_cast<long>(i);
    }
    return -1;
}

// "tcp://127.0.0.1:<port>" of ser2net's raw accepter in front of the meter.
std::wstring meter_accepter() {
    const char* listed = std::getenv("PORTAVO_SER2NET_PORTS");
    std::istringstream words(listed == nullptr ? "" : listed);
    std::string port;
    if (!(words >> port)) return L"";
    const std::string name = "tcp://127.0.0.1:" + port;
    return std::wstring(name.begin(), name.end());
}

class Reception : public opened_ports {
   protected:
    scilabVar open(int slot, double port, double baud = 115200) { return open_at(slot, port, baud); }
    scilabVar open_named(int slot, const std::wstring& name) {
        stand_in::reset();
        call_result made = call(portavo_dll().open_serial, {stand_in::real(slot), stand_in::text(name), stand_in::real(115200)}, 1);
        EXPECT_EQ(made.result, 0) << error_message();
        if (made.result == 0) opened_.push_back(made.outputs[0]);
        return made.result == 0 ? made.outputs[0] : nullptr;
    }
    // Reads of `count` bytes wait up to 10 s in all, with no interval limit.
    void patient(scilabVar handle) {
        ASSERT_EQ(call(portavo_dll().config_serial,
                       {handle, stand_in::text(L"timeout"), stand_in::real(10), stand_in::text(L"interval"), stand_in::real(0)}, 0)
                      .result,
                  0)
            << error_message();
    }
    // Reads `count` bytes in reads of at most `chunk` and checks that they
    // are the pattern from `from` on.
    void expect_pattern(scilabVar handle, std::size_t count, std::size_t from, std::size_t chunk = 1 << 20) {
        for (std::size_t done = 0; done < count;) {
            const std::size_t want = std::min(chunk, count - done);
            stand_in::reset();
            call_result read = read_bytes(handle, static_cast<double>(want));
            ASSERT_EQ(read.result, 0) << error_message();
            ASSERT_EQ(reals_of(read.outputs[1]), std::vector<double> {static_cast<double>(want)}) << "after " << done;
            const long broken = pattern_break(reals_of(read.outputs[0]), from + done);
            ASSERT_EQ(broken, -1) << "at byte " << done + static_cast<std::size_t>(broken);
            done += want;
        }
    }
};

TEST_F(Reception, WhatArrivesWhileNoCommandRunsIsTakenWholeAndInOrder) {
    // 300 000 bytes, far more than the pseudo-terminal holds: they can only
    // wait to be read because the receiving side took them meanwhile.
    scilabVar handle = open(0, com_ports::streamed);
    patient(handle);
    ASSERT_EQ(write_text(handle, L"BULK 300000\n", 12).result, 0) << error_message();
    Sleep(1000);
    EXPECT_TRUE(wait_for_input(handle, 300000, 20000)) << waiting(handle) << " bytes wait";
    EXPECT_EQ(waiting(handle), 300000);
    expect_pattern(handle, 300000, 0, 100000);
    // And the port still answers.
    ASSERT_EQ(write_text(handle, L"*IDN?\n", 6).result, 0);
    call_result answer = read_bytes(handle, 25);
    EXPECT_EQ(reals_of(answer.outputs[0]), reals("PORTAVO,SIM-DMM,0001,1.0\n"));
}

TEST_F(Reception, ACommandThatReadsMeetsEveryByteInOrderWhoeverTookIt) {
    // One byte every 2 ms, read in small reads with pauses between: some
    // bytes the receiving side takes, some the reads take themselves.
    scilabVar handle = open(1, com_ports::shared_reads);
    patient(handle);
    ASSERT_EQ(write_text(handle, L"DRIP 400 2\n", 11).result, 0) << error_message();
    std::vector<double> got;
    const DWORD start = GetTickCount();
    for (int round = 0; got.size() < 400 && ms_since(start) < 20000; ++round) {
        stand_in::reset();
        const std::size_t want = std::min<std::size_t>(1 + round % 7, 400 - got.size());
        call_result read = read_bytes(handle, static_cast<double>(want));
        ASSERT_EQ(read.result, 0) << error_message();
        const std::vector<double> row = reals_of(read.outputs[0]);
        const std::size_t count = static_cast<std::size_t>(reals_of(read.outputs[1]).at(0));
        ASSERT_LE(count, row.size());
        got.insert(got.end(), row.begin(), row.begin() + static_cast<long>(count));
        if (round % 3 == 0) Sleep(round % 11);
    }
    ASSERT_EQ(got.size(), 400u);
    EXPECT_EQ(pattern_break(got, 1), -1);
    EXPECT_EQ(waiting(handle), 0);
}

TEST_F(Reception, CloseDuringAFloodIsPromptAndLeavesNoThreadOrHandle) {
    const int threads_before = thread_count();
    const DWORD handles_before = handle_count();
    for (int round = 0; round < 3; ++round) {
        scilabVar handle = open_port(2, com_ports::flooded);
        Sleep(300);
        EXPECT_GT(waiting(handle), 65536);
        stand_in::reset();
        const DWORD start = GetTickCount();
        call_result closed = close_port(handle);
        const long took = ms_since(start);
        EXPECT_EQ(closed.result, 0);
        EXPECT_EQ(stand_in::state().console, "Serial port closed SUCCESSFULLY.\n");
        EXPECT_LT(took, 1000) << "round " << round;
    }
    // The receiving threads have ended, and every handle they used is closed.
    int threads_after = thread_count();
    DWORD handles_after = handle_count();
    for (const DWORD start = GetTickCount(); (threads_after != threads_before || handles_after != handles_before) &&
                                             ms_since(start) < 3000;) {
        Sleep(20);
        threads_after = thread_count();
        handles_after = handle_count();
    }
    EXPECT_EQ(threads_after, threads_before);
    EXPECT_EQ(handles_after, handles_before);
}

TEST_F(Reception, IdleOpenPortsCostNoProcessorTime) {
    // A COM port and a network port, open with nothing coming: their
    // receiving threads wait in the kernel (a pending read, an event). And a
    // line that hung up, whose receiving side waits for a command to meet it.
    scilabVar line = open(0, com_ports::idle);
    const std::wstring name = meter_accepter();
    ASSERT_FALSE(name.empty()) << "PORTAVO_SER2NET_PORTS is not set: run under run_under_wine.sh";
    scilabVar network = open_named(1, name);
    ASSERT_NE(network, nullptr);
    scilabVar hung_up = open(2, com_ports::gone);
    ASSERT_EQ(write_text(hung_up, L"x", 1).result, 0) << error_message();
    Sleep(200);
    const double before = cpu_ms();
    Sleep(3000);
    EXPECT_LT(cpu_ms() - before, 150);
    stand_in::reset();
    EXPECT_EQ(read_bytes(hung_up, 8).result, 1);
    EXPECT_EQ(error_message().rfind("Error reading from serial port: ", 0), 0u) << error_message();
    // And both still receive.
    for (scilabVar handle : {line, network}) {
        ASSERT_EQ(write_text(handle, L"*IDN?\n", 6).result, 0) << error_message();
        EXPECT_TRUE(wait_for_input(handle, 25));
    }
}

TEST_F(Reception, TheProcessEndsWithAPortOpenWhileItFloods) {
    // Windows ends the receiving thread first, wherever it was (holding its
    // lock, most likely, while the line floods): the exit must not wait for it.
    EXPECT_EXIT(
        {
            open_port(2, com_ports::flooded);
            Sleep(300);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Reception, ReceptionPausesAtTheBoundAndNothingIsLost) {
    // The instrument floods without end: the port keeps 16 MiB, the device
    // its own queue, and the instrument waits (as a device with flow
    // control would); what is read after is the stream, unbroken.
    constexpr double bound = 16 * 1024 * 1024;
    scilabVar handle = open(3, com_ports::bounded);
    patient(handle);
    ASSERT_TRUE(wait_for_input(handle, static_cast<int>(bound), 240000)) << waiting(handle) << " bytes wait";
    Sleep(500);
    const double held = waiting(handle);
    EXPECT_GE(held, bound);
    EXPECT_LE(held, bound + 256 * 1024);
    expect_pattern(handle, static_cast<std::size_t>(bound) + 100000, 0, 4 << 20);
}

TEST_F(Reception, ANetworkPortReceivesWhileNoCommandRunsAndClosesPromptly) {
    const std::wstring name = meter_accepter();
    ASSERT_FALSE(name.empty()) << "PORTAVO_SER2NET_PORTS is not set: run under run_under_wine.sh";
    // Winsock may start threads of its own on a first connection.
    close_port(open_named(4, name));
    opened_.clear();
    const int threads_before = thread_count();
    scilabVar handle = open_named(4, name);
    ASSERT_NE(handle, nullptr);
    patient(handle);
    // Twelve million bytes, more than the pseudo-terminal, ser2net and the
    // sockets (whose buffers grow to a few MiB) hold with nobody reading;
    // status_serial takes in what the socket holds, so it is asked once.
    // (15 s: some three times what it takes under Wine on a busy machine.)
    ASSERT_EQ(write_text(handle, L"BULK 12000000\n", 14).result, 0) << error_message();
    Sleep(15000);
    EXPECT_EQ(waiting(handle), 12000000);
    expect_pattern(handle, 12000000, 0, 4 << 20);

    // Closed while a stream pours in.
    ASSERT_EQ(write_text(handle, L"BULK 20000000\n", 14).result, 0) << error_message();
    Sleep(300);
    stand_in::reset();
    const DWORD start = GetTickCount();
    EXPECT_EQ(close_port(handle).result, 0);
    EXPECT_LT(ms_since(start), 1000);
    opened_.clear();
    int threads_after = thread_count();
    for (const DWORD wait_start = GetTickCount(); threads_after != threads_before && ms_since(wait_start) < 3000;) {
        Sleep(20);
        threads_after = thread_count();
    }
    EXPECT_EQ(threads_after, threads_before);

    // The rest of the stream is read away, for the tests that talk to the
    // same instrument after this one.
    scilabVar again = open_named(4, name);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(call(portavo_dll().config_serial, {again, stand_in::text(L"timeout"), stand_in::real(1)}, 0).result, 0);
    for (const DWORD drain_start = GetTickCount(); ms_since(drain_start) < 30000;) {
        call_result read = read_bytes(again, 1 << 20);
        if (read.result != 0 || reals_of(read.outputs[1]).at(0) < (1 << 20)) break;
    }
}

}  // namespace

