/*
 * Reads package.json files and keeps each parsed tree, so later lookups by the same path skip the
 * disk and the parser. A miss goes through length check, read, parse into a heap owned by the new
 * entry, and only then storage in the map. The workspace helper sits on top of that lookup and
 * copies a member's name and version out of the tree, so its result does not depend on the entry.
 */
#include "install/package_json_cache.h"
#include "install/lockfile/pnpm_settings.h"

#include <fcntl.h>

#include "sys/file_helpers.h"
#include "toolchain/ast_stores.h"
#include "toolchain/logger.h"

namespace kiv::install {

namespace {

// An owned UTF-8 copy; UTF-16 text is transcoded through `heap`.
std::optional<std::string> string_value(const ast::Expr& e, mi_heap_t* heap)
{
    // Numbers, booleans and objects give nullopt; nothing is converted to text.
    if (!e.is(ast::ExprTag::e_string))
        return std::nullopt;
    return std::string(e.as<ast::EString>()->slice(heap));
}

// Gives the first property whose key matches, so with duplicate keys the earlier one wins. A value
// that is not an object gives null, which lets callers pass a document root of whatever shape. The
// pointer leads into the tree and lives as long as it.
const ast::Property* find(const ast::Expr& object, std::string_view key)
{
    if (!object.is(ast::ExprTag::e_object))
        return nullptr;
    for (const ast::Property& p : object.as<ast::EObject>()->properties) {
        if (!p.key.is(ast::ExprTag::e_string) || p.value.is_absent())
            continue;
        if (p.key.as<ast::EString>()->eql_bytes(key))
            return &p;
    }
    return nullptr;
}

} // namespace

PackageJsonCache::Entry::Entry() : source("", "file", "") {}

PackageJsonCache::Entry::~Entry()
{
    // The tree under `root` lives in this heap and ends with it. `arena` is still null in an entry
    // that never reached the parse.
    if (arena)
        arena->deinit();
}

PackageJsonCache::Result PackageJsonCache::get_with_path(logger::Log& log, std::string_view path,
    bool record_indentation)
{
    // `record_indentation` therefore matters only on the call that parses; a hit returns the entry
    // as it was first read.
    if (const auto found = m_entries.find(std::string(path)); found != m_entries.end())
        return {Status::entry, found->second.get(), 0};

    // A path of 1024 bytes or more is refused without touching the disk; 1023 is the longest that
    // is read.
    Maybe<std::string> contents = path.size() >= 1024
        ? fail(SysError::with_path(ENAMETOOLONG, SyscallTag::open, path))
        : read_package_json_text(path);
    if (!contents)
        return {Status::read_error, nullptr, AnyError::from_errno(contents.error().errnum)};

    auto entry = std::make_unique<Entry>();
    entry->path = std::string(path);
    entry->contents = std::move(*contents);
    // Built from the entry's own strings rather than the `path` parameter, so the source never
    // depends on the caller's text.
    entry->source = logger::Source(entry->path, "file", entry->contents);
    entry->arena = std::make_unique<ast_stores::ParseArena>();

    // The tree's payloads go to the entry's own heap, so it outlives the next parse's store reset.
    entry->arena->enter();
    JSONOptions options;
    options.allow_trailing_commas = true;
    options.guess_indentation = record_indentation;
    // The log may already hold errors from earlier steps, so only a rise in the count marks this
    // parse as failed, even when the parser still returned a tree.
    const uint32_t errors_before = log.errors;
    auto parsed = JSONParser::parse_with_indentation(options, entry->source, log, entry->arena->heap());
    entry->arena->exit();
    if (!parsed || log.errors != errors_before) {
        static const AnyErrorCode invalid = AnyError::intern("InvalidPackageJSON");
        return {Status::parse_error, nullptr, parsed ? invalid : parsed.error()};
    }
    entry->root = parsed->expr;
    entry->indentation = parsed->indentation;
    // Taken before the move, which leaves `entry` null.
    Entry* stored = entry.get();
    m_entries[std::string(path)] = std::move(entry);
    return {Status::entry, stored, 0};
}

bool is_skipped_workspace_directory(std::string_view name)
{
    // Whole names are compared, so "node_modules_old" is not skipped.
    return name == ".git" || name == "CMakeFiles" || name == "node_modules";
}

AnyErrorCode missing_package_name_error()
{
    static const AnyErrorCode code = AnyError::intern("MissingPackageName");
    return code;
}

std::expected<WorkspaceMember, AnyErrorCode> read_workspace_name_and_version(PackageJsonCache& cache,
    logger::Log& log, std::string_view path)
{
    const PackageJsonCache::Result result = cache.get_with_path(log, path, true);
    if (result.status != PackageJsonCache::Status::entry)
        return std::unexpected(result.error);
    const ast::Expr& root = result.entry->root;
    ast_stores::ParseArena scratch;
    const ast::Property* name = find(root, "name");
    std::optional<std::string> name_text = name ? string_value(name->value, scratch.heap()) : std::nullopt;
    // A missing name and a name that is not a string both leave this error in place. A version
    // that is missing or not a string is no error and stays nullopt.
    std::expected<WorkspaceMember, AnyErrorCode> out = std::unexpected(missing_package_name_error());
    if (name_text) {
        WorkspaceMember member;
        member.name = std::move(*name_text);
        member.name_loc = name->value.loc;
        if (const ast::Property* version = find(root, "version"))
            member.version = string_value(version->value, scratch.heap());
        out = std::move(member);
    }
    // The member holds its own copies by now, so the transcoding heap can go.
    scratch.deinit();
    return out;
}

} // namespace kiv::install
