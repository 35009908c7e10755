// The C text of foreign-function wrappers and callbacks: a fixed prelude that spells out the
// engine's 64-bit value encoding, then a few generated lines per function.

#include <array>
#include <cstdio>
#include <string>

#include "ffi/ffi_types.h"

namespace kiv::ffi {

namespace {

// The wrappers run with no C library and no optimisation, so every conversion is written here and
// none needs a compiler helper the runtime does not bind.
constexpr std::string_view prelude = R"PRELUDE(// Conversions between the engine's encoded values and C values, for Kiv's generated FFI code.
// Every value is one 64-bit word: int32 numbers carry all bits of NumberTag, doubles are offset by
// DoubleEncodeOffset, and a word with no bit of NotCellMask set points to a cell.
#define IS_BIG_ENDIAN 0
#define USE_JSVALUE64 1
#define USE_JSVALUE32_64 0
#define HOST_REPR_TYPE int64_t
#ifdef _WIN32
#define KIV_FFI_IMPORT __declspec(dllimport)
#else
#define KIV_FFI_IMPORT
#endif

typedef unsigned char uint8_t;
typedef signed char int8_t;
typedef short int16_t;
typedef unsigned short uint16_t;
typedef int int32_t;
typedef unsigned int uint32_t;
typedef long long int64_t;
typedef unsigned long long uint64_t;
typedef unsigned long long size_t;
typedef long intptr_t;
typedef uint64_t uintptr_t;
typedef _Bool bool;
#define true 1
#define false 0

#ifndef SRC_JS_NATIVE_API_TYPES_H_
typedef struct NapiEnv *napi_env;
typedef int64_t napi_value;
typedef enum {
  napi_ok,
  napi_invalid_arg,
  napi_object_expected,
  napi_string_expected,
  napi_name_expected,
  napi_function_expected,
  napi_number_expected,
  napi_boolean_expected,
  napi_array_expected,
  napi_generic_failure,
  napi_pending_exception,
  napi_cancelled,
  napi_escape_called_twice,
  napi_handle_scope_mismatch,
  napi_callback_scope_mismatch,
  napi_queue_full,
  napi_closing,
  napi_bigint_expected,
  napi_date_expected,
  napi_arraybuffer_expected,
  napi_detachable_arraybuffer_expected,
  napi_would_deadlock
} napi_status;
KIV_FFI_IMPORT void* NapiHandleScope__open(void* napi_env, bool detached);
KIV_FFI_IMPORT void NapiHandleScope__close(void* napi_env, void* handleScope);
extern struct NapiEnv Kiv__thisFFIModuleNapiEnv;
#endif

#define DoubleEncodeOffsetBit 49
#define DoubleEncodeOffset (1ll << DoubleEncodeOffsetBit)
#define OtherTag 0x2
#define BoolTag 0x4
#define UndefinedTag 0x8
#define TagValueFalse (OtherTag | BoolTag | false)
#define TagValueTrue (OtherTag | BoolTag | true)
#define TagValueUndefined (OtherTag | UndefinedTag)
#define TagValueNull (OtherTag)
#define NumberTag 0xfffe000000000000ll
#define NotCellMask (int64_t)(NumberTag | OtherTag)
#define MAX_INT32 2147483648
#define MAX_INT52 9007199254740991

typedef void* JSCell;

typedef union EncodedJSValue {
  int64_t asInt64;
  JSCell *ptr;
  napi_value asNapiValue;
  struct {
    int32_t payload;
    int32_t tag;
  } asBits;
  void* asPtr;
  double asDouble;
  HOST_REPR_TYPE asHostRepr;
} EncodedJSValue;

EncodedJSValue ValueUndefined = { TagValueUndefined };
EncodedJSValue ValueTrue = { TagValueTrue };

typedef void* JSContext;

// The first script argument of the engine's call frame.
#define LOAD_ARGUMENTS_FROM_CALL_FRAME int64_t *argsPtr = (int64_t*)((size_t*)callFrame + Kiv_FFI_PointerOffsetToArgumentsList)

#ifdef IS_CALLBACK
void* callback_ctx;
KIV_FFI_IMPORT HOST_REPR_TYPE FFI_Callback_call(void* ctx, size_t argCount, HOST_REPR_TYPE* args);
static inline __attribute__((always_inline)) EncodedJSValue _FFI_Callback_call(void* ctx, size_t argCount, HOST_REPR_TYPE* args) {
  EncodedJSValue return_value;
  return_value.asHostRepr = FFI_Callback_call(ctx, argCount, args);
  return return_value;
}
#endif

KIV_FFI_IMPORT uint64_t JSVALUE_TO_UINT64_SLOW(EncodedJSValue value);
KIV_FFI_IMPORT int64_t JSVALUE_TO_INT64_SLOW(EncodedJSValue value);
KIV_FFI_IMPORT EncodedJSValue UINT64_TO_JSVALUE_SLOW(void* jsGlobalObject, uint64_t val);
KIV_FFI_IMPORT EncodedJSValue INT64_TO_JSVALUE_SLOW(void* jsGlobalObject, int64_t val);

static inline __attribute__((always_inline)) bool JSVALUE_IS_CELL(EncodedJSValue val) {
  return !(val.asInt64 & NotCellMask);
}

static inline __attribute__((always_inline)) bool JSVALUE_IS_INT32(EncodedJSValue val) {
  return (val.asInt64 & NumberTag) == NumberTag;
}

static inline __attribute__((always_inline)) bool JSVALUE_IS_NUMBER(EncodedJSValue val) {
  return (val.asInt64 & NumberTag) != 0;
}

static inline __attribute__((always_inline)) uint8_t GET_JSTYPE(EncodedJSValue val) {
  return *(uint8_t*)((uint8_t*)val.asPtr + JSCell__offsetOfType);
}

static inline __attribute__((always_inline)) bool JSTYPE_IS_TYPED_ARRAY(uint8_t type) {
  return type >= JSTypeArrayBufferViewMin && type <= JSTypeArrayBufferViewMax;
}

static inline __attribute__((always_inline)) bool JSCELL_IS_TYPED_ARRAY(EncodedJSValue val) {
  return val.asInt64 != 0 && JSVALUE_IS_CELL(val) && JSTYPE_IS_TYPED_ARRAY(GET_JSTYPE(val));
}

static inline __attribute__((always_inline)) void* JSVALUE_TO_TYPED_ARRAY_VECTOR(EncodedJSValue val) {
  return *(void**)((char*)val.asPtr + JSArrayBufferView__offsetOfVector);
}

static inline __attribute__((always_inline)) uint64_t JSVALUE_TO_TYPED_ARRAY_LENGTH(EncodedJSValue val) {
  return *(uint64_t*)((char*)val.asPtr + JSArrayBufferView__offsetOfLength);
}

// The encoded number as a double (an int32 widened); 0 for anything else.
static inline __attribute__((always_inline)) double kiv_number_of(EncodedJSValue val) {
  if (JSVALUE_IS_INT32(val))
    return (double)val.asBits.payload;
  if (JSVALUE_IS_NUMBER(val)) {
    val.asInt64 -= DoubleEncodeOffset;
    return val.asDouble;
  }
  return 0;
}

// A double truncated toward zero into 64 bits, saturating, NaN giving 0.
static inline __attribute__((always_inline)) int64_t kiv_double_to_int64(double d) {
  if (!(d == d))
    return 0;
  if (d >= 9223372036854775807.0)
    return 9223372036854775807ll;
  if (d <= -9223372036854775808.0)
    return -9223372036854775807ll - 1;
  return (int64_t)d;
}

static inline __attribute__((always_inline)) uint64_t kiv_double_to_uint64(double d) {
  if (!(d > 0))
    return 0;
  if (d >= 18446744073709551615.0)
    return 18446744073709551615ull;
  if (d >= 9223372036854775808.0)
    return (uint64_t)(int64_t)(d - 9223372036854775808.0) + 9223372036854775808ull;
  return (uint64_t)(int64_t)d;
}

static inline __attribute__((always_inline)) void* JSVALUE_TO_PTR(EncodedJSValue val) {
  if (val.asInt64 == TagValueNull)
    return 0;
  if (JSCELL_IS_TYPED_ARRAY(val))
    return JSVALUE_TO_TYPED_ARRAY_VECTOR(val);
  if (JSVALUE_IS_INT32(val))
    return (void*)(uintptr_t)(int64_t)val.asBits.payload;
  if (JSVALUE_IS_NUMBER(val))
    return (void*)(uintptr_t)kiv_double_to_uint64(kiv_number_of(val));
  return 0;
}

static inline __attribute__((always_inline)) EncodedJSValue PTR_TO_JSVALUE(void* ptr) {
  EncodedJSValue val;
  if (ptr == 0) {
    val.asInt64 = TagValueNull;
    return val;
  }
  val.asDouble = (double)(int64_t)(uintptr_t)ptr;
  val.asInt64 += DoubleEncodeOffset;
  return val;
}

static inline __attribute__((always_inline)) EncodedJSValue DOUBLE_TO_JSVALUE(double val) {
  EncodedJSValue res;
  if (!(val == val))
    res.asInt64 = 0x7ff8000000000000ll;
  else
    res.asDouble = val;
  res.asInt64 += DoubleEncodeOffset;
  return res;
}

// Callback results arrive unconverted, so a double is truncated as the argument wrappers would.
static inline __attribute__((always_inline)) int32_t JSVALUE_TO_INT32(EncodedJSValue val) {
  if (JSVALUE_IS_INT32(val))
    return val.asBits.payload;
  if (JSVALUE_IS_NUMBER(val))
    return (int32_t)(uint32_t)(uint64_t)kiv_double_to_int64(kiv_number_of(val));
  if (val.asInt64 == TagValueTrue)
    return 1;
  return 0;
}

#define INT32_TO_JSVALUE(i) ((EncodedJSValue){ .asInt64 = NumberTag | (int64_t)(uint32_t)(int32_t)(i) })

static inline __attribute__((always_inline)) EncodedJSValue UINT32_TO_JSVALUE(uint32_t val) {
  if (val <= 2147483647u)
    return INT32_TO_JSVALUE((int32_t)val);
  return DOUBLE_TO_JSVALUE((double)(int64_t)val);
}

static inline __attribute__((always_inline)) EncodedJSValue FLOAT_TO_JSVALUE(float val) {
  return DOUBLE_TO_JSVALUE((double)val);
}

static inline __attribute__((always_inline)) EncodedJSValue BOOLEAN_TO_JSVALUE(bool val) {
  EncodedJSValue res;
  res.asInt64 = val ? TagValueTrue : TagValueFalse;
  return res;
}

static inline __attribute__((always_inline)) double JSVALUE_TO_DOUBLE(EncodedJSValue val) {
  return kiv_number_of(val);
}

static inline __attribute__((always_inline)) float JSVALUE_TO_FLOAT(EncodedJSValue val) {
  return (float)kiv_number_of(val);
}

static inline __attribute__((always_inline)) bool JSVALUE_TO_BOOL(EncodedJSValue val) {
  return val.asInt64 == TagValueTrue;
}

static inline __attribute__((always_inline)) uint64_t JSVALUE_TO_UINT64(EncodedJSValue value) {
  if (JSVALUE_IS_INT32(value))
    return (uint64_t)(int64_t)value.asBits.payload;
  if (JSVALUE_IS_NUMBER(value))
    return kiv_double_to_uint64(kiv_number_of(value));
  if (JSCELL_IS_TYPED_ARRAY(value))
    return JSVALUE_TO_TYPED_ARRAY_LENGTH(value);
  return JSVALUE_TO_UINT64_SLOW(value);
}

static inline __attribute__((always_inline)) int64_t JSVALUE_TO_INT64(EncodedJSValue value) {
  if (JSVALUE_IS_INT32(value))
    return (int64_t)value.asBits.payload;
  if (JSVALUE_IS_NUMBER(value))
    return kiv_double_to_int64(kiv_number_of(value));
  return JSVALUE_TO_INT64_SLOW(value);
}

static inline __attribute__((always_inline)) EncodedJSValue UINT64_TO_JSVALUE(void* jsGlobalObject, uint64_t val) {
  if (val <= 2147483647ull)
    return INT32_TO_JSVALUE((int32_t)val);
  if (val < MAX_INT52)
    return DOUBLE_TO_JSVALUE((double)(int64_t)val);
  return UINT64_TO_JSVALUE_SLOW(jsGlobalObject, val);
}

static inline __attribute__((always_inline)) EncodedJSValue INT64_TO_JSVALUE(void* jsGlobalObject, int64_t val) {
  if (val >= -2147483648ll && val <= 2147483647ll)
    return INT32_TO_JSVALUE((int32_t)val);
  if (val >= -MAX_INT52 && val <= MAX_INT52)
    return DOUBLE_TO_JSVALUE((double)val);
  return INT64_TO_JSVALUE_SLOW(jsGlobalObject, val);
}

#ifndef IS_CALLBACK
KIV_FFI_IMPORT HOST_REPR_TYPE JSFunctionCall(void* jsGlobalObject, void* callFrame);
#endif

// --- Generated Code ---
)PRELUDE";

using T = ABIType;

constexpr std::array<TypeFillers, abi_type_count> fillers = { {
    { "char", "", "(char)JSVALUE_TO_INT32({})", "INT32_TO_JSVALUE((int32_t){})" },
    { "int8_t", "", "(int8_t)JSVALUE_TO_INT32({})", "INT32_TO_JSVALUE((int32_t){})" },
    { "uint8_t", "", "(uint8_t)JSVALUE_TO_INT32({})", "INT32_TO_JSVALUE((int32_t){})" },
    { "int16_t", "", "(int16_t)JSVALUE_TO_INT32({})", "INT32_TO_JSVALUE((int32_t){})" },
    { "uint16_t", "", "(uint16_t)JSVALUE_TO_INT32({})", "INT32_TO_JSVALUE((int32_t){})" },
    { "int32_t", "", "(int32_t)JSVALUE_TO_INT32({})", "INT32_TO_JSVALUE((int32_t){})" },
    { "uint32_t", "", "(uint32_t)JSVALUE_TO_INT32({})", "UINT32_TO_JSVALUE({})" },
    { "int64_t", "JSVALUE_TO_INT64({})", "(int64_t)JSVALUE_TO_INT64({})", "INT64_TO_JSVALUE_SLOW(JS_GLOBAL_OBJECT, {})" },
    { "uint64_t", "JSVALUE_TO_UINT64({})", "(uint64_t)JSVALUE_TO_UINT64({})", "UINT64_TO_JSVALUE_SLOW(JS_GLOBAL_OBJECT, {})" },
    { "double", "JSVALUE_TO_DOUBLE({})", "(double)JSVALUE_TO_DOUBLE({})", "DOUBLE_TO_JSVALUE({})" },
    { "float", "JSVALUE_TO_FLOAT({})", "(float)JSVALUE_TO_FLOAT({})", "FLOAT_TO_JSVALUE({})" },
    { "bool", "JSVALUE_TO_BOOL({})", "(bool)JSVALUE_TO_BOOL({})", "BOOLEAN_TO_JSVALUE({})" },
    { "void*", "JSVALUE_TO_PTR({})", "(void*)JSVALUE_TO_PTR({})", "PTR_TO_JSVALUE({})" },
    { "void", "", "", "" },
    { "void*", "JSVALUE_TO_PTR({})", "(void*)JSVALUE_TO_PTR({})", "PTR_TO_JSVALUE({})" },
    { "int64_t", "JSVALUE_TO_INT64({})", "(int64_t)JSVALUE_TO_INT64({})", "INT64_TO_JSVALUE(JS_GLOBAL_OBJECT, (int64_t){})" },
    { "uint64_t", "JSVALUE_TO_UINT64({})", "(uint64_t)JSVALUE_TO_UINT64({})", "UINT64_TO_JSVALUE(JS_GLOBAL_OBJECT, {})" },
    { "void*", "JSVALUE_TO_PTR({})", "(void*)JSVALUE_TO_PTR({})", "PTR_TO_JSVALUE({})" },
    { "napi_env", "((napi_env)&Kiv__thisFFIModuleNapiEnv)", "((napi_env)&Kiv__thisFFIModuleNapiEnv)", "((napi_env)&Kiv__thisFFIModuleNapiEnv)" },
    { "napi_value", "{}.asNapiValue", "{}.asNapiValue", "((EncodedJSValue) {.asNapiValue = {} } )" },
    { "void*", "JSVALUE_TO_TYPED_ARRAY_VECTOR({})", "JSVALUE_TO_TYPED_ARRAY_VECTOR({})", "0" },
} };

// Every `{}` of the pattern replaced by the operand.
void apply(std::string& out, std::string_view pattern, std::string_view operand)
{
    for (;;) {
        size_t at = pattern.find("{}");
        if (at == std::string_view::npos) {
            out.append(pattern);
            return;
        }
        out.append(pattern.substr(0, at));
        out.append(operand);
        pattern.remove_prefix(at + 2);
    }
}

std::string_view argument_name(size_t index, std::array<char, 24>& buffer)
{
    int length = std::snprintf(buffer.data(), buffer.size(), "arg%zu", index);
    return { buffer.data(), static_cast<size_t>(length) };
}

void print_parameters(const FunctionSignature& signature, std::string& out)
{
    std::array<char, 24> name;
    for (size_t i = 0; i < signature.arguments.size(); ++i) {
        if (i > 0)
            out.append(", ");
        out.append(type_fillers(signature.arguments[i]).c_type);
        out.push_back(' ');
        out.append(argument_name(i, name));
    }
}

bool uses_float(const FunctionSignature& signature)
{
    if (is_float_type(signature.returns))
        return true;
    for (ABIType type : signature.arguments) {
        if (is_float_type(type))
            return true;
    }
    return false;
}

void append_hex_address(std::string& out, uint64_t address)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(address));
    out.append(text, 16);
}

}  // namespace

