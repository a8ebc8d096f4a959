// Holds the project's own declarations of the Scilab routines
// (scilab_routines.h) against Scilab's headers, those of 6.1 or of 2024: this
// file compiles only when every routine has the same parameters and result in
// both, the handles standing for Scilab's (whatever they point to in that
// version) and the status result aside, which is an enum of the same size and
// values in both. tests/host/check_declarations.sh compiles it against given
// headers, and makes sure that a parameter of the wrong type fails it.
#include <wchar.h>

#include <type_traits>

extern "C" {
#include "c_gateway_prototype.h"  // must precede addfunction.h
#include "addfunction.h"
#include "api_scilab.h"
#include "Scierror.h"
#include "sciprint.h"
#include "configvariable_interface.h"
}

#include "host/integer_precision.h"

namespace declared {
#define PORTAVO_SCILAB_ROUTINES_WITHOUT_C_LINKAGE
#include "host/scilab_routines.h"
}  // namespace declared

namespace {

// A declared type as the Scilab type that it stands for.
template <typename type>
struct as_scilab {
    using is = type;
};
template <>
struct as_scilab<declared::scilabStatus> {
    using is = ::scilabStatus;
};
// What the declared handles point to, as what Scilab's point to: void and
// int in 6.1, structs of Scilab's own in 2024.
template <>
struct as_scilab<declared::portavo_scilab_env> {
    using is = std::remove_pointer_t<::scilabEnv>;
};
template <>
struct as_scilab<declared::portavo_scilab_var> {
    using is = std::remove_pointer_t<::scilabVar>;
};
template <>
struct as_scilab<declared::portavo_scilab_opt> {
    using is = std::remove_pointer_t<::scilabOpt>;
};
template <typename type>
struct as_scilab<type*> {
    using is = typename as_scilab<type>::is*;
};
template <typename result, typename... parameters>
struct as_scilab<result (*)(parameters...)> {
    using is = typename as_scilab<result>::is (*)(typename as_scilab<parameters>::is...);
};
template <typename result, typename... parameters>
struct as_scilab<result (*)(parameters..., ...)> {
    using is = typename as_scilab<result>::is (*)(typename as_scilab<parameters>::is..., ...);
};

template <typename scilab, typename ours>
constexpr bool same = std::is_same_v<scilab, typename as_scilab<ours>::is>;

#define PORTAVO_SAME_ROUTINE(name) \
    static_assert(same<decltype(&::name), decltype(&declared::name)>, #name " differs from Scilab's declaration")

static_assert(same<::scilabEnv, declared::scilabEnv>);
static_assert(same<::scilabVar, declared::scilabVar>);
static_assert(same<::scilabOpt, declared::scilabOpt>);
static_assert(same<::GW_C_FUNC, declared::GW_C_FUNC>);
static_assert(sizeof(::scilabStatus) == sizeof(declared::scilabStatus));
static_assert(static_cast<int>(::STATUS_OK) == static_cast<int>(declared::STATUS_OK));
static_assert(static_cast<int>(::STATUS_ERROR) == static_cast<int>(declared::STATUS_ERROR));

PORTAVO_SAME_ROUTINE(addCFunction);
PORTAVO_SAME_ROUTINE(scilab_internal_isDouble_safe);
PORTAVO_SAME_ROUTINE(scilab_internal_isString_safe);
PORTAVO_SAME_ROUTINE(scilab_internal_isPointer_safe);
PORTAVO_SAME_ROUTINE(scilab_internal_isScalar_safe);
PORTAVO_SAME_ROUTINE(scilab_internal_isComplex_safe);
PORTAVO_SAME_ROUTINE(scilab_internal_getDim_safe);
PORTAVO_SAME_ROUTINE(scilab_internal_getDim2d_safe);
PORTAVO_SAME_ROUTINE(scilab_internal_getDouble_safe);
PORTAVO_SAME_ROUTINE(scilab_internal_getString_safe);
PORTAVO_SAME_ROUTINE(scilab_internal_getPointer_safe);
PORTAVO_SAME_ROUTINE(scilab_internal_getDoubleArray_safe);
PORTAVO_SAME_ROUTINE(scilab_internal_createDouble_safe);
PORTAVO_SAME_ROUTINE(scilab_internal_createDoubleMatrix2d_safe);
PORTAVO_SAME_ROUTINE(scilab_internal_createPointer_safe);
PORTAVO_SAME_ROUTINE(scilab_internal_createStringMatrix2d_safe);
PORTAVO_SAME_ROUTINE(scilab_internal_setStringArray_safe);
PORTAVO_SAME_ROUTINE(scilab_internal_getStringArray_safe);
PORTAVO_SAME_ROUTINE(scilab_internal_isBoolean_safe);
PORTAVO_SAME_ROUTINE(scilab_internal_getBoolean_safe);
PORTAVO_SAME_ROUTINE(scilab_internal_createString_safe);
PORTAVO_SAME_ROUTINE(scilab_internal_createBoolean_safe);
PORTAVO_SAME_ROUTINE(scilab_internal_createBooleanMatrix2d_safe);
PORTAVO_SAME_ROUTINE(scilab_internal_getBooleanArray_safe);
PORTAVO_SAME_ROUTINE(scilab_internal_createStruct_safe);
PORTAVO_SAME_ROUTINE(scilab_internal_createStructMatrix2d_safe);
PORTAVO_SAME_ROUTINE(scilab_internal_addField_safe);
PORTAVO_SAME_ROUTINE(scilab_internal_setStructMatrix2dData_safe);
PORTAVO_SAME_ROUTINE(scilab_internal_isInt_safe);
PORTAVO_SAME_ROUTINE(scilab_internal_getIntegerPrecision_safe);
PORTAVO_SAME_ROUTINE(scilab_internal_getIntegerArray_safe);
PORTAVO_SAME_ROUTINE(scilab_internal_createIntegerMatrix2d_safe);
PORTAVO_SAME_ROUTINE(isExecutionBreak);

static_assert(serial::precision_int8 == SCI_INT8 && serial::precision_int16 == SCI_INT16 &&
              serial::precision_int32 == SCI_INT32 && serial::precision_int64 == SCI_INT64);
static_assert(serial::precision_uint8 == SCI_UINT8 && serial::precision_uint16 == SCI_UINT16 &&
              serial::precision_uint32 == SCI_UINT32 && serial::precision_uint64 == SCI_UINT64);
PORTAVO_SAME_ROUTINE(resetExecutionBreak);
PORTAVO_SAME_ROUTINE(sciprint);
PORTAVO_SAME_ROUTINE(Scierror);

}  // namespace
