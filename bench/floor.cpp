// portavo-bench-floor: the least a client can do on the same pseudo-terminal,
// in plain C++ on termios, to measure what the system calls and the simulated
// instrument cost by themselves. Each transfer waits with poll() and reads what
// is there, as any client that keeps a timeout must.
//
//   portavo-bench-floor DEVICE COUNT WARMUP BYTES READS
//   portavo-bench-floor --lines DEVICE COUNT WARMUP
//
// First WARMUP untimed and COUNT timed exchanges of one query line and its
// answer, then READS bulk reads of BYTES bytes each, as the Scilab side of the
// benchmark runs them. Prints "BENCH floor_exchange <seconds per exchange>"
// (unless COUNT is 0) and one "BENCH floor_bulk <seconds>" per read.
// With --lines the exchanges read until the answer's LF instead of counting
// its bytes, and it prints "BENCH floor_line <seconds per exchange>".
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

const char query[] = "*IDN?\n";
const std::size_t query_size = 6;
const char answer[] = "PORTAVO,SIM-DMM,0001,1.0\n";
const std::size_t answer_size = sizeof answer - 1;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "portavo-bench-floor: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

double now_s() {
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

int open_line(const char* path) {
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fail(path);
    termios line {};
    if (tcgetattr(fd, &line) != 0) fail("tcgetattr");
    cfmakeraw(&line);
    line.c_cflag |= CLOCAL | CREAD;
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    cfsetispeed(&line, B9600);
    cfsetospeed(&line, B9600);
    if (tcsetattr(fd, TCSANOW, &line) != 0) fail("tcsetattr");
    tcflush(fd, TCIOFLUSH);
    return fd;
}

void send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) fail("write");
        pollfd watched {fd, POLLOUT, 0};
        poll(&watched, 1, 1000);
    }
}

// Waits for bytes and reads what is there, at most `room` of them; a second
// without any byte is a failure.
std::size_t receive_some(int fd, unsigned char* data, std::size_t room) {
    for (;;) {
        pollfd watched {fd, POLLIN, 0};
        int ready = poll(&watched, 1, 1000);
        if (ready == 0) {
            errno = ETIMEDOUT;
            fail("read");
        }
        if (ready < 0) {
            if (errno == EINTR) continue;
            fail("poll");
        }
        ssize_t n = read(fd, data, room);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) fail("read");
    }
}

// Reads exactly `size` bytes.
void receive_all(int fd, unsigned char* data, std::size_t size) {
    std::size_t got = 0;
    while (got < size) got += receive_some(fd, data + got, size - got);
}

unsigned long parse_count(const char* text) {
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 10);
    if (*text == '\0' || *end != '\0') {
        std::fprintf(stderr, "portavo-bench-floor: bad number %s\n", text);
        std::exit(2);
    }
    return value;
}

void exchange(int fd, unsigned long count, unsigned long warmup) {
    unsigned char reply[answer_size];
    auto pass = [&] {
        send_all(fd, query, query_size);
        receive_all(fd, reply, answer_size);
    };
    for (unsigned long i = 0; i < warmup; ++i) pass();
    double start = now_s();
    for (unsigned long i = 0; i < count; ++i) pass();
    double elapsed = now_s() - start;
    if ((count > 0 || warmup > 0) && std::memcmp(reply, answer, answer_size) != 0) {
        std::fprintf(stderr, "portavo-bench-floor: unexpected answer\n");
        std::exit(1);
    }
    if (count > 0) std::printf("BENCH floor_exchange %.9f\n", elapsed / static_cast<double>(count));
}

void bulk(int fd, unsigned long bytes, unsigned long reads) {
    // A buffer that is already in memory: its page faults are not the line's cost.
    std::vector<unsigned char> data(bytes == 0 ? 1 : bytes, 1);
    std::string command = "BULK " + std::to_string(bytes) + "\n";
    for (unsigned long r = 0; r < reads; ++r) {
        double start = now_s();
        send_all(fd, command.data(), command.size());
        receive_all(fd, data.data(), bytes);
        double elapsed = now_s() - start;
        for (unsigned long i = 0; i < bytes; ++i) {
            if (data[i] != static_cast<unsigned char>(i & 255)) {
                std::fprintf(stderr, "portavo-bench-floor: byte %lu is wrong\n", i);
                std::exit(1);
            }
        }
        std::printf("BENCH floor_bulk %.9f\n", elapsed);
    }
}

// The line exchange: the query, then poll and read whatever is there until
// an LF arrives, as a client that does not know the answer's length must.
// Nothing follows the answer on this line, so the LF ends the read.
void line_exchange(int fd, unsigned long count, unsigned long warmup) {
    unsigned char reply[4096];
    std::size_t got = 0;
    auto pass = [&] {
        send_all(fd, query, query_size);
        got = 0;
        for (;;) {
            if (got == sizeof reply) {
                errno = EMSGSIZE;
                fail("no LF in the answer");
            }
            const std::size_t n = receive_some(fd, reply + got, sizeof reply - got);
            const unsigned char* start = reply + got;
            got += n;
            if (std::memchr(start, '\n', n) != nullptr) return;
        }
    };
    for (unsigned long i = 0; i < warmup; ++i) pass();
    double start = now_s();
    for (unsigned long i = 0; i < count; ++i) pass();
    double elapsed = now_s() - start;
    if ((count > 0 || warmup > 0) && (got != answer_size || std::memcmp(reply, answer, answer_size) != 0)) {
        std::fprintf(stderr, "portavo-bench-floor: unexpected line\n");
        std::exit(1);
    }
    if (count > 0) std::printf("BENCH floor_line %.9f\n", elapsed / static_cast<double>(count));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--lines") == 0) {
        int fd = open_line(argv[2]);
        line_exchange(fd, parse_count(argv[3]), parse_count(argv[4]));
        close(fd);
        return 0;
    }
    if (argc != 6) {
        std::fprintf(stderr, "usage: portavo-bench-floor DEVICE COUNT WARMUP BYTES READS\n"
                             "       portavo-bench-floor --lines DEVICE COUNT WARMUP\n");
        return 2;
    }
    int fd = open_line(argv[1]);
    exchange(fd, parse_count(argv[2]), parse_count(argv[3]));
    bulk(fd, parse_count(argv[4]), parse_count(argv[5]));
    close(fd);
    return 0;
}
