/*
 * Keeps Scilab values, calls, prints and errors in memory so that a command can run in a unit test
 * without Scilab. A scilabVar here is the address of a `value` owned by the one host_state: the
 * makers store it with keep(), and the extern "C" routines turn it back with of(). Those routines
 * note their short name in `calls`, except isExecutionBreak(), which counts its questions instead.
 * The break request lives outside host_state in atomics, since a timer thread may raise it while a
 * command runs. A test calls reset(), makes its inputs, runs the command and then reads state().
 */
#include <atomic>
#include <chrono>
#include <thread>
#include "tests/stand_in_host/stand_in_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace stand_in {

host_state& state() {
    static host_state the_state;
    return the_state;
}

void reset() {
    // Values stay alive: a test may go on using the ones it made before.
    host_state& now = state();
    now.calls.clear();
    now.registered.clear();
    now.console.clear();
    now.error_number = 0;
    now.error_message.clear();
    now.errors_raised = 0;
    // This also ends a countdown left by the last test. The count behind break_checks() runs on,
    // so a test that wants the questions of one command takes the difference before and after it.
    clear_break();
}

namespace {

// Takes ownership and hands out the address as the variable. Each value has its own heap block, so
// the address stays good when the vector grows and moves its pointers; a vector of plain values
// would leave earlier variables dangling.
scilabVar keep(value made) {
    state().values.push_back(std::make_unique<value>(std::move(made)));
    return reinterpret_cast<scilabVar>(state().values.back().get());
}

void record(const char* routine) { state().calls.emplace_back(routine); }

// Measures first, then writes. The first vsnprintf uses up its argument list, hence the copy; the
// second gets the original. If measuring fails with a negative size, the text is empty.
std::string format(const char* fmt, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int size = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    std::vsnprintf(out.data(), out.size() + 1, fmt, args);
    return out;
}

}  // namespace

scilabVar real(double number) { return real_matrix(1, 1, {number}); }

// Nothing checks that the count of numbers is rows * cols, so the caller has to give matching
// ones: isScalar and getDim2d go by the dimensions, the getters by the numbers.
scilabVar real_matrix(int rows, int cols, std::vector<double> numbers) {
    value made;
    made.rows = rows;
    made.cols = cols;
    made.reals = std::move(numbers);
    return keep(std::move(made));
}

scilabVar text(const std::wstring& words) { return text_matrix(1, 1, {words}); }

scilabVar text_matrix(int rows, int cols, std::vector<std::wstring> words) {
    value made;
    made.type = kind::text;
    made.rows = rows;
    made.cols = cols;
    made.texts = std::move(words);
    return keep(std::move(made));
}

scilabVar pointer(void* address) {
    value made;
    made.type = kind::pointer;
    made.address = address;
    return keep(std::move(made));
}

namespace {
// The last digit is the element size in bytes, and unsigned types add 10: 4 and 14 both give 4. A
// value that is no integer has precision 0 and so width 0.
std::size_t integer_width(int precision) { return static_cast<std::size_t>(precision % 10); }
}  // namespace

scilabVar integer_matrix(int precision, int rows, int cols, const std::vector<long long>& numbers) {
    value made;
    made.type = kind::integer;
    made.rows = rows;
    made.cols = cols;
    made.precision = precision;
    const std::size_t width = integer_width(precision);
    made.integers.resize(numbers.size() * width);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // The low bytes of the value, in the machine's own order (little-endian here).
        unsigned long long bits = static_cast<unsigned long long>(numbers[i]);
        // Values too wide for the type lose their high bytes: 300 stored as precision 1 or 11
        // keeps 44, and -1 as precision 12 keeps two bytes of 255.
        std::memcpy(made.integers.data() + i * width, &bits, width);
    }
    return keep(std::move(made));
}

