// Network ports in the real portavo.dll under Wine, through Winsock, against
// Debian's ser2net on the Linux side (run_under_wine.sh starts it in front of
// simulated instruments and names its ports in PORTAVO_SER2NET_PORTS: raw and
// RFC 2217 for a meter and an echoing instrument), and against a server
// that closes each connection 3 s after it came (PORTAVO_BRIEF_PORT).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/windows/portavo_module.h"

using namespace windows_test;

namespace {

const std::string& error_message() { return stand_in::state().error_message; }

// "tcp://127.0.0.1:<port>" for the accepter at `index` of PORTAVO_SER2NET_PORTS.
std::wstring accepter(std::size_t index) {
    // An unset variable gives a null pointer, which is turned into an empty list: the name then
    // comes out empty and SetUp fails the test instead of crashing.
    const char* listed = std::getenv("PORTAVO_SER2NET_PORTS");
    std::vector<std::string> ports;
    std::istringstream words(listed == nullptr ? "" : listed);
    for (std::string port; words >> port;) ports.push_back(port);
    if (index >= ports.size()) return L"";
    // The place in the list decides the scheme: index 2 gives "tcp", index 3 gives "rfc2217". The
    // list must therefore alternate raw and RFC 2217 ports.
    const std::string name = std::string(index % 2 == 0 ? "tcp" : "rfc2217") + "://127.0.0.1:" + ports[index];
    return std::wstring(name.begin(), name.end());
}

// Indexes into the port list, 0 to 3 in the order the ports are named. Reordering them would pair
// a port with the wrong scheme.
enum { meter_raw, meter_rfc2217, echo_raw, echo_rfc2217 };

// Converts character by character, which is enough for the ASCII names used here but would mangle
// anything else.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

class Network : public ::testing::Test {
   protected:
    // Asking for the last of the four ports proves that the three before it are there too. A
    // failed assertion here skips the test body.
    void SetUp() override {
        stand_in::reset();
        ASSERT_FALSE(accepter(echo_rfc2217).empty()) << "PORTAVO_SER2NET_PORTS is not set: run under run_under_wine.sh";
    }
    void TearDown() override {
        // A slot opened twice in one test has two handles here. The later close finds the slot
        // already closed, which the DLL only reports on the console.
        for (scilabVar handle : opened_) close_port(handle);
    }
    scilabVar open(int slot, const std::wstring& name, double baud = 9600) {
        stand_in::reset();
        call_result made = call(portavo_dll().open_serial, {stand_in::real(slot), stand_in::text(name), stand_in::real(baud)}, 1);
        // ASSERT macros cannot be used in a function that returns a value, so a failed open is
        // only recorded here and the callers assert that the handle is not null.
        EXPECT_EQ(made.result, 0) << error_message();
        EXPECT_EQ(stand_in::state().console, "Serial port " + narrow(name) + " opened SUCCESSFULLY.\n");
        if (made.result == 0) opened_.push_back(made.outputs[0]);
        return made.outputs[0];
    }
    // Takes the inputs by value, because the handle has to be put in front of the name and value
    // pairs that the caller gives.
    call_result config(scilabVar handle, std::vector<scilabVar> inputs) {
        inputs.insert(inputs.begin(), handle);
        stand_in::reset();
        return call(portavo_dll().config_serial, inputs, 0);
    }
    std::vector<scilabVar> opened_;
};

// Asks the instrument which line settings it sees and returns its answer up to the line end. The
// read asks for 80 bytes, more than an answer has; places that no byte filled hold 0, so a zero
// ends the text as well.
std::string line_seen(scilabVar handle) {
    write_text(handle, L"LINE?\n", 6);
    call_result answer = read_bytes(handle, 80);
    std::string text;
    for (double b : reals_of(answer.outputs[0])) {
        if (b == 0 || b == '\n') break;
        text += static_cast<char>(b);
    }
    return text;
}

}  // namespace