const TypeFillers& type_fillers(ABIType type)
{
    auto index = static_cast<size_t>(type);
    return fillers[index < fillers.size() ? index : static_cast<size_t>(T::void_)];
}

std::optional<ABIType> abi_type_by_name(std::string_view name)
{
    struct Entry {
        std::string_view name;
        ABIType type;
    };
    static constexpr Entry table[] = {
        { "bool", T::bool_ }, { "c_int", T::int32_t_ }, { "c_uint", T::uint32_t_ }, { "char", T::char_ },
        { "char*", T::ptr }, { "double", T::double_ }, { "f32", T::float_ }, { "f64", T::double_ },
        { "float", T::float_ }, { "i16", T::int16_t_ }, { "i32", T::int32_t_ }, { "i64", T::int64_t_ },
        { "i8", T::int8_t_ }, { "int", T::int32_t_ }, { "int16_t", T::int16_t_ }, { "int32_t", T::int32_t_ },
        { "int64_t", T::int64_t_ }, { "int8_t", T::int8_t_ }, { "isize", T::int64_t_ }, { "u16", T::uint16_t_ },
        { "u32", T::uint32_t_ }, { "u64", T::uint64_t_ }, { "u8", T::uint8_t_ }, { "uint16_t", T::uint16_t_ },
        { "uint32_t", T::uint32_t_ }, { "uint64_t", T::uint64_t_ }, { "uint8_t", T::uint8_t_ }, { "usize", T::uint64_t_ },
        { "size_t", T::uint64_t_ }, { "buffer", T::buffer }, { "void*", T::ptr }, { "ptr", T::ptr },
        { "pointer", T::ptr }, { "void", T::void_ }, { "cstring", T::cstring }, { "i64_fast", T::i64_fast },
        { "u64_fast", T::u64_fast }, { "function", T::function }, { "callback", T::function }, { "fn", T::function },
        { "napi_env", T::napi_env }, { "napi_value", T::napi_value },
    };
    static_assert(std::size(table) == 42);
    // The names are 2 to 8 or 10 bytes long; anything else is refused before comparing.
    if (name.size() < 2 || name.size() > 10 || name.size() == 9)
        return std::nullopt;
    for (const Entry& entry : table) {
        if (entry.name.size() == name.size() && entry.name == name)
            return entry.type;
    }
    return std::nullopt;
}

