// Serial devices on Windows, through the kernel's file and communications
// routines. The handle is opened for overlapped I/O, so that the receiving
// side's pending read never holds up a command's write or read (a
// synchronous handle lets one call at a time through); each command's call is
// still waited for on the calling thread as a synchronous one. The port's
// timeouts are the device's COMMTIMEOUTS (set_timeouts); reads and writes
// wait in slices of their own, to see a Ctrl-C, and give them back after.
#include "device/serial_device.h"
#include "device/serial/local_line.h"
#include "device/reception.h"
#include "device/serial/port_list_windows.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include <windows.h>

namespace serial {

static_assert(sizeof(DCB) == 28, "the DCB record is 28 bytes long");
static_assert(sizeof(HANDLE) == sizeof(device_handle), "a HANDLE must fit a device handle");

namespace {

// The template over which a COM port's path is built: the port's digits are
// written from its final character on, so every number gives "\\.\COM<n>".
constexpr char port_path_template[] = "\\\\.\\COM5";
constexpr std::size_t port_digits_at = 7;
constexpr std::size_t device_path_length = 15;  // "\\.\COM", seven characters and the terminator
static_assert(device_path_length <= port_path_size, "the device path must fit the caller's buffer");

HANDLE handle_of(device_handle device) { return reinterpret_cast<HANDLE>(device); }

// The system's words for an error code, without the line end and full stop
// that they come with, so that a message can go on after them.
std::string system_reason(DWORD code) {
    char* text = nullptr;
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string reason = length > 0 && text != nullptr ? std::string(text, length) : std::string();
    if (text != nullptr) LocalFree(text);
    while (!reason.empty() && (std::isspace(static_cast<unsigned char>(reason.back())) || reason.back() == '.')) {
        reason.pop_back();
    }
    if (reason.empty()) reason = "Windows error " + std::to_string(code);
    return reason;
}

std::string last_reason() { return system_reason(GetLastError()); }

// The number of a "COMn" name, or -1 for any other name.
long com_number(const char* name) {
    if (std::strlen(name) < 4 || std::strlen(name) > 10) return -1;
    if (std::toupper(static_cast<unsigned char>(name[0])) != 'C' ||
        std::toupper(static_cast<unsigned char>(name[1])) != 'O' ||
        std::toupper(static_cast<unsigned char>(name[2])) != 'M') {
        return -1;
    }
    long number = 0;
    for (const char* digit = name + 3; *digit != '\0'; ++digit) {
        if (!std::isdigit(static_cast<unsigned char>(*digit))) return -1;
        number = number * 10 + (*digit - '0');
    }
    return number;
}

bool is_bare_com_name(const char* name) { return com_number(name) >= 0; }

// Scilab's own console, by any of its names, with or without the \\.\ or
// \\?\ prefix and in any case.
bool is_console_name(const char* path) {
    std::string name = path;
    if (name.rfind("\\\\.\\", 0) == 0 || name.rfind("\\\\?\\", 0) == 0) name.erase(0, 4);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name == "CON" || name == "CONIN$" || name == "CONOUT$";
}

}  // namespace

void make_port_path(int port, char (&path)[port_path_size]) {
    char device_path[device_path_length] = {};
    std::memcpy(device_path, port_path_template, sizeof port_path_template);
    _itoa(port, device_path + port_digits_at, 10);
    std::memcpy(path, device_path, sizeof device_path);
}

std::string make_named_path(const char* name) {
    // Windows knows the bare names COM1 to COM9 only; "\\.\" reaches every port.
    if (is_bare_com_name(name)) return std::string("\\\\.\\") + name;
    return name;
}

open_result local_line::open_device(const char* path) {
    open_result result;
    if (is_console_name(path)) {
        result.failure = open_failure::other;
        result.reason = "this is Scilab's own terminal";
        return result;
    }
    HANDLE device = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    result.handle = reinterpret_cast<device_handle>(device);
    if (device == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        result.failure = code == ERROR_FILE_NOT_FOUND ? open_failure::not_found : open_failure::other;
        result.reason = system_reason(code);
        return result;
    }
    // Only character devices are serial lines: a path to a file is refused
    // before anything could be written there.
    // A console reached by another name is Scilab's own terminal all the same.
    DWORD console_mode = 0;
    const bool console = GetConsoleMode(device, &console_mode) != 0;
    if (console || GetFileType(device) != FILE_TYPE_CHAR) {
        CloseHandle(device);
        result.handle = reinterpret_cast<device_handle>(INVALID_HANDLE_VALUE);
        result.failure = open_failure::other;
        result.reason = console ? "this is Scilab's own terminal" : "Not a serial device";
    }
    return result;
}

namespace {

BYTE parity_code(parity_mode parity) {
    switch (parity) {
        case parity_mode::odd: return ODDPARITY;
        case parity_mode::even: return EVENPARITY;
        case parity_mode::mark: return MARKPARITY;
        case parity_mode::space: return SPACEPARITY;
        default: return NOPARITY;
    }
}

BYTE stop_bits_code(stop_bits_mode stop_bits) {
    switch (stop_bits) {
        case stop_bits_mode::one_and_a_half: return ONE5STOPBITS;
        case stop_bits_mode::two: return TWOSTOPBITS;
        default: return ONESTOPBIT;
    }
}

// The flow control that a DCB describes. CTS watched on output is hardware
// flow control: Wine, for one, reads RTS handshaking back in other forms.
flow_mode flow_of(const DCB& line) {
    if (line.fOutxCtsFlow) return flow_mode::hardware;
    if (line.fOutX && line.fInX) return flow_mode::software;
    return flow_mode::none;
}

line_format format_of(const DCB& line) {
    line_format held;
    held.baud_rate = line.BaudRate;
    held.data_bits = line.ByteSize;
    held.parity = line.Parity == ODDPARITY     ? parity_mode::odd
                  : line.Parity == EVENPARITY  ? parity_mode::even
                  : line.Parity == MARKPARITY  ? parity_mode::mark
                  : line.Parity == SPACEPARITY ? parity_mode::space
                                               : parity_mode::none;
    held.stop_bits = line.StopBits == ONE5STOPBITS  ? stop_bits_mode::one_and_a_half
                     : line.StopBits == TWOSTOPBITS ? stop_bits_mode::two
                                                    : stop_bits_mode::one;
    held.flow = flow_of(line);
    return held;
}

}  // namespace

line_result local_line::apply_line_format(device_handle device, const line_format& format) {
    line_result result;
    DCB line;
    std::memset(&line, 0, sizeof line);
    line.DCBlength = 28;
    if (!GetCommState(handle_of(device), &line)) {
        result.failed = line_step::get;
        result.reason = last_reason();
        return result;
    }
    // Every field but these keeps what GetCommState gave; the flow control
    // fields are touched only when the flow control changes.
    line.BaudRate = format.baud_rate;
    line.ByteSize = format.data_bits;
    line.Parity = parity_code(format.parity);
    line.StopBits = stop_bits_code(format.stop_bits);
    if (flow_of(line) != format.flow) {
        const bool hardware = format.flow == flow_mode::hardware;
        const bool software = format.flow == flow_mode::software;
        line.fOutxCtsFlow = hardware;
        line.fRtsControl = hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
        line.fOutX = software;
        line.fInX = software;
    }
    if (!SetCommState(handle_of(device), &line)) {
        result.failed = line_step::set;
        result.value_refused = GetLastError() == ERROR_INVALID_PARAMETER;
        result.reason = last_reason();
        return result;
    }
    DCB applied;
    std::memset(&applied, 0, sizeof applied);
    applied.DCBlength = 28;
    result.held = GetCommState(handle_of(device), &applied) ? format_of(applied) : format;
    return result;
}

device_status local_line::set_timeouts(device_handle device, const timeouts& limits) {
    // A network port's reads and writes are given their timeouts at each call.
    // The kernel counts whole milliseconds a byte: rounded up, so that a
    // transfer is never given less time than the line needs.
    COMMTIMEOUTS kernel_limits;
    kernel_limits.ReadIntervalTimeout = limits.read_interval;
    kernel_limits.ReadTotalTimeoutMultiplier = (limits.read_per_byte_us + 999) / 1000;
    kernel_limits.ReadTotalTimeoutConstant = limits.read_constant;
    kernel_limits.WriteTotalTimeoutMultiplier = (limits.write_per_byte_us + 999) / 1000;
    kernel_limits.WriteTotalTimeoutConstant = limits.write_constant;
    if (!SetCommTimeouts(handle_of(device), &kernel_limits)) return {false, last_reason()};
    return {};
}

namespace {

// One read or write on the overlapped handle, waited for here. One that the
// kernel's timeouts end is a success with what it moved (Wine tells it as
// ERROR_TIMEOUT); false, with the system's error, when it failed.
bool transfer(HANDLE line, bool write, unsigned char* bytes, DWORD count, DWORD& moved) {
    moved = 0;
    OVERLAPPED pending;
    std::memset(&pending, 0, sizeof pending);
    pending.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (pending.hEvent == nullptr) return false;
    const BOOL done = write ? WriteFile(line, bytes, count, nullptr, &pending) : ReadFile(line, bytes, count, nullptr, &pending);
    bool ok = done || GetLastError() == ERROR_IO_PENDING;
    if (ok) ok = GetOverlappedResult(line, &pending, &moved, TRUE) || GetLastError() == ERROR_TIMEOUT;
    const DWORD code = GetLastError();
    CloseHandle(pending.hEvent);
    SetLastError(code);
    return ok;
}

// How many received bytes the device holds; false when the system failed to tell.
bool queued_input(HANDLE line, DWORD& count) {
    DWORD errors = 0;
    COMSTAT queues;
    if (!ClearCommError(line, &errors, &queues)) return false;
    count = queues.cbInQue;
    return true;
}

// Kernel timeouts for one slice of a read: a read of one byte waits up to
// `slice_ms` for it (what else has come is then read at once, by its count).
// Writes keep the port's own limits, or a slice of their own.
bool set_slice(HANDLE device, DWORD read_slice_ms, DWORD write_slice_ms, const timeouts& limits) {
    COMMTIMEOUTS slice;
    slice.ReadIntervalTimeout = 0;
    slice.ReadTotalTimeoutMultiplier = 0;
    slice.ReadTotalTimeoutConstant = read_slice_ms == 0 ? 1 : read_slice_ms;
    slice.WriteTotalTimeoutMultiplier = write_slice_ms == 0 ? (limits.write_per_byte_us + 999) / 1000 : 0;
    slice.WriteTotalTimeoutConstant = write_slice_ms == 0 ? limits.write_constant : write_slice_ms;
    return SetCommTimeouts(device, &slice) != 0;
}

std::int64_t now_ms() { return static_cast<std::int64_t>(GetTickCount64()); }

// One slice of a read: what arrives within `slice_ms` (the kernel's slice
// timeouts set when they differ from `slice_set`), up to `count` bytes.
// False when the read must end without bytes: the system failed it, the
// device is gone (a slice with nothing looks the same as a line that hung
// up or an adapter pulled out, so only a device that answers is waited
// for), or the user asked to stop.
bool read_slice(HANDLE line, unsigned char* buffer, std::uint32_t count, DWORD slice_ms, DWORD& slice_set,
                const timeouts& limits, transfer_result& result, DWORD& received) {
    received = 0;
    const auto failed = [&result] {
        result.ok = false;
        result.reason = last_reason();
        return false;
    };
    // What has come is read at once; else the first byte is waited for.
    DWORD ready = 0;
    if (!queued_input(line, ready)) return failed();
    if (ready == 0) {
        if (slice_ms != slice_set || slice_set == 0) {
            if (!set_slice(line, slice_ms, 0, limits)) return failed();
            slice_set = slice_ms;
        }
        if (!transfer(line, false, buffer, 1, received)) return failed();
        if (received > 0 && count > 1 && !queued_input(line, ready)) ready = 0;
    }
    ready = std::min<DWORD>(ready, count - received);
    if (ready > 0) {
        DWORD more = 0;
        const bool ok = transfer(line, false, buffer + received, ready, more);
        received += more;
        if (!ok && received == 0) return failed();
    }
    if (received > 0) return true;
    DWORD ignored = 0;
    if (!queued_input(line, ignored)) return failed();
    if (interrupt_requested()) {
        result.interrupted = true;
        return false;
    }
    return true;
}

}  // namespace

// Reads wait in slices of at most wait_slice_ms, so that a Ctrl-C is seen
// within one; the port's timeouts are kept by this loop with their Windows
// meaning, and given back to the kernel afterwards. Under Wine, as on
// Windows, what a slice read stays read.
transfer_result local_line::read_device(device_handle device, unsigned char* buffer, std::uint32_t count, const timeouts& limits) {
    transfer_result result;
    if (count == 0) return result;
    HANDLE line = handle_of(device);
    const bool has_total = limits.read_per_byte_us != 0 || limits.read_constant != 0;
    const std::int64_t total_end =
        now_ms() + static_cast<std::int64_t>(limits.read_per_byte_us) * count / 1000 + limits.read_constant;
    std::int64_t last_byte = 0;
    DWORD slice_set = 0;
    while (result.count < count) {
        // The interval timer starts at the first byte.
        const std::int64_t now = now_ms();
        bool limited = false;
        std::int64_t wait = wait_slice_ms;
        if (has_total) {
            wait = total_end - now;
            limited = true;
        }
        if (result.count > 0 && limits.read_interval != 0) {
            const std::int64_t interval_left = last_byte + limits.read_interval - now;
            if (!limited || interval_left < wait) wait = interval_left;
            limited = true;
        }
        if (limited && wait <= 0) break;
        const DWORD slice = static_cast<DWORD>(wait < wait_slice_ms ? wait : wait_slice_ms);
        DWORD received = 0;
        if (!read_slice(line, buffer + result.count, count - result.count, slice, slice_set, limits, result, received)) {
            break;
        }
        if (received > 0) {
            result.count += received;
            last_byte = now_ms();
        }
    }
    local_line::set_timeouts(device, limits);
    // Bytes that arrived before a failure are handed over; the next call reports it.
    if (!result.ok && result.count > 0) {
        result.ok = true;
        result.reason.clear();
    }
    return result;
}

transfer_result local_line::read_available(device_handle device, unsigned char* buffer, std::uint32_t count, std::uint32_t wait_ms,
                               const timeouts& port_limits) {
    transfer_result result;
    if (count == 0) return result;
    HANDLE line = handle_of(device);
    const std::int64_t end = now_ms() + wait_ms;
    DWORD slice_set = 0;
    for (;;) {
        std::int64_t left = end - now_ms();
        if (left < 0) left = 0;
        const DWORD slice = static_cast<DWORD>(left < wait_slice_ms ? left : wait_slice_ms);
        DWORD received = 0;
        if (!read_slice(line, buffer, count, slice, slice_set, port_limits, result, received)) break;
        result.count = received;
        if (received > 0 || left == 0) break;
    }
    local_line::set_timeouts(device, port_limits);
    return result;
}

// Writes go out in slices of at most wait_slice_ms too, within the port's
// write timeout in all.
transfer_result local_line::write_device(device_handle device, const unsigned char* buffer, std::uint32_t count,
                             const timeouts& limits) {
    transfer_result result;
    if (count == 0) return result;
    HANDLE line = handle_of(device);
    const std::int64_t total_end =
        now_ms() + static_cast<std::int64_t>(limits.write_per_byte_us) * count / 1000 + limits.write_constant;
    DWORD slice_set = 0;
    while (result.count < count) {
        const std::int64_t wait = total_end - now_ms();
        if (wait <= 0) break;
        const DWORD slice = static_cast<DWORD>(wait < wait_slice_ms ? wait : wait_slice_ms);
        if (slice != slice_set) {
            if (!set_slice(line, wait_slice_ms, slice, limits)) {
                result.ok = false;
                result.reason = last_reason();
                break;
            }
            slice_set = slice;
        }
        DWORD sent = 0;
        if (!transfer(line, true, const_cast<unsigned char*>(buffer) + result.count, count - result.count, sent)) {
            result.ok = false;
            result.reason = last_reason();
            break;
        }
        result.count += sent;
        if (result.count < count && interrupt_requested()) {
            result.interrupted = true;
            break;
        }
    }
    local_line::set_timeouts(device, limits);
    return result;
}

device_status local_line::get_queue_status(device_handle device, queue_status& status) {
    DWORD errors = 0;
    COMSTAT queues;
    std::memset(&queues, 0, sizeof queues);
    if (!ClearCommError(handle_of(device), &errors, &queues)) return {false, last_reason()};
    status.input = queues.cbInQue;
    status.output = queues.cbOutQue;
    return {};
}

device_status local_line::flush_device(device_handle device) {
    if (!PurgeComm(handle_of(device), PURGE_RXCLEAR | PURGE_TXCLEAR)) return {false, last_reason()};
    return {};
}

device_status local_line::get_modem_lines(device_handle device, modem_lines& lines) {
    DWORD status = 0;
    if (!GetCommModemStatus(handle_of(device), &status)) return {false, last_reason()};
    lines.cts = status & MS_CTS_ON;
    lines.dsr = status & MS_DSR_ON;
    lines.ring = status & MS_RING_ON;
    lines.cd = status & MS_RLSD_ON;
    // The kernel tells what it was told to drive, not the line itself; a line
    // that flow control drives is not known.
    DCB line;
    std::memset(&line, 0, sizeof line);
    line.DCBlength = 28;
    const bool known = GetCommState(handle_of(device), &line) != 0;
    lines.dtr_known = known && line.fDtrControl != DTR_CONTROL_HANDSHAKE;
    lines.rts_known = known && line.fRtsControl != RTS_CONTROL_HANDSHAKE && line.fRtsControl != RTS_CONTROL_TOGGLE;
    lines.dtr = line.fDtrControl == DTR_CONTROL_ENABLE;
    lines.rts = line.fRtsControl == RTS_CONTROL_ENABLE;
    return {};
}

device_status local_line::set_control_line(device_handle device, control_line line, bool on) {
    DWORD function = line == control_line::dtr ? (on ? SETDTR : CLRDTR) : (on ? SETRTS : CLRRTS);
    if (!EscapeCommFunction(handle_of(device), function)) return {false, last_reason()};
    // What the kernel keeps for the line follows, so that reading it back tells.
    DCB state;
    std::memset(&state, 0, sizeof state);
    state.DCBlength = 28;
    if (GetCommState(handle_of(device), &state)) {
        if (line == control_line::dtr) state.fDtrControl = on ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
        if (line == control_line::rts) state.fRtsControl = on ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
        SetCommState(handle_of(device), &state);
    }
    return {};
}

device_status local_line::send_break(device_handle device, std::uint32_t milliseconds) {
    if (!SetCommBreak(handle_of(device))) return {false, last_reason()};
    Sleep(milliseconds);
    if (!ClearCommBreak(handle_of(device))) return {false, last_reason()};
    return {};
}

namespace {

// Every serial port driver enters its ports here while they are present:
// the value's name is the driver's device, its data the COM name.
std::vector<port_entry> registry_ports() {
    std::vector<port_entry> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return ports;
    }
    for (DWORD index = 0;; ++index) {
        char device[256];
        char name[256];
        DWORD device_length = sizeof device;
        DWORD name_length = sizeof name - 1;
        DWORD type = 0;
        LONG found = RegEnumValueA(key, index, device, &device_length, nullptr, &type,
                                   reinterpret_cast<BYTE*>(name), &name_length);
        if (found == ERROR_MORE_DATA) continue;
        if (found != ERROR_SUCCESS) break;
        if (type != REG_SZ) continue;
        name[name_length] = '\0';
        port_entry port;
        port.path = name;
        port.description = device;
        ports.push_back(port);
    }
    RegCloseKey(key);
    return ports;
}

}  // namespace

