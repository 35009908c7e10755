#include "startup/c_library_symbols.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace kiv {
namespace {

int entry_vfprintf(FILE* stream, const char* format, va_list args)
{
    int count = std::vfprintf(stream, format, args);
    std::fflush(stream);
    return count;
}

int entry_vprintf(const char* format, va_list args)
{
    int count = std::vfprintf(stdout, format, args);
    std::fflush(stdout);
    return count;
}

int entry_fprintf(FILE* stream, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int count = std::vfprintf(stream, format, args);
    va_end(args);
    std::fflush(stream);
    return count;
}

int entry_printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int count = std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
    return count;
}

int entry_fscanf(FILE* stream, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int count = std::vfscanf(stream, format, args);
    va_end(args);
    return count;
}

int entry_scanf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int count = std::vscanf(format, args);
    va_end(args);
    return count;
}

int entry_sscanf(const char* text, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int count = std::vsscanf(text, format, args);
    va_end(args);
    return count;
}

template<typename F>
void* address(F* function) { return reinterpret_cast<void*>(function); }

} // namespace

std::span<const CLibrarySymbol> std_c_symbols()
{
    static const CLibrarySymbol table[] = {
        { "vfprintf", address(entry_vfprintf) },
        { "vprintf", address(entry_vprintf) },
        { "fprintf", address(entry_fprintf) },
        { "printf", address(entry_printf) },
        { "fscanf", address(entry_fscanf) },
        { "scanf", address(entry_scanf) },
        { "sscanf", address(entry_sscanf) },
        { "vsscanf", address<int(const char*, const char*, va_list)>(std::vsscanf) },
        { "fopen", address<FILE*(const char*, const char*)>(std::fopen) },
        { "fclose", address<int(FILE*)>(std::fclose) },
        { "fgetc", address<int(FILE*)>(std::fgetc) },
        { "fputc", address<int(int, FILE*)>(std::fputc) },
        { "feof", address<int(FILE*)>(std::feof) },
        { "fileno", address<int(FILE*)>(::fileno) },
        { "fwrite", address<size_t(const void*, size_t, size_t, FILE*)>(std::fwrite) },
        { "ungetc", address<int(int, FILE*)>(std::ungetc) },
        { "ftell", address<long(FILE*)>(std::ftell) },
        { "fseek", address<int(FILE*, long, int)>(std::fseek) },
        { "fflush", address<int(FILE*)>(std::fflush) },
        { "fread", address<size_t(void*, size_t, size_t, FILE*)>(std::fread) },
        { "malloc", address<void*(size_t)>(std::malloc) },
        { "realloc", address<void*(void*, size_t)>(std::realloc) },
        { "calloc", address<void*(size_t, size_t)>(std::calloc) },
        { "free", address<void(void*)>(std::free) },
        { "perror", address<void(const char*)>(std::perror) },
    };
    return table;
}

}
