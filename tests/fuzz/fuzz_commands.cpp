// libFuzzer target: sequences of calls of every command, with values of every
// kind that the stand-in host makes (reals with any bit pattern, matrices,
// complex numbers, Scilab integers of every type, booleans, texts of any
// wide characters, text matrices, port handles and pointers made elsewhere),
// against a pseudo-terminal line that the input drives too (bytes from the
// device, a device that stops reading, hang-ups).
//
// On top of what AddressSanitizer and UndefinedBehaviorSanitizer catch, each
// call must keep the commands' promises: its result is 0 or the command's
// failure result; a failure raises exactly one error and creates no output;
// a success raises none and fills its first output; outputs go only into the
// places that Scilab provides; a read gives a row of bytes 0 to 255 and a
// count no larger than the row. After each input no descriptor is left open
// and the file that the inputs may name is untouched.
//
// Six routines are wrapped at link time (-Wl,--wrap, see CMakeLists.txt):
// the pause after an open (and a break) is skipped and reads and writes
// wait a few milliseconds at most, so that thousands of calls run a second; opens reach only
// the harness's own line and files, never a real port of the machine; and a
// result larger than Scilab could allocate fails the way Scilab's does, by
// throwing.
#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/commands.h"
#include "device/port_table.h"
#include "device/serial_device.h"
#include "tests/stand_in_host/stand_in_host.h"
#include "tests/unit/test_support.h"

namespace {

// What Scilab throws when it cannot allocate a value (ast::InternalError).
struct cannot_allocate : std::runtime_error {
    cannot_allocate() : std::runtime_error("Can not allocate") {}
};
constexpr long long most_elements = 1LL << 24;

std::unique_ptr<test_support::pty_line> line;
std::string spare_file;  // a regular file that the inputs may name as a port
int descriptors_at_rest = 0;
bool keep_draining = true;

// Descriptors of what an open may reach: terminals, /dev/null, the spare
// file. (libFuzzer and the sanitizers open pipes of their own as they go.)
int device_descriptors() {
    int count = 0;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(fds)) {
            char target[256] = {};
            std::string link = std::string("/proc/self/fd/") + entry->d_name;
            if (readlink(link.c_str(), target, sizeof target - 1) <= 0) continue;
            const std::string to = target;
            if (to.rfind("/dev/pts/", 0) == 0 || to == "/dev/ptmx" || to == "/dev/null" || to == spare_file) ++count;
        }
        closedir(fds);
    }
    return count;
}

bool allowed_path(const char* path) {
    return (line && line->path == path) || spare_file == path || std::strcmp(path, "/dev/null") == 0;
}

[[noreturn]] void broken(const char* promise, int command) {
    std::fprintf(stderr, "broken promise (command %d): %s\n", command, promise);
    std::abort();
}

}  // namespace

// The wrapped routines, under the names the linker gives them (--wrap=NAME
// sends calls of NAME to __wrap_NAME, and __real_NAME to the original).
void skip_pause(std::uint32_t) __asm__("__wrap__ZN6serial8pause_msEj");
void skip_pause(std::uint32_t) {}

// Reads and writes wait at most a few milliseconds, whatever the port's timeouts.
const serial::timeouts short_timeouts {1, 0, 2, 0, 2};

serial::transfer_result real_read_device(serial::device_handle, unsigned char*, std::uint32_t, const serial::timeouts&)
    __asm__("__real__ZN6serial11read_deviceElPhjRKNS_8timeoutsE");
serial::transfer_result short_read_device(serial::device_handle, unsigned char*, std::uint32_t, const serial::timeouts&)
    __asm__("__wrap__ZN6serial11read_deviceElPhjRKNS_8timeoutsE");
serial::transfer_result short_read_device(serial::device_handle device, unsigned char* buffer, std::uint32_t count,
                                          const serial::timeouts&) {
    return real_read_device(device, buffer, count, short_timeouts);
}

serial::transfer_result real_write_device(serial::device_handle, const unsigned char*, std::uint32_t,
                                          const serial::timeouts&) __asm__("__real__ZN6serial12write_deviceElPKhjRKNS_8timeoutsE");
serial::transfer_result short_write_device(serial::device_handle, const unsigned char*, std::uint32_t,
                                           const serial::timeouts&) __asm__("__wrap__ZN6serial12write_deviceElPKhjRKNS_8timeoutsE");
serial::transfer_result short_write_device(serial::device_handle device, const unsigned char* buffer, std::uint32_t count,
                                           const serial::timeouts&) {
    return real_write_device(device, buffer, count, short_timeouts);
}

