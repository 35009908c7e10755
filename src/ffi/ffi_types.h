#pragma once
// The FFI type numbering shared by the script module kiv:ffi, the descriptor reader, the C
// generator and the pointer helpers. The numbers are public: scripts pass them directly.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::ffi {

enum class ABIType : int32_t {
    char_ = 0,
    int8_t_ = 1,
    uint8_t_ = 2,
    int16_t_ = 3,
    uint16_t_ = 4,
    int32_t_ = 5,
    uint32_t_ = 6,
    int64_t_ = 7,
    uint64_t_ = 8,
    double_ = 9,
    float_ = 10,
    bool_ = 11,
    ptr = 12,
    void_ = 13,
    cstring = 14,
    i64_fast = 15,
    u64_fast = 16,
    function = 17,
    napi_env = 18,
    napi_value = 19,
    buffer = 20,
};

inline constexpr int32_t abi_type_count = 21;

// The type of a name of the native name table (exact bytes), or none.
std::optional<ABIType> abi_type_by_name(std::string_view name);

// The per-type texts of the generated C; `{}` stands for the operand.
struct TypeFillers {
    std::string_view c_type;
    std::string_view wrapper_argument;  // empty: the raw encoded argument
    std::string_view callback_result;
    std::string_view to_script;
};
const TypeFillers& type_fillers(ABIType type);

inline bool is_napi_type(ABIType type) { return type == ABIType::napi_env || type == ABIType::napi_value; }
inline bool is_float_type(ABIType type) { return type == ABIType::double_ || type == ABIType::float_; }

// One declared foreign function as the reader leaves it (the compiled state lives beside it).
struct FunctionSignature {
    std::string name;
    std::vector<ABIType> arguments;
    ABIType returns = ABIType::void_;
    bool threadsafe = false;

    bool uses_napi() const;
};

// Appends the wrapper text (entered from script as JSFunctionCall) of one function.
void print_function_source(const FunctionSignature& signature, std::string& out);
// Appends the callback text (my_callback_function) bound to a global object and a callback context.
void print_callback_source(const FunctionSignature& signature, uint64_t global_address, uint64_t context_address, std::string& out);

}  // namespace kiv::ffi