TEST_F(Network, BothAccepterKindsExchangeAndCountDataBytesOnly) {
    for (int which : {meter_raw, meter_rfc2217}) {
        // Both accepters lead to the same instrument, which ser2net opens for
        // one connection at a time: the open on slot 0 closes the one before.
        scilabVar handle = open(0, accepter(which), 115200);
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(write_text(handle, L"*IDN?\n", 6).result, 0) << error_message();
        ASSERT_TRUE(wait_for_input(handle, 25));
        call_result status = status_of(handle);
        // The answer is 24 characters and a line end. Exactly 25 must be counted on both kinds of
        // port: option negotiation on the RFC 2217 connection must not show up as input.
        EXPECT_EQ(reals_of(status.outputs[1]), std::vector<double> {25});
        call_result answer = read_bytes(handle, 25);
        EXPECT_EQ(reals_of(answer.outputs[0]), reals("PORTAVO,SIM-DMM,0001,1.0\n"));
    }
}

TEST_F(Network, EveryByteValueTravelsBothWays) {
    std::vector<double> all;
    // The row includes 255, which starts a Telnet command and has to be doubled on an RFC 2217
    // connection but sent as it is on a raw one.
    for (int value = 0; value < 256; ++value) all.push_back(value);
    for (int which : {echo_raw, echo_rfc2217}) {
        scilabVar handle = open(0, accepter(which));
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(write_bytes(handle, all, 256).result, 0) << error_message();
        ASSERT_TRUE(wait_for_input(handle, 256));
        EXPECT_EQ(reals_of(read_bytes(handle, 256).outputs[0]), all);
    }
}

TEST_F(Network, Rfc2217SetsTheServersLineAndTcpRefusesLineSettings) {
    scilabVar handle = open(0, accepter(meter_rfc2217), 115200);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(line_seen(handle), "115200 115200 8 0 0 0 0");
    ASSERT_EQ(config(handle, {stand_in::text(L"baud"), stand_in::real(19200), stand_in::text(L"stopbits"), stand_in::real(2)})
                  .result,
              0)
        << error_message();
    // Both speeds follow the new baud, and the sixth figure goes from 0 to 1 with the second stop
    // bit. The other figures must stay as they were.
    EXPECT_EQ(line_seen(handle), "19200 19200 8 0 0 1 0");
    ASSERT_EQ(config(handle, {stand_in::text(L"break"), stand_in::real(0.05)}).result, 0) << error_message();
    stand_in::reset();
    call_result flushed = call(portavo_dll().flush_serial, {handle}, 0);
    EXPECT_EQ(flushed.result, 0) << error_message();

    // Opening slot 0 again drops the RFC 2217 connection, which frees the instrument for the raw
    // accepter.
    scilabVar raw = open(0, accepter(meter_raw));
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(config(raw, {stand_in::text(L"baud"), stand_in::real(19200)}).result, -1);
    EXPECT_EQ(error_message(), "Error setting baud of serial port " + narrow(accepter(meter_raw)) +
                                   ": a tcp:// port carries the bytes only: its line is set on the server.\n");
    // A timeout is kept on this side of the connection and needs nothing from the server, so a raw
    // port takes it although it refuses the baud.
    EXPECT_EQ(config(raw, {stand_in::text(L"timeout"), stand_in::real(0.2)}).result, 0) << error_message();
}

TEST_F(Network, AServerThatClosesTheConnectionIsALineThatHungUp) {
    const char* port = std::getenv("PORTAVO_BRIEF_PORT");
    ASSERT_NE(port, nullptr);
    for (const char* scheme : {"tcp", "rfc2217"}) {
        const std::string name = std::string(scheme) + "://127.0.0.1:" + port;
        scilabVar handle = open(0, std::wstring(name.begin(), name.end()));
        ASSERT_NE(handle, nullptr);
        // Its last words, then the hang-up for reads and writes.
        call_result read = read_bytes(handle, 4);
        // The result is tested first, since a failed read gives no byte count to look at. Empty
        // reads are repeated: at 54 ms or more each (4 bytes at 1 ms and the 50 ms constant), 200
        // of them outlast the 3 s the server keeps the connection.
        for (int round = 0; round < 200 && read.result == 0 && reals_of(read.outputs[1]) == std::vector<double> {0}; ++round) {
            read = read_bytes(handle, 4);
        }
        EXPECT_EQ(reals_of(read.outputs[0]), reals("bye\n")) << scheme;
        read = read_bytes(handle, 4);
        // The bytes that came before the hang-up are delivered without an error, and the next read
        // reports it. A failed read returns 1, while a failed write returns -1.
        EXPECT_EQ(read.result, 1) << scheme;
        EXPECT_EQ(error_message(), "Error reading from serial port: Line hung up.\n");
        EXPECT_EQ(write_text(handle, L"x", 1).result, -1);
        EXPECT_EQ(error_message(), "Error writing to serial port: Line hung up.\n");
    }
}

