#pragma once
// A fresh folder under /tmp for one test, removed with everything in it afterwards.

#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

namespace kiv::install::test_support {

struct TemporaryDirectory {
    std::string path;

    TemporaryDirectory()
    {
        char pattern[] = "/tmp/kiv-install-test-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TemporaryDirectory() { std::system(("rm -rf '" + path + "'").c_str()); }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
};

} // namespace kiv::install::test_support
