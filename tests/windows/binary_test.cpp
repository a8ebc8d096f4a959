// pack_serial, unpack_serial and checksum_serial through the real
// portavo.dll: the main paths, with the integer types of Scilab that the
// stand-in host keeps, and a refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/windows/portavo_module.h"

using namespace windows_test;

namespace {

std::vector<double> byte_values(const std::string& text) { return reals(text); }

}  // namespace

// Covers plain big-endian order, swapped words and a full 64-bit order, with one value or two in a
// call.
TEST(Binary, PacksInEveryKindOfOrder) {
    call_result packed = call(portavo_dll().pack_serial,
                              {stand_in::real_matrix(1, 2, {1, -2}), stand_in::text(L"int16be")}, 1);
    // Stops the test on failure, because the next line reads an output that a failed call need not
    // have made.
    ASSERT_EQ(packed.result, 0) << stand_in::state().error_message;
    // As int16, -2 is 0xFFFE, so its bytes are 255 and 254 with the high one first.
    EXPECT_EQ(reals_of(packed.outputs[0]), (std::vector<double> {0, 1, 255, 254}));

    packed = call(portavo_dll().pack_serial, {stand_in::real(23.7), stand_in::text(L"float32:cdab")}, 1);
    ASSERT_EQ(packed.result, 0) << stand_in::state().error_message;
    // The nearest float to 23.7 is 0x41BD999A. With its bytes called a to d, the order cdab puts
    // 99 9A before 41 BD.
    EXPECT_EQ(reals_of(packed.outputs[0]), (std::vector<double> {0x99, 0x9a, 0x41, 0xbd}));

    // 2^53 + 1, exact only as an int64.
    packed = call(portavo_dll().pack_serial,
                  {stand_in::integer_matrix(8, 1, 1, {9007199254740993LL}), stand_in::text(L"int64:ghefcdab")}, 1);
    ASSERT_EQ(packed.result, 0) << stand_in::state().error_message;
    // The value is 0x0020000000000001, so b is 0x20 and h is 1. The order ghefcdab sends h second
    // and b last. A double would have rounded the 1 away.
    EXPECT_EQ(reals_of(packed.outputs[0]), (std::vector<double> {0, 1, 0, 0, 0, 0, 0, 0x20}));
}

// Reverses the packing examples. Integer types must come back as Scilab integers of the same
// width, and float32 as an ordinary real.
TEST(Binary, UnpacksIntoScilabIntegersAndReals) {
    call_result values = call(portavo_dll().unpack_serial,
                              {stand_in::real_matrix(1, 4, {0, 1, 255, 254}), stand_in::text(L"int16be")}, 1);
    ASSERT_EQ(values.result, 0) << stand_in::state().error_message;
    EXPECT_EQ(stand_in::of(values.outputs[0]).precision, 2);  // int16
    EXPECT_EQ(stand_in::integers_of(values.outputs[0]), (std::vector<long long> {1, -2}));

    // The bytes may also come as a Scilab integer matrix, here of type 11, which is uint8.
    values = call(portavo_dll().unpack_serial,
                  {stand_in::integer_matrix(11, 1, 8, {255, 255, 255, 255, 255, 255, 255, 255}), stand_in::text(L"uint64")},
                  1);
    ASSERT_EQ(values.result, 0) << stand_in::state().error_message;
    EXPECT_EQ(stand_in::of(values.outputs[0]).precision, 18);  // uint64
    // The helper returns signed numbers, so the largest uint64 reads as -1.
    EXPECT_EQ(stand_in::integers_of(values.outputs[0]), (std::vector<long long> {-1}));  // all 64 bits set

    values = call(portavo_dll().unpack_serial,
                  {stand_in::real_matrix(1, 4, {0x99, 0x9a, 0x41, 0xbd}), stand_in::text(L"float32:cdab")}, 1);
    ASSERT_EQ(values.result, 0) << stand_in::state().error_message;
    // The float is widened, not rounded back to 23.7, so the expected value has to pass through
    // float as well.
    EXPECT_EQ(reals_of(values.outputs[0]), (std::vector<double> {static_cast<double>(23.7f)}));
}

TEST(Binary, ChecksumsHaveTheCatalogueCheckValues) {
    // The short sums can be followed by hand: the codes of the nine digits add up to 477, or
    // 0x1DD, so sum8 keeps 0xDD and lrc is its negative in one byte, 0x23. The crc32 value is
    // above the signed 32-bit range and must still come back positive.
    const struct {
        const wchar_t* kind;
        double check;
    } cases[] = {{L"crc16/modbus", 0x4b37}, {L"crc16/xmodem", 0x31c3}, {L"crc16/ccitt-false", 0x29b1},
                 {L"crc32", 0xcbf43926}, {L"xor", 0x31}, {L"lrc", 0x23}, {L"sum8", 0xdd}};
    const std::vector<double> digits = byte_values("123456789");
    for (const auto& c : cases) {
        call_result sum = call(portavo_dll().checksum_serial, {stand_in::real_matrix(1, 9, digits), stand_in::text(c.kind)}, 1);
        ASSERT_EQ(sum.result, 0) << stand_in::state().error_message;
        EXPECT_EQ(reals_of(sum.outputs[0]), (std::vector<double> {c.check}));
    }
}

// Each refusal must return a nonzero result and name the argument at fault. Elements are counted
// from 1, as in Scilab, so 40000 is element 2.
TEST(Binary, RefusesWhatTheTypeDoesNotHold) {
    call_result refused = call(portavo_dll().pack_serial,
                               {stand_in::real_matrix(1, 2, {1, 40000}), stand_in::text(L"int16")}, 1);
    EXPECT_NE(refused.result, 0);
    EXPECT_EQ(stand_in::state().error_message,
              "Wrong value for input argument #1: int16 takes integers from -32768 to 32767; element 2 is 40000.\n");
    // Three bytes hold one int16 and half of another; the rest is refused rather than dropped.
    refused = call(portavo_dll().unpack_serial, {stand_in::real_matrix(1, 3, {1, 2, 3}), stand_in::text(L"int16")}, 1);
    EXPECT_NE(refused.result, 0);
    EXPECT_EQ(stand_in::state().error_message,
              "Wrong size for input argument #1: A multiple of 2 bytes expected for int16, not 3.\n");
    // A name with a blank is refused, and the message shows the blank.
    refused = call(portavo_dll().pack_serial, {stand_in::real(1), stand_in::text(L"int16 ")}, 1);
    EXPECT_NE(refused.result, 0);
    EXPECT_EQ(stand_in::state().error_message,
              "Wrong value for input argument #2: Unknown byte order in \"int16 \": le, be, :ab or :ba expected after int16.\n");
    // The message repeats the name as it was given, with its capital letter and blank, so the user
    // can see what was wrong.
    refused = call(portavo_dll().checksum_serial, {stand_in::real(1), stand_in::text(L"crc16/Modbus ")}, 1);
    EXPECT_NE(refused.result, 0);
    EXPECT_EQ(stand_in::state().error_message,
              "Wrong value for input argument #2: Unknown checksum \"crc16/Modbus \": crc16/modbus, crc16/xmodem, "
              "crc16/ccitt-false, crc32, xor, lrc or sum8 expected.\n");
}