device_status list_ports(std::vector<port_entry>& ports) {
    // What SetupAPI tells of a port replaces the registry's row for it.
    ports = registry_ports();
    for (const port_entry& known : setupapi_ports()) {
        auto same = std::find_if(ports.begin(), ports.end(), [&](const port_entry& listed) {
            return _stricmp(listed.path.c_str(), known.path.c_str()) == 0;
        });
        if (same != ports.end()) {
            *same = known;
        } else {
            ports.push_back(known);
        }
    }
    // COM2 before COM10; names of other forms after them, by text.
    std::sort(ports.begin(), ports.end(), [](const port_entry& a, const port_entry& b) {
        long first = com_number(a.path.c_str());
        long second = com_number(b.path.c_str());
        if ((first < 0) != (second < 0)) return first >= 0;
        if (first != second) return first < second;
        return a.path < b.path;
    });
    return {};
}

device_status local_line::close_device(device_handle device) {
    if (CloseHandle(handle_of(device)) != TRUE) return {false, last_reason()};
    return {};
}

void pause_ms(std::uint32_t milliseconds) { Sleep(milliseconds); }

void keep_module_loaded() {
    // Pinned: FreeLibrary no longer unloads the DLL that holds this function.
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&keep_module_loaded), &module);
}

namespace {

// A serial line's input. Windows waits for input in a read, and WaitCommEvent
// is no help where the line is a pseudo-terminal under Wine (it fails at
// once), so the wait here is a pending overlapped read of one byte without
// timeouts, begun with the port's lock held (arm) and ended by the command
// that takes the port (stand_aside), which collects its byte itself: a
// command waits for the kernel to end the read, never for this thread.
class line_source : public receive_source {
   public:
    explicit line_source(HANDLE line) : line_(line) {
        std::memset(&take_, 0, sizeof take_);
        take_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        stop_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    ~line_source() override {
        end_take();
        if (take_.hEvent != nullptr) CloseHandle(take_.hEvent);
        if (stop_ != nullptr) CloseHandle(stop_);
    }
    line_source(const line_source&) = delete;
    line_source& operator=(const line_source&) = delete;

    bool usable() const { return take_.hEvent != nullptr && stop_ != nullptr; }

    void arm() override {
        if (pending_ || !start_failure_.empty()) return;
        // The read takes the timeouts in force when it starts, and keeps
        // them: the port's own are back at once, for whoever looks.
        COMMTIMEOUTS port_limits;
        if (!GetCommTimeouts(line_, &port_limits)) return fail_to_start();
        COMMTIMEOUTS no_limit = port_limits;
        no_limit.ReadIntervalTimeout = 0;
        no_limit.ReadTotalTimeoutMultiplier = 0;
        no_limit.ReadTotalTimeoutConstant = 0;
        if (!SetCommTimeouts(line_, &no_limit)) return fail_to_start();
        ResetEvent(take_.hEvent);
        if (ReadFile(line_, &first_, 1, nullptr, &take_) || GetLastError() == ERROR_IO_PENDING) {
            pending_ = true;
        } else {
            fail_to_start();
        }
        SetCommTimeouts(line_, &port_limits);
    }

    void wait_for_input() override {
        HANDLE ends[2] = {take_.hEvent, stop_};
        WaitForMultipleObjects(2, ends, FALSE, static_cast<DWORD>(reception_wait_bound.count()));
    }

    void wake() override { SetEvent(stop_); }

    transfer_result take_now(unsigned char* into, std::uint32_t count) override {
        transfer_result result;
        if (!start_failure_.empty()) {
            result.ok = false;
            result.reason = start_failure_;
            start_failure_.clear();
            return result;
        }
        if (!pending_ || count == 0 || WaitForSingleObject(take_.hEvent, 0) != WAIT_OBJECT_0) return result;
        pending_ = false;
        DWORD first = 0;
        const bool done = GetOverlappedResult(line_, &take_, &first, FALSE) != 0;
        if (!done || first == 0) {
            // A read without timeouts ends without a byte only when the line has.
            result.ok = false;
            result.reason = done ? "Line hung up" : last_reason();
            return result;
        }
        into[0] = first_;
        result.count = 1;
        // And what came with it, by its count, so that nothing waits.
        DWORD ready = 0;
        if (count > 1 && queued_input(line_, ready) && ready > 0) {
            DWORD more = 0;
            transfer(line_, false, into + 1, std::min<DWORD>(ready, count - 1), more);
            result.count += more;
        }
        return result;
    }

    void stand_aside(receive_buffer& buffer) override {
        if (end_take()) buffer.append(&first_, 1);
    }

   private:
    void fail_to_start() {
        start_failure_ = last_reason();
        SetEvent(take_.hEvent);
    }

    // Ends the pending read; whether it had taken its byte.
    bool end_take() {
        if (!pending_) return false;
        pending_ = false;
        CancelIoEx(line_, &take_);
        DWORD first = 0;
        return GetOverlappedResult(line_, &take_, &first, TRUE) && first > 0;
    }

    HANDLE line_;
    OVERLAPPED take_;
    HANDLE stop_;
    unsigned char first_ = 0;
    bool pending_ = false;
    std::string start_failure_;
};

}  // namespace

namespace local_line {

std::unique_ptr<receive_source> make_receive_source(device_handle device) {
    auto source = std::make_unique<line_source>(handle_of(device));
    if (!source->usable()) return nullptr;
    return source;
}

}  // namespace local_line

// Windows ends the waits of its sources by events: the thread needs nothing more.
std::thread start_receiving_thread(std::function<void()> body) { return std::thread(std::move(body)); }

bool receiving_threads_ended() {
    // Set once ExitProcess has ended the other threads and the DLLs are told to detach.
    using shutdown_check = BOOLEAN(WINAPI*)();
    static const shutdown_check in_progress = reinterpret_cast<shutdown_check>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlDllShutdownInProgress")));
    return in_progress != nullptr && in_progress();
}

void on_normal_exit(void (*)()) {}

}  // namespace serial
