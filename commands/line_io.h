// Line commands' shared work: sending a text and the write terminator, and
// reading up to the read terminator through the port's receive buffer.
// Each raises its own error with raise_error and returns false.
#pragma once

#include <string>

#include "device/port_table.h"
#include "host/scilab_host.h"

namespace serial {

// Sends the text's bytes in the process's locale and the write terminator,
// within the write timeout.
bool write_line(port_record& port, const wchar_t* text);

// The same for a text given as its bytes already.
bool write_line_bytes(port_record& port, const std::string& text);

// Reads until the read terminator, at most the port's line timeout in all.
// A complete line is taken with its terminator; `line` is what comes before
// it. When the line does not end in time: with `incomplete_is_error`, the
// timeout error, and the bytes stay for the next read; otherwise `line` is
// what came, taken too, and `complete` is false (the bytes of a character
// that had not all come stay for the next read).
bool read_line(port_record& port, bool incomplete_is_error, std::wstring& line, bool& complete);

// The outputs of a line read: the line as a text, and whether it was complete.
void store_line(scilabEnv env, int nout, scilabVar* out, const std::wstring& line, bool complete);

// A terminator as config_serial takes it: "LF", "CR", "CR/LF" (any case) or
// a byte value 0 to 255; and as config_serial(h) shows it.
bool terminator_of_text(const wchar_t* text, std::string& terminator);
bool terminator_of_number(double value, std::string& terminator);
std::wstring terminator_text(const std::string& terminator);

}  // namespace serial
