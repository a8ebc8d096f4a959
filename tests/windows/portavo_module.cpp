#include "tests/windows/portavo_module.h"

#include <stdexcept>

namespace windows_test {

namespace {

template <typename function>
function find_export(HMODULE dll, const char* name) {
    FARPROC found = GetProcAddress(dll, name);
    if (found == nullptr) throw std::runtime_error(std::string("portavo.dll does not export ") + name);
    // The step through void* avoids a direct cast between unrelated function pointer types, which
    // some compilers warn about. Nothing checks the signature, so the template argument must match
    // the export.
    return reinterpret_cast<function>(reinterpret_cast<void*>(found));
}

}  // namespace

// Each name here needs its own branch in module::command, a field in the struct and a find_export
// line in portavo_dll().
const std::vector<std::string> command_names {"open_serial",   "close_serial", "read_serial", "write_serial",
                                              "status_serial", "list_serial",  "flush_serial", "config_serial",
                                              "readline_serial", "writeline_serial", "query_serial",
                                              "pack_serial", "unpack_serial", "checksum_serial",
                                              "modbus_read", "modbus_write", "modbus_writeread", "modbus_maskwrite"};

// Matches the exact, case-sensitive name. The pointers are null in a default-made module, so call
// this on the one from portavo_dll().
GW_C_FUNC module::command(const std::string& name) const {
    if (name == "open_serial") return open_serial;
    if (name == "close_serial") return close_serial;
    if (name == "read_serial") return read_serial;
    if (name == "write_serial") return write_serial;
    if (name == "status_serial") return status_serial;
    if (name == "list_serial") return list_serial;
    if (name == "flush_serial") return flush_serial;
    if (name == "config_serial") return config_serial;
    if (name == "readline_serial") return readline_serial;
    if (name == "writeline_serial") return writeline_serial;
    if (name == "query_serial") return query_serial;
    if (name == "pack_serial") return pack_serial;
    if (name == "unpack_serial") return unpack_serial;
    if (name == "checksum_serial") return checksum_serial;
    if (name == "modbus_read") return modbus_read;
    if (name == "modbus_write") return modbus_write;
    if (name == "modbus_writeread") return modbus_writeread;
    if (name == "modbus_maskwrite") return modbus_maskwrite;
    throw std::runtime_error("no such command: " + name);
}

const module& portavo_dll() {
    // The static is initialised once, even with several threads. If the lambda throws, it stays
    // uninitialised and the next call tries the load again.
    static module loaded = [] {
        module made;
        made.dll = LoadLibraryA("portavo.dll");
        if (made.dll == nullptr) {
            throw std::runtime_error("LoadLibrary(portavo.dll) failed with error " + std::to_string(GetLastError()));
        }
        // This entry point takes a wide string, so it needs its own type instead of GW_C_FUNC.
        made.portavo = find_export<int (*)(wchar_t*)>(made.dll, "portavo");
        made.open_serial = find_export<GW_C_FUNC>(made.dll, "open_serial");
        made.close_serial = find_export<GW_C_FUNC>(made.dll, "close_serial");
        made.read_serial = find_export<GW_C_FUNC>(made.dll, "read_serial");
        made.write_serial = find_export<GW_C_FUNC>(made.dll, "write_serial");
        made.status_serial = find_export<GW_C_FUNC>(made.dll, "status_serial");
        made.list_serial = find_export<GW_C_FUNC>(made.dll, "list_serial");
        made.flush_serial = find_export<GW_C_FUNC>(made.dll, "flush_serial");
        made.config_serial = find_export<GW_C_FUNC>(made.dll, "config_serial");
        made.readline_serial = find_export<GW_C_FUNC>(made.dll, "readline_serial");
        made.writeline_serial = find_export<GW_C_FUNC>(made.dll, "writeline_serial");
        made.query_serial = find_export<GW_C_FUNC>(made.dll, "query_serial");
        made.pack_serial = find_export<GW_C_FUNC>(made.dll, "pack_serial");
        made.unpack_serial = find_export<GW_C_FUNC>(made.dll, "unpack_serial");
        made.checksum_serial = find_export<GW_C_FUNC>(made.dll, "checksum_serial");
        made.modbus_read = find_export<GW_C_FUNC>(made.dll, "modbus_read");
        made.modbus_write = find_export<GW_C_FUNC>(made.dll, "modbus_write");
        made.modbus_writeread = find_export<GW_C_FUNC>(made.dll, "modbus_writeread");
        made.modbus_maskwrite = find_export<GW_C_FUNC>(made.dll, "modbus_maskwrite");
        return made;
    }();
    return loaded;
}

scilabVar open_port(int slot, double port, double baud) {
    call_result opened =
        call(portavo_dll().open_serial, {stand_in::real(slot), stand_in::real(port), stand_in::real(baud)}, 1);
    if (opened.result != 0) throw std::runtime_error("open_serial failed: " + stand_in::state().error_message);
    return opened.outputs[0];
}

// The count is passed on as given, not derived from the text, so the two may differ.
call_result write_text(scilabVar handle, const std::wstring& text, double count) {
    return call(portavo_dll().write_serial, {handle, stand_in::text(text), stand_in::real(count)}, 1);
}

call_result write_bytes(scilabVar handle, const std::vector<double>& bytes, double count) {
    // An empty vector becomes a 0x0 matrix, and three bytes become a 1x3 row.
    scilabVar row = stand_in::real_matrix(bytes.empty() ? 0 : 1, static_cast<int>(bytes.size()), bytes);
    return call(portavo_dll().write_serial, {handle, row, stand_in::real(count)}, 1);
}

call_result read_bytes(scilabVar handle, double count, int nout) {
    return call(portavo_dll().read_serial, {handle, stand_in::real(count)}, nout);
}

call_result status_of(scilabVar handle) { return call(portavo_dll().status_serial, {handle}, 3); }

call_result close_port(scilabVar handle) { return call(portavo_dll().close_serial, {handle}, 0); }

// Null marks an output that holds no value, so it is rejected before stand_in::of looks it up.
std::vector<double> reals_of(scilabVar var) {
    if (var == nullptr) throw std::runtime_error("no value in that output place");
    return stand_in::of(var).reals;
}

std::vector<double> reals(const std::string& bytes) {
    std::vector<double> made;
    // Plain char may be signed: without the cast, byte 0xFF could become -1 instead of 255.
    for (char byte : bytes) made.push_back(static_cast<unsigned char>(byte));
    return made;
}

// Relies on a HANDLE lying at the very start of the storage that the value's address points to.
// The result is a copy, so it goes stale once the port is closed.
HANDLE handle_in_slot(scilabVar port_handle) {
    return *static_cast<HANDLE*>(stand_in::of(port_handle).address);
}

bool wait_for_input(scilabVar port_handle, int count, int wait_ms) {
    const DWORD start = GetTickCount();
    // The status is asked at least once, even when wait_ms is 0. A failed status call counts as
    // not ready yet and the polling goes on.
    do {
        call_result status = status_of(port_handle);
        if (status.result == 0 && reals_of(status.outputs[1]).at(0) >= count) return true;
        // Unsigned subtraction keeps the elapsed time right when the tick counter wraps: from
        // 0xFFFFFFF0 to 0x10 gives 32 ms.
        Sleep(10);
    } while (static_cast<int>(GetTickCount() - start) < wait_ms);
    return false;
}

}  // namespace windows_test
