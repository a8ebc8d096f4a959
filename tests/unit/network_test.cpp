// Network ports through the device seam, against servers of the test's own
// on loopback: names, refused and closed connections, a server that never
// answers or refuses, hostile Telnet, 255 both ways, data-only counts, and
// a vanished server (no SIGPIPE). Time bounds are generous.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "device/network/network_port.h"
#include "device/serial_device.h"
#include "device/network/telnet.h"

using namespace serial;
namespace tn = serial::telnet;

namespace {

using bytes = std::vector<unsigned char>;
using clock_type = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time cannot stretch or cut a measured wait. The
// result is cut down to whole milliseconds: 1.9 ms counts as 1.
long ms_since(clock_type::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start).count());
}

// Short enough that a read of bytes that do not come ends soon: 10 bytes asked of a quiet server
// give up after about 210 ms. Tests that poll with repeated reads, or check how long a read took,
// depend on these values.
const timeouts line_timeouts {50, 1000, 200, 1000, 200};

// What a server sends on the wire for one COM-PORT answer.
bytes com_port_answer(unsigned char what, const bytes& value) {
    // A server's answer carries the command code of the request moved up by a fixed offset, so
    // that the two directions cannot be mixed up: SET-BAUDRATE goes out as 1 and comes back as
    // 101.
    bytes payload = {static_cast<unsigned char>(what + tn::com_port::server_offset)};
    payload.insert(payload.end(), value.begin(), value.end());
    bytes wire;
    // The encoder puts the Telnet frame around the payload and appends to `wire`; a value byte of
    // 255 is doubled inside the frame, so callers pass plain values.
    tn::encode_subnegotiation(tn::option_com_port, payload.data(), payload.size(), wire);
    return wire;
}

