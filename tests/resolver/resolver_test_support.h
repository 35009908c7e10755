#pragma once
// A private copy of a fixture tree in a temporary directory, so that tests may add symbolic links and
// change files without touching the sources.

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace kiv::resolver::testing {

struct TempTree {
    std::filesystem::path root;

    explicit TempTree(const std::string& fixture = {})
    {
        char pattern[] = "/tmp/kiv-resolver-XXXXXX";
        char* made = mkdtemp(pattern);
        // Real path: /tmp may itself be a link on some systems, and results are real paths.
        root = std::filesystem::canonical(made);
        if (!fixture.empty())
            std::filesystem::copy(std::string(KIV_TEST_DIR) + "/fixtures/" + fixture, root,
                                  std::filesystem::copy_options::recursive);
    }
    ~TempTree()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    void touch(const std::string& relative, const std::string& text = {}) const
    {
        std::FILE* file = std::fopen((root / relative).c_str(), "w");
        std::fputs(text.c_str(), file);
        std::fclose(file);
    }
    std::string path(const std::string& relative = {}) const
    {
        return relative.empty() ? root.string() : (root / relative).string();
    }
};

} // namespace kiv::resolver::testing
