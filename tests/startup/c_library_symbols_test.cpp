/*
 * Calls C library functions through the untyped pointers that std_c_symbols() hands out and checks
 * what arrives at the other end. Each calling test finds its pointer by name and casts it to the
 * real signature, since the table keeps no types. Output is read back through a second descriptor
 * or a pipe, so the checks see what has left the stream buffer, not what is still held in it.
 */
#include "startup/c_library_symbols.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace kiv {
namespace {

void* lookup(std::string_view name)
{
    for (const auto& symbol : std_c_symbols()) {
        if (symbol.name == name)
            return symbol.function;
    }
    return nullptr;
}

TEST(CLibrarySymbols, TableHasTheFixedNamesInOrder)
{
    const char* expected[] = { "vfprintf", "vprintf", "fprintf", "printf", "fscanf", "scanf", "sscanf",
        "vsscanf", "fopen", "fclose", "fgetc", "fputc", "feof", "fileno", "fwrite", "ungetc", "ftell",
        "fseek", "fflush", "fread", "malloc", "realloc", "calloc", "free", "perror" };
    auto table = std_c_symbols();
    // Ends the test on a mismatch, because the loop indexes expected by the table's size and a
    // longer table would run past its end.
    ASSERT_EQ(table.size(), std::size(expected));
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].name, expected[i]);
        EXPECT_NE(table[i].function, nullptr);
    }
}

TEST(CLibrarySymbols, FprintfLeavesNothingBufferedInAFileStream)
{
    char path[] = "/tmp/kiv-clib-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* stream = fdopen(fd, "w");
    ASSERT_NE(stream, nullptr);
    // Full buffering would hold the ten bytes back until a flush or close, so finding them in the
    // file shows that the entry flushed.
    setvbuf(stream, nullptr, _IOFBF, 4096);

    auto fprintf_entry = reinterpret_cast<int (*)(FILE*, const char*, ...)>(lookup("fprintf"));
    EXPECT_EQ(fprintf_entry(stream, "%s=%d\n", "answer", 42), 10);
    // Read through another descriptor: the bytes must already be in the file.
    FILE* reader = std::fopen(path, "r");
    char buffer[32] = {};
    ASSERT_NE(std::fgets(buffer, sizeof buffer, reader), nullptr);
    EXPECT_STREQ(buffer, "answer=42\n");
    std::fclose(reader);
    std::fclose(stream);
    unlink(path);
}

TEST(CLibrarySymbols, ScanEntriesPassTheirArgumentsOn)
{
    auto sscanf_entry = reinterpret_cast<int (*)(const char*, const char*, ...)>(lookup("sscanf"));
    int a = 0, b = 0;
    EXPECT_EQ(sscanf_entry("12 34", "%d %d", &a, &b), 2);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 34);
}

TEST(CLibrarySymbols, PrintfThenVprintfAppearInOrderOnStandardOutput)
{
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    // Text already buffered must reach the real output first, or it would land in the pipe ahead
    // of "first 1;".
    std::fflush(stdout);
    int saved = dup(1);
    dup2(pipe_fds[1], 1);
    auto printf_entry = reinterpret_cast<int (*)(const char*, ...)>(lookup("printf"));
    printf_entry("first %d;", 1);
    auto vfprintf_entry = reinterpret_cast<int (*)(FILE*, const char*, va_list)>(lookup("vfprintf"));
    auto call_v = [&](const char* format, ...) {
        va_list args;
        va_start(args, format);
        vfprintf_entry(stdout, format, args);
        va_end(args);
    };
    call_v("second %s", "2");
    // No flush here: both texts, 8 bytes each, must already be in the pipe, where one read finds
    // all 16.
    dup2(saved, 1);
    close(saved);
    close(pipe_fds[1]);
    char buffer[64] = {};
    ssize_t n = read(pipe_fds[0], buffer, sizeof buffer - 1);
    close(pipe_fds[0]);
    EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), "first 1;second 2");
}

}
}
