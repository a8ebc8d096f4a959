// The commands of the real portavo.dll on COM ports: opening with the line
// settings and timeouts, writing, reading with its timeouts, status, closing,
// reopening, and a device that hangs up. Each test has a COM port of its own
// (com_ports.h), most of them served by a simulated instrument. Time bounds
// are generous.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/windows/com_ports.h"
#include "tests/windows/opened_ports.h"
#include "tests/windows/portavo_module.h"

using namespace windows_test;

namespace {

// The subtraction is done in unsigned DWORDs, so it stays right when GetTickCount wraps to zero
// between the two readings. The result is signed to compare with plain int bounds.
long ms_since(DWORD start) { return static_cast<long>(GetTickCount() - start); }

// Refers to the host's own string and holds no copy, so it has to be read before the next command
// or reset changes it.
const std::string& error_message() { return stand_in::state().error_message; }

// rfind from position 0 can only match at the very start, so a long text is not searched through.
bool starts_with(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

// Tests that call open_serial directly, to look at its result, must either push the handle into
// opened_ or close it themselves; only open() does that for them.
class Port : public opened_ports {
   protected:
    scilabVar open(int slot, double port, double baud = 9600) { return open_at(slot, port, baud); }
};

TEST_F(Port, OpenSetsTheLineAndTheTimeoutsPrintsItsMessageAndThenPauses) {
    // The fraction in 300.9 is there on purpose: the device must end up at 300 baud, as the DCB
    // shows below.
    std::vector<scilabVar> inputs {stand_in::real(4), stand_in::real(com_ports::open_settings), stand_in::real(300.9)};
    // Starts the list of host calls afresh, so that its last two entries can be checked for order
    // after the open.
    stand_in::state().calls.clear();
    const DWORD start = GetTickCount();
    call_result made = call(portavo_dll().open_serial, inputs, 1);
    const long took = ms_since(start);
    ASSERT_EQ(made.result, 0) << error_message();
    // The port was opened without open(), so TearDown learns of it here, after the assert has made
    // sure that there is an output.
    opened_.push_back(made.outputs[0]);
    EXPECT_EQ(stand_in::state().console, "Serial port COM" + std::to_string(com_ports::open_settings) + " opened SUCCESSFULLY.\n");
    const auto& calls = stand_in::state().calls;
    // Guards the index below: with fewer than two calls, size() - 2 would wrap around to a huge
    // number.
    ASSERT_GE(calls.size(), 2u);
    // The message must be printed before the handle is made, and the handle must be the last thing
    // asked of the host.
    EXPECT_EQ(calls[calls.size() - 2], "sciprint");
    EXPECT_EQ(calls.back(), "createPointer");
    // The pause is checked by a lower bound only, since a busy machine can stretch it but not
    // shorten it.
    EXPECT_GE(took, 450);

    // The device behind the slot: 300 baud, 8 data bits, no parity, one stop bit.
    HANDLE device = handle_in_slot(made.outputs[0]);
    DCB line {};
    line.DCBlength = sizeof line;
    ASSERT_TRUE(GetCommState(device, &line));
    EXPECT_EQ(line.BaudRate, 300u);
    EXPECT_EQ(line.ByteSize, 8);
    EXPECT_EQ(line.Parity, NOPARITY);
    EXPECT_EQ(line.StopBits, ONESTOPBIT);
    COMMTIMEOUTS limits {};
    ASSERT_TRUE(GetCommTimeouts(device, &limits));
    // Per byte, the time a character takes at 300 baud (10 bits: 33.3 ms),
    // rounded up; from 19200 baud on it is 1 ms.
    EXPECT_EQ(limits.ReadIntervalTimeout, 50u);
    // A read of n bytes may thus last 34 n + 50 ms in all: 25 * 34 + 50 = 900 ms for the answer
    // read below.
    EXPECT_EQ(limits.ReadTotalTimeoutMultiplier, 34u);
    EXPECT_EQ(limits.ReadTotalTimeoutConstant, 50u);
    EXPECT_EQ(limits.WriteTotalTimeoutMultiplier, 34u);
    EXPECT_EQ(limits.WriteTotalTimeoutConstant, 50u);

    // And it talks.
    ASSERT_EQ(write_text(made.outputs[0], L"*IDN?\n", 6).result, 0);
    // The answer is 24 characters and its line feed. Waiting for all 25 first keeps the slow line
    // from running the read into a timeout.
    ASSERT_TRUE(wait_for_input(made.outputs[0], 25));
    call_result answer = read_bytes(made.outputs[0], 25);
    EXPECT_EQ(reals_of(answer.outputs[0]), reals("PORTAVO,SIM-DMM,0001,1.0\n"));
}

TEST_F(Port, APortNumberIsTruncatedForTheDeviceAndRoundedInTheMessages) {
    // The numbers are written out in the inputs and messages below. If com_ports.h is renumbered,
    // the build stops here and the test does not quietly use another port.
    static_assert(com_ports::truncated == 42 && com_ports::rounded_up == 43);
    static_assert(com_ports::missing == 60 && com_ports::beside_missing == 61);
    open(0, 42.6);  // only COM42 has a device: COM43 has none
    EXPECT_EQ(stand_in::state().console, "Serial port COM43 opened SUCCESSFULLY.\n");
    stand_in::reset();
    call_result missing =
        call(portavo_dll().open_serial, {stand_in::real(1), stand_in::real(60.6), stand_in::real(9600)}, 1);
    // Only COM60 can fail: COM61 has a device.
    EXPECT_EQ(missing.result, -1);
    // The failures whose number is checked in this file share 999, so only the message tells them
    // apart.
    EXPECT_EQ(stand_in::state().error_number, 999);
    EXPECT_EQ(error_message(), "Serial port COM61 does not exist.\n");
}

TEST_F(Port, APortCanBeNamedWithOrWithoutTheDevicePrefix) {
    // Both names below are spelled out and must follow the number in com_ports.h.
    static_assert(com_ports::named == 44);
    for (const std::wstring name : {L"COM44", L"\\\\.\\COM44"}) {
        stand_in::reset();
        call_result made =
            call(portavo_dll().open_serial, {stand_in::real(2), stand_in::text(name), stand_in::real(9600)}, 1);
        ASSERT_EQ(made.result, 0) << error_message();
        // A port opened by name is shown exactly as it was given, prefix included, while one
        // opened by number is shown as COM and the number.
        EXPECT_EQ(stand_in::state().console,
                  "Serial port " + std::string(name.begin(), name.end()) + " opened SUCCESSFULLY.\n");
        // Closed inside the loop and not through opened_, so that the second spelling finds the
        // same device free.
        close_port(made.outputs[0]);
    }
}

TEST_F(Port, AMissingPortLeavesAnInvalidHandleInItsSlot) {
    // Puts a working port into slot 1, the slot that the failing open below uses again.
    scilabVar earlier = open(1, com_ports::before_missing);
    stand_in::reset();
    call_result missing =
        call(portavo_dll().open_serial, {stand_in::real(1), stand_in::real(com_ports::missing), stand_in::real(9600)}, 1);
    EXPECT_EQ(missing.result, -1);
    EXPECT_EQ(stand_in::state().error_number, 999);
    EXPECT_EQ(error_message(), "Serial port COM60 does not exist.\n");
    EXPECT_EQ(missing.outputs[0], nullptr);
    // The earlier handle names the slot and not the device. The failed open has therefore cost the
    // caller the port that the slot held, and the old handle now leads to an invalid one.
    EXPECT_EQ(handle_in_slot(earlier), INVALID_HANDLE_VALUE);
    stand_in::reset();
    // Closing the emptied slot prints the failure. TearDown closes the same handle once more, so a
    // repeated close has to stay harmless.
    close_port(earlier);
    EXPECT_EQ(stand_in::state().console, "Serial port closed FAIL.\n");
}

TEST_F(Port, DevicesThatAreNoSerialPortsFailTheirOwnWay) {
    // The console texts below spell out COM45 and COM46.
    static_assert(com_ports::plain_file == 45 && com_ports::folder == 46);
    // A file is refused before anything could be written into it.
    call_result file = call(portavo_dll().open_serial, {stand_in::real(3), stand_in::real(com_ports::plain_file), stand_in::real(9600)}, 1);
    EXPECT_EQ(file.result, -1);
    EXPECT_EQ(stand_in::state().error_number, 999);
    // The error itself stays general; the reason is found only in the console text, so both have
    // to be checked.
    EXPECT_EQ(error_message(), "Unknown Error.\n");
    EXPECT_EQ(stand_in::state().console, "Cannot open \\\\.\\COM45: Not a serial device.\n");
    EXPECT_EQ(file.outputs[0], nullptr);

    // A folder cannot be opened at all, and the reason is printed.
    stand_in::reset();
    call_result folder_open =
        call(portavo_dll().open_serial, {stand_in::real(3), stand_in::real(com_ports::folder), stand_in::real(9600)}, 1);
    EXPECT_EQ(folder_open.result, -1);
    EXPECT_EQ(error_message(), "Unknown Error.\n");
    // Only the start is compared, because what follows the colon is the reason, whose wording is
    // not fixed here.
    EXPECT_TRUE(starts_with(stand_in::state().console, "Cannot open \\\\.\\COM46: ")) << stand_in::state().console;
}

TEST_F(Port, LongNamesAreShownByTheirStartAndEndInEveryMessage) {
    // Scilab's console and error buffers hold about 4 KB: a longer message
    // would end the process.
    for (std::size_t length : {4000u, 5000u, 100000u}) {
        // 18 characters that every name shares; the letters added next bring it up to the wanted
        // length.
        std::string name = "C:\\no-such-folder\\";
        while (name.size() < length) name += static_cast<char>('a' + name.size() % 26);
        // 96 characters, three dots and 96 characters: 195 in place of up to 100000.
        const std::string shown = name.substr(0, 96) + "..." + name.substr(name.size() - 96);
        stand_in::reset();
        call_result made = call(portavo_dll().open_serial,
                                {stand_in::real(3), stand_in::text(std::wstring(name.begin(), name.end())), stand_in::real(9600)}, 1);
        EXPECT_EQ(made.result, -1);
        const std::string& console = stand_in::state().console;
        // The name may turn up in the console text or in the error, depending on the failure, so
        // the bound is on both together.
        EXPECT_LT(console.size() + error_message().size(), 512u) << length;
        // Windows may report such a path as not found or refuse it for another reason, depending
        // on its length. Either outcome is accepted as long as the name is shortened.
        if (error_message() == "Unknown Error.\n") {
            EXPECT_TRUE(starts_with(console, "Cannot open " + shown + ": ")) << console;
        } else {
            EXPECT_EQ(error_message(), "Serial port " + shown + " does not exist.\n");
        }
    }
}

TEST_F(Port, ScilabsOwnConsoleIsNeverOpened) {
    // Covers lower case and both device prefixes, because Windows ignores case in device names and
    // a comparison with plain CON alone would let the other spellings through.
    for (const std::string name : {"CON", "conin$", "CONOUT$", "\\\\.\\CON", "\\\\?\\CONIN$"}) {
        stand_in::reset();
        call_result made = call(portavo_dll().open_serial,
                                {stand_in::real(3), stand_in::text(std::wstring(name.begin(), name.end())), stand_in::real(9600)}, 1);
        EXPECT_EQ(made.result, -1) << name;
        EXPECT_EQ(error_message(), "Unknown Error.\n");
        // The name appears as the caller wrote it, so conin$ stays in lower case.
        EXPECT_EQ(stand_in::state().console, "Cannot open " + name + ": this is Scilab's own terminal.\n");
    }
}

TEST_F(Port, ConfigSetsTheDcbAndTheTimeoutsAndUndoesWhatTheDeviceRefuses) {
    // COM62 is written out in the messages and struct fields expected below.
    static_assert(com_ports::config == 62);
    // Opened at 19200 baud, which differs from each rate set later, so that a setting that was not
    // applied cannot pass unnoticed.
    scilabVar handle = open(0, com_ports::config, 19200);
    HANDLE device = handle_in_slot(handle);
    // Puts the handle before the name and value pairs. The inputs are taken by value, so the
    // insertion changes only the lambda's own copy.
    auto config = [&](std::vector<scilabVar> inputs) {
        inputs.insert(inputs.begin(), handle);
        return call(portavo_dll().config_serial, inputs, 0);
    };
    // Five settings in one call; each is then looked up in the DCB or the timeouts of the device.
    ASSERT_EQ(config({stand_in::text(L"baud"), stand_in::real(2400), stand_in::text(L"stopbits"), stand_in::real(2),
                      stand_in::text(L"flowcontrol"), stand_in::text(L"hardware"), stand_in::text(L"timeout"),
                      stand_in::real(0.8), stand_in::text(L"interval"), stand_in::real(0)})
                  .result,
              0)
        << error_message();
    DCB line {};
    line.DCBlength = sizeof line;
    ASSERT_TRUE(GetCommState(device, &line));
    EXPECT_EQ(line.BaudRate, 2400u);
    EXPECT_EQ(line.StopBits, TWOSTOPBITS);
    EXPECT_TRUE(line.fOutxCtsFlow);
    // Asks only that RTS is not switched off, and leaves open which of the other modes the DLL
    // chooses.
    EXPECT_NE(line.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
    COMMTIMEOUTS limits {};
    ASSERT_TRUE(GetCommTimeouts(device, &limits));
    // For Windows an interval of 0 means that silence between two bytes does not end a read.
    EXPECT_EQ(limits.ReadIntervalTimeout, 0u);
    // Two stop bits make a character 11 bits long, so the time per byte depends on more than the
    // baud rate and must be worked out again when either changes. A read of 10 bytes may now last
    // 10 * 5 + 800 = 850 ms.
    EXPECT_EQ(limits.ReadTotalTimeoutMultiplier, 5u);  // 11 bits at 2400 baud: 4.6 ms
    EXPECT_EQ(limits.ReadTotalTimeoutConstant, 800u);
    EXPECT_EQ(limits.WriteTotalTimeoutMultiplier, 5u);
    EXPECT_EQ(limits.WriteTotalTimeoutConstant, 800u);

    // Software flow control, and back to none.
    ASSERT_EQ(config({stand_in::text(L"flowcontrol"), stand_in::text(L"software")}).result, 0) << error_message();
    ASSERT_TRUE(GetCommState(device, &line));
    // XON/XOFF must be on in both directions, and the CTS handshake set before must be gone: the
    // modes replace each other and do not add up.
    EXPECT_TRUE(line.fOutX && line.fInX);
    EXPECT_FALSE(line.fOutxCtsFlow);
    ASSERT_EQ(config({stand_in::text(L"flowcontrol"), stand_in::text(L"none")}).result, 0) << error_message();

    // Under Wine the line below is a pty, which does not hold 7 data bits:
    // the error names the setting and the port, and the earlier settings stay.
    stand_in::reset();
    // The baud rate stands first and would be accepted on its own. When databits is then refused,
    // the rate must be back at 2400, so a call takes effect as a whole or not at all.
    call_result refused = config({stand_in::text(L"baud"), stand_in::real(9600), stand_in::text(L"databits"), stand_in::real(7)});
    if (refused.result != 0) {
        EXPECT_TRUE(starts_with(error_message(), "Error setting databits of serial port COM62: ")) << error_message();
        // Reads the settings from the device again, since the DCB held here is from before the
        // refused call.
        ASSERT_TRUE(GetCommState(device, &line));
        EXPECT_EQ(line.BaudRate, 2400u);
        EXPECT_EQ(line.ByteSize, 8);
    }

    // The settings as a struct.
    stand_in::reset();
    // The handle alone, with one output, asks for the settings and changes none.
    call_result read = call(portavo_dll().config_serial, {handle}, 1);
    ASSERT_EQ(read.result, 0) << error_message();
    std::vector<std::wstring> fields;
    for (const auto& field : stand_in::of(read.outputs[0]).fields) fields.push_back(field.first);
    // The order is part of the check, and the numbered fields below rest on it: 0 is baud, 5
    // timeout, 16 name and 17 path.
    EXPECT_EQ(fields, (std::vector<std::wstring> {L"baud", L"databits", L"parity", L"stopbits", L"flowcontrol", L"timeout",
                                                  L"interval", L"dtr", L"rts", L"cts", L"dsr", L"ring", L"cd",
                                                  L"terminator", L"linetimeout", L"inputbuffer", L"name", L"path", L"modbus", L"modbustimeout",
                                                  L"modbusretries", L"log"}));
    EXPECT_EQ(reals_of(stand_in::of(read.outputs[0]).fields[0].second), std::vector<double> {2400});
    // Given back in seconds, as it was set, although the device holds it as 800 ms.
    EXPECT_EQ(reals_of(stand_in::of(read.outputs[0]).fields[5].second), std::vector<double> {0.8});
    // Opened by number: named as the messages name it, and the device path that names.
    EXPECT_EQ(stand_in::of(stand_in::of(read.outputs[0]).fields[16].second).texts.at(0), L"COM62");
    EXPECT_EQ(stand_in::of(stand_in::of(read.outputs[0]).fields[17].second).texts.at(0), L"\\\\.\\COM62");
}

TEST_F(Port, LineCommandsKeepWhatFollowsALineForTheNextRead) {
    static_assert(com_ports::lines == 63);
    scilabVar handle = open(0, com_ports::lines, 115200);
    // Narrows character by character, which is enough for the plain ASCII that the instrument
    // sends. at(0) throws when there is no text, so the test fails there.
    auto text_of = [](scilabVar var) {
        const std::wstring& words = stand_in::of(var).texts.at(0);
        return std::string(words.begin(), words.end());
    };
    // Sends the question and reads the answer in one call; the text comes without its terminator,
    // 24 of the 25 bytes received.
    call_result answer = call(portavo_dll().query_serial, {handle, stand_in::text(L"*IDN?")}, 1);
    ASSERT_EQ(answer.result, 0) << error_message();
    EXPECT_EQ(text_of(answer.outputs[0]), "PORTAVO,SIM-DMM,0001,1.0");

    // Three lines in one burst: one read each, the rest counted and kept.
    ASSERT_EQ(call(portavo_dll().writeline_serial, {handle, stand_in::text(L"SEND 65,10,66,10,67,10")}, 0).result, 0)
        << error_message();
    // All six bytes have to be there before the first read; otherwise the count of what is left
    // over would depend on timing.
    ASSERT_TRUE(wait_for_input(handle, 6));
    call_result first = call(portavo_dll().readline_serial, {handle}, 2);
    ASSERT_EQ(first.result, 0) << error_message();
    EXPECT_EQ(text_of(first.outputs[0]), "A");
    // With two outputs the second tells whether a terminator ended the line.
    EXPECT_TRUE(stand_in::of(first.outputs[1]).reals.at(0) != 0);
    // What follows the first line is B, LF, C, LF. The count must be 4 wherever those bytes are
    // held at this moment, in the driver or in the DLL.
    EXPECT_EQ(reals_of(status_of(handle).outputs[1]), std::vector<double> {4});
    // A read by count must take from the same kept bytes as a read by line. It takes B and its LF,
    // and leaves C and its LF for the line read after it.
    call_result bytes = read_bytes(handle, 2);
    EXPECT_EQ(reals_of(bytes.outputs[0]), reals("B\n"));
    EXPECT_EQ(text_of(call(portavo_dll().readline_serial, {handle}, 1).outputs[0]), "C");

    // A line that never ends: the timeout error with one output, what came with two.
    ASSERT_EQ(call(portavo_dll().config_serial, {handle, stand_in::text(L"linetimeout"), stand_in::real(0.3)}, 0).result, 0);
    ASSERT_EQ(call(portavo_dll().writeline_serial, {handle, stand_in::text(L"SEND 65,66")}, 0).result, 0);
    stand_in::reset();
    // A caller with one output has no way to learn that the line is incomplete, so it gets an
    // error. A and B are not lost by that: the next call returns them.
    EXPECT_EQ(call(portavo_dll().readline_serial, {handle}, 1).result, -1);
    EXPECT_EQ(error_message(), "Timeout reading from serial port: no terminator within 0.3 s.\n");
    call_result rest = call(portavo_dll().readline_serial, {handle}, 2);
    ASSERT_EQ(rest.result, 0) << error_message();
    EXPECT_EQ(text_of(rest.outputs[0]), "AB");
    // Zero marks the text as cut short by the timeout.
    EXPECT_EQ(stand_in::of(rest.outputs[1]).reals.at(0), 0);

    // A CR/LF cut after its CR: the CR waits, and the LF that comes next ends
    // the cut line with it, so the next line comes whole.
    ASSERT_EQ(call(portavo_dll().config_serial, {handle, stand_in::text(L"terminator"), stand_in::text(L"CR/LF")}, 0).result, 0);
    // The order of the pieces matters. After g, h, CR the read times out and gives gh, keeping the
    // CR. Then LF, i, j, CR, LF arrive: 5 bytes and the kept one make 6. The LF completes the
    // first terminator, and the read gives ij, not an empty line or one that starts with LF.
    const struct {
        const wchar_t* sent;
        int waiting;  // with the CR that waits from the piece before
        const char* line;
        bool complete;
    } pieces[] = {{L"SEND 103,104,13", 3, "gh", false}, {L"SEND 10,105,106,13,10", 6, "ij", true}};
    for (const auto& piece : pieces) {
        ASSERT_EQ(call(portavo_dll().writeline_serial, {handle, stand_in::text(piece.sent)}, 0).result, 0);
        ASSERT_TRUE(wait_for_input(handle, piece.waiting));
        call_result got = call(portavo_dll().readline_serial, {handle}, 2);
        ASSERT_EQ(got.result, 0) << error_message();
        EXPECT_EQ(text_of(got.outputs[0]), piece.line);
        EXPECT_EQ(stand_in::of(got.outputs[1]).reals.at(0) != 0, piece.complete);
    }
}

TEST_F(Port, CtrlCEndsAReadWithTheBytesKeptForTheNextRead) {
    static_assert(com_ports::interrupted == 64);
    scilabVar handle = open(0, com_ports::interrupted, 115200);
    // With no interval, the silence after the third byte cannot end the read before the break
    // comes.
    ASSERT_EQ(call(portavo_dll().config_serial, {handle, stand_in::text(L"interval"), stand_in::real(0)}, 0).result, 0);
    ASSERT_EQ(write_text(handle, L"SEND 1,2,3\n", 11).result, 0);
    ASSERT_TRUE(wait_for_input(handle, 3));
    stand_in::reset();
    // Set just before the read starts, so that the break arrives while the read is waiting for
    // bytes that will never come.
    stand_in::raise_break_after_ms(300);
    const DWORD start = GetTickCount();
    // Asks for far more than the instrument sends. At 1 ms a byte the total timeout would be about
    // 100 s, so an end within 5 s can only be due to the break.
    call_result read = read_bytes(handle, 100000);
    EXPECT_LT(ms_since(start), 5000);
    EXPECT_EQ(read.result, 1);
    EXPECT_EQ(error_message(), "Interrupted: 3 of 100000 bytes read; they wait for the next read.\n");
    // The break must be used up by the read it ended, or it would stop the next command as well.
    EXPECT_FALSE(stand_in::break_raised());
    // The interrupted read had already taken three bytes from the line; they must come back whole
    // and in order.
    call_result again = read_bytes(handle, 3);
    ASSERT_EQ(again.result, 0) << error_message();
    EXPECT_EQ(reals_of(again.outputs[0]), (std::vector<double> {1, 2, 3}));
}

// Reads back what the echoing instrument returns for a write: the bytes
// sent, and nothing more.
void expect_echo(scilabVar handle, const call_result& wrote, const std::string& sent) {
    // A failed assert in this helper leaves only the helper; the test goes on with its next case.
    ASSERT_EQ(wrote.result, 0) << error_message();
    EXPECT_EQ(reals_of(wrote.outputs[0]), std::vector<double> {0});
    // An empty write brings nothing back, so there would be nothing to wait for.
    if (!sent.empty()) {
        ASSERT_TRUE(wait_for_input(handle, static_cast<int>(sent.size())));
    }
    // Asks for one byte more than was sent, so that a surplus byte would be counted. In the good
    // case the read ends by a timeout and the extra place is filled with a zero.
    call_result echo = read_bytes(handle, static_cast<double>(sent.size() + 1));
    ASSERT_EQ(echo.result, 0) << error_message();
    EXPECT_EQ(reals_of(echo.outputs[1]), std::vector<double> {static_cast<double>(sent.size())});
    std::vector<double> got = reals_of(echo.outputs[0]);
    // Removes that filling zero. For an empty write the row is a single zero, and nothing remains
    // after this.
    got.pop_back();
    EXPECT_EQ(got, reals(sent));
}

TEST_F(Port, AWriteSendsCountBytesOfATextAndThenZerosOrOfARowOfBytes) {
    scilabVar handle = open(0, com_ports::echo);
    // The count is a double because Scilab passes reals, and the cases use that: 2.7 counts as 2
    // and -0.5 as 0.
    struct text_case {
        std::wstring text;
        double count;
        std::string sent;
    };
    // A text shorter than its count is filled up with zeros: ab with count 5 sends ab and three
    // zeros. The expected strings with zeros in them are built with a length, as a bare literal
    // would end at the first zero.
    for (const text_case& c : std::vector<text_case> {
             {L"ab", 2, "ab"},
             {L"ab", 3, std::string("ab\0", 3)},
             {L"ab", 5, std::string("ab\0\0\0", 5)},
             {L"abcde", 2, "ab"},
             {L"ab", 2.7, "ab"},
             {L"ab", 0, ""},
             {L"ab", -0.5, ""},
             {std::wstring(150, L'x'), 112, std::string(112, 'x')},
         }) {
        // Names the case in each failure message, including those raised inside expect_echo.
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()) + " count " + std::to_string(c.count));
        expect_echo(handle, write_text(handle, c.text, c.count), c.sent);
    }
    struct bytes_case {
        std::vector<double> bytes;
        double count;
        std::string sent;
    };
    // Unlike a text, a row of bytes is not filled up: three bytes with count 10 send three. The
    // values 0, 255 and 13 show that nothing on the way alters bytes that are special in text.
    for (const bytes_case& c : std::vector<bytes_case> {
             {{0, 255, 13}, 3, std::string("\0\xff\r", 3)},
             {{0, 255, 7}, 2, std::string("\0\xff", 2)},
             {{1, 2, 3}, 10, "\x01\x02\x03"},
             {{}, 5, ""},
         }) {
        SCOPED_TRACE(std::to_string(c.bytes.size()) + " bytes, count " + std::to_string(c.count));
        expect_echo(handle, write_bytes(handle, c.bytes, c.count), c.sent);
    }
}

TEST_F(Port, AReadGivesTheBytesWaitingAsUnsignedNumbers) {
    scilabVar handle = open(0, com_ports::read_bytes);
    ASSERT_EQ(write_text(handle, L"SEND 65,84,13,10,0,255,7,8,9\n", 29).result, 0);
    // All nine bytes must be waiting, since the reads below divide them among themselves: six,
    // then none, then two, then one.
    ASSERT_TRUE(wait_for_input(handle, 9));
    call_result read = read_bytes(handle, 6);
    ASSERT_EQ(read.result, 0) << error_message();
    // 255 must come back as 255 and not as -1, which a signed char would give.
    EXPECT_EQ(reals_of(read.outputs[0]), (std::vector<double> {65, 84, 13, 10, 0, 255}));
    EXPECT_EQ(reals_of(read.outputs[1]), std::vector<double> {6});

    // Counts are truncated toward zero; below 1 nothing is asked for.
    for (double nothing : {0.0, 0.5, -0.5}) {
        // Asking for less than one byte gives an empty row with no error, and must leave 7, 8 and
        // 9 in place.
        call_result none = read_bytes(handle, nothing, 1);
        ASSERT_EQ(none.result, 0);
        EXPECT_EQ(stand_in::of(none.outputs[0]).rows, 1);
        EXPECT_EQ(stand_in::of(none.outputs[0]).cols, 0);
    }
    // 2.5 counts as 2, so the 9 stays for the last read.
    call_result two = read_bytes(handle, 2.5, 1);
    EXPECT_EQ(reals_of(two.outputs[0]), (std::vector<double> {7, 8}));
    call_result last = read_bytes(handle, 1, 1);
    EXPECT_EQ(reals_of(last.outputs[0]), std::vector<double> {9});
}

TEST_F(Port, AReadEndsAtItsTotalTimeoutOrWhenTheLineFallsSilent) {
    scilabVar handle = open(0, com_ports::read_timeouts);

    // Nothing comes: 1 ms a byte plus 50 ms, and zeros in place of the bytes.
    DWORD start = GetTickCount();
    call_result nothing = read_bytes(handle, 200);
    long took = ms_since(start);
    ASSERT_EQ(nothing.result, 0) << error_message();
    // The row has the length asked for even when nothing came. Only the count in the second output
    // tells these zeros from zeros that were received.
    EXPECT_EQ(reals_of(nothing.outputs[0]), std::vector<double>(200, 0));
    EXPECT_EQ(reals_of(nothing.outputs[1]), std::vector<double> {0});
    EXPECT_GE(took, 200);
    EXPECT_LT(took, 5000);

    // Five bytes 20 ms apart, inside an interval made 500 ms (so that a busy
    // machine that delays the instrument cannot end the read between two of
    // them): the read ends 500 ms after the last one, long before its total
    // timeout of 2050 ms.
    ASSERT_EQ(call(portavo_dll().config_serial, {handle, stand_in::text(L"interval"), stand_in::real(0.5)}, 0).result, 0);
    ASSERT_EQ(write_text(handle, L"DRIP 5 20\n", 10).result, 0);
    start = GetTickCount();
    call_result drip = read_bytes(handle, 2000);
    took = ms_since(start);
    ASSERT_EQ(drip.result, 0) << error_message();
    EXPECT_EQ(reals_of(drip.outputs[1]), std::vector<double> {5});
    // The row is 2000 long; only the first five places hold received bytes, so only they are
    // compared.
    std::vector<double> got = reals_of(drip.outputs[0]);
    EXPECT_EQ(std::vector<double>(got.begin(), got.begin() + 5), (std::vector<double> {1, 2, 3, 4, 5}));
    // Four gaps of 20 ms and 500 ms of silence make about 580 ms. The bound leaves room for a slow
    // machine, yet a read that ran on to its total timeout would exceed it.
    EXPECT_LT(took, 1500);
}

TEST_F(Port, StatusCountsTheBytesWaitingToBeRead) {
    scilabVar handle = open(0, com_ports::status);
    ASSERT_EQ(write_text(handle, L"SEND 1,2,3\n", 11).result, 0);
    // The bytes come some time after the write returns, so a status taken at once could still
    // count none.
    ASSERT_TRUE(wait_for_input(handle, 3));
    call_result status = status_of(handle);
    ASSERT_EQ(status.result, 0);
    EXPECT_EQ(reals_of(status.outputs[0]), std::vector<double> {0});
    EXPECT_EQ(reals_of(status.outputs[1]), std::vector<double> {3});
    EXPECT_EQ(reals_of(status.outputs[2]), std::vector<double> {0});
    // Takes the three bytes away, so that the second status must show the count going down again.
    read_bytes(handle, 3);
    status = status_of(handle);
    EXPECT_EQ(reals_of(status.outputs[1]), std::vector<double> {0});

    // Only the places that Scilab provides are filled.
    call_result one = call(portavo_dll().status_serial, {handle}, 1);
    EXPECT_EQ(one.result, 0);
    // The command has three outputs to give, but was offered one place. Filling the others would
    // write into memory that is not its own.
    EXPECT_FALSE(one.wrote_past_places);
}

TEST_F(Port, FlushThrowsAwayWhatWaitsToBeRead) {
    scilabVar handle = open(0, com_ports::flush);
    ASSERT_EQ(write_text(handle, L"SEND 1,2,3\n", 11).result, 0);
    ASSERT_TRUE(wait_for_input(handle, 3));
    // The bytes are known to be waiting at this point, so an empty queue afterwards is the work of
    // the flush.
    call_result flushed = call(portavo_dll().flush_serial, {handle}, 0);
    EXPECT_EQ(flushed.result, 0) << error_message();
    call_result status = status_of(handle);
    EXPECT_EQ(reals_of(status.outputs[1]), std::vector<double> {0});
    EXPECT_EQ(reals_of(status.outputs[2]), std::vector<double> {0});
    ASSERT_EQ(write_text(handle, L"SEND 4\n", 7).result, 0);
    ASSERT_TRUE(wait_for_input(handle, 1));
    // Gives 4, the byte sent after the flush; a 1 here would mean that old bytes had survived
    // somewhere.
    EXPECT_EQ(reals_of(read_bytes(handle, 1).outputs[0]), std::vector<double> {4});
}

TEST_F(Port, ListShowsThePortsThatDriversAnnounceInNumberOrderAndTheyOpen) {
    // Drivers announce their ports in the registry, under their own device names.
    HKEY ports = nullptr;
    // Opens the key, or creates it where no driver has done so. It is volatile, so a key made here
    // does not outlast the system's run, and the right to set values also covers deleting them.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                              REG_OPTION_VOLATILE, KEY_SET_VALUE, nullptr, &ports, nullptr),
              ERROR_SUCCESS);
    const std::string listed = "COM" + std::to_string(com_ports::listed);
    // Announced out of order: the list is in number order all the same.
    const std::vector<std::pair<std::string, std::string>> announced {
        {"\\Device\\PortavoTestListed", listed}, {"\\Device\\PortavoTest10", "COM10"},
        {"\\Device\\PortavoTest9", "COM9"}};
    for (const auto& [device, name] : announced) {
        // The size of a REG_SZ value includes the ending zero, hence the + 1.
        RegSetValueExA(ports, device.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                       static_cast<DWORD>(name.size() + 1));
    }
    call_result made = call(portavo_dll().list_serial, {}, 2);
    // Cleaned up before the first assert on the result, because a failed assert leaves the test at
    // once and the made-up ports would stay in the registry.
    for (const auto& announcement : announced) RegDeleteValueA(ports, announcement.first.c_str());
    RegCloseKey(ports);