std::vector<long long> integers_of(scilabVar var) {
    const value& held = of(var);
    const std::size_t width = integer_width(held.precision);
    const bool is_signed = held.precision < 10;
    std::vector<long long> numbers;
    // A width of 0 must end the loop before it starts, as `at` would never advance.
    for (std::size_t at = 0; width > 0 && at < held.integers.size(); at += width) {
        unsigned long long bits = 0;
        std::memcpy(&bits, held.integers.data() + at, width);
        // Copies the sign bit upwards. The byte 255 of precision 1 has bit 7 set, so bits 8 to 63
        // are filled and it reads as -1; with precision 11 it stays 255. Eight-byte elements are
        // left out because a shift by 64 is undefined.
        if (is_signed && width < 8 && (bits >> (8 * width - 1)) != 0) bits |= ~0ULL << (8 * width);
        numbers.push_back(static_cast<long long>(bits));
    }
    return numbers;
}

scilabVar boolean(bool truth) {
    value made;
    made.type = kind::boolean;
    made.reals = {truth ? 1.0 : 0.0};
    return keep(std::move(made));
}

// The reverse of keep(), so a null variable must not be passed. The reference gives a test direct
// access, for example to set `complex`, which none of the makers sets.
value& of(scilabVar var) { return *reinterpret_cast<value*>(var); }

}  // namespace stand_in

namespace stand_in {

namespace {
std::atomic<bool> break_flag {false};
std::atomic<int> checks_until_break {-1};
std::atomic<int> checks_made {0};
}  // namespace

void raise_break() { break_flag = true; }
void raise_break_after_checks(int checks) { checks_until_break = checks; }
// The thread is detached, so nothing waits for it, and it touches only the atomic flag.
// clear_break() does not call it off: a delay still running raises the flag later.
void raise_break_after_ms(int ms) {
    std::thread([ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        break_flag = true;
    }).detach();
}
bool break_raised() { return break_flag; }
int break_checks() { return checks_made; }
void count_break_check() {
    ++checks_made;
    // The test for > 0 keeps an idle -1 from counting down. With 3 set, two questions take it to 1
    // and the third to 0, which raises the flag.
    if (checks_until_break > 0 && --checks_until_break == 0) break_flag = true;
}
void clear_break() {
    break_flag = false;
    checks_until_break = -1;
}

}  // namespace stand_in

using stand_in::kind;
using stand_in::of;