TEST_F(Network, RefusedConnectionsAndMalformedNamesFailTheOpen) {
    // Nothing is expected to listen on port 1, so the first name is refused by the host; the
    // second has no port number at all.
    for (const std::wstring& name : {std::wstring(L"tcp://127.0.0.1:1"), std::wstring(L"rfc2217://127.0.0.1")}) {
        stand_in::reset();
        call_result made = call(portavo_dll().open_serial, {stand_in::real(0), stand_in::text(name), stand_in::real(9600)}, 1);
        EXPECT_EQ(made.result, -1);
        EXPECT_EQ(error_message(), "Unknown Error.\n");
        // Only the start is compared, because the reason after the colon differs between the two
        // names.
        EXPECT_EQ(stand_in::state().console.rfind("Cannot open " + narrow(name) + ": ", 0), 0u) << stand_in::state().console;
    }
}

TEST_F(Network, APortNumberIsTakenWithLeadingZerosAndNothingAfterIt) {
    const std::wstring raw = accepter(meter_raw);
    const std::size_t colon = raw.rfind(L':');
    scilabVar handle = open(0, raw.substr(0, colon + 1) + L"00" + raw.substr(colon + 1), 115200);
    ASSERT_NE(handle, nullptr);
    write_text(handle, L"*IDN?\n", 6);
    EXPECT_EQ(reals_of(read_bytes(handle, 25).outputs[0]), reals("PORTAVO,SIM-DMM,0001,1.0\n"));
    const std::wstring trailing = raw + L"/x";
    stand_in::reset();
    // Uses slot 1, so the connection on slot 0 is not replaced.
    call_result made = call(portavo_dll().open_serial, {stand_in::real(1), stand_in::text(trailing), stand_in::real(9600)}, 1);
    EXPECT_EQ(made.result, -1);
    EXPECT_EQ(stand_in::state().console, "Cannot open " + narrow(trailing) +
                                             ": the port number is followed by \"/x\": a network port is named "
                                             "tcp://host:port or rfc2217://host:port.\n");
}

TEST_F(Network, ARawPortNamedRfc2217FailsTheOpenAndATcpPortWaitsTheFloorPerByteAtAnyBaud) {
    // Nothing at a raw accepter agrees to the COM-PORT-OPTION: the open fails
    // with the reason and the name the port has, and keeps nothing open.
    const std::wstring raw = accepter(meter_raw);
    // Cuts the three letters of "tcp" and keeps the rest, so the same raw port is named with the
    // other scheme.
    const std::wstring mistaken = L"rfc2217" + raw.substr(3);
    stand_in::reset();
    call_result made = call(portavo_dll().open_serial, {stand_in::real(0), stand_in::text(mistaken), stand_in::real(9600)}, 1);
    EXPECT_EQ(made.result, -1);
    EXPECT_EQ(error_message(), "Unknown Error.\n");
    EXPECT_EQ(stand_in::state().console, "Cannot open " + narrow(mistaken) +
                                             ": the server does not answer the COM port option (RFC 2217); a raw TCP "
                                             "port is named " + narrow(raw) + ".\n");
    // Baud 0 or 1 on tcp://: a read of a silent instrument ends after 1 ms a
    // byte and the 50 ms constant, not after a byte's time at that baud.
    for (double baud : {0.0, 1.0}) {
        // Succeeds only if the failed open above let go of the connection, since the instrument
        // serves one at a time.
        scilabVar handle = open(0, raw, baud);
        ASSERT_NE(handle, nullptr);
        // The instrument got the Telnet requests as junk: a line end ends it.
        write_text(handle, L"\n", 1);
        // Takes whatever the instrument answered to the junk, so that the timed read below meets a
        // silent line. What came, if anything, does not matter.
        read_bytes(handle, 200);
        const auto start = std::chrono::steady_clock::now();
        call_result got = read_bytes(handle, 3);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(got.result, 0) << error_message();
        // Three bytes should take about 3 + 50 = 53 ms. At baud 1 a 10-bit character would last 10
        // s and the read 30 s, so the 2 s bound tells the two apart even on a slow machine.
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 2000) << baud;
    }
}
