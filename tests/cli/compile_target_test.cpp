/*
 * Checks how target texts such as "-linux-x64-musl" are parsed into os, arch, libc, baseline flag
 * and version, what is printed for a refused one, and which name, defines and tarball address an
 * accepted one yields. The text given to parse is the part after "kiv", so it starts with a dash.
 * Expected values for unnamed parts are often read from CompileTarget::native(), which keeps the
 * tables valid on different hosts and versions. One test stands apart and looks up hash algorithm
 * names.
 */
#include <gtest/gtest.h>

#include "standalone/compile_target.h"
#include "node/crypto/csrf_options.h"
#include "sys/build_facts.h"

namespace kiv {

namespace {

using Os = CompileTarget::Os;
using Arch = CompileTarget::Arch;
using Libc = CompileTarget::Libc;
using ParseError = CompileTarget::ParseError;

// Cuts the version out of the native target's printed name: rfind finds the last "-v" and + 2
// steps past it. Expected texts built from this stay right when the version changes.
std::string own_version() { return CompileTarget::native().fmt().substr(CompileTarget::native().fmt().rfind("-v") + 2); }

// The last of "modern" and "baseline" wins, and baseline is dropped for arm64. Empty pieces are
// skipped, so "--windows--amd64" parses. An os without an arch expects x64, while "-arm64" alone
// takes its os and libc from the native target.
TEST(CompileTarget, ParsesTargetTexts)
{
    CompileTarget native = CompileTarget::native();
    struct Case {
        std::string_view text;
        Os os;
        Arch arch;
        Libc libc;
        bool baseline;
    };
    const Case cases[] = {
        { "-linux", Os::linux, Arch::x64, Libc::default_libc, false },
        { "-linux-arm64-baseline", Os::linux, Arch::arm64, Libc::default_libc, false },
        { "-linux-x64-modern-baseline", Os::linux, Arch::x64, Libc::default_libc, true },
        { "-linux-x64-baseline-modern", Os::linux, Arch::x64, Libc::default_libc, false },
        { "-linux-arm64-android", Os::linux, Arch::arm64, Libc::android, false },
        { "-linux-x64-musl", Os::linux, Arch::x64, Libc::musl, false },
        { "-darwin", Os::darwin, Arch::x64, Libc::default_libc, false },
        { "-macOS-aarch64", Os::darwin, Arch::arm64, Libc::default_libc, false },
        { "--windows--amd64", Os::windows, Arch::x64, Libc::default_libc, false },
        { "-freebsd-x86_64", Os::freebsd, Arch::x64, Libc::default_libc, false },
        { "-arm64", native.os, Arch::arm64, native.libc, false },
    };
    for (const Case& c : cases) {
        auto target = CompileTarget::parse(c.text);
        ASSERT_TRUE(target.has_value()) << c.text;
        EXPECT_EQ(target->os, c.os) << c.text;
        EXPECT_EQ(target->arch, c.arch) << c.text;
        EXPECT_EQ(target->libc, c.libc) << c.text;
        EXPECT_EQ(target->baseline, c.baseline) << c.text;
        EXPECT_EQ(target->version, native.version) << c.text;
    }
    // Blank text, whether empty or only white space, means the native target and is not an error.
    for (std::string_view empty : { "", "  \t\n" }) {
        auto target = CompileTarget::parse(empty);
        ASSERT_TRUE(target.has_value());
        EXPECT_TRUE(target->is_native());
    }
}

TEST(CompileTarget, Versions)
{
    auto target = CompileTarget::parse("-linux-x64-v1.3.5");
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->version, (CompileTarget::Version { 1, 3, 5 }));
    EXPECT_FALSE(target->is_native());
    EXPECT_EQ(target->fmt(), "kiv-linux-x64-v1.3.5");
    // A dropped build tag; a piece the version reader stops inside is left out.
    EXPECT_EQ(CompileTarget::parse("-linux-v1.2.3+build")->version, (CompileTarget::Version { 1, 2, 3 }));
    // The target is still accepted here, but with the native version: neither 1.2.3 nor a partial
    // number is taken from the text. The next line does the same for "1..2".
    EXPECT_EQ(CompileTarget::parse("-linux-v1.2.3_4")->version, CompileTarget::native().version);
    EXPECT_EQ(CompileTarget::parse("-linux-v1..2")->version, CompileTarget::native().version);
    // These versions are incomplete or hold a wildcard, and they fail the whole parse instead of
    // falling back to the native version.
    for (std::string_view partial : { "-linux-x64-musl-v1.2", "-linux-v1.x.0", "-linux-v1.", "-linux-v1.2.*" })
        EXPECT_EQ(CompileTarget::parse(partial).error(), ParseError::invalid) << partial;
}

// The error value alone does not choose the message: "-darwin-musl" and "-linux-wasm" both give
// invalid but print different sentences. That is why failure_message gets the text again, and for
// an unrecognized target it quotes both the offending piece and the full name.
TEST(CompileTarget, FailureMessages)
{
    struct Case {
        std::string_view text;
        ParseError error;
        // Owns its text because some rows join pieces at run time; a string_view would point at a
        // temporary that is already gone.
        std::string message;
    };
    const std::string docs = "To see the supported targets:\n  https://kiv.invalid/docs/bundler/executables\n";
    const Case cases[] = {
        { "-darwin-musl", ParseError::invalid, "error: invalid target, musl libc only exists on linux\n" },
        { "-windows-android", ParseError::invalid, "error: invalid target, android only exists with linux (use kiv-linux-arm64-android)\n" },
        { "-linux-wasm", ParseError::invalid, "error: invalid target, WebAssembly is not supported. Sorry!\n" },
        { "-linux-x64-musl-v1.2", ParseError::invalid,
            "error: Please pass a complete version number to --target. For example, --target=kiv-v" + own_version() + "\n" },
        { "-linux-x64-v2.0.0", ParseError::unrecognized, "error: Unsupported target \"v2.0.0\" in \"kiv-linux-x64-v2.0.0\"\n" + docs },
        { "-linux-x64-1.2.3", ParseError::unrecognized, "error: Unsupported target \"1.2.3\" in \"kiv-linux-x64-1.2.3\"\n" + docs },
        { "-li", ParseError::unrecognized, "error: Unsupported target \"li\" in \"kiv-li\"\n" + docs },
    };
    for (const Case& c : cases) {
        auto target = CompileTarget::parse(c.text);
        ASSERT_FALSE(target.has_value()) << c.text;
        EXPECT_EQ(target.error(), c.error) << c.text;
        EXPECT_EQ(CompileTarget::failure_message(c.text, target.error()), c.message) << c.text;
    }
}

// The printed name says aarch64 where the define says arm64, and android takes the place of linux
// in the first define. The defines carry their own double quotes as part of the value.
TEST(CompileTarget, NamesAndDefines)
{
    auto android = CompileTarget::parse("-linux-arm64-android");
    ASSERT_TRUE(android.has_value());
    EXPECT_EQ(android->fmt(), "kiv-linux-aarch64-android-v" + own_version());
    auto defines = android->defines();
    EXPECT_EQ(defines[0], "\"android\"");
    EXPECT_EQ(defines[1], "\"arm64\"");
    EXPECT_EQ(defines[2], "\"" + own_version() + "\"");
    auto windows = CompileTarget::parse("-win-x64-baseline-v1.3.5");
    ASSERT_TRUE(windows.has_value());
    EXPECT_EQ(windows->fmt(), "kiv-windows-x64-baseline-v1.3.5");
    EXPECT_EQ(windows->defines()[0], "\"win32\"");
    // The version define is the running version, even though the target asked for 1.3.5, which
    // shows up only in the printed name.
    EXPECT_EQ(windows->defines()[2], "\"" + own_version() + "\"");
    EXPECT_TRUE(windows->is_supported());
}

// Case is ignored and the separators may be left out, so "sha-512224" is found, but extra
// characters at the end are not accepted. An unknown name gives 255. Zero is a real answer, for
// blake2b256, so it must not be read as failure.
TEST(HashAlgorithmNames, Lookup)
{
    struct Case {
        std::string_view name;
        uint8_t number;
    };
    const Case cases[] = {
        { "sha256", 8 }, { "SHA256", 8 }, { "SHA-512/256", 12 }, { "sha-512224", 11 }, { "sha128", 6 },
        { "rmd160", 5 }, { "md5", 4 }, { "blake2b256", 0 }, { "shake256", 18 }, { "whirlpool", 255 },
        { "sha", 255 }, { "sha512-256x", 255 }, { "ripemd160xy", 255 }, { "", 255 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(hash_algorithm_from_name(c.name), c.number) << c.name;
}


// The package name appears twice in the address, as the package path and as the start of the file
// name, followed by the version without its "v". The registry is passed with its trailing slash.
TEST(CompileTarget, TarballAddresses)
{
    struct Case {
        std::string_view text;
        std::string_view url;
    };
    const Case cases[] = {
        { "-linux-x64-v1.3.5", "https://r.test/@frelt/kiv-linux-x64/-/kiv-linux-x64-1.3.5.tgz" },
        { "-linux-x64-musl-baseline-v1.4.0", "https://r.test/@frelt/kiv-linux-x64-musl-baseline/-/kiv-linux-x64-musl-baseline-1.4.0.tgz" },
        { "-darwin-arm64-v1.0.2", "https://r.test/@frelt/kiv-darwin-aarch64/-/kiv-darwin-aarch64-1.0.2.tgz" },
        { "-windows-x64-v2.0.0", "" },
        { "-windows-x64-v1.1.1", "https://r.test/@frelt/kiv-windows-x64/-/kiv-windows-x64-1.1.1.tgz" },
    };
    for (const Case& c : cases) {
        auto target = CompileTarget::parse(c.text);
        // An empty address marks a text that parse itself must refuse, so there is no target to
        // build an address from and the row ends here.
        if (c.url.empty()) {
            EXPECT_FALSE(target.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(target.has_value()) << c.text;
        EXPECT_EQ(target->write_tarball_url("https://r.test/"), c.url) << c.text;
    }
}

}

}