extern "C" {

int isExecutionBreak(void) {
    // Counting comes first, so the question that ends a countdown already gets the answer 1: after
    // raise_break_after_checks(1) the very next one does.
    stand_in::count_break_check();
    return stand_in::break_raised() ? 1 : 0;
}

void resetExecutionBreak(void) {
    stand_in::record("resetExecutionBreak");
    stand_in::clear_break();
}

void addCFunction(const wchar_t* name, GW_C_FUNC function, const wchar_t* module) {
    stand_in::record("addCFunction");
    stand_in::state().registered.push_back({name, function, module});
}

int scilab_internal_isDouble_safe(scilabEnv, scilabVar var) {
    stand_in::record("isDouble");
    return of(var).type == kind::real;
}

int scilab_internal_isString_safe(scilabEnv, scilabVar var) {
    stand_in::record("isString");
    return of(var).type == kind::text;
}

int scilab_internal_isPointer_safe(scilabEnv, scilabVar var) {
    stand_in::record("isPointer");
    return of(var).type == kind::pointer;
}

int scilab_internal_isScalar_safe(scilabEnv, scilabVar var) {
    stand_in::record("isScalar");
    return of(var).rows * of(var).cols == 1;
}

int scilab_internal_isComplex_safe(scilabEnv, scilabVar var) {
    stand_in::record("isComplex");
    return of(var).complex;
}

int scilab_internal_getDim_safe(scilabEnv, scilabVar) {
    stand_in::record("getDim");
    return 2;
}

int scilab_internal_getDim2d_safe(scilabEnv, scilabVar var, int* rows, int* cols) {
    stand_in::record("getDim2d");
    *rows = of(var).rows;
    *cols = of(var).cols;
    return 2;
}

scilabStatus scilab_internal_getDouble_safe(scilabEnv, scilabVar var, double* number) {
    stand_in::record("getDouble");
    *number = of(var).reals.at(0);
    return STATUS_OK;
}

scilabStatus scilab_internal_getString_safe(scilabEnv, scilabVar var, wchar_t** words) {
    stand_in::record("getString");
    *words = of(var).texts.at(0).data();
    return STATUS_OK;
}

scilabStatus scilab_internal_getStringArray_safe(scilabEnv, scilabVar var, wchar_t*** words) {
    stand_in::record("getStringArray");
    // The list of pointers must outlive the call, so it is kept per thread. The next call on the
    // same thread overwrites it, even for another variable, so a command must be done with one
    // list before it asks for the next.
    thread_local std::vector<wchar_t*> items;
    items.clear();
    for (std::wstring& item : of(var).texts) items.push_back(item.data());
    *words = items.data();
    return STATUS_OK;
}

scilabVar scilab_internal_createStringMatrix2d_safe(scilabEnv, int rows, int cols) {
    stand_in::record("createStringMatrix2d");
    return stand_in::text_matrix(rows, cols, std::vector<std::wstring>(static_cast<std::size_t>(rows) * cols));
}

scilabStatus scilab_internal_setStringArray_safe(scilabEnv, scilabVar var, const wchar_t* const* words) {
    stand_in::record("setStringArray");
    // The value's own size sets how many pointers are read: a 2 by 3 matrix takes six, so `words`
    // must hold at least that many.
    for (std::wstring& item : of(var).texts) item = *words++;
    return STATUS_OK;
}

scilabStatus scilab_internal_getPointer_safe(scilabEnv, scilabVar var, void** address) {
    stand_in::record("getPointer");
    *address = of(var).address;
    return STATUS_OK;
}

scilabVar scilab_internal_createDouble_safe(scilabEnv, double number) {
    stand_in::record("createDouble");
    return stand_in::real(number);
}

scilabVar scilab_internal_createDoubleMatrix2d_safe(scilabEnv, int rows, int cols, int) {
    stand_in::record("createDoubleMatrix2d");
    // The -1.0 shows up where the command has not written, while zeros could pass for results. The
    // last parameter is ignored, so `complex` stays false.
    return stand_in::real_matrix(rows, cols, std::vector<double>(static_cast<std::size_t>(rows) * cols, -1.0));
}

scilabStatus scilab_internal_getDoubleArray_safe(scilabEnv, scilabVar var, double** numbers) {
    stand_in::record("getDoubleArray");
    *numbers = of(var).reals.data();
    return STATUS_OK;
}

int scilab_internal_isBoolean_safe(scilabEnv, scilabVar var) {
    stand_in::record("isBoolean");
    return of(var).type == kind::boolean;
}

scilabStatus scilab_internal_getBoolean_safe(scilabEnv, scilabVar var, int* truth) {
    stand_in::record("getBoolean");
    *truth = of(var).reals.at(0) != 0;
    return STATUS_OK;
}

// A boolean matrix keeps its elements as ints in `integers`; one made as
// a scalar gets them from its real at the first call.
scilabStatus scilab_internal_getBooleanArray_safe(scilabEnv, scilabVar var, int** truths) {
    stand_in::record("getBooleanArray");
    stand_in::value& held = of(var);
    const std::size_t count = static_cast<std::size_t>(held.rows) * static_cast<std::size_t>(held.cols);
    // The size tells whether the ints exist already. With 4-byte ints, a scalar from boolean() has
    // 0 bytes instead of 4 and is converted once; later calls find 4 and keep what the caller
    // wrote through the pointer.
    if (held.integers.size() != count * sizeof(int)) {
        held.integers.assign(count * sizeof(int), 0);
        for (std::size_t i = 0; i < count && i < held.reals.size(); ++i) {
            const int truth = held.reals[i] != 0;
            std::memcpy(held.integers.data() + i * sizeof(int), &truth, sizeof(int));
        }
    }
    *truths = reinterpret_cast<int*>(held.integers.data());
    return STATUS_OK;
}

scilabVar scilab_internal_createBooleanMatrix2d_safe(scilabEnv, int rows, int cols) {
    stand_in::record("createBooleanMatrix2d");
    stand_in::value made;
    made.type = kind::boolean;
    made.rows = rows;
    made.cols = cols;
    made.integers.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols) * sizeof(int), 0);
    return stand_in::keep(std::move(made));
}

