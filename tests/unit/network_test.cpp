// Network ports through the device seam, against servers of the test's own
// on loopback: names, refused and closed connections, a server that never
// answers or refuses, hostile Telnet, 255 both ways, data-only counts, and
// a vanished server (no SIGPIPE). Time bounds are generous.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "device/network/network_port.h"
#include "device/serial_device.h"
#include "device/network/telnet.h"

using namespace serial;
namespace tn = serial::telnet;

namespace {

using bytes = std::vector<unsigned char>;
using clock_type = std::chrono::steady_clock;

long ms_since(clock_type::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start).count());
}

const timeouts line_timeouts {50, 1000, 200, 1000, 200};

// What a server sends on the wire for one COM-PORT answer.
bytes com_port_answer(unsigned char what, const bytes& value) {
    bytes payload = {static_cast<unsigned char>(what + tn::com_port::server_offset)};
    payload.insert(payload.end(), value.begin(), value.end());
    bytes wire;
    tn::encode_subnegotiation(tn::option_com_port, payload.data(), payload.size(), wire);
    return wire;
}

// One connection's end on the server's side.
struct peer {
    int fd = -1;
    void send(const bytes& data) const {
        std::size_t at = 0;
        while (at < data.size()) {
            ssize_t n = ::send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return;
            at += static_cast<std::size_t>(n);
        }
    }
    // Reads what comes within `wait_ms` of silence.
    bytes receive(int wait_ms = 200) const {
        bytes got;
        unsigned char chunk[65536];
        pollfd watched {fd, POLLIN, 0};
        while (poll(&watched, 1, wait_ms) > 0) {
            ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            got.insert(got.end(), chunk, chunk + n);
        }
        return got;
    }
    // Reads until `size` bytes came or `wait_ms` passed.
    bytes receive_count(std::size_t size, int wait_ms = 5000) const {
        bytes got;
        unsigned char chunk[65536];
        const auto start = clock_type::now();
        pollfd watched {fd, POLLIN, 0};
        while (got.size() < size && ms_since(start) < wait_ms && poll(&watched, 1, 100) >= 0) {
            if (!(watched.revents & POLLIN)) continue;
            ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            got.insert(got.end(), chunk, chunk + n);
        }
        return got;
    }
};

// A server on 127.0.0.1 (or ::1) that runs `serve` for each connection, in
// turn, on a thread of its own, until it is destroyed.
class fake_server {
   public:
    explicit fake_server(std::function<void(peer&)> serve, bool ipv6 = false) : serve_(std::move(serve)) {
        listener_ = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (ipv6) {
            sockaddr_in6 where {};
            where.sin6_family = AF_INET6;
            where.sin6_addr = in6addr_loopback;
            bound_ = bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
            socklen_t size = sizeof where;
            getsockname(listener_, reinterpret_cast<sockaddr*>(&where), &size);
            port_ = ntohs(where.sin6_port);
        } else {
            sockaddr_in where {};
            where.sin_family = AF_INET;
            where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bound_ = bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
            socklen_t size = sizeof where;
            getsockname(listener_, reinterpret_cast<sockaddr*>(&where), &size);
            port_ = ntohs(where.sin_port);
        }
        listen(listener_, 8);
        thread_ = std::thread([this] { run(); });
    }
    ~fake_server() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    bool bound() const { return bound_; }
    std::string name(const char* scheme, const char* host = "127.0.0.1") const {
        return std::string(scheme) + "://" + host + ":" + std::to_string(port_);
    }
    int connections() const { return connections_; }

   private:
    void run() {
        while (!stop_) {
            pollfd watched {listener_, POLLIN, 0};
            if (poll(&watched, 1, 50) <= 0) continue;
            peer one {accept(listener_, nullptr, nullptr)};
            if (one.fd < 0) continue;
            ++connections_;
            serve_(one);
            ::close(one.fd);
        }
    }
    std::function<void(peer&)> serve_;
    int listener_ = -1;
    int port_ = 0;
    bool bound_ = false;
    std::atomic<bool> stop_ {false};
    std::atomic<int> connections_ {0};
    std::thread thread_;
};

