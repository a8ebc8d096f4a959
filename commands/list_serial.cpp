// [paths, descriptions] = list_serial(): the serial ports present, as a
// column of device paths that open_serial takes and a column of what the
// system says each one is. No ports: empty matrices.
// ports = list_serial("all"): the same ports as a column of structs, one per
// port, with all the system tells of each (device/serial_device.h, port_entry):
// path, description, kind, vid, pid, serial_number, manufacturer, product,
// interface, location, by_id, driver; numbers are [] where none.
#include <cstdlib>
#include <string>
#include <vector>

#include "commands/arguments.h"
#include "commands/commands.h"
#include "commands/messages.h"
#include "commands/shown_text.h"

using namespace serial;

namespace {

scilabVar text_column(scilabEnv env, const std::vector<std::wstring>& texts) {
    if (texts.empty()) return scilab_internal_createDoubleMatrix2d_safe(env, 0, 0, 0);
    std::vector<const wchar_t*> items;
    for (const std::wstring& text : texts) items.push_back(text.c_str());
    scilabVar column = scilab_internal_createStringMatrix2d_safe(env, static_cast<int>(texts.size()), 1);
    scilab_internal_setStringArray_safe(env, column, items.data());
    return column;
}

scilabVar number_or_empty(scilabEnv env, int number) {
    if (number < 0) return scilab_internal_createDoubleMatrix2d_safe(env, 0, 0, 0);
    return scilab_internal_createDouble_safe(env, number);
}

const wchar_t* const port_fields[] = {L"path",         L"description", L"kind",      L"vid",
                                      L"pid",          L"serial_number", L"manufacturer", L"product",
                                      L"interface",    L"location",    L"by_id",     L"driver"};

// One struct per port, in a column; no ports: a 0x0 struct (Scilab would
// make one element of an empty struct that is given fields).
scilabVar port_structs(scilabEnv env, const std::vector<port_entry>& ports) {
    const int count = static_cast<int>(ports.size());
    scilabVar table = scilab_internal_createStructMatrix2d_safe(env, count, count > 0 ? 1 : 0);
    if (count == 0) return table;
    for (const wchar_t* field : port_fields) scilab_internal_addField_safe(env, table, field);
    for (int row = 0; row < count; ++row) {
        const port_entry& port = ports[static_cast<std::size_t>(row)];
        const scilabVar values[] = {scilab_internal_createString_safe(env, to_wide(port.path).c_str()),
                                    scilab_internal_createString_safe(env, to_wide(port.description).c_str()),
                                    scilab_internal_createString_safe(env, to_wide(port.kind).c_str()),
                                    number_or_empty(env, port.vid),
                                    number_or_empty(env, port.pid),
                                    scilab_internal_createString_safe(env, to_wide(port.serial_number).c_str()),
                                    scilab_internal_createString_safe(env, to_wide(port.manufacturer).c_str()),
                                    scilab_internal_createString_safe(env, to_wide(port.product).c_str()),
                                    number_or_empty(env, port.interface_number),
                                    scilab_internal_createString_safe(env, to_wide(port.location).c_str()),
                                    scilab_internal_createString_safe(env, to_wide(port.by_id).c_str()),
                                    scilab_internal_createString_safe(env, to_wide(port.driver).c_str())};
        for (std::size_t field = 0; field < sizeof port_fields / sizeof port_fields[0]; ++field) {
            scilab_internal_setStructMatrix2dData_safe(env, table, port_fields[field], row, 0, values[field]);
        }
    }
    return table;
}

}  // namespace

int list_serial(scilabEnv env, int nin, scilabVar* in, int, scilabOpt, int nout, scilabVar* out) {
    // list_serial() or list_serial("all"), any case: any other input is
    // refused by what is expected.
    if (nin > 1) {
        raise_error(error_arguments, "Wrong number of input argument(s): 0 or 1 expected.\n");
        return -1;
    }
    if (nin == 1) {
        wchar_t* text = nullptr;
        if (scilab_internal_isString_safe(env, in[0]) && scilab_internal_isScalar_safe(env, in[0])) {
            scilab_internal_getString_safe(env, in[0], &text);
        }
        if (text == nullptr || folded_name(text) != "all") {
            raise_error(error_value, "Wrong value for input argument #1: \"all\" expected.\n");
            return -1;
        }
    }
    if (!check_output_count(nout, nin == 1 ? 1 : 2)) return -1;
    std::vector<port_entry> ports;
    const device_status listed = list_ports(ports);
    if (!listed.ok) {
        raise_error(error_value, "Error listing serial ports: %s.\n", shown_reason(listed.reason).c_str());
        return -1;
    }
    if (nin == 1) {
        out[0] = port_structs(env, ports);
        return 0;
    }
    std::vector<std::wstring> paths;
    std::vector<std::wstring> descriptions;
    for (const port_entry& port : ports) {
        paths.push_back(to_wide(port.path));
        descriptions.push_back(to_wide(port.description));
    }
    out[0] = text_column(env, paths);
    if (nout >= 2) out[1] = text_column(env, descriptions);
    return 0;
}
