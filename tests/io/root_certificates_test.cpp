#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "io/tls/root_certificates.h"

namespace kiv {
namespace {

// Bodies of "certificates": base64 of the given bytes, wrapped as PEM.
std::string pem(std::string_view base64, std::string_view label = "CERTIFICATE")
{
    return "-----BEGIN " + std::string(label) + "-----\n" + std::string(base64) + "\n-----END " + std::string(label) + "-----\n";
}

TEST(RootCertificates, PemBlocksBecomeDerBytes)
{
    struct Case {
        std::string text;
        // The expected bytes are the decoded base64: MAEC gives 30 01 02, and MAID followed by
        // BA== on the next line gives 30 02 03 04.
        std::vector<std::string> der;
    } cases[] = {
        { pem("MAEC") + "comment between\n" + pem("MAID\nBA=="), { std::string("\x30\x01\x02", 3), std::string("\x30\x02\x03\x04", 4) } },
        // Other block kinds, bodies that are not base64 and an unterminated block are passed over.
        { pem("MAEC", "TRUSTED CERTIFICATE") + pem("!!!*") + pem("MAEC"), { std::string("\x30\x01\x02", 3) } },
        { "-----BEGIN CERTIFICATE-----\nMAEC\n", {} },
        { "", {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(root_certificates::der_certificates_from_pem(c.text), c.der) << c.text;
}

std::map<std::string, std::string> fake_environment;
const char* fake_getenv(const char* name)
{
    // An absent name gives null, as getenv does. The returned pointer is valid only until the map
    // entry changes.
    auto it = fake_environment.find(name);
    return it == fake_environment.end() ? nullptr : it->second.c_str();
}

TEST(RootCertificates, SourcesFromTheEnvironment)
{
    // The directory list is split at colons and its empty parts are dropped, so "/a::/b:" leaves
    // /a and /b.
    fake_environment = { { "SSL_CERT_FILE", "/x/bundle.pem" }, { "SSL_CERT_DIR", "/a::/b:" } };
    root_certificates::Sources sources = root_certificates::find_sources(fake_getenv);
    EXPECT_EQ(sources.file, "/x/bundle.pem");
    EXPECT_EQ(sources.directories, (std::vector<std::string> { "/a", "/b" }));

    // Without the variables: the distribution's bundle, and no directory.
    fake_environment.clear();
    sources = root_certificates::find_sources(fake_getenv);
    if (access("/etc/ssl/certs/ca-certificates.crt", R_OK) == 0)
        EXPECT_EQ(sources.file, "/etc/ssl/certs/ca-certificates.crt");
    EXPECT_TRUE(sources.directories.empty());
}

TEST(RootCertificates, FileThenDirectoriesInNameOrderEachCertificateOnce)
{
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/kiv-roots-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string root = pattern;
    auto write = [](const std::string& path, const std::string& text) { std::ofstream(path) << text; };
    write(root + "/bundle.pem", pem("MAEB") + pem("MAEC"));
    ASSERT_EQ(mkdir((root + "/dir").c_str(), 0700), 0);
    write(root + "/dir/b.pem", pem("MAED"));
    write(root + "/dir/a.pem", pem("MAEC") + pem("MAEE"));  // the first is in the bundle already
    write(root + "/dir/.hidden", pem("MAEF"));
    // A second name for b.pem, whose certificate must still appear just once.
    ASSERT_EQ(symlink((root + "/dir/b.pem").c_str(), (root + "/dir/c.0").c_str()), 0);
    // Entries that are no regular files are skipped; a FIFO must not block the read.
    ASSERT_EQ(mkfifo((root + "/dir/d.fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((root + "/dir/e.d").c_str(), 0700), 0);

    // The directory that doesn't exist must not spoil the load of the others.
    root_certificates::Sources sources { root + "/bundle.pem", { root + "/dir", root + "/missing" } };
    std::vector<std::string> der = root_certificates::load(sources);
    // The bundle gives 01 and 02; a.pem repeats 02 and adds 04; b.pem then adds 03. So 04 comes
    // before 03, and the hidden file's 05 is absent.
    std::vector<std::string> expected = { std::string("\x30\x01\x01", 3), std::string("\x30\x01\x02", 3), std::string("\x30\x01\x04", 3), std::string("\x30\x01\x03", 3) };
    EXPECT_EQ(der, expected);

    EXPECT_TRUE(root_certificates::load({ root + "/nothing.pem", {} }).empty());
    std::system(("rm -rf " + root).c_str());
}

TEST(RootCertificates, TheSystemBundleHoldsDerCertificates)
{
    const char* named = getenv("SSL_CERT_FILE");
    if (access(named ? named : "/etc/ssl/certs/ca-certificates.crt", R_OK) != 0)
        GTEST_SKIP() << "no CA bundle here";
    const std::vector<std::string>& roots = root_certificates::system_roots();
    ASSERT_GT(roots.size(), 50u);
    // 0x30 is the DER tag of a SEQUENCE, the outermost element of an X.509 certificate.
    for (const std::string& der : roots)
        EXPECT_EQ(static_cast<uint8_t>(der[0]), 0x30);
    // The same address on a second call shows that the list is kept, so references to it stay
    // usable.
    EXPECT_EQ(&root_certificates::system_roots(), &roots);
}

}  // namespace
}  // namespace kiv
