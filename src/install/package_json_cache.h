#pragma once
// The parsed package.json files of one package-manager run, by path: each file is read and parsed
// once, however many steps look at it (workspace discovery, the install, the editor). An entry
// keeps its text and owns the heap its tree lives in; nothing removes an entry.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "formats/json_parser.h"
#include "sys/any_error.h"
#include "sys/log_message.h"
#include "toolchain/ast.h"

namespace kiv::ast_stores {
struct ParseArena;
}
namespace kiv::logger {
class Log;
}

namespace kiv::install {

class PackageJsonCache {
public:
    struct Entry {
        std::string path;
        std::string contents;
        logger::Source source;
        std::unique_ptr<ast_stores::ParseArena> arena;
        Indentation indentation;
        ast::Expr root;

        Entry();
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
    };

    enum class Status : uint8_t { entry = 0, read_error = 1, parse_error = 2 };
    struct Result {
        Status status = Status::entry;
        // Valid as long as the cache: entries never move.
        Entry* entry = nullptr;
        AnyErrorCode error = 0;
    };

    // The cached entry, or the file read and parsed now; failures cache nothing, so a later call
    // tries again. Parse messages go to `log`.
    Result get_with_path(logger::Log& log, std::string_view path, bool record_indentation);

    size_t size() const { return m_entries.size(); }

private:
    std::unordered_map<std::string, std::unique_ptr<Entry>> m_entries;
};

// Folders the expansion of workspace patterns never enters.
bool is_skipped_workspace_directory(std::string_view name);

struct WorkspaceMember {
    std::string name;
    std::optional<std::string> version;
    // Where the name's value stands in the member's package.json.
    int32_t name_loc = -1;
};
AnyErrorCode missing_package_name_error();
// The name and version of a workspace member's package.json.
std::expected<WorkspaceMember, AnyErrorCode> read_workspace_name_and_version(PackageJsonCache& cache,
    logger::Log& log, std::string_view path);

} // namespace kiv::install