    ASSERT_EQ(made.result, 0) << error_message();
    const stand_in::value& paths = stand_in::of(made.outputs[0]);
    const stand_in::value& descriptions = stand_in::of(made.outputs[1]);
    ASSERT_EQ(paths.cols, 1);
    ASSERT_EQ(descriptions.rows, paths.rows);
    // Compared as numbers, since sorting the names as text would put COM10 before COM9.
    std::vector<long> numbers;
    for (std::size_t i = 0; i < paths.texts.size(); ++i) {
        const std::wstring& path = paths.texts[i];
        // substr and stol below need the COM prefix; without this check an odd name would end the
        // test by an exception.
        ASSERT_EQ(path.rfind(L"COM", 0), 0u);
        numbers.push_back(std::stol(path.substr(3)));
        for (const auto& [device, name] : announced) {
            if (path == std::wstring(name.begin(), name.end())) {
                // The description of a port known only from the registry is the device name under
                // which its driver announced it.
                EXPECT_EQ(descriptions.texts[i], std::wstring(device.begin(), device.end()));
            }
        }
    }
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    // Looks for the three ports one by one, since the machine may list others beside them.
    for (long number : {9L, 10L, static_cast<long>(com_ports::listed)}) {
        EXPECT_NE(std::find(numbers.begin(), numbers.end(), number), numbers.end()) << number;
    }

