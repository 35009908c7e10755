#pragma once
// In-memory compilation with TinyCC: one small compilation per foreign-function wrapper or
// callback, and the compilation of a script's own C files for `cc`. Engine-free.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ffi/ffi_types.h"

struct TCCState;

namespace kiv::ffi {

// The engine's object layout as the generated C reads it; set once by the binding.
struct EngineLayout {
    int pointer_offset_to_arguments = 6;
    int array_buffer_view_offset_of_length = 24;
    int array_buffer_view_offset_of_vector = 16;
    int cell_offset_of_type = 5;
    int typed_array_type_min = 0;
    int typed_array_type_max = 0;
};
void set_engine_layout(const EngineLayout& layout);

// The runtime functions generated code calls, bound into every compilation.
struct RuntimeSymbols {
    const void* napi_handle_scope_open = nullptr;
    const void* napi_handle_scope_close = nullptr;
    const void* to_int64_slow = nullptr;
    const void* to_uint64_slow = nullptr;
    const void* int64_to_value_slow = nullptr;
    const void* uint64_to_value_slow = nullptr;
};
void set_runtime_symbols(const RuntimeSymbols& symbols);

// Owns one compiler state; deleting it frees the machine code it holds.
class CompiledCode {
public:
    CompiledCode() = default;
    explicit CompiledCode(TCCState* state) : m_state(state) {}
    ~CompiledCode() { reset(); }
    CompiledCode(CompiledCode&& other) noexcept : m_state(std::exchange(other.m_state, nullptr)) {}
    CompiledCode& operator=(CompiledCode&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_state = std::exchange(other.m_state, nullptr);
        }
        return *this;
    }
    CompiledCode(const CompiledCode&) = delete;
    CompiledCode& operator=(const CompiledCode&) = delete;

    explicit operator bool() const { return m_state != nullptr; }
    void* symbol(const char* name) const;
    void reset();

private:
    TCCState* m_state = nullptr;
};

// The outcome of a wrapper or callback compilation.
struct WrapperResult {
    enum class Kind : uint8_t { compiled, failed, error_name } kind = Kind::failed;
    void* entry = nullptr;
    std::string message;  // the failure text, or the error name ("TCCMissing")
    CompiledCode code;
};

// Compiles a wrapper text and returns its JSFunctionCall; `symbol` is bound under `name`.
// `napi_env` (may be null) is bound as Kiv__thisFFIModuleNapiEnv.
WrapperResult compile_wrapper(const std::string& source, const std::string& name, void* symbol, void* napi_env);
// Compiles a callback text, binding FFI_Callback_call to `entry_point`; returns my_callback_function.
WrapperResult compile_callback(const std::string& source, const void* entry_point, void* napi_env);

// Rewrites the start of a compiled wrapper into a jump to `target` (same arguments): calls that
// enter it later reach `target`, and earlier calls paid nothing for a check. False when the code
// cannot be written.
bool redirect_entry(void* entry, const void* target);

// One `cc` call.
struct CompileOptions {
    std::vector<std::string> sources;
    std::vector<std::string> include_dirs;
    std::vector<std::string> libraries;
    std::vector<std::pair<std::string, std::string>> defines;
    bool has_flags = false;
    std::string flags;
    std::vector<std::string> symbol_names;
    void* napi_env = nullptr;
};
struct CompileResult {
    enum class Kind : uint8_t { ok, deferred_errors, missing_symbol, failed_to_compile, out_of_memory } kind = Kind::ok;
    std::vector<std::string> errors;
    std::string missing;  // the symbol not found
    std::vector<void*> addresses;  // per symbol name, in order
    CompiledCode code;
};
CompileResult compile_sources(const CompileOptions& options);

// The default option string of `cc` compilations.
inline constexpr std::string_view default_cc_options = "-std=c11 -Wl,--export-all-symbols -g -O2";

}  // namespace kiv::ffi