scilabVar scilab_internal_createString_safe(scilabEnv, const wchar_t* words) {
    stand_in::record("createString");
    return stand_in::text(words);
}

scilabVar scilab_internal_createBoolean_safe(scilabEnv, int truth) {
    stand_in::record("createBoolean");
    return stand_in::boolean(truth != 0);
}

scilabVar scilab_internal_createStruct_safe(scilabEnv) {
    stand_in::record("createStruct");
    stand_in::value made;
    made.type = kind::structure;
    return stand_in::keep(std::move(made));
}

scilabVar scilab_internal_createStructMatrix2d_safe(scilabEnv, int rows, int cols) {
    stand_in::record("createStructMatrix2d");
    stand_in::value made;
    made.type = kind::structure;
    made.rows = rows;
    made.cols = cols;
    made.elements.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    return stand_in::keep(std::move(made));
}

scilabStatus scilab_internal_addField_safe(scilabEnv, scilabVar var, const wchar_t* field) {
    stand_in::record("addField");
    of(var).fields.emplace_back(field, nullptr);
    // Each element gets the field as well, null until it is set. setStructMatrix2dData only fills
    // names that are present, so fields have to be added first.
    for (auto& element : of(var).elements) element.emplace_back(field, nullptr);
    return STATUS_OK;
}

scilabStatus scilab_internal_setStructMatrix2dData_safe(scilabEnv, scilabVar var, const wchar_t* field, int row,
                                                        int col, scilabVar data) {
    stand_in::record("setStructMatrix2dData");
    stand_in::value& made = of(var);
    // Only a struct array has elements; a single structure falls through to `fields` and ignores
    // row and col.
    if (!made.elements.empty()) {
        if (row < 0 || col < 0 || row >= made.rows || col >= made.cols) return STATUS_ERROR;
        // Zero-based and column by column: in a 2 by 3 array, row 1 of column 2 is element 1 + 2 *
        // 2 = 5, the last one.
        for (auto& entry : made.elements[static_cast<std::size_t>(row + col * made.rows)]) {
            if (entry.first == field) {
                entry.second = data;
                return STATUS_OK;
            }
        }
        return STATUS_ERROR;
    }
    for (auto& entry : of(var).fields) {
        if (entry.first == field) {
            entry.second = data;
            return STATUS_OK;
        }
    }
    return STATUS_ERROR;
}

int scilab_internal_isInt_safe(scilabEnv, scilabVar var) {
    stand_in::record("isInt");
    return of(var).type == kind::integer;
}

int scilab_internal_getIntegerPrecision_safe(scilabEnv, scilabVar var) {
    stand_in::record("getIntegerPrecision");
    return of(var).precision;
}

scilabStatus scilab_internal_getIntegerArray_safe(scilabEnv, scilabVar var, void** values) {
    stand_in::record("getIntegerArray");
    *values = of(var).integers.data();
    return STATUS_OK;
}

scilabVar scilab_internal_createIntegerMatrix2d_safe(scilabEnv, int precision, int rows, int cols) {
    stand_in::record("createIntegerMatrix2d");
    // In an unsigned type the -1 reads as the largest value, 255 for precision 11.
    return stand_in::integer_matrix(precision, rows, cols, std::vector<long long>(static_cast<std::size_t>(rows) * cols, -1));
}

scilabVar scilab_internal_createPointer_safe(scilabEnv, void* address) {
    stand_in::record("createPointer");
    return stand_in::pointer(address);
}

void sciprint(const char* fmt, ...) {
    stand_in::record("sciprint");
    va_list args;
    va_start(args, fmt);
    stand_in::state().console += stand_in::format(fmt, args);
    va_end(args);
}

int Scierror(int number, const char* fmt, ...) {
    stand_in::record("Scierror");
    va_list args;
    va_start(args, fmt);
    stand_in::state().error_number = number;
    stand_in::state().error_message = stand_in::format(fmt, args);
    // A second error replaces the number and message of the first, so only this count shows that
    // there were two.
    stand_in::state().errors_raised += 1;
    va_end(args);
    return 0;
}

}  // extern "C"