    // A listed path is what open_serial takes.
    call_result opened = call(portavo_dll().open_serial,
                              {stand_in::real(0), stand_in::text(std::wstring(listed.begin(), listed.end())),
                               stand_in::real(9600)},
                              1);
    ASSERT_EQ(opened.result, 0) << error_message();
    // Opened by a direct call, so the handle is handed over for TearDown to close.
    opened_.push_back(opened.outputs[0]);
}

TEST_F(Port, AWriteThatCannotGoOutIsATimeoutWithTheBytesSent) {
    // An instrument that reads nothing (its input is stuck): the line fills
    // up, whatever the receiving side takes of what comes back, and a write
    // runs into its timeout of 1 ms a byte plus 50 ms.
    scilabVar handle = open(0, com_ports::write_timeout);
    std::wstring questions;
    // 200 questions of 6 characters make the 1200 bytes that the message below names.
    for (int i = 0; i < 200; ++i) questions += L"*IDN?\n";
    const double count = static_cast<double>(questions.size());
    call_result wrote;
    // How much fits before the line is full is not known, so it writes until a write fails. The
    // limit on the attempts keeps the test from running for ever if none does.
    for (int attempt = 0; attempt < 2000; ++attempt) {
        // Clears the messages each time, so that the ones checked after the loop belong to the
        // write that failed.
        stand_in::reset();
        wrote = write_text(handle, questions, count);
        if (wrote.result != 0) break;
    }
    ASSERT_EQ(wrote.result, -1);
    EXPECT_EQ(stand_in::state().error_number, 999);
    EXPECT_TRUE(starts_with(error_message(), "Timeout writing to serial port: ")) << error_message();
    // Only the total is compared, because the number of bytes that went out depends on how full
    // the line was.
    EXPECT_NE(error_message().find(" of 1200 bytes sent.\n"), std::string::npos) << error_message();
    EXPECT_EQ(wrote.outputs[0], nullptr);
}