// Waits until the client goes away, or `wait_ms`.
void until_closed(const peer& one, int wait_ms = 10000) {
    const auto start = clock_type::now();
    unsigned char chunk[4096];
    while (ms_since(start) < wait_ms) {
        pollfd watched {one.fd, POLLIN, 0};
        if (poll(&watched, 1, 50) <= 0) continue;
        if (recv(one.fd, chunk, sizeof chunk, 0) <= 0) return;
    }
}

// An RFC 2217 server of the test's own: agrees to the COM-PORT-OPTION and
// answers each setting with `answer(command, value)`, which returns the
// value to answer with, or nothing for no answer.
using answer_rule = std::function<bool(unsigned char, bytes&)>;

void serve_rfc2217(peer& one, const answer_rule& answer, const bytes& greeting = {}) {
    one.send(greeting);
    tn::decoder parser;
    unsigned char chunk[4096];
    const auto start = clock_type::now();
    while (ms_since(start) < 20000) {
        pollfd watched {one.fd, POLLIN, 0};
        if (poll(&watched, 1, 50) <= 0) continue;
        ssize_t n = recv(one.fd, chunk, sizeof chunk, 0);
        if (n <= 0) return;
        std::vector<tn::command> commands;
        const std::size_t data = parser.decode(chunk, static_cast<std::size_t>(n), commands);
        bytes echoed;
        tn::encode_data(chunk, data, echoed);  // the data comes back: an echoing instrument
        for (const tn::command& c : commands) {
            if (!c.subnegotiation && c.verb == tn::will && c.option == tn::option_com_port) {
                tn::encode_option(tn::do_, tn::option_com_port, echoed);
            } else if (c.subnegotiation && c.option == tn::option_com_port && !c.payload.empty()) {
                bytes value(c.payload.begin() + 1, c.payload.end());
                if (answer(c.payload[0], value)) {
                    bytes wire = com_port_answer(c.payload[0], value);
                    echoed.insert(echoed.end(), wire.begin(), wire.end());
                }
            }
        }
        one.send(echoed);
    }
}

bool echo_answer(unsigned char, bytes&) { return true; }

struct open_port {
    open_result opened;
    explicit open_port(const std::string& name) : opened(open_device(name.c_str())) {
        if (opened.failure == open_failure::none) set_timeouts(opened.handle, line_timeouts);
    }
    ~open_port() {
        if (opened.failure == open_failure::none) close_device(opened.handle);
    }
    bytes read(std::uint32_t count, transfer_result* result = nullptr) const {
        bytes got(count);
        transfer_result r = read_device(opened.handle, got.data(), count, line_timeouts);
        got.resize(r.count);
        if (result) *result = r;
        return got;
    }
    transfer_result write(const bytes& data) const {
        return write_device(opened.handle, data.data(), static_cast<std::uint32_t>(data.size()), line_timeouts);
    }
};

}  // namespace

TEST(NetworkNames, MalformedNamesAreRefusedBeforeAnyConnection) {
    struct name_case {
        const char* name;
        const char* reason_part;
    };
    const name_case cases[] = {
        {"tcp://localhost", "the port number is missing"},
        {"tcp://:4000", "the host is missing"},
        {"rfc2217://127.0.0.1:0", "1 to 65535"},
        {"rfc2217://127.0.0.1:65536", "1 to 65535"},
        {"tcp://127.0.0.1:40x0", "1 to 65535"},
        {"tcp://127.0.0.1:", "1 to 65535"},
        {"tcp://::1:4000", "brackets"},
        {"tcp://[::1]4000", "tcp://host:port"},
        {"tcp://[::1", "tcp://host:port"},
    };
    for (const name_case& c : cases) {
        EXPECT_TRUE(network::is_network_name(c.name)) << c.name;
        open_result opened = open_device(c.name);
        EXPECT_EQ(opened.failure, open_failure::other) << c.name;
        EXPECT_NE(opened.reason.find(c.reason_part), std::string::npos) << c.name << ": " << opened.reason;
    }
    EXPECT_TRUE(network::is_network_name("TCP://x:1"));
    EXPECT_TRUE(network::is_network_name("RFC2217://x:1"));
    EXPECT_FALSE(network::is_network_name("/dev/ttyUSB0"));
    EXPECT_FALSE(network::is_network_name("udp://x:1"));
}

