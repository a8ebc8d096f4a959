// The Scilab routines that portavo calls, declared by the project itself for
// the Windows build. There Scilab's own headers cannot be used: under
// mingw-w64 their BOOL.h clashes with <windows.h>, which the Windows device
// code and the Windows tests need. The types are those of Scilab's gateway
// interface (6.1 and 2024 alike), and scilab_routines_check.cpp holds these
// declarations against Scilab's headers wherever both can be compiled.
//
// On Windows the routines live in three of Scilab's DLLs, as the .def files
// in host/windows/ list them: addCFunction in ast.dll, the value routines in
// api_scilab.dll, sciprint and Scierror in output_stream.dll.
#pragma once

#include <wchar.h>

#if !defined(PORTAVO_SCILAB_ROUTINES_WITHOUT_C_LINKAGE)
extern "C" {
#endif

// Handles that portavo only passes back to Scilab. Scilab 6.1 declares them
// as void*, int* and int*, Scilab 2024 as pointers to structs of its own: a
// pointer either way, passed alike, and routines with C names take no
// parameter types into their names.
typedef struct portavo_scilab_env* scilabEnv;  // the environment that Scilab passes with every call
typedef struct portavo_scilab_var* scilabVar;  // a Scilab value
typedef struct portavo_scilab_opt* scilabOpt;  // the optional inputs of a call

// What the get routines report; portavo never reads it.
typedef enum portavo_scilab_status { STATUS_OK = 0, STATUS_ERROR = 1 } scilabStatus;

// The form of a command: environment, inputs, optional inputs, outputs.
typedef int (*GW_C_FUNC)(scilabEnv env, int nin, scilabVar* in, int nopt, scilabOpt opt, int nout, scilabVar* out);

// ast: registers `function` under `name` for module `module`.
void addCFunction(const wchar_t* name, GW_C_FUNC function, const wchar_t* module);

// api_scilab: tests on a value, non-zero when true.
int scilab_internal_isDouble_safe(scilabEnv env, scilabVar var);
int scilab_internal_isString_safe(scilabEnv env, scilabVar var);
int scilab_internal_isPointer_safe(scilabEnv env, scilabVar var);
int scilab_internal_isScalar_safe(scilabEnv env, scilabVar var);
int scilab_internal_isComplex_safe(scilabEnv env, scilabVar var);
int scilab_internal_isBoolean_safe(scilabEnv env, scilabVar var);
int scilab_internal_isInt_safe(scilabEnv env, scilabVar var);

// api_scilab: which integer type an integer value is (1, 2, 4, 8 for int8 to
// int64, 11, 12, 14, 18 for uint8 to uint64).
int scilab_internal_getIntegerPrecision_safe(scilabEnv env, scilabVar var);

// api_scilab: the number of dimensions of a value (2 for a matrix).
int scilab_internal_getDim_safe(scilabEnv env, scilabVar var);

// api_scilab: the rows and columns of a 2-D matrix. For an array of more
// dimensions they are left as they were; the result is not a status to rely on.
int scilab_internal_getDim2d_safe(scilabEnv env, scilabVar var, int* rows, int* cols);

// api_scilab: what a value holds. A text stays Scilab's and is only read.
scilabStatus scilab_internal_getDouble_safe(scilabEnv env, scilabVar var, double* real);
scilabStatus scilab_internal_getString_safe(scilabEnv env, scilabVar var, wchar_t** text);
scilabStatus scilab_internal_getStringArray_safe(scilabEnv env, scilabVar var, wchar_t*** texts);
scilabStatus scilab_internal_getPointer_safe(scilabEnv env, scilabVar var, void** address);
scilabStatus scilab_internal_getDoubleArray_safe(scilabEnv env, scilabVar var, double** reals);
scilabStatus scilab_internal_getBoolean_safe(scilabEnv env, scilabVar var, int* truth);
// The elements of a boolean matrix, one int each (0 false).
scilabStatus scilab_internal_getBooleanArray_safe(scilabEnv env, scilabVar var, int** truths);
// The elements of an integer value, of the type that its precision names.
scilabStatus scilab_internal_getIntegerArray_safe(scilabEnv env, scilabVar var, void** values);

// api_scilab: new values, owned by Scilab once stored into the outputs.
scilabVar scilab_internal_createDouble_safe(scilabEnv env, double real);
scilabVar scilab_internal_createDoubleMatrix2d_safe(scilabEnv env, int rows, int cols, int complex);
scilabVar scilab_internal_createPointer_safe(scilabEnv env, void* address);
scilabVar scilab_internal_createStringMatrix2d_safe(scilabEnv env, int rows, int cols);
scilabVar scilab_internal_createString_safe(scilabEnv env, const wchar_t* text);
scilabVar scilab_internal_createBoolean_safe(scilabEnv env, int truth);
scilabVar scilab_internal_createBooleanMatrix2d_safe(scilabEnv env, int rows, int cols);
scilabVar scilab_internal_createIntegerMatrix2d_safe(scilabEnv env, int precision, int rows, int cols);

// api_scilab: a 1x1 struct, a struct array, their fields, and the value of
// a field of one element.
scilabVar scilab_internal_createStruct_safe(scilabEnv env);
scilabVar scilab_internal_createStructMatrix2d_safe(scilabEnv env, int rows, int cols);
scilabStatus scilab_internal_addField_safe(scilabEnv env, scilabVar var, const wchar_t* field);
scilabStatus scilab_internal_setStructMatrix2dData_safe(scilabEnv env, scilabVar var, const wchar_t* field, int row,
                                                        int col, scilabVar data);

// api_scilab: fills a text matrix with copies of `texts`, one for each element.
scilabStatus scilab_internal_setStringArray_safe(scilabEnv env, scilabVar var, const wchar_t* const* texts);

// ast: whether the user asked to stop (Ctrl-C), and taking that request.
int isExecutionBreak(void);
void resetExecutionBreak(void);

// output_stream: printf-style console output, and the error of the running command.
void sciprint(const char* format, ...);
int Scierror(int number, const char* format, ...);

#if !defined(PORTAVO_SCILAB_ROUTINES_WITHOUT_C_LINKAGE)
}  // extern "C"
#endif
