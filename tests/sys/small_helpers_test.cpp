/*
 * Exercises small system helpers against tables of inputs and real pipes, environment variables
 * and threads. The reader tests take their input from `pipe_with`, which writes everything first
 * and closes the write end, so a read past the data meets end of stream instead of blocking. Those
 * tests close the read end themselves once they are done with the reader.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

#include "sys/buffered_reader.h"
#include "sys/random.h"
#include "sys/small_helpers.h"

using namespace kiv;

namespace {

// A pipe holding `data`, its write end closed: the read end as a descriptor.
Fd pipe_with(std::string_view data)
{
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // Nobody reads yet, so `data` must fit in the pipe's capacity or this write would block for
    // good.
    EXPECT_EQ(write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
    // This is the only write end; left open, it would make a reader wait after the last byte. The
    // caller owns the returned read end.
    close(fds[1]);
    return fds[0];
}

} // namespace

TEST(Random, ValuesDifferAndThreadsDoNotRepeatEachOther)
{
    std::set<uint64_t> seen;
    for (int i = 0; i < 1000; i++)
        seen.insert(random_u64());
    // Among 1000 random 64-bit values a repeat is practically impossible, so the test can ask for
    // exactly 1000.
    EXPECT_EQ(seen.size(), 1000u);
    uint64_t other = 0;
    // If threads started from the same generator state, the new thread could repeat a value
    // already in `seen`.
    std::thread t([&] { other = random_u64(); });
    t.join();
    EXPECT_EQ(seen.count(other), 0u);

    uint8_t buf[600] = {};
    random::fill_bytes(buf);
    int zero = 0;
    for (uint8_t b : buf)
        zero += b == 0;
    // Random data should hold about 600 / 256, or 2 to 3, zero bytes. A limit of 30 allows for
    // chance yet catches a stretch of that length left unfilled.
    EXPECT_LT(zero, 30);
}

TEST(BufferedReader, ReadSmallAndLarge)
{
    std::string data(10000, 'x');
    // The repeating alphabet makes skipped or repeated bytes show up, unless the shift is a
    // multiple of 26.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<char>('a' + i % 26);
    Fd fd = pipe_with(std::string_view(data).substr(0, 8192)); // a pipe holds at least 64 KiB
    BufferedReader reader(fd);
    uint8_t small[10];
    ASSERT_EQ(reader.read(small).value(), 10u);
    EXPECT_EQ(std::string_view(reinterpret_cast<char*>(small), 10), data.substr(0, 10));
    std::string big(5000, '\0');
    ASSERT_EQ(reader.read(std::span(reinterpret_cast<uint8_t*>(big.data()), big.size())).value(), 5000u);
    EXPECT_EQ(big, data.substr(10, 5000));
    std::string rest(5000, '\0');
    // 10 + 5000 bytes are already taken, so asking for 5000 more gives the 3182 that remain: end
    // of stream shortens the count and is not an error.
    EXPECT_EQ(reader.read(std::span(reinterpret_cast<uint8_t*>(rest.data()), rest.size())).value(), 8192u - 5010u);
    close(fd);

    // A bad descriptor is reported by the first read, not by the constructor.
    BufferedReader bad(-1);
    auto r = bad.read(small);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(AnyError::name(r.error()), "EBADF");
}

TEST(BufferedReader, ReadUntilDelimiter)
{
    struct Case {
        std::string_view input;
        size_t limit;
        AnyErrorCode error;
        std::string_view collected;
    };
    // The limit counts collected bytes without the delimiter: "abcd" plus newline passes with
    // limit 4, while "abcdef" fails after 4 bytes. On both errors the bytes collected so far stay
    // in `out`.
    const Case cases[] = {
        {"abcdef\n", 4, AnyError::StreamTooLong, "abcd"},
        {"ab", 10, AnyError::EndOfStream, "ab"},
        {"abcd\nrest", 4, AnyError::none, "abcd"},
        {"\n", 4, AnyError::none, ""},
    };
    for (const Case& c : cases) {
        Fd fd = pipe_with(c.input);
        BufferedReader reader(fd);
        ByteList out;
        auto r = reader.read_until_delimiter(out, '\n', c.limit);
        if (c.error == AnyError::none)
            EXPECT_TRUE(r.has_value()) << c.input;
        else
            EXPECT_EQ(r.error(), c.error) << c.input;
        EXPECT_EQ(out.view(), c.collected) << c.input;
        close(fd);
    }
    Fd fd = pipe_with("one\ntwo\n");
    BufferedReader lines(fd);
    ByteList out;
    ASSERT_TRUE(lines.read_until_delimiter(out, '\n', 100));
    EXPECT_EQ(out.view(), "one");
    // The newline after "one" was consumed but not stored, and the call replaces what `out` held,
    // giving "two" rather than "onetwo".
    ASSERT_TRUE(lines.read_until_delimiter(out, '\n', 100));
    EXPECT_EQ(out.view(), "two");
    EXPECT_EQ(lines.read_until_delimiter(out, '\n', 100).error(), AnyError::EndOfStream);
    close(fd);
}

TEST(SmallHelpers, BufPrintZ)
{
    char buffer[1024];
    // 1023 characters and the terminator fill the 1024 bytes exactly, and the returned size leaves
    // the terminator out. One more character would need 1025 bytes.
    const std::string text1023(1023, 'a');
    auto ok = fmt::buf_print_z(buffer, "%s", text1023.c_str());
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->size(), 1023u);
    EXPECT_EQ(buffer[1023], '\0');
    const std::string text1024(1024, 'a');
    auto full = fmt::buf_print_z(buffer, "%s", text1024.c_str());
    ASSERT_FALSE(full.has_value());
    EXPECT_EQ(full.error(), AnyError::NoSpaceLeft);
}

TEST(SmallHelpers, CwdAndEnvironment)
{
    char buffer[1024];
    auto cwd = getcwd_into(buffer);
    ASSERT_TRUE(cwd.has_value());
    EXPECT_EQ(cwd->front(), '/');
    setenv("KIV_SMALL_HELPERS_TEST", "", 1);
    // A variable set to nothing is still set: it gives an empty view, while an unset one gives no
    // value.
    EXPECT_EQ(getenv_slice("KIV_SMALL_HELPERS_TEST"), std::optional<std::string_view>(""));
    unsetenv("KIV_SMALL_HELPERS_TEST");
    EXPECT_FALSE(getenv_slice("KIV_SMALL_HELPERS_TEST").has_value());
}

TEST(SmallHelpers, Dirname)
{
    struct Case {
        std::string_view path;
        std::optional<std::string_view> dir;
    };
    // Trailing slashes are ignored, then the last name goes together with one separator, so "a//b"
    // keeps "a/". A path without a parent, the root included, gives no value.
    const Case cases[] = {
        {"a/b", "a"}, {"a/b/", "a"}, {"/a", "/"}, {"a", std::nullopt}, {"/", std::nullopt}, {"", std::nullopt},
        {"a//b", "a/"}, {"/a/b", "/a"}, {"//", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(path::dirname(c.path), c.dir) << c.path;
}

TEST(SmallHelpers, JoinRelativeImport)
{
    struct Case {
        std::string_view prefix, path, first, second;
    };
    // The result is two pieces to be written one after the other. An empty prefix becomes "./"
    // unless the path starts with "../". No separator is added, so "dist" and "a.js" would run
    // together; the prefix has to bring its own slash.
    const Case cases[] = {
        {"", "a.js", "./", "a.js"},
        {"", "./a.js", "./", "a.js"},
        {"", "../a.js", "", "../a.js"},
        {"dist/", "/a.js", "dist/", "a.js"},
        {"dist/", "./a.js", "dist/", "a.js"},
        {"dist", "a.js", "dist", "a.js"},
        {"", "a", "./", "a"},
        {"", "..", "./", ".."},
    };
    for (const Case& c : cases) {
        auto [first, second] = path::join_relative_import(c.prefix, c.path);
        EXPECT_EQ(first, c.first) << c.prefix << " + " << c.path;
        EXPECT_EQ(second, c.second) << c.prefix << " + " << c.path;
    }
}

TEST(SmallHelpers, IpAddresses)
{
    EXPECT_TRUE(is_ip_address("127.0.0.1"));
    EXPECT_TRUE(is_ip_address("::1"));
    EXPECT_TRUE(is_ip_address("2001:db8::ff00:42:8329"));
    EXPECT_FALSE(is_ip_address("localhost"));
    EXPECT_FALSE(is_ip_address(std::string(600, '1')));
    // The explicit length of 11 keeps the zero byte and the "x" after it. Read as a C string, the
    // text would end early and look like a valid address.
    EXPECT_FALSE(is_ip_address(std::string_view("127.0.0.1\0x", 11)));
    EXPECT_FALSE(is_ip_address(""));
    EXPECT_TRUE(is_ipv6_address("::ffff:1.2.3.4"));
    EXPECT_FALSE(is_ipv6_address("1.2.3.4"));
}

TEST(SmallHelpers, PollWritableNow)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(poll_writable_now(fds[1]), 0);
    // Fill the pipe: nothing ready.
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    char block[4096] = {};
    // Ends when the full pipe makes `write` return -1; without `O_NONBLOCK` it would block there
    // instead.
    while (write(fds[1], block, sizeof block) > 0) {
    }
    EXPECT_EQ(poll_writable_now(fds[1]), 1);
    // The reader goes away: hang-up / error.
    close(fds[0]);
    // The pipe is still full, so the lost reader must take priority over "not ready".
    EXPECT_EQ(poll_writable_now(fds[1]), 2);
    close(fds[1]);
}