TEST(NetworkOpen, RefusedConnectionsAndUnknownHostsFailWithTheirReason) {
    // A port that nothing listens on: bound, then closed.
    std::string name;
    {
        fake_server gone([](peer&) {});
        name = gone.name("tcp");
    }
    const auto start = clock_type::now();
    open_result refused = open_device(name.c_str());
    EXPECT_EQ(refused.failure, open_failure::other);
    EXPECT_EQ(refused.reason, "Connection refused");
    EXPECT_LT(ms_since(start), 5000);
    open_result unknown = open_device("rfc2217://portavo-no-such-host.invalid:3000");
    EXPECT_EQ(unknown.failure, open_failure::other);
    EXPECT_NE(unknown.reason.find("host portavo-no-such-host.invalid not found"), std::string::npos) << unknown.reason;
}

TEST(NetworkOpen, AServerThatClosesAtOnceIsRetriedThenReportedWithItsWords) {
    std::atomic<int> turned_away {2};
    fake_server busy([&turned_away](peer& one) {
        if (turned_away-- > 0) {
            one.send({'P', 'o', 'r', 't', ' ', 'i', 'n', ' ', 'u', 's', 'e', '\r', '\n'});
            return;  // closed at once, as ser2net while it still closes its device
        }
        one.send({'h', 'i'});
        until_closed(one);
    });
    {
        open_port port(busy.name("tcp"));
        ASSERT_EQ(port.opened.failure, open_failure::none) << port.opened.reason;
        EXPECT_EQ(port.read(2), (bytes {'h', 'i'}));
        EXPECT_EQ(busy.connections(), 3);
    }
    fake_server never([](peer& one) { one.send({'P', 'o', 'r', 't', ' ', 'i', 'n', ' ', 'u', 's', 'e', '\r', '\n'}); });
    open_result opened = open_device(never.name("tcp").c_str());
    EXPECT_EQ(opened.failure, open_failure::other);
    EXPECT_EQ(opened.reason, "the server closed the connection (Port in use)");
}

TEST(NetworkTransfer, RawBytesBothWaysOverIPv4AndIPv6TheHangUpAfterTheLastByte) {
    for (bool ipv6 : {false, true}) {
        fake_server echo(
            [](peer& one) {
                bytes got = one.receive_count(256);
                one.send(got);
                one.receive(100);
            },
            ipv6);
        if (!echo.bound()) continue;  // no IPv6 loopback here
        open_port port(echo.name("tcp", ipv6 ? "[::1]" : "127.0.0.1"));
        ASSERT_EQ(port.opened.failure, open_failure::none) << port.opened.reason;
        bytes all;
        for (int value = 0; value < 256; ++value) all.push_back(static_cast<unsigned char>(value));
        EXPECT_EQ(port.write(all).count, 256u);
        EXPECT_EQ(port.read(256), all);
        // The server closes: the bytes first, then "Line hung up" on every read and write.
        transfer_result result;
        const auto start = clock_type::now();
        while (ms_since(start) < 5000) {
            port.read(16, &result);
            if (!result.ok) break;
        }
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.reason, "Line hung up");
        EXPECT_FALSE(port.write({1, 2, 3}).ok);
    }
}

TEST(NetworkTransfer, WritingToAVanishedServerIsAnErrorNotSigpipe) {
    // SIGPIPE as Scilab leaves it: its default action ends the process.
    struct sigaction before {};
    struct sigaction fatal {};
    fatal.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &fatal, &before);
    {
        fake_server brief([](peer&) { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
        open_port port(brief.name("tcp"));
        ASSERT_EQ(port.opened.failure, open_failure::none) << port.opened.reason;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        bytes block(65536, 'x');
        transfer_result result;
        for (int round = 0; round < 20 && result.ok; ++round) result = port.write(block);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.reason, "Line hung up");
    }
    sigaction(SIGPIPE, &before, nullptr);
}

