// TinyCC compilations of the FFI. This TinyCC keeps global state, so every call into it, from any
// script thread, holds one process-wide lock.

#include "ffi/ffi_compiler.h"

#include <dlfcn.h>
#include <libtcc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/panic.h"
#include "ffi/tcc_runtime_files.h"

namespace kiv::ffi {

namespace {

// Recursive: a compilation that fails releases its state while holding the lock.
std::recursive_mutex compiler_lock;
EngineLayout engine_layout;
RuntimeSymbols runtime_symbols;

// The helpers TinyCC's code calls for conversions x86-64 has no instruction for. The wrappers link
// no C library, and libtcc1 is not in the process.
extern "C" {
uint64_t kiv_ffi_fixunsdfdi(double value) { return value <= 0 ? 0 : static_cast<uint64_t>(value); }
uint64_t kiv_ffi_fixunssfdi(float value) { return value <= 0 ? 0 : static_cast<uint64_t>(value); }
double kiv_ffi_floatundidf(uint64_t value) { return static_cast<double>(value); }
float kiv_ffi_floatundisf(uint64_t value) { return static_cast<float>(value); }

// printf and its kin flush, so output of C code keeps its place among the script's own writes.
int kiv_ffi_vfprintf(FILE* stream, const char* format, va_list arguments)
{
    int written = std::vfprintf(stream, format, arguments);
    std::fflush(stream);
    return written;
}
int kiv_ffi_vprintf(const char* format, va_list arguments) { return kiv_ffi_vfprintf(stdout, format, arguments); }
int kiv_ffi_fprintf(FILE* stream, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int written = kiv_ffi_vfprintf(stream, format, arguments);
    va_end(arguments);
    return written;
}
int kiv_ffi_printf(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int written = kiv_ffi_vfprintf(stdout, format, arguments);
    va_end(arguments);
    return written;
}
int kiv_ffi_fscanf(FILE* stream, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int read = std::vfscanf(stream, format, arguments);
    va_end(arguments);
    return read;
}
int kiv_ffi_scanf(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int read = std::vscanf(format, arguments);
    va_end(arguments);
    return read;
}
int kiv_ffi_sscanf(const char* text, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int read = std::vsscanf(text, format, arguments);
    va_end(arguments);
    return read;
}
}

std::string decimal(int value) { return std::to_string(value); }

void define_layout(TCCState* state)
{
    tcc_define_symbol(state, "Kiv_FFI_PointerOffsetToArgumentsList", decimal(engine_layout.pointer_offset_to_arguments).c_str());
    tcc_define_symbol(state, "JSArrayBufferView__offsetOfLength", decimal(engine_layout.array_buffer_view_offset_of_length).c_str());
    tcc_define_symbol(state, "JSArrayBufferView__offsetOfVector", decimal(engine_layout.array_buffer_view_offset_of_vector).c_str());
    tcc_define_symbol(state, "JSCell__offsetOfType", decimal(engine_layout.cell_offset_of_type).c_str());
    tcc_define_symbol(state, "JSTypeArrayBufferViewMin", decimal(engine_layout.typed_array_type_min).c_str());
    tcc_define_symbol(state, "JSTypeArrayBufferViewMax", decimal(engine_layout.typed_array_type_max).c_str());
}

void add_symbol_or_die(TCCState* state, const char* name, const void* address, const char* failure)
{
    if (address && tcc_add_symbol(state, name, address) < 0)
        panic_with_message(failure);
}

void add_runtime_symbols(TCCState* state)
{
    constexpr const char* failure = "Failed to add runtime symbols";
    add_symbol_or_die(state, "memset", reinterpret_cast<const void*>(&memset), failure);
    add_symbol_or_die(state, "memcpy", reinterpret_cast<const void*>(&memcpy), failure);
    add_symbol_or_die(state, "memmove", reinterpret_cast<const void*>(&memmove), failure);
    add_symbol_or_die(state, "__fixunsdfdi", reinterpret_cast<const void*>(&kiv_ffi_fixunsdfdi), failure);
    add_symbol_or_die(state, "__fixunssfdi", reinterpret_cast<const void*>(&kiv_ffi_fixunssfdi), failure);
    add_symbol_or_die(state, "__floatundidf", reinterpret_cast<const void*>(&kiv_ffi_floatundidf), failure);
    add_symbol_or_die(state, "__floatundisf", reinterpret_cast<const void*>(&kiv_ffi_floatundisf), failure);
    add_symbol_or_die(state, "NapiHandleScope__open", runtime_symbols.napi_handle_scope_open, failure);
    add_symbol_or_die(state, "NapiHandleScope__close", runtime_symbols.napi_handle_scope_close, failure);
    add_symbol_or_die(state, "JSVALUE_TO_INT64_SLOW", runtime_symbols.to_int64_slow, failure);
    add_symbol_or_die(state, "JSVALUE_TO_UINT64_SLOW", runtime_symbols.to_uint64_slow, failure);
    add_symbol_or_die(state, "INT64_TO_JSVALUE_SLOW", runtime_symbols.int64_to_value_slow, failure);
    add_symbol_or_die(state, "UINT64_TO_JSVALUE_SLOW", runtime_symbols.uint64_to_value_slow, failure);
}

void add_stdlib_symbols(TCCState* state)
{
    struct Binding {
        const char* name;
        const void* address;
    };
    const Binding std_c[] = {
        { "vfprintf", reinterpret_cast<const void*>(&kiv_ffi_vfprintf) },
        { "vprintf", reinterpret_cast<const void*>(&kiv_ffi_vprintf) },
        { "fprintf", reinterpret_cast<const void*>(&kiv_ffi_fprintf) },
        { "printf", reinterpret_cast<const void*>(&kiv_ffi_printf) },
        { "fscanf", reinterpret_cast<const void*>(&kiv_ffi_fscanf) },
        { "scanf", reinterpret_cast<const void*>(&kiv_ffi_scanf) },
        { "sscanf", reinterpret_cast<const void*>(&kiv_ffi_sscanf) },
        { "vsscanf", reinterpret_cast<const void*>(&vsscanf) },
        { "fopen", reinterpret_cast<const void*>(&fopen) },
        { "fclose", reinterpret_cast<const void*>(&fclose) },
        { "fgetc", reinterpret_cast<const void*>(&fgetc) },
        { "fputc", reinterpret_cast<const void*>(&fputc) },
        { "feof", reinterpret_cast<const void*>(&feof) },
        { "fileno", reinterpret_cast<const void*>(&fileno) },
        { "fwrite", reinterpret_cast<const void*>(&fwrite) },
        { "ungetc", reinterpret_cast<const void*>(&ungetc) },
        { "ftell", reinterpret_cast<const void*>(&ftell) },
        { "fseek", reinterpret_cast<const void*>(&fseek) },
        { "fflush", reinterpret_cast<const void*>(&fflush) },
        { "fread", reinterpret_cast<const void*>(&fread) },
        { "malloc", reinterpret_cast<const void*>(&malloc) },
        { "realloc", reinterpret_cast<const void*>(&realloc) },
        { "calloc", reinterpret_cast<const void*>(&calloc) },
        { "free", reinterpret_cast<const void*>(&free) },
        { "perror", reinterpret_cast<const void*>(&perror) },
    };
    for (const Binding& binding : std_c)
        add_symbol_or_die(state, binding.name, binding.address, "Failed to add std.c symbols");
    const Binding posix[] = {
        { "posix_memalign", reinterpret_cast<const void*>(&posix_memalign) },
        { "dlopen", reinterpret_cast<const void*>(&dlopen) },
        { "dlclose", reinterpret_cast<const void*>(&dlclose) },
        { "dlsym", reinterpret_cast<const void*>(&dlsym) },
        { "dlerror", reinterpret_cast<const void*>(&dlerror) },
    };
    for (const Binding& binding : posix)
        add_symbol_or_die(state, binding.name, binding.address, "Failed to add posix symbols");
    const Binding streams[] = {
        { "__stdinp", reinterpret_cast<const void*>(&stdin) },
        { "__stdoutp", reinterpret_cast<const void*>(&stdout) },
        { "__stderrp", reinterpret_cast<const void*>(&stderr) },
    };
    for (const Binding& binding : streams)
        add_symbol_or_die(state, binding.name, binding.address, "Failed to add std.c symbols");
}

// Leading bytes outside the printable range (spaces, control and non-ASCII bytes) are dropped.
std::string_view trimmed_message(const char* message)
{
    std::string_view text(message ? message : "");
    while (!text.empty() && (static_cast<unsigned char>(text.front()) < 33 || static_cast<unsigned char>(text.front()) > 126))
        text.remove_prefix(1);
    return text;
}

struct WrapperErrors {
    bool failed = false;
    std::string message;
};

void on_wrapper_error(void* opaque, const char* message)
{
    auto* errors = static_cast<WrapperErrors*>(opaque);
    // A warning about generated text does not make the wrapper unusable.
    if (std::strstr(message, "warning: "))
        return;
    errors->message = trimmed_message(message);
    errors->failed = true;
}

// The fixed message of a failing step, unless the compiler already said why.
void fail(WrapperErrors& errors, std::string_view message)
{
    if (!errors.failed || errors.message.empty())
        errors.message = message;
    errors.failed = true;
}

WrapperResult compile_generated(const std::string& source, const char* entry_name, const char* bound_name, const void* bound_address, void* napi_env)
{
    std::lock_guard guard(compiler_lock);
    WrapperResult result;
    TCCState* state = tcc_new();
    if (!state) {
        result.kind = WrapperResult::Kind::error_name;
        result.message = "TCCMissing";
        return result;
    }
    CompiledCode code(state);
    WrapperErrors errors;
    tcc_set_options(state, "-std=c11 -nostdlib -Wl,--export-all-symbols");
    tcc_set_error_func(state, &errors, on_wrapper_error);
    if (tcc_set_output_type(state, TCC_OUTPUT_MEMORY) == -1) {
        result.kind = WrapperResult::Kind::error_name;
        result.message = "TCCMissing";
        return result;
    }
    // The runtime symbols are only given after compiling, so an error handler message from
    // tcc_set_output_type (none expected) does not count as a failure yet.
    errors = {};
    if (napi_env && tcc_add_symbol(state, "Kiv__thisFFIModuleNapiEnv", napi_env) < 0)
        fail(errors, "Failed to add NAPI env symbol");
    define_layout(state);
    if (!errors.failed && tcc_compile_string(state, source.c_str()) < 0)
        fail(errors, "Failed to compile source code");
    if (!errors.failed) {
        add_runtime_symbols(state);
        if (bound_name && tcc_add_symbol(state, bound_name, bound_address) < 0)
            fail(errors, std::string_view(bound_name) == "FFI_Callback_call" ? "Failed to add FFI callback symbol" : "Failed to add symbol");
    }
    if (!errors.failed && tcc_relocate(state, TCC_RELOCATE_AUTO) < 0)
        fail(errors, "tcc_relocate returned a negative value");
    if (!errors.failed) {
        void* entry = tcc_get_symbol(state, entry_name);
        if (entry) {
            result.kind = WrapperResult::Kind::compiled;
            result.entry = entry;
            result.code = std::move(code);
            return result;
        }
        fail(errors, "missing generated symbol in source code");
    }
    result.kind = WrapperResult::Kind::failed;
    result.message = std::move(errors.message);
    return result;
}

// Once per process: the freestanding headers cc's compilations find first, and TinyCC's library
// folder (its runtime helpers and headers, embedded). Empty when the folder cannot be made ours:
// another user's folder, or one others may write to, could hand the compiler their code.
const std::string& builtin_headers_directory()
{
    static std::once_flag once;
    static std::string directory;
    std::call_once(once, [] {
        const char* temporary = std::getenv("TMPDIR");
        std::string root = temporary && *temporary ? temporary : "/tmp";
        std::string path = root + "/kiv-cc";
        mkdir(path.c_str(), 0755);
        mkdir((path + "/include").c_str(), 0755);
        for (const std::string& folder : { path, path + "/include" }) {
            struct stat status;
            if (lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid()
                || (status.st_mode & (S_IWGRP | S_IWOTH)))
                return;
        }
        struct Header {
            const char* name;
            const char* text;
        };
        static constexpr Header headers[] = {
            { "stdbool.h", "#ifndef _STDBOOL_H\n#define _STDBOOL_H\n#define bool _Bool\n#define true 1\n#define false 0\n#define __bool_true_false_are_defined 1\n#endif\n" },
            { "stdarg.h", "#ifndef _STDARG_H\n#define _STDARG_H\ntypedef __builtin_va_list va_list;\n#define va_start __builtin_va_start\n#define va_arg __builtin_va_arg\n#define va_copy __builtin_va_copy\n#define va_end __builtin_va_end\ntypedef va_list __gnuc_va_list;\n#define _VA_LIST_DEFINED\n#endif\n" },
            { "stdnoreturn.h", "#ifndef _STDNORETURN_H\n#define _STDNORETURN_H\n#define noreturn _Noreturn\n#endif\n" },
            { "stdalign.h", "#ifndef _STDALIGN_H\n#define _STDALIGN_H\n#define alignas _Alignas\n#define alignof _Alignof\n#define __alignas_is_defined 1\n#define __alignof_is_defined 1\n#endif\n" },
            { "tgmath.h", "#ifndef _TGMATH_H\n#define _TGMATH_H\n#include <math.h>\n#endif\n" },
            { "stddef.h", "#ifndef _STDDEF_H\n#define _STDDEF_H\ntypedef __SIZE_TYPE__ size_t;\ntypedef __PTRDIFF_TYPE__ ssize_t;\ntypedef __WCHAR_TYPE__ wchar_t;\ntypedef __PTRDIFF_TYPE__ ptrdiff_t;\ntypedef __PTRDIFF_TYPE__ intptr_t;\ntypedef __SIZE_TYPE__ uintptr_t;\n#if __STDC_VERSION__ >= 201112L\ntypedef union { long long __ll; long double __ld; } max_align_t;\n#endif\n#ifndef NULL\n#define NULL ((void*)0)\n#endif\n#undef offsetof\n#define offsetof(type, field) ((size_t)&((type *)0)->field)\nvoid *alloca(size_t size);\n#endif\n#if defined (__need_wint_t)\n#ifndef _WINT_T\n#define _WINT_T\ntypedef __WINT_TYPE__ wint_t;\n#endif\n#undef __need_wint_t\n#endif\n" },
            { "varargs.h", "// empty\n" },
        };
        auto write = [&path](const std::string& name, const void* bytes, size_t size) {
            std::string file = path + "/" + name;
            std::string staging = file + "." + std::to_string(getpid());
            FILE* out = std::fopen(staging.c_str(), "w");
            if (!out)
                return false;
            bool written = std::fwrite(bytes, 1, size, out) == size;
            written = std::fclose(out) == 0 && written;
            // Written aside and renamed, so a second process never reads half a file.
            if (!written || std::rename(staging.c_str(), file.c_str()) != 0) {
                std::remove(staging.c_str());
                return false;
            }
            return true;
        };
        for (const Header& header : headers) {
            if (!write(header.name, header.text, std::strlen(header.text)))
                return;
        }
        for (const TccRuntimeFile& file : tcc_runtime_files()) {
            if (!write(file.name, file.bytes, file.size))
                return;
        }
        directory = path;
    });
    return directory;
}

const std::string* cached_environment(const char* name)
{
    // Read once per process; later changes to the environment have no effect.
    struct Entry {
        std::once_flag once;
        bool present = false;
        std::string value;
    };
    static Entry options, include_path, library_path;
    Entry* entry = std::strcmp(name, "KIV_TCC_OPTIONS") == 0 ? &options : std::strcmp(name, "C_INCLUDE_PATH") == 0 ? &include_path : &library_path;
    std::call_once(entry->once, [entry, name] {
        if (const char* value = std::getenv(name)) {
            entry->present = true;
            entry->value = value;
        }
    });
    return entry->present ? &entry->value : nullptr;
}

struct SourceErrors {
    std::vector<std::string>* list;
};

void on_source_error(void* opaque, const char* message)
{
    std::string_view text = trimmed_message(message);
    if (!text.empty())
        static_cast<std::vector<std::string>*>(opaque)->emplace_back(text);
}

bool directory_exists(const char* path)
{
    struct stat status;
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

template<typename Add>
void add_colon_list(const std::string* list, Add add)
{
    if (!list)
        return;
    size_t start = 0;
    while (start <= list->size()) {
        size_t end = list->find(':', start);
        if (end == std::string::npos)
            end = list->size();
        if (end > start)
            add(list->substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace

void set_engine_layout(const EngineLayout& layout)
{
    std::lock_guard guard(compiler_lock);
    engine_layout = layout;
}

void set_runtime_symbols(const RuntimeSymbols& symbols)
{
    std::lock_guard guard(compiler_lock);
    runtime_symbols = symbols;
}

void* CompiledCode::symbol(const char* name) const
{
    if (!m_state)
        return nullptr;
    std::lock_guard guard(compiler_lock);
    return tcc_get_symbol(m_state, name);
}

void CompiledCode::reset()
{
    if (TCCState* state = std::exchange(m_state, nullptr)) {
        std::lock_guard guard(compiler_lock);
        tcc_delete(state);
    }
}

bool redirect_entry(void* entry, const void* target)
{
    const auto address = reinterpret_cast<uint64_t>(target);
#if defined(__x86_64__)
    // movabs rax, target; jmp rax
    unsigned char jump[12] = { 0x48, 0xb8 };
    std::memcpy(jump + 2, &address, sizeof address);
    jump[10] = 0xff;
    jump[11] = 0xe0;
#elif defined(__aarch64__)
    // ldr x16, #8; br x16; .quad target
    unsigned char jump[16];
    const uint32_t load = 0x58000050, branch = 0xd61f0200;
    std::memcpy(jump, &load, 4);
    std::memcpy(jump + 4, &branch, 4);
    std::memcpy(jump + 8, &address, sizeof address);
#else
#error "redirect_entry: no jump encoding for this architecture"
#endif
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t start = reinterpret_cast<uintptr_t>(entry) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(entry) + sizeof jump;
    // TinyCC's own memory is already writable and executable; this only makes sure of it.
    if (mprotect(reinterpret_cast<void*>(start), end - start, PROT_READ | PROT_WRITE | PROT_EXEC) != 0)
        return false;
    std::memcpy(entry, jump, sizeof jump);
    __builtin___clear_cache(static_cast<char*>(entry), static_cast<char*>(entry) + sizeof jump);
    return true;
}

WrapperResult compile_wrapper(const std::string& source, const std::string& name, void* symbol, void* napi_env)
{
    return compile_generated(source, "JSFunctionCall", name.c_str(), symbol, napi_env);
}

WrapperResult compile_callback(const std::string& source, const void* entry_point, void* napi_env)
{
    return compile_generated(source, "my_callback_function", "FFI_Callback_call", entry_point, napi_env);
}

CompileResult compile_sources(const CompileOptions& options)
{
    CompileResult result;
    std::string option_text;
    if (options.has_flags)
        option_text = options.flags;
    else if (const std::string* environment = cached_environment("KIV_TCC_OPTIONS"))
        option_text = *environment;
    else
        option_text = default_cc_options;
    const std::string& headers = builtin_headers_directory();
    const std::string* include_path = cached_environment("C_INCLUDE_PATH");
    const std::string* library_path = cached_environment("LIBRARY_PATH");

    std::lock_guard guard(compiler_lock);
    TCCState* state = tcc_new();
    if (!state) {
        result.kind = CompileResult::Kind::out_of_memory;
        return result;
    }
    CompiledCode code(state);
    std::vector<std::string>& errors = result.errors;
    auto deferred = [&result]() -> CompileResult {
        result.kind = CompileResult::Kind::deferred_errors;
        return std::move(result);
    };
    tcc_set_error_func(state, &errors, on_source_error);
    tcc_set_options(state, option_text.c_str());
    // Before the output type, which reads the library folder for the default include paths; the
    // runtime helpers are linked from it at relocation.
    if (!headers.empty())
        tcc_set_lib_path(state, headers.c_str());
    if (tcc_set_output_type(state, TCC_OUTPUT_MEMORY) == -1) {
        if (errors.empty())
            errors.emplace_back("TinyCC refused the output type");
        return deferred();
    }
    if (!headers.empty())
        tcc_add_sysinclude_path(state, headers.c_str());
    for (const char* directory : { "/usr/local/include" }) {
        if (directory_exists(directory))
            tcc_add_sysinclude_path(state, directory);
    }
    if (directory_exists("/usr/local/lib"))
        tcc_add_library_path(state, "/usr/local/lib");
    add_colon_list(include_path, [state](const std::string& entry) { tcc_add_sysinclude_path(state, entry.c_str()); });
    add_colon_list(library_path, [state](const std::string& entry) { tcc_add_library_path(state, entry.c_str()); });
    if (!errors.empty())
        return deferred();
    for (const std::string& directory : options.include_dirs)
        tcc_add_sysinclude_path(state, directory.c_str());
    if (!errors.empty())
        return deferred();
    define_layout(state);
    if (!errors.empty())
        return deferred();
    if (options.napi_env && tcc_add_symbol(state, "Kiv__thisFFIModuleNapiEnv", options.napi_env) < 0)
        return deferred();
    for (const auto& [name, value] : options.defines) {
        tcc_define_symbol(state, name.c_str(), value.c_str());
        if (!errors.empty())
            return deferred();
    }
    for (const std::string& source : options.sources) {
        if (tcc_add_file(state, source.c_str()) < 0) {
            if (!errors.empty())
                return deferred();
            result.kind = CompileResult::Kind::failed_to_compile;
            return result;
        }
    }
    add_runtime_symbols(state);
    add_stdlib_symbols(state);
    if (!errors.empty())
        return deferred();
    for (const std::string& library : options.libraries)
        tcc_add_library(state, library.c_str());
    if (!errors.empty())
        return deferred();
    if (tcc_relocate(state, TCC_RELOCATE_AUTO) < 0) {
        if (errors.empty())
            errors.emplace_back("tcc_relocate returned a negative value");
        return deferred();
    }
    for (const std::string& name : options.symbol_names) {
        void* address = tcc_get_symbol(state, name.c_str());
        if (!address) {
            result.kind = CompileResult::Kind::missing_symbol;
            result.missing = name;
            return result;
        }
        result.addresses.push_back(address);
    }
    if (!errors.empty())
        return deferred();
    result.code = std::move(code);
    return result;
}

}  // namespace kiv::ffi