TEST_F(Port, CloseReleasesThePortForTheNextOpen) {
    // Opened without open(), because the test closes this handle itself.
    scilabVar handle = open_port(0, com_ports::close_reopen);
    // Taken before the close, while the slot still leads to the device.
    HANDLE device = handle_in_slot(handle);
    stand_in::reset();
    call_result closed = call(portavo_dll().close_serial, {handle}, 0);
    EXPECT_EQ(closed.result, 0);
    EXPECT_EQ(closed.outputs[0], nullptr);
    EXPECT_EQ(stand_in::state().console, "Serial port closed SUCCESSFULLY.\n");
    DWORD flags = 0;
    // Asks Windows itself: the call fails for a handle that is closed, so the printed success is
    // not taken at its word.
    EXPECT_FALSE(GetHandleInformation(device, &flags));

    stand_in::reset();
    // A second close of the same handle finds nothing to close and says so.
    close_port(handle);
    EXPECT_EQ(stand_in::state().console, "Serial port closed FAIL.\n");

    scilabVar again = open(0, com_ports::close_reopen);
    EXPECT_EQ(write_text(again, L"*IDN?\n", 6).result, 0);
    EXPECT_TRUE(wait_for_input(again, 25));
}

TEST_F(Port, ReopeningASlotClosesTheDeviceItHeld) {
    // Not put into opened_: the second open takes over the slot, and closing that one is enough.
    scilabVar first = open_port(1, com_ports::reopen_slot);
    HANDLE first_device = handle_in_slot(first);
    scilabVar second = open(1, com_ports::reopen_slot);
    HANDLE second_device = handle_in_slot(second);
    // Both handles carry the address of the slot, so the first one now leads to the second device.
    EXPECT_EQ(stand_in::of(first).address, stand_in::of(second).address);
    // The first handle is closed: either its value was free for the second
    // open to take, or it names nothing any more.
    DWORD flags = 0;
    EXPECT_TRUE(second_device == first_device || !GetHandleInformation(first_device, &flags));
}