TEST(NetworkTransfer, ReadsKeepTheirTimeoutsOnAQuietServer) {
    fake_server quiet([](peer& one) { until_closed(one); });
    open_port port(quiet.name("tcp"));
    ASSERT_EQ(port.opened.failure, open_failure::none);
    const auto start = clock_type::now();
    transfer_result result;
    EXPECT_TRUE(port.read(10, &result).empty());
    EXPECT_TRUE(result.ok);
    const long took = ms_since(start);
    EXPECT_GE(took, 200);  // 10 ms for the bytes and 200 ms
    EXPECT_LT(took, 2000);
}

TEST(NetworkTelnet, SettingsAreSentAndTheServersAnswersChecked) {
    // Answers as asked, except: 7 data bits become 8, and 250000 baud 9600.
    fake_server server([](peer& one) {
        serve_rfc2217(one, [](unsigned char what, bytes& value) {
            if (what == tn::com_port::set_datasize && value == bytes {7}) value = {8};
            if (what == tn::com_port::set_baudrate && value == bytes {0, 3, 208, 144}) value = {0, 0, 37, 128};
            return true;
        });
    });
    open_port port(server.name("rfc2217"));
    ASSERT_EQ(port.opened.failure, open_failure::none) << port.opened.reason;
    line_format format;
    format.baud_rate = 115200;
    format.parity = parity_mode::even;
    format.stop_bits = stop_bits_mode::two;
    format.flow = flow_mode::hardware;
    line_result applied = apply_line_format(port.opened.handle, format);
    EXPECT_EQ(applied.failed, line_step::none) << applied.reason;
    EXPECT_FALSE(applied.unconfirmed);
    EXPECT_EQ(applied.held, format);
    format.data_bits = 7;
    applied = apply_line_format(port.opened.handle, format);
    EXPECT_EQ(applied.failed, line_step::none);
    EXPECT_EQ(applied.held.data_bits, 8);  // config_serial: "the device does not hold that value"
    format.data_bits = 8;
    format.baud_rate = 250000;
    applied = apply_line_format(port.opened.handle, format);
    EXPECT_EQ(applied.failed, line_step::set);
    EXPECT_EQ(applied.reason, "the device does not hold that value");
    EXPECT_TRUE(set_control_line(port.opened.handle, control_line::dtr, false).ok);
    EXPECT_TRUE(send_break(port.opened.handle, 10).ok);
    EXPECT_TRUE(flush_device(port.opened.handle).ok);
    // The modem lines as NOTIFY-MODEMSTATE said: none came, so none are known.
    modem_lines lines;
    EXPECT_TRUE(get_modem_lines(port.opened.handle, lines).unsupported);
}

TEST(NetworkTelnet, AServerThatNeverAnswersOpensAndRefusesEachSettingInBoundedTime) {
    struct silence_case {
        const char* what;
        bool agrees;  // answers the COM-PORT negotiation, then nothing
    };
    for (silence_case c : {silence_case {"silent from the start", false}, silence_case {"silent after agreeing", true}}) {
        fake_server silent([&c](peer& one) {
            if (c.agrees) {
                serve_rfc2217(one, [](unsigned char, bytes&) { return false; });
            } else {
                until_closed(one);
            }
        });
        const auto start = clock_type::now();
        open_port port(silent.name("rfc2217"));
        ASSERT_EQ(port.opened.failure, open_failure::none) << c.what;
        line_format format;
        line_result applied = apply_line_format(port.opened.handle, format);
        EXPECT_EQ(applied.failed, line_step::none) << c.what;
        EXPECT_TRUE(applied.unconfirmed) << c.what;
        EXPECT_EQ(applied.reason, "the server did not answer") << c.what;
        device_status dtr = set_control_line(port.opened.handle, control_line::dtr, true);
        EXPECT_FALSE(dtr.ok);
        EXPECT_EQ(dtr.reason, "the server did not answer") << c.what;
        EXPECT_LT(ms_since(start), 3 * (network::answer_limit_ms + 1000)) << c.what;
    }
}

TEST(NetworkTelnet, AServerThatRefusesTheOptionFailsTheSettingsNotTheData) {
    fake_server refusing([](peer& one) {
        one.send({tn::iac, tn::dont, tn::option_com_port, 'o', 'k'});
        until_closed(one);
    });
    open_port port(refusing.name("rfc2217"));
    ASSERT_EQ(port.opened.failure, open_failure::none);
    line_result applied = apply_line_format(port.opened.handle, line_format {});
    EXPECT_EQ(applied.failed, line_step::set);
    EXPECT_EQ(applied.reason, "the server refuses the COM-PORT-OPTION (RFC 2217)");
    EXPECT_EQ(port.read(2), (bytes {'o', 'k'}));
}

