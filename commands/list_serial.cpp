// [paths, descriptions] = list_serial(): the serial ports present, as a
// column of device paths that open_serial takes and a column of what the
// system says each one is. No ports: empty matrices.
#include <cstdlib>
#include <string>
#include <vector>

#include "commands/arguments.h"
#include "commands/commands.h"

using namespace serial;

namespace {

// System texts in the locale's bytes; what the locale cannot read becomes '?'.
std::wstring to_wide(const std::string& text) {
    std::size_t length = std::mbstowcs(nullptr, text.c_str(), 0);
    if (length != static_cast<std::size_t>(-1)) {
        std::wstring wide(length, L'\0');
        std::mbstowcs(wide.data(), text.c_str(), length + 1);
        return wide;
    }
    std::wstring wide;
    for (unsigned char c : text) wide += c < 128 ? static_cast<wchar_t>(c) : L'?';
    return wide;
}

scilabVar text_column(scilabEnv env, const std::vector<std::wstring>& texts) {
    if (texts.empty()) return scilab_internal_createDoubleMatrix2d_safe(env, 0, 0, 0);
    std::vector<const wchar_t*> items;
    for (const std::wstring& text : texts) items.push_back(text.c_str());
    scilabVar column = scilab_internal_createStringMatrix2d_safe(env, static_cast<int>(texts.size()), 1);
    scilab_internal_setStringArray_safe(env, column, items.data());
    return column;
}

}  // namespace

int list_serial(scilabEnv env, int nin, scilabVar*, int, scilabOpt, int nout, scilabVar* out) {
    if (!check_input_count(nin, 0)) return -1;
    if (!check_output_count(nout, 2)) return -1;
    std::vector<std::wstring> paths;
    std::vector<std::wstring> descriptions;
    for (const port_entry& port : list_ports()) {
        paths.push_back(to_wide(port.path));
        descriptions.push_back(to_wide(port.description));
    }
    out[0] = text_column(env, paths);
    if (nout >= 2) out[1] = text_column(env, descriptions);
    return 0;
}