bool FunctionSignature::uses_napi() const
{
    if (returns == ABIType::napi_value || is_napi_type(returns))
        return true;
    for (ABIType type : arguments) {
        if (is_napi_type(type))
            return true;
    }
    return false;
}

void print_function_source(const FunctionSignature& signature, std::string& out)
{
    const size_t count = signature.arguments.size();
    const bool returns_void = signature.returns == T::void_;
    if (count > 0)
        out.append("#define HAS_ARGUMENTS\n");
    if (uses_float(signature))
        out.append("#define USES_FLOAT 1\n");
    out.append(prelude);
    out.append("/* --- The Function To Call */\n");
    out.append(type_fillers(signature.returns).c_type);
    out.push_back(' ');
    out.append(signature.name);
    out.push_back('(');
    print_parameters(signature, out);
    out.append(");\n\n/* ---- Your Wrapper Function ---- */\nHOST_REPR_TYPE JSFunctionCall(void* JS_GLOBAL_OBJECT, void* callFrame) {\n");

    const bool handle_scope = signature.uses_napi();
    if (handle_scope)
        out.append("  void* handleScope = NapiHandleScope__open(&Kiv__thisFFIModuleNapiEnv, false);\n");

    std::array<char, 24> name_buffer;
    if (count > 0) {
        out.append("  LOAD_ARGUMENTS_FROM_CALL_FRAME;\n");
        for (size_t i = 0; i < count; ++i) {
            std::string_view name = argument_name(i, name_buffer);
            ABIType type = signature.arguments[i];
            bool last = i + 1 == count;
            if (static_cast<int32_t>(type) <= static_cast<int32_t>(T::uint32_t_)) {
                out.append("  int64_t ").append(name).append(last ? " = *argsPtr;\n" : " = *argsPtr++;\n");
            } else if (type == T::napi_value) {
                out.append("  EncodedJSValue ").append(name).append(" = { .asInt64 = *argsPtr++ };\n");
            } else if (type == T::napi_env) {
                out.append("  napi_env ").append(name).append(" = (napi_env)&Kiv__thisFFIModuleNapiEnv;\n  argsPtr++;\n");
            } else if (!last) {
                out.append("  EncodedJSValue ").append(name).append(" = { .asInt64 = *argsPtr++ };\n");
            } else {
                out.append("  EncodedJSValue ").append(name).append(";\n  ").append(name).append(".asInt64 = *argsPtr;\n");
            }
        }
    }

    out.append("    ");
    if (!returns_void) {
        out.append(type_fillers(signature.returns).c_type);
        out.append(" return_value = ");
    }
    out.append(signature.name);
    out.push_back('(');
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            out.append(", ");
        out.append("    ");
        std::string_view name = argument_name(i, name_buffer);
        ABIType type = signature.arguments[i];
        std::string_view wrapper = type_fillers(type).wrapper_argument;
        if (type == T::napi_env)
            out.append(name);
        else if (wrapper.empty())
            out.append(name);
        else
            apply(out, wrapper, name);
    }
    out.append(");\n");
    if (count > 0)
        out.append("\n");
    out.append("    ");
    if (handle_scope)
        out.append("  NapiHandleScope__close(&Kiv__thisFFIModuleNapiEnv, handleScope);\n");
    out.append("return ");
    if (returns_void) {
        out.append("ValueUndefined.asHostRepr");
    } else {
        apply(out, type_fillers(signature.returns).to_script, "return_value");
        out.append(".asHostRepr");
    }
    out.append(";\n}\n\n");
}