TEST(NetworkTelnet, HostileSequencesNeverTakeTheDataAroundThem) {
    // Data bytes 0 to 255 with malformed and unasked-for sequences between them.
    bytes expected;
    bytes wire;
    const bytes junk[] = {
        {tn::iac, 241},                                          // NOP
        {tn::iac, tn::se},                                       // SE without SB
        {tn::iac, tn::will, 99},                                 // an option nobody asked for
        {tn::iac, tn::sb, 44, 107, 0x30, tn::iac, tn::se},       // modem state: CTS and DSR
        {tn::iac, tn::sb, 44, 105, tn::iac, tn::will, 98},       // a subnegotiation cut short
        {tn::iac, tn::sb, 44, 101, 1, tn::iac, tn::se},          // an answer of the wrong size
        {tn::iac, tn::sb, 200, tn::iac, tn::iac, tn::iac, tn::se},  // another option's subnegotiation
        {tn::iac, tn::do_, 44, tn::iac, tn::do_, 44},            // asked twice
    };
    for (int value = 0; value < 256; ++value) {
        const unsigned char byte = static_cast<unsigned char>(value);
        expected.push_back(byte);
        tn::encode_data(&byte, 1, wire);
        const bytes& piece = junk[value % (sizeof junk / sizeof junk[0])];
        wire.insert(wire.end(), piece.begin(), piece.end());
    }
    fake_server hostile([&wire](peer& one) {
        one.receive(100);
        for (std::size_t at = 0; at < wire.size(); at += 7) {  // in small pieces
            one.send(bytes(wire.begin() + static_cast<std::ptrdiff_t>(at),
                           wire.begin() + static_cast<std::ptrdiff_t>(std::min(at + 7, wire.size()))));
        }
        until_closed(one);
    });
    open_port port(hostile.name("rfc2217"));
    ASSERT_EQ(port.opened.failure, open_failure::none);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    queue_status queues;
    ASSERT_TRUE(get_queue_status(port.opened.handle, queues).ok);
    EXPECT_EQ(queues.input, 256u);  // data bytes only
    EXPECT_EQ(port.read(300), expected);
    modem_lines lines;
    ASSERT_TRUE(get_modem_lines(port.opened.handle, lines).ok);
    EXPECT_TRUE(lines.cts && lines.dsr && !lines.cd && !lines.ring);
    EXPECT_FALSE(lines.dtr_known);
}

TEST(NetworkTelnet, DataBytes255AreDoubledOnTheWireAndCountOnce) {
    std::atomic<bool> checked {false};
    bytes all;
    for (int round = 0; round < 2; ++round) {
        for (int value = 0; value < 256; ++value) all.push_back(static_cast<unsigned char>(value));
    }
    fake_server server([&](peer& one) {
        serve_rfc2217(one, echo_answer);
        checked = true;
    });
    open_port port(server.name("rfc2217"));
    ASSERT_EQ(port.opened.failure, open_failure::none);
    EXPECT_EQ(port.write(all).count, all.size());
    EXPECT_EQ(port.read(static_cast<std::uint32_t>(all.size())), all);
}

TEST(NetworkTelnet, ABulkReadOfAMebibyteWithEscapesArrivesWhole) {
    bytes all;
    for (std::size_t at = 0; at < (1u << 20); ++at) all.push_back(static_cast<unsigned char>(at * 7 + at / 256));
    bytes wire;
    tn::encode_data(all.data(), all.size(), wire);
    fake_server server([&wire](peer& one) {
        one.receive(100);
        one.send(wire);
        until_closed(one);
    });
    open_port port(server.name("rfc2217"));
    ASSERT_EQ(port.opened.failure, open_failure::none);
    bytes got(all.size());
    timeouts bulk {500, 1000, 2000, 1000, 2000};
    transfer_result result = read_device(port.opened.handle, got.data(), static_cast<std::uint32_t>(got.size()), bulk);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.count, all.size());
    EXPECT_TRUE(got == all);
}