TEST_F(Port, AClosedPortHandleNeverReachesTheHandleThatTookItsValue) {
    scilabVar handle = open_port(0, com_ports::handle_reuse);
    close_port(handle);
    // A file takes the freed handle value, most likely.
    char folder[MAX_PATH];
    char name[MAX_PATH];
    ASSERT_NE(GetTempPathA(MAX_PATH, folder), 0u);
    // With 0 as its number, GetTempFileNameA creates the file to reserve the name, and closes it.
    // The open below therefore finds an empty file.
    ASSERT_NE(GetTempFileNameA(folder, "pv", 0, name), 0u);
    HANDLE other = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    stand_in::reset();
    // The slot must remember that it is closed. If it kept the old handle value, these seven bytes
    // could end up in the file.
    call_result wrote = write_text(handle, L"corrupt", 7);
    EXPECT_EQ(wrote.result, -1);
    EXPECT_EQ(error_message(), "Serial port is not open.\n");
    // A failed read returns 1, where a failed write returns -1.
    EXPECT_EQ(read_bytes(handle, 4).result, 1);
    stand_in::reset();
    EXPECT_EQ(close_port(handle).result, 0);
    EXPECT_EQ(stand_in::state().console, "Serial port closed FAIL.\n");
    // The file is still empty, so the refused write did not reach it.
    EXPECT_EQ(GetFileSize(other, nullptr), 0u);
    DWORD flags = 0;
    EXPECT_TRUE(GetHandleInformation(other, &flags));  // still open: close_serial did not close it
    // Closed before the delete, as the file was opened without sharing and could not be deleted
    // while open.
    CloseHandle(other);
    DeleteFileA(name);
}

