// Argument checks shared by the commands. Each check raises its own error
// with raise_error and returns false; the command then returns its failure result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/messages.h"  // and with it, no command can name sciprint or Scierror itself
#include "device/port_table.h"
#include "device/serial_device.h"
#include "host/scilab_host.h"

namespace serial {

constexpr int error_arguments = 77;  // wrong numbers of inputs or outputs
constexpr int error_value = 999;     // every other error

constexpr const char* pointer_expected = "Wrong type for input argument %d: A pointer expected.\n";
constexpr const char* pointer_expected_numbered = "Wrong type for input argument #%d: A pointer expected.\n";

bool check_input_count(int nin, int expected);

// Scilab 6.1.1 crashes when a command stores fewer outputs than two or more
// requested, so such a request is refused before anything is done. One
// output asked of a command that gives none is left to Scilab, which raises
// its own error after the call. A statement asks for 0.
bool check_output_count(int nout, int produced);

bool get_real_scalar(scilabEnv env, scilabVar var, int position, int error_number, double& value);
bool get_text_scalar(scilabEnv env, scilabVar var, int position, wchar_t*& text);

// Input 1 as a port handle: a pointer (`type_message` when it is not one)
// that designates a slot of the port handle table.
bool get_port_slot(scilabEnv env, scilabVar var, const char* type_message, int& slot);

// The record of a slot that must be open now. A command that gets one may
// wait on its device: from here on, its waits watch for Ctrl-C.
bool get_open_port(int slot, port_record*& port);

// Declared first in every command that takes a port: whatever way the
// command returns, the ports it took go back to their receiving side, and
// the lines of a traffic log on the console are shown.
void end_port_use();
struct port_use {
    port_use() = default;
    port_use(const port_use&) = delete;
    port_use& operator=(const port_use&) = delete;
    ~port_use() { end_port_use(); }
};

// Takes the user's request to stop (so that Scilab neither swallows the next
// statement nor pauses) and raises the interrupt error with `what`, e.g.
// "5 of 1000 bytes read; they wait for the next read".
void raise_interrupt(const std::string& what);

// A byte count as a real scalar: truncated toward zero, from 0 up to what a
// signed 32-bit integer holds (a count between -1 and 1 asks for nothing).
bool get_byte_count(scilabEnv env, scilabVar var, int position, std::uint32_t& count);

// A real row (or an empty matrix) of integers 0 to 255, as bytes.
bool get_byte_row(scilabEnv env, scilabVar var, int position, std::vector<unsigned char>& bytes);

// A row of bytes as the commands on binary data take it: reals 0 to 255, or
// uint8 (read in place, without a copy). Empty for an empty matrix.
struct byte_input {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::vector<unsigned char> storage;  // the bytes of a row of reals
};
bool get_byte_input(scilabEnv env, scilabVar var, int position, byte_input& bytes);

// A name (a type, a kind of checksum) in lower-case ASCII, to compare with
// the names a command knows; any other character becomes one that no name holds.
std::string folded_name(const wchar_t* text);

// A text in the locale's bytes (a system's, a name as given) as Scilab
// holds it; what the locale cannot read becomes '?'.
std::wstring to_wide(const std::string& text);

// A real as messages show it: shortest exact digits, Nan, Inf, -Inf.
std::string shown_real(double value);

// The length in bytes of input 2, a text, in the process's locale (the
// terminator excluded); false, with the error raised, when it holds
// characters that the locale cannot convert.
bool text_length_in_bytes(const wchar_t* text, std::size_t& length);

// Raises the error of a write that did not send all `count` bytes: the line
// failed, the user stopped it, or the write timeout ran out.
bool check_sent(const transfer_result& sent, std::uint32_t count, const port_record& port);

// Truncates toward zero into a signed 64-bit integer, 0 for what has no such form.
std::int64_t truncate_to_int64(double value);

}  // namespace serial