serial::transfer_result real_read_available(serial::device_handle, unsigned char*, std::uint32_t, std::uint32_t,
                                            const serial::timeouts&)
    __asm__("__real__ZN6serial14read_availableElPhjjRKNS_8timeoutsE");
serial::transfer_result short_read_available(serial::device_handle, unsigned char*, std::uint32_t, std::uint32_t,
                                             const serial::timeouts&)
    __asm__("__wrap__ZN6serial14read_availableElPhjjRKNS_8timeoutsE");
serial::transfer_result short_read_available(serial::device_handle device, unsigned char* buffer, std::uint32_t count,
                                             std::uint32_t, const serial::timeouts& limits) {
    return real_read_available(device, buffer, count, 2, limits);
}

serial::open_result real_open_device(const char* path) __asm__("__real__ZN6serial11open_deviceEPKc");
serial::open_result open_harness_device(const char* path) __asm__("__wrap__ZN6serial11open_deviceEPKc");
serial::open_result open_harness_device(const char* path) {
    if (allowed_path(path)) return real_open_device(path);
    serial::open_result refused;
    refused.failure = serial::open_failure::not_found;
    refused.reason = std::strerror(ENOENT);
    return refused;
}

extern "C" {
scilabVar __real_scilab_internal_createDoubleMatrix2d_safe(scilabEnv env, int rows, int cols, int complex);
scilabVar __wrap_scilab_internal_createDoubleMatrix2d_safe(scilabEnv env, int rows, int cols, int complex) {
    if (static_cast<long long>(rows) * cols > most_elements) throw cannot_allocate();
    return __real_scilab_internal_createDoubleMatrix2d_safe(env, rows, cols, complex);
}
}  // extern "C"

namespace {

// What each input of a command is meant to be.
enum class input_kind { slot, port, baud, handle, data, count, setting, value, line, numbers, bytes, type, checksum,
                        target, coils };

struct command_info {
    GW_C_FUNC function;
    std::vector<input_kind> inputs;
    int failure;
    int outputs;
};

using k = input_kind;
const command_info commands[] = {
    {open_serial, {k::slot, k::port, k::baud}, -1, 1},
    {close_serial, {k::handle}, -1, 0},
    {read_serial, {k::handle, k::count}, 1, 2},
    {write_serial, {k::handle, k::data, k::count}, -1, 1},
    {status_serial, {k::handle}, -1, 3},
    {flush_serial, {k::handle}, -1, 0},
    {list_serial, {}, -1, 2},
    {config_serial, {k::handle}, -1, 1},
    {config_serial, {k::handle, k::setting, k::value}, -1, 0},
    {config_serial, {k::handle, k::setting, k::value, k::setting, k::value}, -1, 0},
    {readline_serial, {k::handle}, -1, 2},
    {writeline_serial, {k::handle, k::line}, -1, 0},
    {query_serial, {k::handle, k::line}, -1, 2},
    {pack_serial, {k::numbers, k::type}, 1, 1},
    {unpack_serial, {k::bytes, k::type}, 1, 1},
    {checksum_serial, {k::bytes, k::checksum}, 1, 1},
    {modbus_read, {k::handle, k::target, k::count, k::count}, 1, 1},
    {modbus_read, {k::handle, k::target, k::count, k::count, k::count, k::type}, 1, 1},
    {modbus_write, {k::handle, k::target, k::count, k::coils}, 1, 0},
    {modbus_write, {k::handle, k::target, k::count, k::numbers, k::count, k::type}, 1, 0},
    {modbus_writeread, {k::handle, k::count, k::numbers, k::count, k::count, k::count, k::type}, 1, 1},
    {modbus_maskwrite, {k::handle, k::count, k::count, k::count, k::count}, 1, 0},
};

// The tables of the Modbus commands, with near misses.
const wchar_t* const target_names[] = {L"coils", L"inputs", L"holdingregs", L"inputregs", L"COILS", L"holdingreg", L""};

// Modbus answers are waited for at most this long, whatever the port's setting.
constexpr std::uint32_t fuzz_modbus_timeout_ms = 5;

// The types of pack_serial and unpack_serial, and the checksums, with some near misses.
const wchar_t* const type_names[] = {L"int8",         L"uint8be",      L"int16",         L"uint16be",   L"int32:cdab",
                                     L"uint32:badc",  L"int64:ghefcdab", L"uint64be",    L"float32:cdab", L"float32",
                                     L"float64:badcfehg", L"FLOAT64BE", L"int16:cdab",  L"int24",      L"float32:",
                                     L"int8x"};
const wchar_t* const checksum_names[] = {L"crc16/modbus", L"crc16/xmodem", L"crc16/ccitt-false", L"crc32",
                                         L"xor",          L"lrc",          L"sum8",              L"CRC32", L"crc16"};

// Scilab's integer types, by their codes.
const int integer_precisions[] = {1, 2, 4, 8, 11, 12, 14, 18};

// Line reads wait at most this long, whatever the port's line timeout.
constexpr std::uint32_t fuzz_line_timeout_ms = 5;

// config_serial's names but "linetimeout", which the harness keeps short.
const wchar_t* const setting_names[] = {L"baud",     L"databits", L"parity", L"stopbits", L"flowcontrol", L"timeout",
                                        L"interval", L"dtr",      L"rts",    L"break",    L"terminator",  L"BAUD"};

double any_real(FuzzedDataProvider& in) {
    static const double special[] = {0.0, -0.0, 0.5, -0.5, 0.999, 1, 1.9, 2, 2.7, 3, 4, 4.99, 5, -1, -1.5, 16, 17,
                                     112, 255, 256, 4096, 65536, 2147483647.0, 2147483648.0, -2147483648.0,
                                     -2147483649.0, 4294967296.0, 4294967296.0 + 9600, 9007199254740992.0, 1e308,
                                     -1e308, HUGE_VAL, -HUGE_VAL, NAN, -NAN, 9600, 115200, 300.9, 9999999, 10000000,
                                     -999999, -1000000, 5e-324, 1e-300};
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: return in.PickValueInArray(special);
        case 1: return in.ConsumeIntegralInRange(-300, 300);
        case 2: return in.ConsumeIntegralInRange(-3000, 3000) / 10.0;
        default: {
            std::uint64_t bits = in.ConsumeIntegral<std::uint64_t>();
            double number;
            std::memcpy(&number, &bits, sizeof number);
            return number;
        }
    }
}