// One connection's end on the server's side.
struct peer {
    // Holds -1 when there is no connection. The server closes the descriptor after its handler
    // returns, so a handler that closes it earlier has to put -1 here, or the second close could
    // hit a descriptor that another thread has since been given.
    int fd = -1;
    void send(const bytes& data) const {
        std::size_t at = 0;
        while (at < data.size()) {
            // One call may take just part of the data, hence the loop. MSG_NOSIGNAL turns a write
            // to a client that has left into an error return; without it SIGPIPE could end the
            // whole test program. On an error the rest is dropped silently, and the test notices
            // by what it then reads.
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
        // The wait starts anew after each chunk, so `wait_ms` bounds the silence and not the whole
        // call: with 100, a client that sends every 50 ms keeps this loop going. A closed
        // connection or an error ends it at once with what was read so far.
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
        // Polls in slices of 100 ms so that the time limit is checked even when nothing arrives.
        // The result can be shorter than `size` after a timeout or a hang-up, and longer when the
        // last chunk brought more than was needed, since a chunk is kept whole.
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
    // When the constructor returns, the socket is listening and its port is known, so a test may
    // connect at once: the connection waits in the backlog until the thread accepts it.
    explicit fake_server(std::function<void(peer&)> serve, bool ipv6 = false) : serve_(std::move(serve)) {
        listener_ = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (ipv6) {
            sockaddr_in6 where {};
            where.sin6_family = AF_INET6;
            where.sin6_addr = in6addr_loopback;
            // The port is left at 0, so the system picks a free one and tests running side by side
            // do not collide; getsockname then tells which it was. A failed bind is kept in
            // `bound_`, by which a test can skip a machine without IPv6 loopback.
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
        // Listening starts before the thread does, because the thread polls this socket from its
        // first step.
        listen(listener_, 8);
        thread_ = std::thread([this] { run(); });
    }
    // Joins before it closes the listener, which the thread still uses. A running handler is not
    // interrupted, so the client side should be gone first: the tests declare their port after the
    // server, it is destroyed before it, and the handler sees the hang-up. For the same reason,
    // what a handler captures by reference is declared before the server.
    ~fake_server() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    bool bound() const { return bound_; }
    // An IPv6 host is passed with its brackets, as "[::1]", since the port is joined on with a
    // plain colon.
    std::string name(const char* scheme, const char* host = "127.0.0.1") const {
        return std::string(scheme) + "://" + host + ":" + std::to_string(port_);
    }
    int connections() const { return connections_; }

   private:
    void run() {
        while (!stop_) {
            pollfd watched {listener_, POLLIN, 0};
            // Wakes every 50 ms to look at `stop_`, so an idle server ends soon after its
            // destructor sets the flag.
            if (poll(&watched, 1, 50) <= 0) continue;
            peer one {accept(listener_, nullptr, nullptr)};
            if (one.fd < 0) continue;
            ++connections_;
            // The handler runs on this same thread, so a second client stays in the backlog until
            // the first has been served. The count goes up before the handler runs, so a test that
            // has had data from a connection finds it counted.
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
    // Reads and throws away what the client sends, so that pending data does not hide the hang-up,
    // which shows as a read of 0 bytes. The limit ends a handler whose client stays connected.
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
    // A ceiling for a client that neither closes nor sends; in the normal course the handler
    // returns when the client hangs up.
    while (ms_since(start) < 20000) {
        pollfd watched {one.fd, POLLIN, 0};
        if (poll(&watched, 1, 50) <= 0) continue;
        ssize_t n = recv(one.fd, chunk, sizeof chunk, 0);
        if (n <= 0) return;
        std::vector<tn::command> commands;
        // The decoder packs the data bytes at the front of `chunk`, returns how many there are and
        // lists the commands apart. One decoder serves the whole connection because TCP may split
        // a Telnet sequence between two reads.
        const std::size_t data = parser.decode(chunk, static_cast<std::size_t>(n), commands);
        bytes echoed;
        // Data goes back ahead of the answers to commands from the same chunk, so their order on
        // the wire is not kept between the two kinds.
        tn::encode_data(chunk, data, echoed);  // the data comes back: an echoing instrument
        for (const tn::command& c : commands) {
            // The client offers the option with WILL, and DO is the agreement it waits for. Offers
            // of other options are left without an answer.
            if (!c.subnegotiation && c.verb == tn::will && c.option == tn::option_com_port) {
                tn::encode_option(tn::do_, tn::option_com_port, echoed);
            } else if (c.subnegotiation && c.option == tn::option_com_port && !c.payload.empty()) {
                // The first payload byte is the command and the rest its value; the check for an
                // empty payload above is what makes both accesses valid. The rule may change the
                // value in place before it is sent back, which is how a test makes the server
                // disagree.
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

// Leaves the value untouched and says to answer, so the server confirms each setting exactly as it
// was asked.
bool echo_answer(unsigned char, bytes&) { return true; }

// Ties the handle to a scope: the timeouts are set and the handle closed just when the open
// succeeded, so a test may build one, look at `opened` and leave by a failed ASSERT without
// further cleanup.
struct open_port {
    open_result opened;
    explicit open_port(const std::string& name) : opened(open_device(name.c_str())) {
        if (opened.failure == open_failure::none) set_timeouts(opened.handle, line_timeouts);
    }
    ~open_port() {
        if (opened.failure == open_failure::none) close_device(opened.handle);
    }
    // The buffer is made as large as the request, then cut to what came, so a timeout gives a
    // short or empty result. Pass `result` to tell an empty read on a quiet line from one on a
    // broken connection.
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
    // Each reason is matched by a part of it. The numbers probe the edges of the range: 0 and
    // 65536 lie just outside 1 to 65535, leading zeros do not hide a number that is too large, and
    // the 21 nines exceed 64 bits, so a conversion that wrapped round could take them for a valid
    // port.
    const name_case cases[] = {
        {"tcp://localhost", "the port number is missing"},
        {"tcp://:4000", "the host is missing"},
        {"rfc2217://127.0.0.1:0", "1 to 65535"},
        {"rfc2217://127.0.0.1:65536", "1 to 65535"},
        {"tcp://127.0.0.1:40x0", "the port number is followed by \"x0\": a network port is named tcp://host:port"},
        {"tcp://127.0.0.1:47311/x", "the port number is followed by \"/x\""},
        {"tcp://127.0.0.1:00065536", "1 to 65535"},
        {"tcp://127.0.0.1:999999999999999999999", "1 to 65535"},
        {"tcp://127.0.0.1:x1", "1 to 65535"},
        {"tcp://127.0.0.1:", "1 to 65535"},
        // What stands where the number should start is named.
        {"tcp://127.0.0.1:+4000", "the port number must be 1 to 65535 in digits alone, not \"+4000\": a network port"},
        {"tcp://127.0.0.1: 4000", "the port number must be 1 to 65535 in digits alone, not \" 4000\""},
        {"tcp://127.0.0.1:-1", "not \"-1\""},
        {"tcp://127.0.0.1:", "the port number, 1 to 65535, is missing after the colon: a network port"},
        {"tcp://::1:4000", "brackets"},
        {"tcp://[::1]4000", "tcp://host:port"},
        {"tcp://[::1", "tcp://host:port"},
    };
    for (const name_case& c : cases) {
        // A malformed name still counts as a network name, since the scheme alone decides. That
        // way the user reads what is wrong with the address, and the name is not tried as a local
        // device.
        EXPECT_TRUE(network::is_network_name(c.name)) << c.name;
        open_result opened = open_device(c.name);
        EXPECT_EQ(opened.failure, open_failure::other) << c.name;
        EXPECT_NE(opened.reason.find(c.reason_part), std::string::npos) << c.name << ": " << opened.reason;
    }
    // The scheme is matched without regard to case; another scheme, such as udp, is not a network
    // name.
    EXPECT_TRUE(network::is_network_name("TCP://x:1"));
    EXPECT_TRUE(network::is_network_name("RFC2217://x:1"));
    EXPECT_FALSE(network::is_network_name("/dev/ttyUSB0"));
    EXPECT_FALSE(network::is_network_name("udp://x:1"));
}

TEST(NetworkOpen, RefusedConnectionsAndUnknownHostsFailWithTheirReason) {
    // A port that nothing listens on: bound, then closed.
    std::string name;
    {
        // The server is destroyed at the end of this block, which frees its port; the name is
        // copied out first.
        fake_server gone([](peer&) {});
        name = gone.name("tcp");
    }
    const auto start = clock_type::now();
    open_result refused = open_device(name.c_str());
    EXPECT_EQ(refused.failure, open_failure::other);
    EXPECT_EQ(refused.reason, "Connection refused");
    EXPECT_LT(ms_since(start), 5000);
}

TEST(NetworkOpen, AnUnknownHostFailsWithItsNameInAPrivateNetwork) {
    // The lookup runs in a child in a network namespace of its own with
    // loopback only, so that no query leaves the machine. The resolver's
    // words differ (no name service, no route to it): only the failure and
    // the name are checked.
    int results[2];
    // The child reports through this pipe, because a gtest check made in the child would not reach
    // the parent's results.
    ASSERT_EQ(pipe(results), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(results[0]);
        std::string outcome;
        // Making a network namespace takes privileges. Without them the child sends "SKIP" and
        // makes no lookup, so the machine's own network is left alone.
        if (unshare(CLONE_NEWNET) != 0) {
            outcome = "SKIP";
        } else {
            // In a new namespace the loopback interface exists but is down. The flags are read
            // first and IFF_UP added to them, so that the others keep their values; the socket
            // serves just to carry the two ioctl calls.
            int probe = socket(AF_INET, SOCK_DGRAM, 0);
            ifreq loopback {};
            std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
            ioctl(probe, SIOCGIFFLAGS, &loopback);
            loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP);
            ioctl(probe, SIOCSIFFLAGS, &loopback);
            close(probe);
            const open_result unknown = open_device("rfc2217://portavo-no-such-host.invalid:3000");
            outcome = (unknown.failure == open_failure::other ? "other|" : "not other|") + unknown.reason;
        }
        (void)!write(results[1], outcome.data(), outcome.size());
        // Ends the child without the exit handlers and buffered output it inherited from the
        // parent; a normal exit would run them a second time, and a return would go on with the
        // remaining tests in the child.
        _exit(0);
    }
    // The parent has to close its own copy of the writing end, or the loop below would wait
    // forever for the end of the data.
    close(results[1]);
    std::string outcome;
    char chunk[512];
    for (ssize_t n; (n = read(results[0], chunk, sizeof chunk)) > 0;) outcome.append(chunk, static_cast<std::size_t>(n));
    close(results[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (outcome == "SKIP") GTEST_SKIP() << "no private network namespace here (unshare -n needs root): no lookup tried";
    // Searching from position 0 makes this a test of the beginning. It stops at the opening
    // bracket, behind which stand the resolver's own words.
    EXPECT_EQ(outcome.rfind("other|host portavo-no-such-host.invalid not found (", 0), 0u) << outcome;
}

TEST(NetworkOpen, AServerThatClosesAtOnceIsRetriedThenReportedWithItsWords) {
    std::atomic<int> turned_away {2};
    fake_server busy([&turned_away](peer& one) {
        // Compares before it counts down: the first two connections see 2 and 1 and are turned
        // away, the third sees 0 and is served. That is why three connections are expected below.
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
    // This server turns everyone away, so the retries run out. The open then fails with the last
    // words of the server, without their line end.
    fake_server never([](peer& one) { one.send({'P', 'o', 'r', 't', ' ', 'i', 'n', ' ', 'u', 's', 'e', '\r', '\n'}); });
    open_result opened = open_device(never.name("tcp").c_str());
    EXPECT_EQ(opened.failure, open_failure::other);
    EXPECT_EQ(opened.reason, "the server closed the connection (Port in use)");
}

TEST(NetworkTransfer, RawBytesBothWaysOverIPv4AndIPv6TheHangUpAfterTheLastByte) {
    for (bool ipv6 : {false, true}) {
        fake_server echo(
            [](peer& one) {
                // Collects all 256 bytes before it sends any back, then waits for 100 ms of
                // silence and returns, upon which the server closes the connection.
                bytes got = one.receive_count(256);
                one.send(got);
                one.receive(100);
            },
            ipv6);
        if (!echo.bound()) continue;  // no IPv6 loopback here
        open_port port(echo.name("tcp", ipv6 ? "[::1]" : "127.0.0.1"));
        ASSERT_EQ(port.opened.failure, open_failure::none) << port.opened.reason;
        bytes all;
        // The values include 255, which a raw TCP port passes through as it is; only the Telnet
        // ports double it.
        for (int value = 0; value < 256; ++value) all.push_back(static_cast<unsigned char>(value));
        EXPECT_EQ(port.write(all).count, 256u);
        EXPECT_EQ(port.read(256), all);
        // The server closes: the bytes first, then "Line hung up" on every read and write.
        transfer_result result;
        const auto start = clock_type::now();
        // The hang-up comes a little after the data, so reads that time out empty are still fine
        // at first. The loop ends at the first read that fails.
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
    // The test harness may ignore SIGPIPE, which would hide the fault looked for here. With the
    // default action, a write that raises the signal ends the program; the earlier action is put
    // back at the end.
    fatal.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &fatal, &before);
    {
        std::atomic<bool> gone {false};
        fake_server brief([&gone](peer& one) {
            // Stays open long enough for the client's open to succeed. A connection closed at once
            // would be taken as a busy server and retried.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::close(one.fd);
            one.fd = -1;
            gone = true;
        });
        open_port port(brief.name("tcp"));
        ASSERT_EQ(port.opened.failure, open_failure::none) << port.opened.reason;
        for (int round = 0; round < 1000 && !gone; ++round) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(gone);
        bytes block(65536, 'x');
        transfer_result result;
        // The first writes may well succeed, as the system just buffers them; the error shows once
        // the other side's reset has arrived. Hence several rounds of 64 KiB.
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
    // A timeout is not a failure: the read comes back empty and ok.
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
            // Baud rates travel as four bytes, highest first: 3 * 65536 + 208 * 256 + 144 is
            // 250000, and 37 * 256 + 128 is 9600.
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
    // A different data size is not a failed step: the call succeeds and `held` tells what the
    // device has, for the caller to compare. A different baud rate, tried next, fails the call
    // itself. The data bits go back to 8 first, so that the baud rate is the one setting in
    // dispute.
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

TEST(NetworkTelnet, AServerThatNeverAgreesToTheOptionFailsTheOpenAndKeepsNothing) {
    fake_server silent([](peer& one) { until_closed(one); });
    const auto start = clock_type::now();
    open_result opened = open_device(silent.name("rfc2217").c_str());
    // The limit allows one wait for the answer and 2 s of slack; a second attempt would also show
    // in the count of connections below.
    EXPECT_LT(ms_since(start), network::answer_limit_ms + 2000);
    EXPECT_EQ(opened.failure, open_failure::other);
    EXPECT_EQ(opened.handle, invalid_device);
    EXPECT_EQ(opened.reason, "the server does not answer the COM port option (RFC 2217); a raw TCP port is named " +
                                 silent.name("tcp"));
    EXPECT_EQ(silent.connections(), 1);  // not retried: the server did not close it
}

TEST(NetworkTelnet, AServerThatAgreesAndNeverAnswersOpensAndRefusesEachSettingInBoundedTime) {
    fake_server silent([](peer& one) { serve_rfc2217(one, [](unsigned char, bytes&) { return false; }); });
    const auto start = clock_type::now();
    open_port port(silent.name("rfc2217"));
    ASSERT_EQ(port.opened.failure, open_failure::none) << port.opened.reason;
    line_format format;
    line_result applied = apply_line_format(port.opened.handle, format);
    EXPECT_EQ(applied.failed, line_step::none);
    // Silence is neither success nor refusal: no step failed, yet the settings are marked as
    // unconfirmed, with the reason. For a single control line, further down, silence makes the
    // call fail.
    EXPECT_TRUE(applied.unconfirmed);
    EXPECT_EQ(applied.reason, "the server did not answer");
    format.baud_rate = 19200;
    applied = apply_line_format(port.opened.handle, format);
    EXPECT_TRUE(applied.unconfirmed);
    EXPECT_EQ(applied.reason, "the server did not answer");
    device_status dtr = set_control_line(port.opened.handle, control_line::dtr, true);
    EXPECT_FALSE(dtr.ok);
    EXPECT_EQ(dtr.reason, "the server did not answer");
    // Counts one wait for each of the three calls, although the first call sends five settings:
    // they share one wait.
    EXPECT_LT(ms_since(start), 3 * (network::answer_limit_ms + 1000));
}

TEST(NetworkTelnet, AServerThatRefusesTheOptionFailsTheSettingsNotTheData) {
    fake_server refusing([](peer& one) {
        // The refusal and the data leave in one send, so the client has to take the command out
        // and still keep the two bytes behind it.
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
    // The agreement to the option stands in the last row alone, so it follows data byte 7. The
    // bytes 0 to 7 thus arrive before the option is agreed on, and they count as data like the
    // others.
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
        // The eight rows take turns, so each one follows 32 of the data bytes. The byte 255 itself
        // goes through the encoder above and is doubled, which keeps it apart from the start of a
        // command.
        const bytes& piece = junk[value % (sizeof junk / sizeof junk[0])];
        wire.insert(wire.end(), piece.begin(), piece.end());
    }
    fake_server hostile([&wire](peer& one) {
        one.receive(100);
        // Cutting at every 7 bytes lets many sequences straddle two sends, so the client's decoder
        // has to carry its state from one read to the next.
        for (std::size_t at = 0; at < wire.size(); at += 7) {  // in small pieces
            one.send(bytes(wire.begin() + static_cast<std::ptrdiff_t>(at),
                           wire.begin() + static_cast<std::ptrdiff_t>(std::min(at + 7, wire.size()))));
        }
        until_closed(one);
    });
    open_port port(hostile.name("rfc2217"));
    ASSERT_EQ(port.opened.failure, open_failure::none);
    // Until all of it has come (10 s at most), however busy the machine.
    queue_status queues;
    for (int round = 0; round < 1000; ++round) {
        ASSERT_TRUE(get_queue_status(port.opened.handle, queues).ok);
        if (queues.input >= 256) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Asking for 300 in the read that follows makes surplus bytes visible too, not just missing
    // ones.
    EXPECT_EQ(queues.input, 256u);  // data bytes only
    EXPECT_EQ(port.read(300), expected);
    modem_lines lines;
    ASSERT_TRUE(get_modem_lines(port.opened.handle, lines).ok);
    EXPECT_TRUE(lines.cts && lines.dsr && !lines.cd && !lines.ring);
    // NOTIFY-MODEMSTATE reports the lines the server's side receives; DTR is an output and so
    // stays unknown.
    EXPECT_FALSE(lines.dtr_known);
}

TEST(NetworkTelnet, DataBytes255AreDoubledOnTheWireAndCountOnce) {
    std::atomic<bool> checked {false};
    bytes all;
    // Two rounds give 512 bytes with two of 255 among them, each doubled on the wire in both
    // directions. The counts of the write and the read are in the caller's bytes, 512.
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
    // The second term shifts the pattern by one every 256 bytes, so a block that is lost or
    // swapped does not go unseen. Each run of 256 holds every value once, so 4096 of the bytes are
    // 255 and go out doubled.
    for (std::size_t at = 0; at < (1u << 20); ++at) all.push_back(static_cast<unsigned char>(at * 7 + at / 256));
    bytes wire = {tn::iac, tn::do_, tn::option_com_port};
    tn::encode_data(all.data(), all.size(), wire);
    fake_server server([&wire](peer& one) {
        // Waits for the client's opening words before sending, then puts the agreement to the
        // option directly in front of the data, so that the bulk may already arrive while the open
        // is still under way.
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

namespace {

// The COM-PORT commands a server received, in order, each its command
// byte and value; shared with the server's thread.
struct received_settings {
    std::mutex lock;
    std::vector<bytes> all;
    void add(unsigned char what, const bytes& value) {
        std::lock_guard<std::mutex> hold(lock);
        bytes one = {what};
        one.insert(one.end(), value.begin(), value.end());
        all.push_back(one);
    }
    // Hands over the list and leaves it empty, under one hold of the lock, so each call returns
    // just what came since the one before.
    std::vector<bytes> take() {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<bytes> taken;
        taken.swap(all);
        return taken;
    }
};

}  // namespace

TEST(NetworkTelnet, OnlyChangedSettingsGoOutAndEachAnswerIsJudgedOnItsOwn) {
    // As sredird: the baud rate answered with 8 value bytes, 7 data bits and
    // even parity answered as 8 and none; the rest as asked.
    received_settings got;
    fake_server server([&got](peer& one) {
        serve_rfc2217(one, [&got](unsigned char what, bytes& value) {
            // Recorded before the lines below change the value, so the list holds what the client
            // asked and not what it was told. It is also recorded before the answer leaves, so
            // once the client has its answers the list is complete.
            got.add(what, value);
            if (what == tn::com_port::set_baudrate) value.insert(value.end(), {0, 0, 0, 0});
            if (what == tn::com_port::set_datasize && value == bytes {7}) value = {8};
            if (what == tn::com_port::set_parity && value == bytes {3}) value = {1};
            return true;
        });
    });
    const auto start = clock_type::now();
    open_port port(server.name("rfc2217"));
    ASSERT_EQ(port.opened.failure, open_failure::none) << port.opened.reason;
    line_format format;
    line_result applied = apply_line_format(port.opened.handle, format);
    EXPECT_EQ(applied.failed, line_step::none) << applied.reason;
    EXPECT_FALSE(applied.unconfirmed) << applied.reason;
    EXPECT_LT(ms_since(start), 1000);  // every answer came: no wait for one that never would
    // The first time, all five; no SET-MODEMSTATE-MASK, which the server has from the start.
    std::vector<bytes> sent = got.take();
    ASSERT_EQ(sent.size(), 5u);
    // The format as first built asks for 9600 baud, which is 37 * 256 + 128.
    EXPECT_EQ(sent[0], (bytes {tn::com_port::set_baudrate, 0, 0, 37, 128}));
    struct change_case {
        const char* what;
        line_format format;
        std::vector<bytes> sent;
        line_step failed;
        line_format held;
    };
    line_format baud = format;
    baud.baud_rate = 115200;
    line_format stop = baud;
    stop.stop_bits = stop_bits_mode::two;
    line_format seven = stop;
    seven.data_bits = 7;
    line_format even = stop;
    even.parity = parity_mode::even;
    // The order matters, as each row is compared with what the server last answered. After "7 data
    // bits" the server holds 8; the next row asks for 8 again, so only the parity goes out. In the
    // first row, 65536 + 194 * 256 makes 115200.
    const change_case cases[] = {
        {"the baud rate alone", baud, {{1, 0, 1, 194, 0}}, line_step::none, baud},
        {"the stop bits alone", stop, {{4, 2}}, line_step::none, stop},
        {"nothing changes: nothing sent", stop, {}, line_step::none, stop},
        {"7 data bits, answered as 8", seven, {{2, 7}}, line_step::none, stop},
        {"even parity, answered as none", even, {{3, 3}}, line_step::none, stop},
    };
    for (const change_case& c : cases) {
        // The 8-byte answer to the baud rate is accepted as a confirmation, and an answer with
        // another data size or parity shows up in `held` with no failed step.
        applied = apply_line_format(port.opened.handle, c.format);
        EXPECT_EQ(applied.failed, c.failed) << c.what << ": " << applied.reason;
        EXPECT_FALSE(applied.unconfirmed) << c.what << ": " << applied.reason;
        EXPECT_EQ(applied.held, c.held) << c.what;
        EXPECT_EQ(got.take(), c.sent) << c.what;
    }
}

TEST(NetworkTelnet, AMalformedAnswerIsTheServersAnswerNotSilence) {
    // The data size answered without its value, SET-CONTROL for DTR too.
    fake_server server([](peer& one) {
        serve_rfc2217(one, [](unsigned char what, bytes& value) {
            // Clearing the value leaves an answer that consists of the command byte alone, hence
            // the "0 bytes of value" in the reason.
            if (what == tn::com_port::set_datasize && value == bytes {7}) value.clear();
            if (what == tn::com_port::set_control && value == bytes {8}) value.clear();
            if (what == tn::com_port::set_control && value == bytes {11}) value = {1};  // as sredird
            // 19200 is 75 * 256; the answer holds the right low bytes but is two bytes short, and
            // it is refused for its length.
            if (what == tn::com_port::set_baudrate && value == bytes {0, 0, 75, 0}) value = {0, 75};
            return true;
        });
    });
    open_port port(server.name("rfc2217"));
    ASSERT_EQ(port.opened.failure, open_failure::none) << port.opened.reason;
    line_format format;
    // Settles the format first, so that the calls below are about the settings they change.
    ASSERT_EQ(apply_line_format(port.opened.handle, format).failed, line_step::none);
    const auto start = clock_type::now();
    format.data_bits = 7;
    line_result applied = apply_line_format(port.opened.handle, format);
    EXPECT_EQ(applied.failed, line_step::set);
    EXPECT_EQ(applied.reason, "the server answered the data size malformed (0 bytes of value, not 1)");
    format.data_bits = 8;
    format.baud_rate = 19200;
    applied = apply_line_format(port.opened.handle, format);
    EXPECT_EQ(applied.failed, line_step::set);
    EXPECT_EQ(applied.reason, "the server answered the baud rate malformed (2 bytes of value, not 4)");
    device_status dtr = set_control_line(port.opened.handle, control_line::dtr, true);
    EXPECT_FALSE(dtr.ok);
    EXPECT_EQ(dtr.reason, "the server answered the DTR malformed (0 bytes of value, not 1)");
    device_status rts = set_control_line(port.opened.handle, control_line::rts, true);
    EXPECT_FALSE(rts.ok);
    EXPECT_EQ(rts.reason, "the server answered the RTS with SET-CONTROL 1, a value of another setting");
    // RTS off is a request the rule leaves alone, so it succeeds: the earlier bad answers have not
    // spoilt the connection for later requests.
    EXPECT_TRUE(set_control_line(port.opened.handle, control_line::rts, false).ok);  // answered as asked
    EXPECT_LT(ms_since(start), 1000);  // none of them waited for an answer that came
}

TEST(NetworkQueue, AFullQueueLeavesTheRestAtTheServerAndNoByteIsLost) {
    // More than the queue holds, each byte its offset's low byte plus a
    // turn; taken in by status calls while it arrives, then read.
    const std::size_t total = std::size_t {40} << 20;
    std::atomic<std::size_t> sent {0};
    fake_server server([&sent, total](peer& one) {
        bytes block(65536);
        for (std::size_t at = 0; at < total; at += block.size()) {
            // Mixing in the number of the 64 KiB block makes neighbouring blocks differ: offset 0
            // gives 0 and offset 65536 gives 1, so a whole lost block is noticed.
            for (std::size_t k = 0; k < block.size(); ++k) block[k] = static_cast<unsigned char>((at + k) ^ ((at + k) >> 16));
            one.send(block);
            // Updated after the send returns, so it lags while the send is blocked by a client
            // that has stopped taking data.
            sent = at + block.size();
        }
        until_closed(one);
    });
    open_port port(server.name("tcp"));
    ASSERT_EQ(port.opened.failure, open_failure::none);
    // Polled until the queue is full (20 s at most, however busy the
    // machine), and 100 times more: no more is taken.
    queue_status queues;
    int after_full = 0;
    for (int round = 0; round < 2000 && after_full < 100; ++round) {
        ASSERT_TRUE(get_queue_status(port.opened.handle, queues).ok);
        // The rounds after the queue is full add about a second in which it might still grow past
        // its limit.
        if (queues.input >= std::uint32_t {16} << 20) ++after_full;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(queues.input, std::uint32_t {16} << 20);  // full, and no more taken
    EXPECT_LT(sent.load(), total);                       // the rest waits at the server
    bytes got(total);
    std::size_t have = 0;
    const timeouts bulk {1000, 1000, 2000, 1000, 2000};
    for (int round = 0; round < 1000 && have < total; ++round) {
        // Asks for 1 MiB at a time and at the end for no more than is left, which keeps the write
        // inside `got`. A read may bring less than it was asked for, so the position moves on by
        // the count returned.
        const std::uint32_t ask = static_cast<std::uint32_t>(std::min<std::size_t>(1 << 20, total - have));
        transfer_result r = read_device(port.opened.handle, got.data() + have, ask, bulk);
        ASSERT_TRUE(r.ok) << r.reason;
        have += r.count;
    }
    ASSERT_EQ(have, total);
    std::size_t wrong = 0;
    // Works out the same formula from the offset and counts the differences, so a failure gives
    // one number and not millions of messages.
    for (std::size_t k = 0; k < total; ++k) wrong += got[k] != static_cast<unsigned char>(k ^ (k >> 16));
    EXPECT_EQ(wrong, 0u);
}

TEST(NetworkTelnet, ARepeatedRequestGetsOneAnswerAndAnOverlongSubnegotiationNoData) {
    // A server that asks a hundred thousand times for terminal type without
    // reading, then sends an 8000-byte subnegotiation of an unknown option
    // between two pieces of data; only then does it read what came back.
    std::atomic<int> refusals {-1};
    // Starts at -1 for "not counted yet", because 0 is a possible count and would end the wait
    // below too early.
    fake_server server([&refusals](peer& one) {
        bytes wire = {tn::iac, tn::do_, tn::option_com_port};
        // Makes 300000 bytes of requests. A client that answered each would send as many back to a
        // server that is not reading, and the two could block each other.
        for (int k = 0; k < 100000; ++k) wire.insert(wire.end(), {tn::iac, tn::do_, 24});
        wire.insert(wire.end(), {'b', 'e', 'f', 'o', 'r', 'e'});
        bytes junk(8000);
        // The pattern runs through all byte values, 255 included, so the contents look like
        // commands and frame ends unless the doubling is respected to the end of the
        // subnegotiation.
        for (std::size_t k = 0; k < junk.size(); ++k) junk[k] = static_cast<unsigned char>(k * 131 + 7);
        tn::encode_subnegotiation(200, junk.data(), junk.size(), wire);
        wire.insert(wire.end(), {'a', 'f', 't', 'e', 'r'});
        one.send(wire);
        // Leaves the client time to take in the requests while its replies stay unread.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        bytes back = one.receive(300);
        int count = 0;
        // Written as k + 2 < size because the size is unsigned: size - 2 would wrap to a huge
        // number if nothing had come back.
        for (std::size_t k = 0; k + 2 < back.size(); ++k) {
            count += back[k] == tn::iac && back[k + 1] == tn::wont && back[k + 2] == 24;
        }
        refusals = count;
        until_closed(one);
    });
    open_port port(server.name("rfc2217"));
    ASSERT_EQ(port.opened.failure, open_failure::none) << port.opened.reason;
    // Until the data has come (10 s at most), however busy the machine.
    queue_status queues;
    for (int round = 0; round < 1000; ++round) {
        get_queue_status(port.opened.handle, queues);
        if (queues.input >= 11) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Six bytes of "before" and five of "after"; bytes of the 8000 that leaked through would raise
    // the count.
    EXPECT_EQ(queues.input, 11u);
    EXPECT_EQ(port.read(20), (bytes {'b', 'e', 'f', 'o', 'r', 'e', 'a', 'f', 't', 'e', 'r'}));
    const auto start = clock_type::now();
    while (refusals < 0 && ms_since(start) < 20000) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // One refusal for a hundred thousand equal requests: the client answers the first and stays
    // silent while its state is unchanged.
    EXPECT_EQ(refusals.load(), 1);
}
