// A stand-in for the Scilab routines that portavo calls, for unit tests:
// it keeps values of its own, records every call in order, and keeps what
// was printed and the error that was raised.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/scilab_host.h"

namespace stand_in {

enum class kind { real, text, pointer, boolean, structure, integer };

struct value {
    kind type = kind::real;
    int rows = 1;
    int cols = 1;
    std::vector<double> reals;
    std::vector<std::wstring> texts;
    void* address = nullptr;
    bool complex = false;
    int precision = 0;                       // of an integer: Scilab's code of its type
    std::vector<unsigned char> integers;     // of an integer: its elements, as the machine stores them
    std::vector<std::pair<std::wstring, scilabVar>> fields;  // of a structure, in order
    // Of a struct array (createStructMatrix2d): each element's fields, in
    // column order; `fields` then names them.
    std::vector<std::vector<std::pair<std::wstring, scilabVar>>> elements;
};

struct registration {
    std::wstring name;
    GW_C_FUNC function;
    std::wstring module;
};

struct host_state {
    std::vector<std::unique_ptr<value>> values;
    std::vector<std::string> calls;  // routine names, in call order
    std::vector<registration> registered;
    std::string console;
    int error_number = 0;
    std::string error_message;
    int errors_raised = 0;
};

host_state& state();

// Scilab's request to stop (Ctrl-C), as isExecutionBreak() reports it:
// raised now, after `checks` more questions, or `ms` milliseconds from now
// by a thread of its own; and how often it was asked.
void raise_break();
void raise_break_after_checks(int checks);
void raise_break_after_ms(int ms);
bool break_raised();
int break_checks();
void count_break_check();
void clear_break();

// Forgets every call, registration, print and error; values stay valid.
void reset();

// The commands queued with StoreCommandWithFlags (from any thread), taken
// in the order they were queued; and how many there were in all.
std::vector<std::string> take_queued_commands();
std::size_t queued_command_count();

// Scilab functions that scilab_call reaches, by name: exists(name) and
// evstr("type(name)") tell of them as Scilab does of a macro. A body's
// status is the call's.
using scilab_function = std::function<scilabStatus(int nin, scilabVar* in, int nout, scilabVar* out)>;
void define_function(const std::wstring& name, scilab_function body);
void clear_functions();

scilabVar real(double number);
scilabVar real_matrix(int rows, int cols, std::vector<double> numbers);
scilabVar text(const std::wstring& words);
scilabVar text_matrix(int rows, int cols, std::vector<std::wstring> words);
scilabVar pointer(void* address);
scilabVar boolean(bool truth);
// An integer matrix of Scilab's type `precision` (1, 2, 4, 8; 11, 12, 14, 18),
// its elements given as int64 values and stored in that type.
scilabVar integer_matrix(int precision, int rows, int cols, const std::vector<long long>& numbers);
// The elements of an integer value, widened (an unsigned 64-bit one as its bits).
std::vector<long long> integers_of(scilabVar var);

value& of(scilabVar var);

}  // namespace stand_in