TEST_F(Port, ALineThatHangsUpFailsReadsWritesAndStatusUntilItIsReopened) {
    // The instrument hangs up after two bytes, and is back 500 ms later.
    // (The first read may wait 5 s for a hang-up that a busy machine delays.)
    scilabVar handle = open_port(0, com_ports::hang_up);
    ASSERT_EQ(call(portavo_dll().config_serial, {handle, stand_in::text(L"timeout"), stand_in::real(5)}, 0).result, 0);
    // These two bytes are what makes the instrument hang up.
    ASSERT_EQ(write_text(handle, L"ab", 2).result, 0);
    // Gives the hang-up time to happen before the read begins, well inside the 500 ms after which
    // the instrument returns.
    Sleep(100);

    stand_in::reset();
    call_result read = read_bytes(handle, 8);
    EXPECT_EQ(read.result, 1);
    EXPECT_EQ(stand_in::state().error_number, 999);
    // The reason after the colon comes from the system, so only the start is compared.
    EXPECT_TRUE(starts_with(error_message(), "Error reading from serial port: ")) << error_message();
    // The row that the read went into may stay in the first place: Scilab
    // frees the outputs of a failed call. No count of bytes is given.
    EXPECT_EQ(read.outputs[1], nullptr);

    stand_in::reset();
    // The instrument may be back by now, but the handle still belongs to the line that went down:
    // it must go on failing until the port is opened again.
    call_result wrote = write_text(handle, L"ab", 2);
    EXPECT_EQ(wrote.result, -1);
    EXPECT_TRUE(starts_with(error_message(), "Error writing to serial port: ")) << error_message();

    stand_in::reset();
    call_result status = status_of(handle);
    EXPECT_EQ(status.result, -1);
    EXPECT_EQ(error_message(), "Error getting status of serial port.\n");

    stand_in::reset();
    // A dead line still holds an open device, so this close has something to release and succeeds.
    // The new open below comes after it.
    EXPECT_EQ(close_port(handle).result, 0);
    EXPECT_EQ(stand_in::state().console, "Serial port closed SUCCESSFULLY.\n");

    // Once the instrument is back, the port opens and talks again.
    scilabVar again = nullptr;
    const DWORD start = GetTickCount();
    // Tries again until the instrument is back, 20 s at most. The handle is taken only from an
    // open that succeeded, so a null one means that the time ran out.
    while (again == nullptr && ms_since(start) < 20000) {
        stand_in::reset();
        call_result opened =
            call(portavo_dll().open_serial, {stand_in::real(0), stand_in::real(com_ports::hang_up), stand_in::real(9600)}, 1);
        if (opened.result == 0) {
            again = opened.outputs[0];
        } else {
            Sleep(50);
        }
    }
    ASSERT_NE(again, nullptr) << error_message();
    // Handed over only after the assert, so TearDown does not get a null handle.
    opened_.push_back(again);
    EXPECT_EQ(write_text(again, L"*IDN?\n", 6).result, 0);
    EXPECT_TRUE(wait_for_input(again, 25));
}

}  // namespace

