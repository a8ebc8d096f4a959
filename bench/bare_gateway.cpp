// A reference for the benchmark, loaded into the same Scilab session: two
// bare commands called exactly as write_serial and read_serial are, that make
// only the floor's system calls. Their time above the floor is what Scilab
// itself costs to call two commands; portavo's time above theirs is its own.
//
//   bare_open(path)      opens the device raw (one at a time)
//   bare_write(h, t, n)  writes the 6-byte query; h, t and n are not looked at
//   a = bare_read(h, n)  waits for and reads n bytes (at most 64) into a row
//   bare_bulk(n)         sends "BULK n" and reads the n bytes into a buffer
//                        kept from call to call: the floor's bulk read, run
//                        in the Scilab session at the place of read_serial's
//   bare_close()
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "host/scilab_host.h"

namespace {

int line = -1;

int bare_open(scilabEnv env, int nin, scilabVar* in, int, scilabOpt, int, scilabVar*) {
    wchar_t* wide = nullptr;
    char path[4096];
    if (nin != 1 || scilab_internal_getString_safe(env, in[0], &wide) != STATUS_OK ||
        std::wcstombs(path, wide, sizeof path) >= sizeof path) {
        Scierror(999, "bare_open: a device path expected.\n");
        return 1;
    }
    if (line >= 0) close(line);
    line = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios raw {};
    if (line < 0 || tcgetattr(line, &raw) != 0) {
        Scierror(999, "bare_open: cannot open %s.\n", path);
        return 1;
    }
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(line, TCSANOW, &raw);
    tcflush(line, TCIOFLUSH);
    return 0;
}

int bare_close(scilabEnv, int, scilabVar*, int, scilabOpt, int, scilabVar*) {
    if (line >= 0) close(line);
    line = -1;
    return 0;
}

int bare_write(scilabEnv env, int, scilabVar*, int, scilabOpt, int, scilabVar* out) {
    if (write(line, "*IDN?\n", 6) != 6) {
        Scierror(999, "bare_write: the write failed.\n");
        return 1;
    }
    out[0] = scilab_internal_createDouble_safe(env, 0);
    return 0;
}

int bare_read(scilabEnv env, int nin, scilabVar* in, int, scilabOpt, int, scilabVar* out) {
    double wanted = 0;
    if (nin != 2 || scilab_internal_getDouble_safe(env, in[1], &wanted) != STATUS_OK || wanted < 0 || wanted > 64) {
        Scierror(999, "bare_read: a count from 0 to 64 expected.\n");
        return 1;
    }
    const int count = static_cast<int>(wanted);
    scilabVar row = scilab_internal_createDoubleMatrix2d_safe(env, 1, count, 0);
    out[0] = row;
    double* elements = nullptr;
    scilab_internal_getDoubleArray_safe(env, row, &elements);
    unsigned char bytes[64];
    int got = 0;
    while (got < count) {
        pollfd watched {line, POLLIN, 0};
        if (poll(&watched, 1, 1000) <= 0) {
            Scierror(999, "bare_read: no answer.\n");
            return 1;
        }
        ssize_t n = read(line, bytes + got, static_cast<std::size_t>(count - got));
        if (n > 0) got += static_cast<int>(n);
    }
    for (int i = 0; i < count; ++i) elements[i] = bytes[i];
    return 0;
}

int bare_bulk(scilabEnv env, int nin, scilabVar* in, int, scilabOpt, int, scilabVar* out) {
    double wanted = 0;
    if (nin != 1 || scilab_internal_getDouble_safe(env, in[0], &wanted) != STATUS_OK || !(wanted >= 1 && wanted < 1e9)) {
        Scierror(999, "bare_bulk: a count from 1 expected.\n");
        return 1;
    }
    const std::size_t count = static_cast<std::size_t>(wanted);
    static std::vector<unsigned char> data;
    if (data.size() < count) data.assign(count, 1);  // in memory before the read, as the floor's
    char command[32];
    int length = std::snprintf(command, sizeof command, "BULK %zu\n", count);
    if (write(line, command, static_cast<std::size_t>(length)) != length) {
        Scierror(999, "bare_bulk: the write failed.\n");
        return 1;
    }
    std::size_t got = 0;
    while (got < count) {
        pollfd watched {line, POLLIN, 0};
        if (poll(&watched, 1, 1000) <= 0) {
            Scierror(999, "bare_bulk: the data stopped.\n");
            return 1;
        }
        ssize_t n = read(line, data.data() + got, count - got);
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    if (data[count - 1] != static_cast<unsigned char>((count - 1) & 255)) {
        Scierror(999, "bare_bulk: the data is wrong.\n");
        return 1;
    }
    out[0] = scilab_internal_createDouble_safe(env, 0);
    return 0;
}

}  // namespace

PORTAVO_EXPORT int portavo_bench_bare(wchar_t* name) {
    struct command {
        const wchar_t* name;
        GW_C_FUNC function;
    };
    static const command commands[] = {
        {L"bare_open", bare_open}, {L"bare_close", bare_close}, {L"bare_write", bare_write}, {L"bare_read", bare_read},
        {L"bare_bulk", bare_bulk}};
    for (const command& c : commands) {
        if (std::wcscmp(name, c.name) == 0) addCFunction(c.name, c.function, L"portavo_bench_bare");
    }
    return 1;
}
