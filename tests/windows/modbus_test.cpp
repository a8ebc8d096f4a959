// The Modbus commands through the real portavo.dll under Wine, against the
// simulator's Modbus server on a COM port: the RTU framing of each kind of
// request, coils as booleans, exceptions and a damaged answer as errors,
// silence with its timeout, the limits refused before sending, and the
// traffic log's bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/windows/com_ports.h"
#include "tests/windows/opened_ports.h"

using namespace windows_test;

namespace {

// Adds the Modbus commands to opened_ports, whose open_at keeps each handle so that TearDown
// closes it even after a failed assert. The helpers return the call_result unchecked, so a test
// can expect a refusal as easily as a success.
class Modbus : public opened_ports {
   protected:
    // Passes all six inputs each time, the unit before the type. A test that wants the command's
    // own defaults has to go through call() itself, as the coils are read below.
    call_result read(scilabVar h, const wchar_t* target, double address, double count, double unit = 1,
                     const wchar_t* type = L"uint16") {
        return call(portavo_dll().modbus_read,
                    {h, stand_in::text(target), stand_in::real(address), stand_in::real(count), stand_in::real(unit),
                     stand_in::text(type)},
                    1);
    }
    // Takes the values ready made, so that a row, a single real and a boolean go through the same
    // path; no type is passed.
    call_result write(scilabVar h, const wchar_t* target, double address, scilabVar values, double unit = 1) {
        return call(portavo_dll().modbus_write,
                    {h, stand_in::text(target), stand_in::real(address), values, stand_in::real(unit)}, 0);
    }
    call_result config(scilabVar h, const wchar_t* name, scilabVar value) {
        return call(portavo_dll().config_serial, {h, stand_in::text(name), value}, 0);
    }
};

// The command's values are compared exactly, as doubles, so the expected ones must go through
// float first: 230.1f widens to about 230.100006, which is not equal to the double 230.1.
std::vector<double> float32_reals(std::vector<float> values) {
    std::vector<double> widened;
    for (float value : values) widened.push_back(value);
    return widened;
}

}  // namespace

TEST_F(Modbus, ReadsAndWritesEachKindInRtuFraming) {
    scilabVar h = open_at(0, com_ports::modbus, 9600);
    // The count is in values, not registers: five float32 take ten registers. With cdab the low
    // word comes first, so registers 0x199a and 0x4366 make 0x4366199a, which is 230.1f.
    call_result meter = read(h, L"holdingregs", 0, 5, 1, L"float32:cdab");
    ASSERT_EQ(meter.result, 0) << stand_in::state().error_message;
    EXPECT_EQ(reals_of(meter.outputs[0]), float32_reals({230.1f, 4.75f, 1093.0f, 50.02f, 12345.6f}));

    // Coils 3 to 5 become 1, 0, 1 and coil 6 becomes 1. The read from 2 to 7 takes in one
    // untouched coil on each side, so a write shifted by one address would show.
    ASSERT_EQ(write(h, L"coils", 3, stand_in::real_matrix(1, 3, {1, 0, 1})).result, 0) << stand_in::state().error_message;
    ASSERT_EQ(write(h, L"coils", 6, stand_in::boolean(true)).result, 0) << stand_in::state().error_message;
    // Four inputs only: the unit and the type are left to the command.
    call_result coils = call(portavo_dll().modbus_read,
                             {h, stand_in::text(L"coils"), stand_in::real(2), stand_in::real(6)}, 1);
    ASSERT_EQ(coils.result, 0) << stand_in::state().error_message;
    EXPECT_EQ(stand_in::of(coils.outputs[0]).type, stand_in::kind::boolean);
    std::vector<unsigned char> truths = stand_in::of(coils.outputs[0]).integers;
    // An assert and not an expect: the memcpy below copies as many bytes as came into room for six
    // ints.
    ASSERT_EQ(truths.size(), 6 * sizeof(int));
    std::vector<int> states(6);
    std::memcpy(states.data(), truths.data(), truths.size());
    EXPECT_EQ(states, (std::vector<int> {0, 1, 0, 1, 1, 0}));

    // 65535 is the largest uint16 and must come back unsigned. Reading 99 to 103 also shows that
    // registers 99 and 103 were left alone.
    ASSERT_EQ(write(h, L"holdingregs", 100, stand_in::real_matrix(1, 3, {1, 2, 65535})).result, 0)
        << stand_in::state().error_message;
    call_result registers = read(h, L"holdingregs", 99, 5);
    ASSERT_EQ(registers.result, 0) << stand_in::state().error_message;
    EXPECT_EQ(stand_in::integers_of(registers.outputs[0]), (std::vector<long long> {0, 1, 2, 65535, 0}));

    // One request writes 200 and 201 and reads 199 to 202. The answer already holds the new
    // values, so the write takes effect before the read; -1 travels as 0xffff and is read back
    // through int16.
    call_result mixed = call(portavo_dll().modbus_writeread,
                             {h, stand_in::real(200), stand_in::real_matrix(1, 2, {-1, 2}), stand_in::real(199),
                              stand_in::real(4), stand_in::real(1), stand_in::text(L"int16")},
                             1);
    ASSERT_EQ(mixed.result, 0) << stand_in::state().error_message;
    EXPECT_EQ(stand_in::integers_of(mixed.outputs[0]), (std::vector<long long> {0, -1, 2, 0}));
    // Works on the 0xffff that the request above left in register 200. The AND mask keeps bits and
    // the OR mask sets bits among those not kept: (0xffff & 0x00f0) | (0x0005 & 0xff0f) = 0x00f5.
    ASSERT_EQ(call(portavo_dll().modbus_maskwrite,
                   {h, stand_in::real(200), stand_in::real(0x00f0), stand_in::real(0x0005)}, 0).result, 0)
        << stand_in::state().error_message;
    EXPECT_EQ(stand_in::integers_of(read(h, L"holdingregs", 200, 1).outputs[0]), (std::vector<long long> {0xf5}));
}