TEST_F(Port, ListAllGivesTheSameRowsWithWhatTheSystemTellsOfEach) {
    // SetupAPI runs first; Wine's COM ports are the registry's only, which
    // then give the rows of the two-output form, with nothing more known.
    HKEY ports = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                              REG_OPTION_VOLATILE, KEY_SET_VALUE, nullptr, &ports, nullptr),
              ERROR_SUCCESS);
    // A name is enough here: listing does not need a device behind COM11, and no port in
    // com_ports.h has that number.
    const std::string device = "\\Device\\PortavoTestAll", name = "COM11";
    RegSetValueExA(ports, device.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                   static_cast<DWORD>(name.size() + 1));
    // Both forms are called while the announced port is in the registry, so their rows can be
    // compared one to one.
    call_result all = call(portavo_dll().list_serial, {stand_in::text(L"all")}, 1);
    call_result two = call(portavo_dll().list_serial, {}, 2);
    // Removed before the asserts, so that a failure does not leave COM11 behind for other tests.
    RegDeleteValueA(ports, device.c_str());
    RegCloseKey(ports);

    ASSERT_EQ(all.result, 0) << error_message();
    ASSERT_EQ(two.result, 0) << error_message();
    const stand_in::value& table = stand_in::of(all.outputs[0]);
    const stand_in::value& paths = stand_in::of(two.outputs[0]);
    const stand_in::value& descriptions = stand_in::of(two.outputs[1]);
    // Must hold before the loop, which uses the same row number in the table and in the two
    // columns.
    ASSERT_EQ(table.elements.size(), paths.texts.size());
    ASSERT_EQ(table.cols, 1);
    const std::vector<std::wstring> fields {L"path",         L"description", L"kind",     L"vid",
                                            L"pid",          L"serial_number", L"manufacturer", L"product",
                                            L"interface",    L"location",    L"by_id",    L"driver"};
    bool listed = false;
    for (std::size_t row = 0; row < table.elements.size(); ++row) {
        const auto& element = table.elements[row];
        ASSERT_EQ(element.size(), fields.size());
        // Names and order are both fixed, so the places used below are path 0, description 1, kind
        // 2 and vid 3.
        for (std::size_t field = 0; field < fields.size(); ++field) EXPECT_EQ(element[field].first, fields[field]);
        EXPECT_EQ(stand_in::of(element[0].second).texts.at(0), paths.texts[row]);
        EXPECT_EQ(stand_in::of(element[1].second).texts.at(0), descriptions.texts[row]);
        // The rest is known only for the port announced here; other rows may belong to real
        // devices with more to tell.
        if (paths.texts[row] != L"COM11") continue;
        listed = true;
        EXPECT_EQ(stand_in::of(element[1].second).texts.at(0), L"\\Device\\PortavoTestAll");
        EXPECT_EQ(stand_in::of(element[2].second).texts.at(0), L"");
        // An unknown number is an empty matrix and not 0, which could be taken for a real
        // identifier.
        EXPECT_EQ(stand_in::of(element[3].second).rows, 0);  // vid: []
    }
    // Without this, a list that lacked COM11 would pass, because the checks in the loop would
    // simply be skipped.
    EXPECT_TRUE(listed);
}