void print_callback_source(const FunctionSignature& signature, uint64_t global_address, uint64_t context_address, std::string& out)
{
    const size_t count = signature.arguments.size();
    out.append("#define JS_GLOBAL_OBJECT (void*)0x");
    append_hex_address(out, global_address);
    out.append("ULL\n#define IS_CALLBACK 1\n");
    if (uses_float(signature))
        out.append("#define USES_FLOAT 1\n");
    out.append(prelude);
    out.append("\n \n/* --- The Callback Function */\n");
    out.append(type_fillers(signature.returns).c_type);
    out.append(" my_callback_function(");
    print_parameters(signature, out);
    out.append(") {\n");

    std::string call = "FFI_Callback_call((void*)0x";
    append_hex_address(call, context_address);
    std::array<char, 24> name_buffer;
    if (count > 0) {
        out.append(" HOST_REPR_TYPE arguments[").append(std::to_string(count)).append("];\n");
        for (size_t i = 0; i < count; ++i) {
            out.append("arguments[").append(std::to_string(i)).append("] = ");
            ABIType type = signature.arguments[i];
            std::string_view name = argument_name(i, name_buffer);
            if (type == T::napi_env)
                out.append("((EncodedJSValue){ .asInt64 = TagValueUndefined })");
            else
                apply(out, type_fillers(type).to_script, name);
            out.append(".asHostRepr;\n");
        }
        call.append("ULL, ").append(std::to_string(count)).append(", arguments)");
    } else {
        call.append("ULL, 0, (HOST_REPR_TYPE*)0)");
    }
    out.append("  ");
    if (signature.returns == T::void_) {
        out.append(call);
    } else {
        out.append("return ");
        apply(out, type_fillers(signature.returns).callback_result, "_" + call);
    }
    out.append(";\n}\n\n");
}

}  // namespace kiv::ffi