std::wstring any_text(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0: return std::wstring(line->path.begin(), line->path.end());
        case 1: return std::wstring(spare_file.begin(), spare_file.end());
        case 2: return L"/dev/null";
        case 3: return L"/nonexistent/tty";
        default: {
            std::wstring text;
            const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(0, 160);
            for (std::size_t i = 0; i < length && in.remaining_bytes() > 0; ++i) {
                // Mostly ASCII; then anything a wchar_t holds, surrogates and
                // values past U+10FFFF included.
                text += in.ConsumeBool() ? static_cast<wchar_t>(in.ConsumeIntegralInRange(1, 127))
                                         : static_cast<wchar_t>(in.ConsumeIntegral<std::uint32_t>());
            }
            return text;
        }
    }
}

void* any_pointer(FuzzedDataProvider& in) {
    static int elsewhere = 0;
    const std::uintptr_t table = reinterpret_cast<std::uintptr_t>(serial::serial_ports);
    switch (in.ConsumeIntegralInRange(0, 4)) {
        case 0:
        case 1: return serial::port_handle_address(in.ConsumeIntegralInRange(0, serial::slot_count - 1));
        case 2:  // inside or around the table, misaligned too
            return reinterpret_cast<void*>(table + in.ConsumeIntegralInRange<std::uintptr_t>(0, 64) - 16);
        case 3: return in.ConsumeBool() ? nullptr : static_cast<void*>(&elsewhere);
        default: return reinterpret_cast<void*>(in.ConsumeIntegral<std::uintptr_t>());
    }
}

scilabVar any_real_matrix(FuzzedDataProvider& in) {
    const int rows = in.ConsumeIntegralInRange(0, 3);
    const int cols = in.ConsumeIntegralInRange(0, 40);
    const bool bytes = in.ConsumeBool();
    std::vector<double> numbers;
    for (int i = 0; i < rows * cols; ++i) {
        numbers.push_back(bytes ? in.ConsumeIntegralInRange(0, 255) : any_real(in));
    }
    scilabVar matrix = stand_in::real_matrix(rows, cols, numbers);
    stand_in::of(matrix).complex = in.ConsumeIntegralInRange(0, 7) == 0;
    return matrix;
}

scilabVar any_integers(FuzzedDataProvider& in, int precision) {
    const int rows = in.ConsumeIntegralInRange(0, 3);
    const int cols = in.ConsumeIntegralInRange(0, 40);
    std::vector<long long> numbers;
    for (int i = 0; i < rows * cols; ++i) numbers.push_back(in.ConsumeIntegral<long long>());
    return stand_in::integer_matrix(precision, rows, cols, numbers);
}