// All the failures happen on one open port, in sequence, so each step also checks that the one
// before left no bytes behind that would spoil the next answer.
TEST_F(Modbus, ExceptionsDamagedAnswersAndSilenceAreErrorsAndThePortGoesOn) {
    scilabVar h = open_at(0, com_ports::modbus, 9600);
    EXPECT_NE(read(h, L"holdingregs", 9999, 2).result, 0);
    EXPECT_EQ(stand_in::state().error_message,
              "Modbus exception 2 (illegal data address) from unit 1 to function 3 (read holding registers) on serial "
              "port COM71.\n");
    // The server's next answer with a wrong CRC (its register 9000).
    ASSERT_EQ(write(h, L"holdingregs", 9000, stand_in::real(257)).result, 0) << stand_in::state().error_message;
    // The data bytes 00 05 are right, yet the answer is refused. The CRC travels low byte first,
    // so the ending 79 69 is read as 0x6979, where 79 33 would have matched.
    EXPECT_NE(read(h, L"inputregs", 5, 1, 1).result, 0);
    EXPECT_EQ(stand_in::state().error_message,
              "Error of Modbus on serial port COM71: a wrong CRC (0x6979 received, 0x3379 computed) to function 4 (read "
              "input registers) of unit 1; bytes received: 01 04 02 00 05 79 69.\n");
    // Keeps the wait for the silent unit short; it stays in force for the rest of the test.
    ASSERT_EQ(config(h, L"modbustimeout", stand_in::real(0.2)).result, 0);
    EXPECT_NE(read(h, L"inputregs", 5, 1, 9).result, 0);
    EXPECT_EQ(stand_in::state().error_message,
              "Timeout of Modbus on serial port COM71: no answer from unit 9 to function 4 (read input registers) within "
              "0.2 s.\n");
    // The proof that the port goes on: a normal read straight after the exception, the bad CRC and
    // the timeout.
    call_result after = read(h, L"inputregs", 5, 2);
    ASSERT_EQ(after.result, 0) << stand_in::state().error_message;
    EXPECT_EQ(stand_in::integers_of(after.outputs[0]), (std::vector<long long> {5, 6}));
    // Refused before anything goes out.
    EXPECT_NE(read(h, L"holdingregs", 0, 126).result, 0);
    // Argument 4 is the count, and 126 is one above the most registers that one read may ask for.
    EXPECT_EQ(stand_in::state().error_message, "Wrong value for input argument #4: A whole number from 1 to 125 expected.\n");
    // Unit 0 is the broadcast address on a serial line: no unit answers it, so a read from it
    // could not succeed.
    EXPECT_NE(read(h, L"holdingregs", 0, 1, 0).result, 0);
    EXPECT_NE(config(h, L"modbus", stand_in::text(L"tcp")).result, 0);
    EXPECT_EQ(stand_in::state().error_message,
              "Error setting modbus of serial port COM71: Modbus TCP framing needs a tcp:// port.\n");
}

TEST_F(Modbus, TheTrafficLogHoldsTheBytesOfBothDirections) {
    scilabVar h = open_at(0, com_ports::modbus, 9600);
    char folder[MAX_PATH];
    ASSERT_NE(GetTempPathA(MAX_PATH, folder), 0u);
    // GetTempPathA gives a path that ends in a backslash, so the name is joined to it directly.
    const std::string path = std::string(folder) + "portavo-modbus-test.log";
    // Lines left by an earlier run must not mix with the two compared below.
    std::remove(path.c_str());
    ASSERT_EQ(config(h, L"log", stand_in::text(std::wstring(path.begin(), path.end()))).result, 0)
        << stand_in::state().error_message;
    ASSERT_EQ(read(h, L"holdingregs", 0, 2).result, 0) << stand_in::state().error_message;
    ASSERT_EQ(config(h, L"log", stand_in::text(L"")).result, 0);
    std::ifstream log(path);
    std::vector<std::string> runs;
    for (std::string line; std::getline(log, line);) {
        // Skips the lines that start with # and drops the first 16 characters of the others, which
        // the comparison leaves out. A line shorter than that would make substr throw.
        if (!line.empty() && line[0] != '#') runs.push_back(line.substr(16));
    }
    // Windows does not delete a file that this stream still holds open, so the close comes first.
    log.close();
    std::remove(path.c_str());
    // The request is unit 1, function 3, start 0, count 2 and the CRC. The answer announces 4 data
    // bytes, the two registers of 230.1f. The column on the right shows a dot for a byte that does
    // not print: 43 66 6c 5a are C, f, l, Z.
    EXPECT_EQ(runs, (std::vector<std::string> {
                        "TX 01 03 00 00 00 02 c4 0b                          |........|",
                        "RX 01 03 04 19 9a 43 66 6c 5a                       |.....CflZ|"}));
}
