// Every argument error, through the real portavo.dll: its message, error
// number and failure result, with no output made and nothing printed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/windows/com_ports.h"
#include "tests/windows/portavo_module.h"

using namespace windows_test;

namespace {

// A port handle of a slot whose port was opened and closed again: it passes
// every check of a port handle and designates no open device.
scilabVar closed_port_handle() {
    // Made at the first call and then shared by all cases, so the port is opened and closed only
    // once in a run. That first call happens while a case builds its inputs.
    static scilabVar handle = [] {
        scilabVar made = open_port(0, com_ports::arguments);
        close_port(made);
        return made;
    }();
    return handle;
}

// A real, non-null pointer that did not come from open_serial: it gets past the check for a
// pointer and must be stopped by the check for a port handle. The variable is static so that its
// address stays valid after the return.
scilabVar foreign_pointer() {
    static int elsewhere = 0;
    return stand_in::pointer(&elsewhere);
}
scilabVar num(double v) { return stand_in::real(v); }
scilabVar txt(const wchar_t* t) { return stand_in::text(t); }

// The format must take exactly one int. With 1, the text below becomes "Wrong number of input
// argument(s): 1 expected." and a newline; anything past 255 characters would be cut.
std::string filled(const char* format, int number) {
    char out[256];
    std::snprintf(out, sizeof out, format, number);
    return out;
}

// These strings are built at program start and copied into the table below, so they must stay
// above it: within one file, such variables are initialized from top to bottom.
const std::string in1 = filled("Wrong number of input argument(s): %d expected.\n", 1);
const std::string in2 = filled("Wrong number of input argument(s): %d expected.\n", 2);
const std::string in3 = filled("Wrong number of input argument(s): %d expected.\n", 3);
const char* const not_open = "Serial port is not open.\n";
const char* const not_a_handle = "Wrong value for input argument #1: A serial port handle expected.\n";
// The range takes in both ends: the cases try 5 and -1, just outside it, and NaN, which compares
// false with every bound.
const char* const slot_range = "Wrong value for input argument #1: An integer from 0 to 4 expected.\n";
// One text for every byte value that is refused: 256, -1, 1.5 and NaN. A column of good bytes is a
// matter of size and has a message of its own.
const char* const bytes_only = "Wrong value for input argument #2: Integers from 0 to 255 expected.\n";
// The smallest number with too many digits is 10000000. The same text answers -1000000, which has
// only seven, and an infinite port.
const char* const port_digits = "Wrong value for input argument #2: A port number of at most 7 digits expected.\n";

// One wrong call and what it must give. The messages are compared whole, newline included, and
// commands differ in writing "argument 1" or "argument #1", so a new row needs the exact wording
// of its command.
struct argument_case {
    const char* what;
    const char* command;
    // A function, not ready values, because the table is built at program start; the handles and
    // other variables are made only when the test runs.
    std::function<std::vector<scilabVar>()> inputs;
    // The number of outputs asked for; 0 is a call as a statement.
    int nout;
    // What the command returns on failure: 1 for read_serial, -1 for the others.
    int result;
    // 77 for a wrong number of inputs or outputs, and for open_serial's wrong types too; 999 for
    // the rest.
    int error_number;
    std::string message;
};

using inputs = std::vector<scilabVar>;

// The rows also fix the order of the checks. A closed port's handle with a byte of 256 must give
// the message about bytes, not "Serial port is not open.", so the arguments are judged before the
// port. The plain number 1 fails as no pointer, while a foreign pointer fails only as no port
// handle. The count 2147483648 is one more than a 32-bit int can hold.
const argument_case cases[] = {
    {"open_serial, two inputs", "open_serial", [] { return inputs {num(0), num(3)}; }, 1, -1, 77, in3},
    {"open_serial, two outputs", "open_serial", [] { return inputs {num(0), num(3), num(9600)}; }, 2, -1, 77,
     "Wrong number of output arguments: 1 expected.\n"},
    {"open_serial, as a statement", "open_serial", [] { return inputs {num(0), num(3), num(9600)}; }, 0, -1, 77,
     "Wrong number of output arguments: 1 expected.\n"},
    {"open_serial, text baud", "open_serial", [] { return inputs {num(0), num(3), txt(L"9600")}; }, 1, -1, 77,
     "Wrong type for input argument 3: A double expected.\n"},
    {"open_serial, matrix slot", "open_serial",
     [] { return inputs {stand_in::real_matrix(1, 2, {0, 1}), num(3), num(9600)}; }, 1, -1, 77,
     "Wrong type for input argument 1: A double expected.\n"},
    {"open_serial, boolean port", "open_serial", [] { return inputs {num(0), stand_in::boolean(true), num(9600)}; }, 1,
     -1, 77, "Wrong type for input argument 2: A double expected.\n"},
    {"open_serial, slot 5", "open_serial", [] { return inputs {num(5), num(3), num(9600)}; }, 1, -1, 999, slot_range},
    {"open_serial, slot -1", "open_serial", [] { return inputs {num(-1), num(3), num(9600)}; }, 1, -1, 999,
     slot_range},
    {"open_serial, slot NaN", "open_serial", [] { return inputs {num(std::nan("")), num(3), num(9600)}; }, 1, -1, 999,
     slot_range},
    {"open_serial, port of 8 digits", "open_serial", [] { return inputs {num(0), num(10000000), num(9600)}; }, 1, -1,
     999, port_digits},
    {"open_serial, port -1000000", "open_serial", [] { return inputs {num(0), num(-1000000), num(9600)}; }, 1, -1,
     999, port_digits},
    {"open_serial, port infinite", "open_serial", [] { return inputs {num(0), num(HUGE_VAL), num(9600)}; }, 1, -1,
     999, port_digits},
    {"close_serial, no input", "close_serial", [] { return inputs {}; }, 0, -1, 77, in1},
    {"close_serial, a number", "close_serial", [] { return inputs {num(1)}; }, 0, -1, 999,
     "Wrong type for input argument 1: A pointer expected.\n"},
    {"close_serial, two outputs", "close_serial", [] { return inputs {closed_port_handle()}; }, 2, -1, 77,
     "Wrong number of output arguments: 0 expected.\n"},
    {"close_serial, foreign pointer", "close_serial", [] { return inputs {foreign_pointer()}; }, 0, -1, 999,
     not_a_handle},
    {"read_serial, one input", "read_serial", [] { return inputs {closed_port_handle()}; }, 1, 1, 77, in2},
    {"read_serial, a number", "read_serial", [] { return inputs {num(1), num(4)}; }, 1, 1, 999,
     "Wrong type for input argument #1: A pointer expected.\n"},
    {"read_serial, text count", "read_serial", [] { return inputs {closed_port_handle(), txt(L"4")}; }, 1, 1, 999,
     "Wrong type for input argument 2: A double expected.\n"},
    {"read_serial, three outputs", "read_serial", [] { return inputs {closed_port_handle(), num(4)}; }, 3, 1, 77,
     "Wrong number of output arguments: 2 expected.\n"},
    {"read_serial, count -1", "read_serial", [] { return inputs {closed_port_handle(), num(-1)}; }, 1, 1, 999,
     "Wrong value for input argument #2: A non-negative integer expected.\n"},
    {"read_serial, count 2^31", "read_serial", [] { return inputs {closed_port_handle(), num(2147483648.0)}; }, 1, 1,
     999, "Wrong value for input argument #2: A non-negative integer expected.\n"},
    {"read_serial, foreign pointer", "read_serial", [] { return inputs {foreign_pointer(), num(4)}; }, 1, 1, 999,
     not_a_handle},
    {"read_serial, closed port", "read_serial", [] { return inputs {closed_port_handle(), num(4)}; }, 1, 1, 999,
     not_open},
    {"write_serial, two inputs", "write_serial", [] { return inputs {closed_port_handle(), txt(L"ab")}; }, 1, -1, 77,
     in3},
    {"write_serial, text matrix", "write_serial",
     [] { return inputs {closed_port_handle(), stand_in::text_matrix(1, 2, {L"a", L"b"}), num(2)}; }, 1, -1, 999,
     "Wrong type for input argument 2: A String expected.\n"},
    {"write_serial, matrix count", "write_serial",
     [] { return inputs {closed_port_handle(), txt(L"ab"), stand_in::real_matrix(1, 2, {1, 2})}; }, 1, -1, 999,
     "Wrong type for input argument 3: A double expected.\n"},
    {"write_serial, count NaN", "write_serial",
     [] { return inputs {closed_port_handle(), txt(L"ab"), num(std::nan(""))}; }, 1, -1, 999,
     "Wrong value for input argument #3: A non-negative integer expected.\n"},
    {"write_serial, two outputs", "write_serial", [] { return inputs {closed_port_handle(), txt(L"ab"), num(2)}; }, 2,
     -1, 77, "Wrong number of output arguments: 1 expected.\n"},
    {"write_serial, closed port", "write_serial", [] { return inputs {closed_port_handle(), txt(L"ab"), num(2)}; }, 1,
     -1, 999, not_open},
    {"write_serial, byte above 255", "write_serial",
     [] { return inputs {closed_port_handle(), stand_in::real_matrix(1, 3, {1, 256, 3}), num(3)}; }, 1, -1, 999,
     bytes_only},
    {"write_serial, fractional byte", "write_serial", [] { return inputs {closed_port_handle(), num(1.5), num(1)}; },
     1, -1, 999, bytes_only},
    {"write_serial, negative byte", "write_serial", [] { return inputs {closed_port_handle(), num(-1), num(1)}; }, 1,
     -1, 999, bytes_only},
    {"write_serial, NaN byte", "write_serial", [] { return inputs {closed_port_handle(), num(std::nan("")), num(1)}; },
     1, -1, 999, bytes_only},
    {"write_serial, byte column", "write_serial",
     [] { return inputs {closed_port_handle(), stand_in::real_matrix(2, 1, {1, 2}), num(2)}; }, 1, -1, 999,
     "Wrong size for input argument #2: A row of byte values expected.\n"},
    {"list_serial, an input", "list_serial", [] { return inputs {num(1)}; }, 1, -1, 999,
     "Wrong value for input argument #1: \"all\" expected.\n"},
    {"list_serial, three outputs", "list_serial", [] { return inputs {}; }, 3, -1, 77,
     "Wrong number of output arguments: 2 expected.\n"},
    {"flush_serial, no input", "flush_serial", [] { return inputs {}; }, 0, -1, 77, in1},
    {"flush_serial, a number", "flush_serial", [] { return inputs {num(1)}; }, 0, -1, 999,
     "Wrong type for input argument 1: A pointer expected.\n"},
    {"flush_serial, closed port", "flush_serial", [] { return inputs {closed_port_handle()}; }, 0, -1, 999, not_open},
    {"status_serial, two inputs", "status_serial", [] { return inputs {closed_port_handle(), num(1)}; }, 3, -1, 77,
     in1},
    {"status_serial, four outputs", "status_serial", [] { return inputs {closed_port_handle()}; }, 4, -1, 77,
     "Wrong number of output arguments: 3 expected.\n"},
    {"status_serial, a text", "status_serial", [] { return inputs {txt(L"h")}; }, 3, -1, 999,
     "Wrong type for input argument 1: A pointer expected.\n"},
    {"status_serial, closed port", "status_serial", [] { return inputs {closed_port_handle()}; }, 3, -1, 999,
     not_open},
};

// Holds no state of its own; each row of the table runs as a separate test, so one failing row
// does not hide the others.
class ArgumentErrors : public ::testing::TestWithParam<argument_case> {};

TEST_P(ArgumentErrors, RaiseTheirErrorAndTouchNothing) {
    const argument_case& c = GetParam();
    std::vector<scilabVar> given = c.inputs();
    // From here on the recorded state is that of the one command called below.
    stand_in::reset();
    call_result made = call(portavo_dll().command(c.command), given, c.nout);
    EXPECT_EQ(made.result, c.result);
    // Exactly one: a command that went on after its first error and raised a second would fail
    // here, even if the last message were right.
    EXPECT_EQ(stand_in::state().errors_raised, 1);
    EXPECT_EQ(stand_in::state().error_number, c.error_number);
    EXPECT_EQ(stand_in::state().error_message, c.message);
    EXPECT_EQ(stand_in::state().console, "");
    // An output place that was filled although the command failed would show as a non-null value.
    for (scilabVar output : made.outputs) EXPECT_EQ(output, nullptr);
    EXPECT_FALSE(made.wrote_past_places);
    // Looking backwards from position 0 can match only at the start, so this fails for any host
    // routine whose name begins with "create": a failing command must not even begin to make an
    // output.
    for (const std::string& routine : stand_in::state().calls) EXPECT_EQ(routine.rfind("create", 0), std::string::npos);
}

// The last argument names each test after its row, so a failure or a filter shows the case and not
// just its index.
INSTANTIATE_TEST_SUITE_P(Commands, ArgumentErrors, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<argument_case>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c; ++c) {
                                 // GoogleTest allows only letters, digits and underscores here, so
                                 // "open_serial, slot -1" becomes open_serial__slot__1. Names must
                                 // stay unique, so two descriptions may not differ in punctuation
                                 // alone. The cast is needed because isalnum is undefined for
                                 // negative values, which a plain char can have.
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

}  // namespace