scilabVar any_value(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 10)) {
        case 10: return any_integers(in, in.PickValueInArray(integer_precisions));
        case 0:
        case 1: return stand_in::real(any_real(in));
        case 2: {
            scilabVar number = stand_in::real(any_real(in));
            stand_in::of(number).complex = true;
            return number;
        }
        case 3: return any_real_matrix(in);
        case 4: return stand_in::boolean(in.ConsumeBool());
        case 5:
        case 6: return stand_in::text(any_text(in));
        case 7: {
            const int cols = in.ConsumeIntegralInRange(0, 3);
            std::vector<std::wstring> texts;
            for (int i = 0; i < cols; ++i) texts.push_back(any_text(in));
            return stand_in::text_matrix(1, cols, texts);
        }
        default: return stand_in::pointer(any_pointer(in));
    }
}

// A value of the kind an input is meant to be, most of whose numbers are
// the ones a script would use, so that calls get past the checks.
scilabVar fitting_value(FuzzedDataProvider& in, input_kind kind) {
    const bool usual = in.ConsumeBool();
    switch (kind) {
        case input_kind::slot: return stand_in::real(usual ? in.ConsumeIntegralInRange(0, 4) : any_real(in));
        case input_kind::port: return stand_in::text(usual ? std::wstring(line->path.begin(), line->path.end())
                                                           : any_text(in));
        case input_kind::baud: return stand_in::real(usual ? in.PickValueInArray({9600.0, 115200.0, 300.0, 250000.0})
                                                           : any_real(in));
        case input_kind::handle:
            return stand_in::pointer(serial::port_handle_address(in.ConsumeIntegralInRange(0, serial::slot_count - 1)));
        case input_kind::data: {
            if (in.ConsumeBool()) return stand_in::text(any_text(in));
            std::vector<unsigned char> bytes = in.ConsumeBytes<unsigned char>(in.ConsumeIntegralInRange(0, 300));
            return stand_in::real_matrix(bytes.empty() ? 0 : 1, static_cast<int>(bytes.size()),
                                         std::vector<double>(bytes.begin(), bytes.end()));
        }
        case input_kind::count: return stand_in::real(usual ? in.ConsumeIntegralInRange(0, 300) : any_real(in));
        case input_kind::setting: return stand_in::text(usual ? in.PickValueInArray(setting_names) : any_text(in));
        case input_kind::value:
            switch (in.ConsumeIntegralInRange(0, 5)) {
                case 0: return stand_in::real(in.PickValueInArray({5.0, 7.0, 8.0, 1.5, 2.0, 0.0, 0.01, 9600.0, 59.0}));
                case 1: return stand_in::text(in.PickValueInArray({L"even", L"none", L"mark", L"hardware", L"software",
                                                                   L"LF", L"CR/LF", L"cr"}));
                case 2: return stand_in::boolean(in.ConsumeBool());
                case 3: return stand_in::text_matrix(1, 2, {L"CR/LF", L"LF"});
                case 4: return stand_in::real_matrix(1, 2, {any_real(in), any_real(in)});
                default: return any_value(in);
            }
        case input_kind::line: return stand_in::text(any_text(in));
        case input_kind::numbers:
            return usual ? any_integers(in, in.PickValueInArray(integer_precisions)) : any_real_matrix(in);
        case input_kind::bytes: {
            std::vector<unsigned char> bytes = in.ConsumeBytes<unsigned char>(in.ConsumeIntegralInRange(0, 300));
            const int cols = static_cast<int>(bytes.size());
            if (usual) return stand_in::integer_matrix(11, bytes.empty() ? 0 : 1, cols, {bytes.begin(), bytes.end()});
            return stand_in::real_matrix(bytes.empty() ? 0 : 1, cols, std::vector<double>(bytes.begin(), bytes.end()));
        }
        case input_kind::type: return stand_in::text(usual ? in.PickValueInArray(type_names) : any_text(in));
        case input_kind::checksum: return stand_in::text(usual ? in.PickValueInArray(checksum_names) : any_text(in));
        case input_kind::target: return stand_in::text(usual ? in.PickValueInArray(target_names) : any_text(in));
        case input_kind::coils:
            return usual ? stand_in::boolean(in.ConsumeBool()) : fitting_value(in, input_kind::numbers);
    }
    return stand_in::real(0);
}

void drain() {
    if (line && line->master >= 0) line->receive(1 << 20, 0);
}

