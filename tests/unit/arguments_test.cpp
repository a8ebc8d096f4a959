// Argument checks: messages, error numbers, failure results and the order in
// which inputs are tested, none of which reaches a device or creates output.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device/port_table.h"
#include "tests/unit/test_support.h"

using test_support::call;

namespace {

// One refused call. `inputs` is a function so that the variables are made inside the test, after
// reset(), and not when the suite is built. `message` is a bare pointer, so its text must last
// until the tests have run: a literal or one of in1, in2 and in3. `what` also becomes the test's
// name, so no two may turn out the same once punctuation is replaced.
struct argument_case {
    const char* what;
    GW_C_FUNC command;
    std::function<std::vector<scilabVar>()> inputs;
    int nout;
    int result;
    int error_number;
    const char* message;
};

// The address of slot 0's handle, which the commands accept as a port handle without anything
// having been opened. The cases that end in "Serial port is not open." need that slot to be closed
// when they run.
scilabVar port_handle() { return stand_in::pointer(&serial::serial_ports[0].handle); }
// Passes the isPointer test but is the address of no slot's handle, so it reaches the check of the
// value itself. The int is static because the pointer is used after this function has returned.
scilabVar foreign_pointer() {
    static int elsewhere = 0;
    return stand_in::pointer(&elsewhere);
}
scilabVar num(double v) { return stand_in::real(v); }
scilabVar txt(const wchar_t* t) { return stand_in::text(t); }

const char* const wrong_inputs = "Wrong number of input argument(s): %d expected.\n";

// Turns the shared format into the full text: with 3 it gives "Wrong number of input argument(s):
// 3 expected." and its newline. snprintf cuts off at 255 characters, well above these lengths.
std::string filled(const char* format, int number) {
    char out[256];
    std::snprintf(out, sizeof out, format, number);
    return out;
}

class ArgumentErrors : public ::testing::TestWithParam<argument_case> {};

// Each case should be stopped by a single check, leaving one error, the failure result and no
// trace of later work. The message is compared whole, with its newline and with or without the #
// before the argument's number, which differs between commands.
TEST_P(ArgumentErrors, RaiseTheirErrorAndTouchNothing) {
    const argument_case& c = GetParam();
    stand_in::reset();
    std::vector<scilabVar> inputs = c.inputs();
    stand_in::state().calls.clear();
    auto made = call(c.command, inputs, c.nout);
    EXPECT_EQ(made.result, c.result);
    // Scierror keeps just the last error, so a command that went on after the first refusal would
    // show here and might not in the number or text.
    EXPECT_EQ(stand_in::state().errors_raised, 1);
    EXPECT_EQ(stand_in::state().error_number, c.error_number);
    EXPECT_EQ(stand_in::state().error_message, c.message);
    // At least one place is provided even when no output is requested, so this also covers the
    // cases with nout 0.
    for (scilabVar output : made.outputs) EXPECT_EQ(output, nullptr);
    EXPECT_FALSE(made.wrote_past_places);
    for (const std::string& routine : stand_in::state().calls) {
        // rfind with position 0 matches at the start or not at all, so this refuses createDouble,
        // createPointer and the like, but would let a name pass that has "create" further in.
        EXPECT_EQ(routine.rfind("create", 0), std::string::npos) << routine;
        EXPECT_NE(routine, "sciprint");
    }
}

// Kept at namespace scope because the cases hold the c_str() pointers; temporaries in the list
// would be gone before the tests ran.
const std::string in3 = filled(wrong_inputs, 3), in1 = filled(wrong_inputs, 1), in2 = filled(wrong_inputs, 2);

// Error 77 is for wrong counts of inputs or outputs, and in open_serial also for wrong types; the
// rest is 999. read_serial fails with 1, the other commands with -1. Several values lie just past
// a limit: slots 5 and -1 around 0 to 4, port 10000000 with its eight digits, count 2^31, one more
// than a 32-bit int holds. NaN compares false with everything, so a check written as v < 0 || v >
// 4 would let it through. The cases with port_handle() use a closed port, so argument errors have
// to come before the test for an open one.
INSTANTIATE_TEST_SUITE_P(
    Commands, ArgumentErrors,
    ::testing::Values(
        argument_case {"open_serial, two inputs", open_serial, [] { return std::vector<scilabVar> {num(0), num(3)}; },
                       1, -1, 77, in3.c_str()},
        argument_case {"open_serial, two outputs", open_serial,
                       [] { return std::vector<scilabVar> {num(0), num(3), num(9600)}; }, 2, -1, 77,
                       "Wrong number of output arguments: 1 expected.\n"},
        argument_case {"open_serial, as a statement", open_serial,
                       [] { return std::vector<scilabVar> {num(0), num(3), num(9600)}; }, 0, -1, 77,
                       "Wrong number of output arguments: 1 expected.\n"},
        argument_case {"open_serial, text baud", open_serial,
                       [] { return std::vector<scilabVar> {num(0), num(3), txt(L"9600")}; }, 1, -1, 77,
                       "Wrong type for input argument 3: A double expected.\n"},
        argument_case {"open_serial, matrix slot", open_serial,
                       [] { return std::vector<scilabVar> {stand_in::real_matrix(1, 2, {0, 1}), num(3), num(9600)}; },
                       1, -1, 77, "Wrong type for input argument 1: A double expected.\n"},
        argument_case {"open_serial, boolean port", open_serial,
                       [] { return std::vector<scilabVar> {num(0), stand_in::boolean(true), num(9600)}; }, 1, -1, 77,
                       "Wrong type for input argument 2: A double expected.\n"},
        argument_case {"open_serial, slot 5", open_serial,
                       [] { return std::vector<scilabVar> {num(5), num(3), num(9600)}; }, 1, -1, 999,
                       "Wrong value for input argument #1: An integer from 0 to 4 expected.\n"},
        argument_case {"open_serial, slot -1", open_serial,
                       [] { return std::vector<scilabVar> {num(-1), num(3), num(9600)}; }, 1, -1, 999,
                       "Wrong value for input argument #1: An integer from 0 to 4 expected.\n"},
        argument_case {"open_serial, slot NaN", open_serial,
                       [] { return std::vector<scilabVar> {num(std::nan("")), num(3), num(9600)}; }, 1, -1, 999,
                       "Wrong value for input argument #1: An integer from 0 to 4 expected.\n"},
        argument_case {"open_serial, port of 8 digits", open_serial,
                       [] { return std::vector<scilabVar> {num(0), num(10000000), num(9600)}; }, 1, -1, 999,
                       "Wrong value for input argument #2: A port number of at most 7 digits expected.\n"},
        argument_case {"open_serial, port -1000000", open_serial,
                       [] { return std::vector<scilabVar> {num(0), num(-1000000), num(9600)}; }, 1, -1, 999,
                       "Wrong value for input argument #2: A port number of at most 7 digits expected.\n"},
        argument_case {"open_serial, port infinite", open_serial,
                       [] { return std::vector<scilabVar> {num(0), num(HUGE_VAL), num(9600)}; }, 1, -1, 999,
                       "Wrong value for input argument #2: A port number of at most 7 digits expected.\n"},
        argument_case {"close_serial, no input", close_serial, [] { return std::vector<scilabVar> {}; }, 0, -1, 77,
                       in1.c_str()},
        argument_case {"close_serial, a number", close_serial, [] { return std::vector<scilabVar> {num(1)}; }, 0, -1,
                       999, "Wrong type for input argument 1: A pointer expected.\n"},
        argument_case {"close_serial, two outputs", close_serial,
                       [] { return std::vector<scilabVar> {port_handle()}; }, 2, -1, 77,
                       "Wrong number of output arguments: 0 expected.\n"},
        argument_case {"close_serial, foreign pointer", close_serial,
                       [] { return std::vector<scilabVar> {foreign_pointer()}; }, 0, -1, 999,
                       "Wrong value for input argument #1: A serial port handle expected.\n"},
        argument_case {"read_serial, one input", read_serial, [] { return std::vector<scilabVar> {port_handle()}; },
                       1, 1, 77, in2.c_str()},
        argument_case {"read_serial, a number", read_serial, [] { return std::vector<scilabVar> {num(1), num(4)}; },
                       1, 1, 999, "Wrong type for input argument #1: A pointer expected.\n"},
        argument_case {"read_serial, text count", read_serial,
                       [] { return std::vector<scilabVar> {port_handle(), txt(L"4")}; }, 1, 1, 999,
                       "Wrong type for input argument 2: A double expected.\n"},
        argument_case {"read_serial, three outputs", read_serial,
                       [] { return std::vector<scilabVar> {port_handle(), num(4)}; }, 3, 1, 77,
                       "Wrong number of output arguments: 2 expected.\n"},
        argument_case {"read_serial, count -1", read_serial,
                       [] { return std::vector<scilabVar> {port_handle(), num(-1)}; }, 1, 1, 999,
                       "Wrong value for input argument #2: A non-negative integer expected.\n"},
        argument_case {"read_serial, count 2^31", read_serial,
                       [] { return std::vector<scilabVar> {port_handle(), num(2147483648.0)}; }, 1, 1, 999,
                       "Wrong value for input argument #2: A non-negative integer expected.\n"},
        argument_case {"read_serial, foreign pointer", read_serial,
                       [] { return std::vector<scilabVar> {foreign_pointer(), num(4)}; }, 1, 1, 999,
                       "Wrong value for input argument #1: A serial port handle expected.\n"},
        argument_case {"write_serial, two inputs", write_serial,
                       [] { return std::vector<scilabVar> {port_handle(), txt(L"ab")}; }, 1, -1, 77, in3.c_str()},
        argument_case {"write_serial, text matrix", write_serial,
                       [] {
                           // A 1 by 2 text matrix answers yes to isString and is refused by
                           // isScalar, yet the message is the one for a wrong type. Taking its
                           // first element instead would send "a" and drop "b".
                           return std::vector<scilabVar> {port_handle(), stand_in::text_matrix(1, 2, {L"a", L"b"}),
                                                          num(2)};
                       },
                       1, -1, 999, "Wrong type for input argument 2: A String expected.\n"},
        argument_case {"write_serial, matrix count", write_serial,
                       [] {
                           // The text is valid, so the check gets as far as input 3. There
                           // isDouble says yes and isScalar no: a count is a single number, and
                           // two would leave open which one is meant.
                           return std::vector<scilabVar> {port_handle(), txt(L"ab"),
                                                          stand_in::real_matrix(1, 2, {1, 2})};
                       },
                       1, -1, 999, "Wrong type for input argument 3: A double expected.\n"},
        argument_case {"write_serial, count NaN", write_serial,
                       [] { return std::vector<scilabVar> {port_handle(), txt(L"ab"), num(std::nan(""))}; }, 1, -1,
                       999, "Wrong value for input argument #3: A non-negative integer expected.\n"},
        argument_case {"write_serial, two outputs", write_serial,
                       [] { return std::vector<scilabVar> {port_handle(), txt(L"ab"), num(2)}; }, 2, -1, 77,
                       "Wrong number of output arguments: 1 expected.\n"},
        argument_case {"write_serial, byte above 255", write_serial,
                       [] {
                           // 256 is the first number that no longer fits a byte; cut to its low
                           // eight bits it would become 0. It stands between two valid bytes, so
                           // looking at just the first or last element would miss it. The count of
                           // 3 agrees with the row, which leaves the value as the only thing
                           // wrong.
                           return std::vector<scilabVar> {port_handle(), stand_in::real_matrix(1, 3, {1, 256, 3}),
                                                          num(3)};
                       },
                       1, -1, 999, "Wrong value for input argument #2: Integers from 0 to 255 expected.\n"},
        argument_case {"write_serial, fractional byte", write_serial,
                       [] { return std::vector<scilabVar> {port_handle(), num(1.5), num(1)}; }, 1, -1, 999,
                       "Wrong value for input argument #2: Integers from 0 to 255 expected.\n"},
        argument_case {"write_serial, negative byte", write_serial,
                       [] { return std::vector<scilabVar> {port_handle(), num(-1), num(1)}; }, 1, -1, 999,
                       "Wrong value for input argument #2: Integers from 0 to 255 expected.\n"},
        argument_case {"write_serial, NaN byte", write_serial,
                       [] { return std::vector<scilabVar> {port_handle(), num(std::nan("")), num(1)}; }, 1, -1, 999,
                       "Wrong value for input argument #2: Integers from 0 to 255 expected.\n"},
        argument_case {"write_serial, byte column", write_serial,
                       [] {
                           // Both numbers are valid bytes and the count agrees, so only the shape
                           // is wrong: two rows and one column. This gives the message about size,
                           // not the one about type or value.
                           return std::vector<scilabVar> {port_handle(), stand_in::real_matrix(2, 1, {1, 2}), num(2)};
                       },
                       1, -1, 999, "Wrong size for input argument #2: A row of byte values expected.\n"},
        argument_case {"list_serial, an input", list_serial, [] { return std::vector<scilabVar> {num(1)}; }, 1, -1, 999,
                       "Wrong value for input argument #1: \"all\" expected.\n"},
        argument_case {"list_serial, three outputs", list_serial, [] { return std::vector<scilabVar> {}; }, 3, -1, 77,
                       "Wrong number of output arguments: 2 expected.\n"},
        argument_case {"flush_serial, a number", flush_serial, [] { return std::vector<scilabVar> {num(1)}; }, 0, -1,
                       999, "Wrong type for input argument 1: A pointer expected.\n"},
        argument_case {"flush_serial, never opened", flush_serial,
                       [] { return std::vector<scilabVar> {port_handle()}; }, 0, -1, 999,
                       "Serial port is not open.\n"},
        argument_case {"status_serial, two inputs", status_serial,
                       [] { return std::vector<scilabVar> {port_handle(), num(1)}; }, 3, -1, 77, in1.c_str()},
        argument_case {"status_serial, four outputs", status_serial,
                       [] { return std::vector<scilabVar> {port_handle()}; }, 4, -1, 77,
                       "Wrong number of output arguments: 3 expected.\n"},
        argument_case {"status_serial, a text", status_serial, [] { return std::vector<scilabVar> {txt(L"h")}; }, 3,
                       -1, 999, "Wrong type for input argument 1: A pointer expected.\n"},
        argument_case {"status_serial, never opened", status_serial,
                       [] { return std::vector<scilabVar> {port_handle()}; }, 3, -1, 999,
                       "Serial port is not open.\n"},
        argument_case {"read_serial, never opened", read_serial,
                       [] { return std::vector<scilabVar> {port_handle(), num(4)}; }, 1, 1, 999,
                       "Serial port is not open.\n"},
        argument_case {"write_serial, never opened", write_serial,
                       [] { return std::vector<scilabVar> {port_handle(), txt(L"ab"), num(2)}; }, 1, -1, 999,
                       "Serial port is not open.\n"}),
    [](const ::testing::TestParamInfo<argument_case>& info) {
        std::string name;
        // GoogleTest takes only letters, digits and underscores in these names, so "open_serial,
        // slot -1" becomes open_serial__slot__1. The cast is needed because isalnum is undefined
        // for negative char values.
        for (const char* c = info.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

TEST(ArgumentOrder, EachInputIsFetchedAsSoonAsItPassesBeforeTheNextIsTested) {
    stand_in::reset();
    std::vector<scilabVar> inputs {num(0), num(3), txt(L"9600")};
    stand_in::state().calls.clear();
    call(open_serial, inputs, 1);
    // Input 1 takes isDouble, isScalar and getDouble. Input 2 is first asked whether it is a text,
    // says no for the number 3, and goes the same way as input 1. Input 3 is a text, so isDouble
    // says no and the error follows at once, without isScalar.
    const std::vector<std::string> expected {"isDouble", "isScalar", "getDouble", "isString", "isDouble",
                                             "isScalar", "getDouble", "isDouble", "Scierror"};
    EXPECT_EQ(stand_in::state().calls, expected);
}

// The inputs are all valid, so the command fetches the three of them and stops only because slot 0
// is not open. That puts Scierror last and shows that the port's state is looked at after the
// arguments.
TEST(ArgumentOrder, APortHandleIsTestedForPointerAloneThenFetched) {
    stand_in::reset();
    std::vector<scilabVar> inputs {port_handle(), txt(L"ab"), num(2)};
    stand_in::state().calls.clear();
    call(write_serial, inputs, 1);
    // The handle gets no isScalar. Input 2 may be bytes or text, so isDouble is asked first, says
    // no to "ab", and isString and isScalar follow before getString. The count takes the usual
    // three calls.
    const std::vector<std::string> expected {"isPointer", "getPointer", "isDouble", "isString", "isScalar",
                                             "getString", "isDouble",   "isScalar", "getDouble", "Scierror"};
    EXPECT_EQ(stand_in::state().calls, expected);
}

}  // namespace