void check_call(int which, const command_info& command, const std::vector<scilabVar>& inputs, int nout) {
    stand_in::reset();
    test_support::call_result made;
    try {
        made = test_support::call(command.function, inputs, nout);
    } catch (const cannot_allocate&) {
        // Only a read asks Scilab for a matrix of a size the caller chose.
        if (command.function != read_serial) broken("an allocation failure outside read_serial", which);
        return;
    }
    const stand_in::host_state& host = stand_in::state();
    if (made.wrote_past_places) broken("wrote past the output places", which);
    if (made.result != 0) {
        if (made.result != command.failure) broken("an unknown result", which);
        if (host.errors_raised != 1) broken("a failure without exactly one error", which);
        // A read stores its row before the device is read, since Scilab frees
        // the outputs of a failed call; no other failure leaves an output.
        const bool row_of_failed_read =
            command.function == read_serial && host.error_message.rfind("Error reading from serial port: ", 0) == 0;
        for (scilabVar output : made.outputs) {
            if (output != nullptr && !(row_of_failed_read && output == made.outputs[0]))
                broken("an output created by a failed call", which);
        }
        return;
    }
    if (host.errors_raised != 0) broken("an error raised by a call that worked", which);
    if (command.outputs > 0 && made.outputs[0] == nullptr) broken("no first output", which);
    if (command.function == pack_serial) {
        const stand_in::value& row = stand_in::of(made.outputs[0]);
        if (row.rows * row.cols != static_cast<int>(row.reals.size())) broken("a packed matrix of another size", which);
        for (double byte : row.reals) {
            if (!(byte >= 0 && byte <= 255 && byte == std::floor(byte))) broken("a packed element not a byte", which);
        }
    }
    if (command.function == read_serial) {
        const stand_in::value& row = stand_in::of(made.outputs[0]);
        if (row.rows != 1 || static_cast<std::size_t>(row.cols) != row.reals.size()) broken("not a row", which);
        for (double byte : row.reals) {
            if (!(byte >= 0 && byte <= 255 && byte == std::floor(byte))) broken("not a byte", which);
        }
        if (nout >= 2) {
            const double count = stand_in::of(made.outputs[1]).reals.at(0);
            if (!(count >= 0 && count <= row.cols)) broken("a count beyond the row", which);
        }
    }
}

void run_call(FuzzedDataProvider& in) {
    for (serial::port_record& port : serial::serial_ports) {
        if (port.settings.line_timeout_ms > fuzz_line_timeout_ms) port.settings.line_timeout_ms = fuzz_line_timeout_ms;
        if (port.settings.modbus_timeout_ms > fuzz_modbus_timeout_ms) port.settings.modbus_timeout_ms = fuzz_modbus_timeout_ms;
        port.settings.modbus_retries = 0;
    }
    const int which = in.ConsumeIntegralInRange(0, static_cast<int>(std::size(commands)) - 1);
    const command_info& command = commands[which];
    int nin = static_cast<int>(command.inputs.size());
    if (in.ConsumeIntegralInRange(0, 7) == 0) nin = in.ConsumeIntegralInRange(0, 4);
    int nout = std::min(command.outputs, 1);
    if (in.ConsumeIntegralInRange(0, 3) == 0) nout = in.ConsumeIntegralInRange(0, 4);
    std::vector<scilabVar> inputs;
    for (int i = 0; i < nin; ++i) {
        const bool fits = i < static_cast<int>(command.inputs.size()) && in.ConsumeIntegralInRange(0, 3) != 0;
        inputs.push_back(fits ? fitting_value(in, command.inputs[i]) : any_value(in));
    }
    check_call(which, command, inputs, nout);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::setlocale(LC_ALL, "C.UTF-8");  // Scilab runs in the user's locale, UTF-8 as a rule
    line = std::make_unique<test_support::pty_line>();
    char name[] = "/tmp/portavo-fuzz-spare-XXXXXX";
    int spare = mkstemp(name);
    if (spare < 0) std::abort();
    close(spare);
    spare_file = name;
    std::atexit([] { unlink(spare_file.c_str()); });
    descriptors_at_rest = device_descriptors();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    keep_draining = true;
    for (int step = 0; step < 24 && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange(0, 15)) {
            case 0: line->offer(in.ConsumeBytes<unsigned char>(in.ConsumeIntegralInRange(0, 64))); break;
            case 1: keep_draining = !keep_draining; break;  // a device that stops reading, or starts again
            case 2:
                line->hang_up();
                line = std::make_unique<test_support::pty_line>();
                break;
            default: run_call(in); break;
        }
        if (keep_draining) drain();
    }
    stand_in::reset();
    test_support::close_all_slots();
    stand_in::state().values.clear();
    drain();
    line->discard_pending();  // each input starts on an empty line, whatever came before
    if (device_descriptors() != descriptors_at_rest) broken("a descriptor left open", -1);
    struct stat spare {};
    if (stat(spare_file.c_str(), &spare) != 0 || spare.st_size != 0) broken("the spare file was written", -1);
    return 0;
}
