/*
 * Turns an import specifier seen from a directory into a file path, an external name, a pending
 * install or an error. resolve() is the entry: it clears the state of the last call, answers what
 * needs no search (built-ins, externals, data URLs, embedded files) and passes the rest to
 * resolve_without_symlinks(), which picks the relative or the package search. Both searches work
 * on cached directory records, built parent first so that package.json and tsconfig settings can
 * be inherited. finalize_result() then follows symlinks and settles module type and side effects.
 * The record store and the bin folder list are process-wide, each under its own lock.
 */
#include "resolver/resolver.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <climits>
#include <unistd.h>
#include <unordered_map>

#include "platform/clock.h"
#include "resolver/data_url.h"
#include "resolver/node_fallbacks.h"
#include "resolver/resolve_path.h"
#include "sys/path_name.h"
#include "resolver/stores.h"
#include "resolver/builtin_module_names.h"
#include "sys/env_map.h"
#include "sys/glob.h"
#include "sys/locks.h"
#include "base/wyhash.h"

namespace kiv::resolver {

namespace {

// Texts of this length or more are turned away before a lookup, and the path_max * 2 buffers used
// for joins are sized from it.
constexpr size_t path_max = path::resolver_path_max;

// The process-wide store of directory records, keyed by path without trailing "/".
struct DirInfoStore {
    // Guards both containers. dir_info_locked() calls itself for parent directories, so it expects
    // the lock to be held and does not take it.
    Mutex lock;
    // The keys are interned copies, because callers often pass a view of a stack buffer. Erasing a
    // key does not delete the record, so a DirInfo pointer handed out earlier, or held as a
    // child's parent, still points to a live object.
    std::unordered_map<std::string_view, DirInfo*> records;
    // Directories whose listing failed with an absence error. Lookups answer null from here
    // without reading the disk until bust_dir_cache() removes the key; other errors are not
    // remembered and are tried again.
    std::unordered_set<std::string_view> missing;

    static DirInfoStore& instance()
    {
        // Allocated once and not deleted, so no destructor runs at process exit while another
        // thread may still be looking up a directory.
        static DirInfoStore* store = new DirInfoStore;
        return *store;
    }
};

// Collects the real paths of the node_modules/.bin folders met while directory records are built;
// bin_dirs() hands out a copy.
struct BinFolders {
    Mutex lock;
    std::vector<std::string_view> paths;
    static BinFolders& instance()
    {
        static BinFolders* folders = new BinFolders;
        return *folders;
    }
    void append(std::string_view path)
    {
        std::lock_guard guard(lock);
        // Past 128 folders new ones are dropped without a message. The bound also keeps the linear
        // duplicate scan short.
        if (paths.size() >= 128)
            return;
        for (auto held : paths)
            if (held == path)
                return;
        paths.push_back(PathStore::intern(path));
    }
};

// Gives the form used as a store key: "/a/b//" becomes "/a/b", while "/" stays because the loop
// stops at one character. An empty text stays empty.
std::string_view without_trailing_slash(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

// The directory of a file path: text before the last separator, "/" for a path under the root.
std::string_view dir_of(std::string_view path)
{
    path = without_trailing_slash(path);
    const size_t slash = path.find_last_of("/\\");
    // A name without a separator also gives "/", so a walk that climbs with dir_of() ends at the
    // root and does not repeat the same text.
    if (slash == std::string_view::npos || slash == 0)
        return "/";
    // Steps back over a run of separators: in "/a//b" the last slash is at 3, index 2 is a slash
    // too, and the result is "/a".
    size_t end = slash;
    while (end > 1 && path::is_separator(path[end - 1]))
        end--;
    return path.substr(0, end);
}

// A trailing slash is not ignored here, unlike in dir_of(): "/a/b/" gives an empty name, which
// load_as_file() takes as the sign that the path names a directory.
std::string_view base_of(std::string_view path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool contains_node_modules(std::string_view path)
{
    // 14 is the length of "/node_modules/". Both slashes must be there, so "/a/node_modules"
    // itself and "/my_node_modules/x" do not count.
    return path.size() >= 14 && path.find("/node_modules/") != std::string_view::npos;
}

// The result lives in `buffer`, so a second join into the same buffer overwrites it; callers that
// keep a path copy or intern it first. An absolute `part` replaces the base.
std::string_view join_into(std::span<char> buffer, std::string_view base, std::string_view part)
{
    const std::string_view parts[1] = {part};
    return path::join_abs_into(base, parts, buffer);
}

// Counts both texts and two more bytes: a base of 1,000 with a part of 21 makes 1,023 and passes,
// with a part of 22 it makes 1,024 and is refused.
bool fits(std::string_view base, std::string_view part) { return base.size() + part.size() + 2 < path_max; }

// Names such as ".foo" or "..foo" are not relative here, as no slash follows the dots;
// load_specifier() sends them to the package search.
bool is_relative_or_absolute(std::string_view specifier)
{
    return specifier.starts_with('/') || specifier == "." || specifier == ".." || specifier.starts_with("./")
        || specifier.starts_with("../");
}

// The table is indexed by the numeric value of ImportKind, so its rows must stay in the order of
// that enum. A value past the end gets the require order.
ExtensionOrder order_for_kind(ImportKind kind)
{
    static constexpr ExtensionOrder table[9] = {
        ExtensionOrder::import, ExtensionOrder::import, ExtensionOrder::import,
        ExtensionOrder::require, ExtensionOrder::import, ExtensionOrder::require,
        ExtensionOrder::style, ExtensionOrder::style, ExtensionOrder::style,
    };
    const uint8_t k = uint8_t(kind);
    return k < 9 ? table[k] : ExtensionOrder::require;
}

// Same indexing as order_for_kind(), with the package variants for code. The last three kinds have
// the style order in both tables, so style imports search alike inside and outside packages.
ExtensionOrder package_order_for_kind(ImportKind kind)
{
    static constexpr ExtensionOrder table[9] = {
        ExtensionOrder::package_import, ExtensionOrder::package_import, ExtensionOrder::package_import,
        ExtensionOrder::package_require, ExtensionOrder::package_import, ExtensionOrder::package_require,
        ExtensionOrder::style, ExtensionOrder::style, ExtensionOrder::style,
    };
    const uint8_t k = uint8_t(kind);
    return k < 9 ? table[k] : ExtensionOrder::package_require;
}

// Switches an extension order for the length of a scope. `saved` is taken before the constructor
// body assigns the new value, and the destructor restores it on each return path, so nested
// searches leave the order as they found it.
struct OrderScope {
    ExtensionOrder& slot;
    ExtensionOrder saved;
    OrderScope(ExtensionOrder& s, ExtensionOrder value) : slot(s), saved(s) { slot = value; }
    ~OrderScope() { slot = saved; }
};

// Fills both the text and the display form with one path and leaves the other members at their
// defaults; callers that need a namespace or the disabled mark set it afterwards.
ResolvedPath file_path(std::string_view text)
{
    ResolvedPath path;
    path.text = text;
    path.pretty = text;
    return path;
}

// True means that the file may have side effects. Without a setting that holds for each file, with
// `false` for none, and with a list for the paths named exactly or matched by a glob.
// finalize_result() turns true into 0 and false into 1.
bool side_effects_match(const SideEffects& setting, std::string_view path)
{
    switch (setting.tag) {
    case SideEffects::Tag::Unspecified:
        return true;
    case SideEffects::Tag::False:
        return false;
    default:
        break;
    }
    for (const auto& held : setting.paths)
        if (held == path)
            return true;
    for (const auto& pattern : setting.globs)
        if (glob::is_match(glob::match_path(pattern, path)))
            return true;
    return false;
}

} // namespace

ResolverOptions ResolverOptions::runtime()
{
    ResolverOptions options;
    options.target = Target::kiv;
    return options;
}

// Tests for the relative forms alone, so "/a/b" and ".foo" give true as well. Callers that mean a
// bare package name must deal with a leading "/" themselves.
bool is_package_path_not_absolute(std::string_view path)
{
    return !(path == "." || path == ".." || path.starts_with("./") || path.starts_with("../"));
}

// "p/x" gives "p" and "@s/p/x" gives "@s/p", while "@s" gives nothing because a scoped name needs
// two parts. An empty specifier gives an empty name, so callers check for both cases. A version
// stays attached: "p@1/x" gives "p@1".
std::optional<std::string_view> package_name_of(std::string_view specifier)
{
    if (specifier.empty())
        return std::string_view();
    if (specifier[0] == '@') {
        const size_t first = specifier.find('/');
        if (first == std::string_view::npos)
            return std::nullopt;
        const size_t second = specifier.find('/', first + 1);
        return second == std::string_view::npos ? specifier : specifier.substr(0, second);
    }
    const size_t first = specifier.find('/');
    return first == std::string_view::npos ? specifier : specifier.substr(0, first);
}

// Adds a hint that suits the specifier: none for a path, the target switch for a node module in a
// browser build, and the install command for other names.
std::string could_not_resolve_text(std::string_view specifier, Target target)
{
    std::string text = "Could not resolve: \"" + std::string(specifier) + "\"";
    const bool is_path = specifier.starts_with('/') || !is_package_path_not_absolute(specifier);
    if (is_path)
        return text;
    // The built-in table is asked for the name without "node:", so "node:fs" and "fs" lead to the
    // same hint.
    std::string_view bare = specifier.starts_with("node:") ? specifier.substr(5) : specifier;
    if (target == Target::browser && builtin_modules::node_module_index(bare) >= 0)
        return text + ". Try setting --target=\"node\"";
    return text + ". Maybe you need to \"kiv install\"?";
}

void log_could_not_resolve(logger::Log& log, const logger::Source* importer, logger::Range range,
                           std::string_view specifier, ImportKind kind, Target target)
{
    log.add_located_message(importer, range, could_not_resolve_text(specifier, target), specifier, kind,
                            AnyError::from_name("ModuleNotFound"));
}

// ---- construction ----

Resolver::Resolver(logger::Log& log, ResolverOptions options) : log_(&log), options_(std::move(options))
{
    fs_ = &FileSystem::init();
    // Each list is a try order in which the first existing file wins, so moving an entry changes
    // what an extensionless import finds. With both "a.ts" and "a.js" present, list 0 takes "a.ts"
    // and list 2 takes "a.js".
    extension_lists_[0] = {".tsx", ".ts", ".jsx", ".cts", ".cjs", ".js", ".mjs", ".mts", ".json"};
    extension_lists_[1] = {".tsx", ".jsx", ".mts", ".ts", ".mjs", ".js", ".cts", ".cjs", ".json"};
    extension_lists_[2] = {".jsx", ".cjs", ".js", ".mjs", ".mts", ".tsx", ".ts", ".cts", ".json"};
    extension_lists_[3] = {".mjs", ".jsx", ".mts", ".js", ".cjs", ".tsx", ".ts", ".cts", ".json"};
    extension_lists_[4] = {".css"};
    extension_lists_[5] = {".js", ".cjs", ".cts", ".tsx", ".ts", ".jsx", ".json"};
    // A user-given order replaces list 0 alone. The other lists keep their contents, and ".node"
    // is then not added to any of them.
    if (!options_.extension_order.empty()) {
        extension_lists_[0] = options_.extension_order;
    } else if (options_.target == Target::kiv) {
        extension_lists_[0].push_back(".node");
        extension_lists_[2].push_back(".node");
    }
    // Remembered for load_as_file_or_directory(): "main" may stand in for "module" with the
    // built-in field lists, but not when the user has chosen the fields.
    module_field_fallback_ = options_.main_fields.empty();
    if (!options_.main_fields.empty())
        main_fields_ = options_.main_fields;
    else if (options_.target == Target::browser)
        main_fields_ = {"browser", "module", "jsnext:main", "main"};
    else if (options_.target == Target::node)
        main_fields_ = {"main", "module"};
    else
        main_fields_ = {"module", "main", "jsnext:main"};
    // Fills a set only when it is empty. Conditions given in the options are used exactly as they
    // are, without "default" or the platform's names being added.
    auto platform_conditions = [&](ConditionSet& set, std::string_view kind) {
        if (!set.empty())
            return;
        set.insert(std::string(kind));
        set.insert("default");
        switch (options_.target) {
        case Target::kiv:
            set.insert("kiv");
            set.insert("node");
            break;
        case Target::node:
            set.insert("node");
            break;
        case Target::browser:
            set.insert("browser");
            break;
        }
    };
    platform_conditions(options_.import_conditions, "import");
    platform_conditions(options_.require_conditions, "require");
    if (options_.style_conditions.empty())
        options_.style_conditions = {"style", "default"};
}

// The copy starts without trace, warnings or noted failure, but uses the same process-wide
// directory store. It takes over the extension order, which may be switched at this moment, and
// the generation that is passed to directory reads.
Resolver Resolver::with_options(logger::Log& log, ResolverOptions options) const
{
    Resolver copy(log, std::move(options));
    copy.extension_order_ = extension_order_;
    copy.generation = generation;
    return copy;
}

// Copies the list under the lock, so the caller can walk it while another thread adds folders.
std::vector<std::string> Resolver::bin_dirs()
{
    BinFolders& folders = BinFolders::instance();
    std::lock_guard guard(folders.lock);
    return std::vector<std::string>(folders.paths.begin(), folders.paths.end());
}

// Empties the trace whether or not it is logged, so notes of one import do not show up under the
// next. Notes of a success are logged at verbose level alone, those of a failure at each level but
// warn and error.
void Resolver::flush_debug_logs(bool success)
{
    if (!trace_)
        return;
    std::vector<logger::Data> notes = std::move(trace_->notes);
    trace_->notes.clear();
    if (success) {
        if (log_->level == logger::Level::verbose)
            log_->add_message(logger::Kind::verbose, nullptr, logger::Range {}, std::string(), std::move(notes));
    } else if (log_->level != logger::Level::warn && log_->level != logger::Level::error) {
        log_->add_message(logger::Kind::debug, nullptr, logger::Range {}, std::string(), std::move(notes));
    }
}

// ---- directory records ----

DirInfo* Resolver::dir_info_cached(std::string_view path)
{
    DirInfoStore& store = DirInfoStore::instance();
    // Held for the whole build, disk reads included, so two threads do not build the same record
    // twice. Code that runs during a build must call dir_info_locked(), since coming through here
    // would take the lock a second time.
    std::lock_guard guard(store.lock);
    return dir_info_locked(path);
}

// Returns the record of a directory, building ancestors first: for "/a/b" it goes to "/a" and "/",
// and the records are filled on the way back because each copies from its parent. Ancestors are
// asked for with `probe_only`, where a listing that cannot be read does not make the child fail.
DirInfo* Resolver::dir_info_locked(std::string_view path, bool probe_only)
{
    DirInfoStore& store = DirInfoStore::instance();
    const std::string_view key = without_trailing_slash(path);
    if (key.empty() || key.size() >= path_max)
        return nullptr;
    if (auto it = store.records.find(key); it != store.records.end())
        return it->second;
    if (store.missing.contains(key))
        return nullptr;
    DirEntry* entries = nullptr;
    if (probe_only) {
        entries = fs_->probe_directory(key);
    } else {
        EntriesOption listing = fs_->read_directory(key, generation);
        if (!listing.entries) {
            if (is_absence_error(listing.error))
                store.missing.insert(PathStore::intern(key));
            return nullptr;
        }
        entries = listing.entries;
    }
    DirInfo* parent = key == "/" ? nullptr : dir_info_locked(dir_of(key), true);
    auto* info = new DirInfo;
    // abs_path ends with "/" although the key does not: "/a/b" is the key of the record with
    // "/a/b/". Prefix tests and plain concatenation elsewhere rely on that slash. The root stays
    // "/".
    std::string with_slash(key);
    if (with_slash.back() != '/')
        with_slash += '/';
    info->abs_path = PathStore::intern(with_slash);
    info->entries = entries;
    info->parent = parent;
    populate_dir_info(*info, parent);
    // Entered once the record is filled, so the store holds no half-built one. The key is interned
    // because `key` is a view of the caller's text.
    store.records.emplace(PathStore::intern(key), info);
    return info;
}

// Forgets the record, the remembered absence and the listing of one path. Records of folders below
// it stay and keep pointing to the old parent. The result tells whether a record or a listing was
// dropped.
bool Resolver::bust_dir_cache(std::string_view path)
{
    const std::string_view key = without_trailing_slash(path);
    DirInfoStore& store = DirInfoStore::instance();
    bool dropped = false;
    {
        std::lock_guard guard(store.lock);
        dropped = store.records.erase(key) != 0;
        store.missing.erase(key);
    }
    // A listing read without a record (a file looked up by its absolute path) counts too: it may
    // be the stale one.
    const bool listed = fs_->bust_directory(key);
    return dropped || listed;
}

// The file system is asked first, so a listing that cannot be stale is left alone together with
// its record, and repeated misses stay cheap.
bool Resolver::refresh_dir_cache(std::string_view path)
{
    return fs_->listing_may_be_stale(without_trailing_slash(path)) && bust_dir_cache(path);
}

namespace {

// The absolute path an absolute specifier names, or a relative one ("./x", "../x") from the
// absolute directory `from_dir`; nothing for other specifiers and for paths longer than the
// resolver looks up.
std::optional<std::string> specifier_path(std::string_view from_dir, std::string_view import_path)
{
    if (import_path.size() >= path::resolver_path_max)
        return std::nullopt;
    if (import_path.starts_with('/'))
        return std::string(import_path);
    // The size tests want at least one byte after the prefix: "./x" passes, "./" does not. Bare
    // package names give nothing here; refresh_dir_cache_for_package() deals with those.
    const bool relative = (import_path.starts_with("./") && import_path.size() > 2)
        || (import_path.starts_with("../") && import_path.size() > 3);
    char joined[path::resolver_path_max];
    // The join is never longer than both texts and a separator.
    if (!relative || !from_dir.starts_with('/') || from_dir.size() + import_path.size() + 1 >= sizeof joined)
        return std::nullopt;
    const std::string_view parts[1] = {import_path};
    return std::string(path::join_abs_into_posix(from_dir, parts, joined));
}

}  // namespace

bool Resolver::bust_dir_cache_from_specifier(std::string_view importer_path, std::string_view import_path)
{
    // One of the two must be absolute, otherwise there is no known directory to start from.
    if (!importer_path.starts_with('/') && !import_path.starts_with('/'))
        return false;
    const std::optional<std::string> target = specifier_path(dir_of(importer_path), import_path);
    if (!target)
        return false;
    // The specifier may name a file in the folder or a folder with an index, so both listings go.
    // Both calls run before the "||", which would otherwise skip the second after a success.
    const bool parent = bust_dir_cache(dir_of(*target));
    const bool itself = bust_dir_cache(*target);
    return parent || itself;
}

// Takes a directory, not the path of the importing file as bust_dir_cache_from_specifier() does,
// and refreshes the target's folder without the target itself.
bool Resolver::refresh_dir_cache_from_specifier(std::string_view from_dir, std::string_view import_path)
{
    const std::optional<std::string> target = specifier_path(from_dir, import_path);
    return target && refresh_dir_cache(dir_of(*target));
}

// Refreshes what the package search may have read on its way from `from_dir` to the root. For
// "@s/p/lib/x" that is, at each level, the directory, its node_modules, "@s/p", "@s/p/lib", the
// scope folder "@s" and the listed folders inside the package. True means that something was
// dropped.
bool Resolver::refresh_dir_cache_for_package(std::string_view from_dir, std::string_view import_path)
{
    if (!from_dir.starts_with('/') || import_path.empty() || import_path.starts_with('.') || import_path.starts_with('/')
        || import_path.size() >= path::resolver_path_max)
        return false;
    // The package's folder name: "name" or "@scope/name".
    size_t end = import_path.find('/');
    // In "@s/p/x" the first slash is at 2 and the second at 4, which gives "@s/p". Without a
    // second slash `end` is npos and the whole text is the name.
    if (import_path.starts_with('@') && end != std::string_view::npos)
        end = import_path.find('/', end + 1);
    const std::string_view package = import_path.substr(0, end);
    bool dropped = false;
    std::string dir(without_trailing_slash(from_dir));
    for (;;) {
        // The root contributes an empty prefix, so the folder is "/node_modules" and not
        // "//node_modules".
        const std::string modules = (dir == "/" ? std::string() : dir) + "/node_modules";
        // "|=" evaluates its right side each time, so a folder already dropped does not keep the
        // later ones from being refreshed.
        dropped |= refresh_dir_cache(dir);
        dropped |= refresh_dir_cache(modules);
        const std::string package_dir = modules + "/" + std::string(package);
        dropped |= refresh_dir_cache(package_dir);
        // A subpath ("p/lib/x"): the folders below the package's down to the one it names.
        for (std::string below(dir_of(modules + "/" + std::string(import_path))); below.size() > package_dir.size();
             below = std::string(dir_of(below)))
            dropped |= refresh_dir_cache(below);
        // When "@s" already exists, a newly added "@s/p" changes the listing of "@s" and not that
        // of node_modules, so the scope folder needs its own refresh.
        if (package.starts_with('@'))
            dropped |= refresh_dir_cache(std::string(dir_of(package_dir)));
        // And what the package's folder holds that was listed (the target of an "exports" entry).
        for (const std::string& listed : fs_->listed_below(package_dir))
            dropped |= refresh_dir_cache(listed);
        // Tested after the work, so the root's own node_modules is handled before the loop ends.
        if (dir == "/")
            return dropped;
        // A slash at 0 means that the parent is the root, which keeps its one character: "/a/b"
        // becomes "/a", and "/a" becomes "/".
        const size_t slash = dir.rfind('/');
        dir.resize(slash == 0 ? 1 : slash);
    }
}

// Fills a new record in three steps: flags from its own listing, values inherited from the parent,
// then its own package.json and tsconfig. The own files must come last, because the inherited
// values would overwrite theirs. It runs under the store lock, so it must not call
// dir_info_cached().
void Resolver::populate_dir_info(DirInfo& info, DirInfo* parent)
{
    const std::string_view base = path::basename_posix(info.abs_path);
    // A folder named node_modules does not also get has_node_modules, so the upward search does
    // not step into node_modules/node_modules.
    if (base == "node_modules") {
        info.flags |= DirInfo::is_node_modules;
    } else if (Entry* nm = fs_->lookup(*info.entries, "node_modules"); nm && fs_->entry_kind(*nm) == EntryKind::dir) {
        info.flags |= DirInfo::has_node_modules;
    }
    // A project folder contributes its node_modules/.bin, and a node_modules folder its own .bin;
    // the text is built for whichever of the two this record is.
    if (care_about_bin_folder) {
        std::string bin;
        if (info.has(DirInfo::has_node_modules))
            bin = std::string(info.abs_path) + "node_modules/.bin";
        else if (Entry* dot_bin = fs_->lookup(*info.entries, ".bin"); info.has(DirInfo::is_node_modules) && dot_bin
                 && fs_->entry_kind(*dot_bin) == EntryKind::dir)
            bin = std::string(info.abs_path) + ".bin";
        // The folder must be readable to count. It is entered under its real path, so two
        // symlinked routes to one folder make one entry.
        if (!bin.empty() && fs_->read_directory(bin, generation).entries)
            BinFolders::instance().append(fs_->real_directory_path(bin));
    }
    if (parent) {
        info.enclosing_browser_scope = parent->enclosing_browser_scope;
        info.package_json_for_browser_field = parent->package_json_for_browser_field;
        info.enclosing_tsconfig_json = parent->enclosing_tsconfig_json;
        if (const PackageJSON* own = parent->package_json) {
            // A manifest without a name does not become the enclosing package unless bin folders
            // matter; the child then takes the one that encloses the parent, looking through the
            // unnamed one.
            if (!own->name.empty() || care_about_bin_folder)
                info.enclosing_package_json = own;
            if (!own->dependencies.empty())
                info.package_json_for_dependencies = own;
        }
        if (!info.enclosing_package_json)
            info.enclosing_package_json = parent->enclosing_package_json;
        // Node does not look past a package's folder in node_modules for its type.
        if (!info.has(DirInfo::is_node_modules) && !parent->has(DirInfo::is_node_modules)) {
            // The cut falls at "x/node_modules" and "x/node_modules/p"; "x/node_modules/p/lib"
            // inherits again, now from p. A package without its own manifest thus does not get the
            // type of the project around it.
            info.package_json_for_module_type = parent->package_json_for_module_type;
            info.package_scope = parent->package_scope;
        }
        if (!info.package_json_for_dependencies)
            info.package_json_for_dependencies = parent->package_json_for_dependencies;
        if (!options_.preserve_symlinks && parent->entries) {
            if (Entry* entry = fs_->lookup(*parent->entries, base)) {
                // The return value is not used: the call has the entry examined before symlink()
                // is read from it.
                fs_->entry_kind(*entry);
                if (!entry->symlink().empty()) {
                    info.abs_real_path = entry->symlink();
                } else if (!parent->abs_real_path.empty()) {
                    // An ordinary folder below a linked one gets its real path from the parent:
                    // when "/a/link" really is "/r", "/a/link/src" becomes "/r/src". The result is
                    // also kept on the entry for later readers.
                    char buffer[path_max * 2];
                    info.abs_real_path = PathStore::intern(join_into(buffer, parent->abs_real_path, base));
                    entry->set_symlink(info.abs_real_path);
                }
                if (!info.abs_real_path.empty() && trace_)
                    trace_->add_note_fmt("Resolved symlink \"{}\" to \"{}\"", info.abs_path, info.abs_real_path);
            }
        }
        // Marks the folders inside a node_modules at whatever depth, since each child sees the
        // flag on its parent.
        if (parent->has(DirInfo::is_node_modules) || parent->has(DirInfo::is_inside_node_modules))
            info.flags |= DirInfo::is_inside_node_modules;
    }
    if (options_.load_package_json) {
        if (Entry* manifest = fs_->lookup(*info.entries, "package.json"); manifest && fs_->entry_kind(*manifest) == EntryKind::file) {
            // The variant with dependencies is asked for only where installing on demand is on and
            // the folder neither is nor holds a node_modules.
            const bool without_dependencies = options_.auto_install == AutoInstallMode::disable
                || info.has(DirInfo::is_node_modules) || info.has(DirInfo::has_node_modules);
            const auto instance = without_dependencies ? PackageJSON::Instance::without_dependencies
                                                       : PackageJSON::Instance::directory_cache;
            // Marks where the messages of this parse begin, so the loop below does not take an
            // older error in the log for one of this package.json.
            const size_t messages_before = log_->messages.size();
            PackageJSON* pkg = PackageJSON::parse(info.abs_path, *log_, main_fields_, trace_, instance);
            // Only a syntax error (it has a place in the file): an unreadable file counts as none, as in node.
            for (size_t i = messages_before; !pkg && i < log_->messages.size() && info.package_json_error.empty(); i++)
                if (log_->messages[i].kind == logger::Kind::error && log_->messages[i].data.location())
                    info.package_json_error = PathStore::intern(log_->messages[i].data.text());
            // A package.json with a syntax error opens a scope as well; that is how
            // unparsable_package_scope() finds the error from a file further down.
            if ((pkg || !info.package_json_error.empty()) && !info.has(DirInfo::is_node_modules))
                info.package_scope = &info;
            if (pkg) {
                info.package_json = pkg;
                if (!info.has(DirInfo::is_node_modules))
                    info.package_json_for_module_type = pkg;
                // These two are set together and only for a map with entries. Code that reads
                // enclosing_browser_scope->package_json without a test of its own relies on that.
                if (!pkg->browser_map.empty()) {
                    info.package_json_for_browser_field = pkg;
                    info.enclosing_browser_scope = &info;
                }
                if (!pkg->name.empty() || care_about_bin_folder)
                    info.enclosing_package_json = pkg;
                if (!pkg->dependencies.empty())
                    info.package_json_for_dependencies = pkg;
                if (trace_)
                    trace_->add_note_fmt("Resolved package.json in \"{}\"", info.abs_path);
            }
        }
    }
    if (options_.load_tsconfig_json) {
        std::string config_path;
        // The override is loaded for the record without a parent, normally the root, and reaches
        // the others by inheritance. A record with a parent can return here because
        // enclosing_tsconfig_json was copied above.
        if (!options_.tsconfig_override.empty()) {
            if (parent)
                return;
            config_path = options_.tsconfig_override;
        } else {
            std::string_view name;
            if (Entry* ts = fs_->lookup(*info.entries, "tsconfig.json"); ts && fs_->entry_kind(*ts) == EntryKind::file)
                name = "tsconfig.json";
            else if (Entry* js = fs_->lookup(*info.entries, "jsconfig.json"); js && fs_->entry_kind(*js) == EntryKind::file)
                name = "jsconfig.json";
            if (name.empty())
                return;
            config_path = std::string(info.abs_path) + std::string(name);
        }
        const TsconfigRecord* config = load_tsconfig_chain(config_path);
        // Null when the file could not be loaded. It replaces the inherited setting all the same,
        // so such a folder has no tsconfig rather than its parent's.
        info.tsconfig_json = config;
        info.enclosing_tsconfig_json = config;
    }
}

namespace {

// One tsconfig file with its base URLs made absolute; nothing on failure (reported by the caller).
std::optional<TsconfigRecord> load_tsconfig(FileSystem& fs, logger::Log& log, std::string_view path, AnyErrorCode& error)
{
    auto file = fs.read_file(path);
    if (!file) {
        error = file.error();
        return std::nullopt;
    }
    auto* contents = new std::string(std::move(file->contents)); // lives with the record's messages
    logger::Source source(PathStore::intern(path), "file", *contents);
    auto record = TsconfigRecord::parse(log, source);
    if (!record) {
        error = AnyError::from_name("ParseErrorAlreadyLogged");
        return std::nullopt;
    }
    const size_t slash = path.rfind('/');
    const std::string config_dir = slash == std::string_view::npos ? std::string("./") : std::string(path.substr(0, slash + 1));
    char buffer[path::shared_buffer_size];
    const std::string_view top = fs.top_level_dir();
    // A relative base URL counts from the folder of the config file: "./src" in
    // "/p/cfg/tsconfig.json" gives "/p/cfg/src". `top` matters only when the config path itself is
    // relative, because an absolute config_dir makes the join start over.
    if (!record->base_url.empty() && !record->base_url.starts_with('/')) {
        const std::string_view parts[2] = {config_dir, record->base_url};
        record->base_url = path::join_abs_into(top, parts, buffer);
    }
    // Without a base URL the "paths" count from the config file's own folder, hence the ".". A
    // base URL has been made absolute just above, so it replaces config_dir in this join.
    if (!record->paths.empty() && !record->base_url_for_paths.starts_with('/')) {
        const std::string_view parts[2] = {config_dir, record->base_url.empty() ? std::string_view(".") : record->base_url};
        record->base_url_for_paths = path::join_abs_into(top, parts, buffer);
    }
    return record;
}

} // namespace

// Reads the file and then each file it extends, nearest first, and folds them together from the
// furthest ancestor towards the file that was asked for. Null means that the first file could not
// be loaded or that the chain is too long.
const TsconfigRecord* Resolver::load_tsconfig_chain(std::string_view path)
{
    AnyErrorCode error = AnyError::none;
    auto own = load_tsconfig(*fs_, *log_, path, error);
    if (!own) {
        // Reports the first file alone. A syntax error has been logged by the parser, and a
        // directory of that name (EISDIR) is passed over without a message.
        if (is_absence_error(error)) {
            log_->add_message(logger::Kind::error, nullptr, logger::Range {},
                              "Cannot find tsconfig file " + std::string(path));
        } else if (AnyError::name(error) != "ParseErrorAlreadyLogged" && error != AnyError::from_errno(EISDIR)) {
            log_->add_message(logger::Kind::error, nullptr, logger::Range {},
                              "Cannot read file " + std::string(path) + ": " + std::string(AnyError::name(error)));
        }
        return nullptr;
    }
    std::vector<TsconfigRecord> stack;
    stack.push_back(std::move(*own));
    while (!stack.back().extends.empty()) {
        // Each "extends" counts from the folder of the file that contains it, so a chain may pass
        // through several folders.
        const std::string dir(dir_of(stack.back().abs_path));
        const std::string_view parts[1] = {stack.back().extends};
        char buffer[path::shared_buffer_size];
        const std::string target(path::join_abs_into_posix(dir, parts, buffer));
        auto next = load_tsconfig(*fs_, *log_, target, error);
        // An ancestor that cannot be loaded ends the chain with a debug message at most; the files
        // read so far are still merged.
        if (!next) {
            if (uint8_t(log_->level) <= uint8_t(logger::Level::info))
                log_->add_message(logger::Kind::debug, nullptr, logger::Range {},
                                  std::string(AnyError::name(error)) + " loading tsconfig.json extends " + target);
            break;
        }
        stack.push_back(std::move(*next));
        // Ends a chain that leads back to itself, which would otherwise load files without end.
        if (stack.size() > 64)
            return nullptr;
    }
    TsconfigRecord merged = std::move(stack.back());
    // The last element has been moved out already, so the loop starts below it: with three files
    // on the stack it merges index 1 and then index 0.
    for (size_t i = stack.size() - 1; i-- > 0;)
        TsconfigRecord::merge_extended(merged, std::move(stack[i]));
    return new TsconfigRecord(std::move(merged));
}

// ---- loading files and directories ----

std::optional<LoadResult> Resolver::load_as_file(std::string_view path, ExtensionOrder order)
{
    // Works on the directory's listing instead of asking the disk for each candidate. The name as
    // written comes first, then the name with each extension added, then the TypeScript spelling
    // of a JavaScript extension; the first regular file wins.
    if (trace_)
        trace_->add_note_fmt("Attempting to load \"{}\" as a file", path);
    TraceIndent indent(trace_);
    const std::string_view dir = dir_of(path);
    const std::string_view base = base_of(path);
    // A path that ends with a separator names a directory, never a file; the caches hold no path of
    // 1,024 bytes or more, so such a candidate is simply absent.
    if (base.empty() || path.size() >= path_max)
        return std::nullopt;
    EntriesOption listing = fs_->read_directory(dir, generation);
    if (!listing.entries) {
        // An absent directory is an ordinary miss. Other errors are logged, and the file still
        // counts as not found.
        if (!is_absence_error(listing.error))
            log_->add_message(logger::Kind::error, nullptr, logger::Range {},
                              "Cannot read directory \"" + std::string(dir) + "\": " + std::string(AnyError::name(listing.error)));
        return std::nullopt;
    }
    DirEntry& entries = *listing.entries;
    // The absolute path is interned once and kept on the entry, so later hits on the same file
    // return the same text.
    auto found_entry = [&](Entry& entry, std::string_view candidate) -> LoadResult {
        std::string_view abs = entry.abs_path();
        if (abs.empty()) {
            abs = PathStore::intern(candidate);
            entry.set_abs_path(abs);
        }
        return LoadResult {abs};
    };
    if (trace_)
        trace_->add_note_fmt("Checking for file \"{}\" ", base);
    if (Entry* entry = entries.get(base); entry && fs_->entry_kind(*entry) == EntryKind::file) {
        if (trace_)
            trace_->add_note_fmt("Found file \"{}\" ", base);
        char buffer[path_max * 2];
        return found_entry(*entry, join_into(buffer, dir, base));
    }
    char candidate[path_max];
    if (path.size() < path_max) {
        std::memcpy(candidate, path.data(), path.size());
        // The path is copied once and each extension is written over the one before. The listing
        // is keyed by file name, so the directory part is cut off again: for "/a/b" it is 3 bytes,
        // and "/a/b.ts" is looked up as "b.ts".
        const size_t dir_prefix = path.size() - base.size();
        auto probe = [&](std::string_view extension) -> std::optional<LoadResult> {
            if (path.size() + extension.size() >= path_max)
                return std::nullopt;
            std::memcpy(candidate + path.size(), extension.data(), extension.size());
            const std::string_view full(candidate, path.size() + extension.size());
            if (trace_)
                trace_->add_note_fmt("Checking for file \"{}\" ", full);
            Entry* entry = entries.get(full.substr(dir_prefix));
            if (entry && fs_->entry_kind(*entry) == EntryKind::file) {
                if (trace_)
                    trace_->add_note_fmt("Found file \"{}\" ", full);
                return found_entry(*entry, full);
            }
            return std::nullopt;
        };
        for (const std::string& extension : extensions(order))
            if (auto hit = probe(extension))
                return hit;
        for (const std::string& extension : options_.extra_extensions)
            if (auto hit = probe(extension))
                return hit;
    }
    // An import written with a JavaScript extension may name a TypeScript source.
    const size_t dot = base.rfind('.');
    // Reached when neither the name as written nor an added extension gave a file, so an existing
    // "x.js" wins over "x.ts". For "x.js" the names tried are "x.ts", "x.tsx" and "x.mts".
    if (dot != std::string_view::npos) {
        const std::string_view suffix = base.substr(dot);
        static constexpr std::string_view js_replacements[] = {".ts", ".tsx", ".mts"};
        static constexpr std::string_view mjs_replacements[] = {".mts"};
        static constexpr std::string_view cjs_replacements[] = {".cts"};
        // Stays empty for other suffixes, and the loop then does nothing. Inside node_modules
        // ".mjs" and ".cjs" are not rewritten, while ".js" and ".jsx" are.
        std::span<const std::string_view> replacements;
        if (suffix == ".js" || suffix == ".jsx")
            replacements = js_replacements;
        else if (suffix == ".mjs" && !contains_node_modules(path))
            replacements = mjs_replacements;
        else if (suffix == ".cjs" && !contains_node_modules(path))
            replacements = cjs_replacements;
        for (std::string_view replacement : replacements) {
            std::string renamed(base.substr(0, dot));
            renamed += replacement;
            if (Entry* entry = entries.get(renamed); entry && fs_->entry_kind(*entry) == EntryKind::file) {
                if (trace_)
                    trace_->add_note_fmt("Rewrote to \"{}\" ", renamed);
                char buffer[path_max * 2];
                return found_entry(*entry, join_into(buffer, dir, renamed));
            }
            if (trace_)
                trace_->add_note_fmt("Failed to rewrite \"{}\" ", base);
        }
    }
    if (trace_)
        trace_->add_note_fmt("Failed to find \"{}\" ", path);
    // Tells of a directory that was listed but holds no match. An absent directory has returned
    // earlier and is not reported.
    if (on_directory_miss)
        on_directory_miss(entries.dir);
    return std::nullopt;
}

// Tries the path as a file, then as a folder: its main fields in the resolver's order, then its
// index. On true `out` holds the match; on false a reason may have been noted through
// note_package_map_failure().
bool Resolver::load_as_file_or_directory(std::string_view path, ImportKind kind, MatchResult& out)
{
    if (auto file = load_as_file(path, extension_order_)) {
        const std::string_view found = file->path;
        // Finds the folder of the package a file lies in. 13 is the length of "node_modules/", and
        // the next slash after it ends the folder's name: "/a/node_modules/p/x.js" gives
        // "/a/node_modules/p". The last match counts, so a nested package wins over the outer one.
        const size_t nm = found.size() >= 13 ? found.rfind("node_modules/") : std::string_view::npos;
        if (nm != std::string_view::npos) {
            const size_t slash = found.find('/', nm + 13);
            if (slash != std::string_view::npos) {
                if (DirInfo* package_dir = dir_info_cached(found.substr(0, slash)); package_dir && package_dir->package_json)
                    out.package_json = package_dir->package_json;
            }
        }
        out.path_pair.primary = file_path(found);
        out.path_pair.secondary.reset();
        return true;
    }
    if (trace_)
        trace_->add_note_fmt("Attempting to load \"{}\" as a directory", path);
    TraceIndent indent(trace_);
    DirInfo* dir = dir_info_cached(path);
    if (!dir)
        return false;
    const bool node_require = options_.target == Target::kiv && (kind == ImportKind::require_call || kind == ImportKind::require_resolve);
    // require reads a folder's package.json for its main and refuses one that is no valid JSON.
    if (node_require && !dir->package_json_error.empty()) {
        note_unparsable_package_json(*dir);
        return false;
    }
    const PackageJSON* pkg = dir->package_json;
    if (pkg && !pkg->main_fields.empty()) {
        if (trace_)
            trace_->add_note_fmt("Searching for main fields in \"{}\"", pkg->path);
        // The order of main_fields_ decides, not the order in the manifest. A field that leads to
        // no file is passed over and the next one is tried.
        for (const std::string& field : main_fields_) {
            const std::string* value = pkg->main_field(field);
            if (!value) {
                if (trace_)
                    trace_->add_note_fmt("Did not find main field \"{}\"", field);
                continue;
            }
            const ExtensionOrder order = field == "main" ? ExtensionOrder::main_field : extension_order_;
            MatchResult found;
            if (!load_from_main_field(path, *dir, *value, field, order, found).is_found())
                continue;
            // With the built-in field lists a "module" hit is paired with the file that "main", or
            // the index without a main, leads to. Outside require_call and with dual_module_result
            // set, both are returned, the module file first; otherwise the fallback takes its
            // place. Without a fallback the module file stands.
            if (field == "module" && module_field_fallback_) {
                MatchResult fallback;
                bool have_fallback = false;
                if (const std::string* main = pkg->main_field("main"); main && !main->empty())
                    have_fallback = load_from_main_field(path, *dir, *main, "main", ExtensionOrder::main_field, fallback).is_found();
                else
                    have_fallback = load_index_with_browser_map(*dir, path, ExtensionOrder::main_field, fallback);
                if (have_fallback) {
                    if (kind != ImportKind::require_call && dual_module_result) {
                        if (trace_) {
                            trace_->add_note_fmt("Resolved to \"{}\" using the \"module\" field in \"{}\"",
                                                 fallback.path_pair.primary.text, pkg->path);
                            trace_->add_note_fmt("The fallback path in case of \"require\" is {}",
                                                 fallback.path_pair.primary.text);
                        }
                        found.path_pair.secondary = std::move(fallback.path_pair.primary);
                        found.package_json = pkg;
                    } else {
                        if (trace_)
                            trace_->add_note_fmt("Resolved to \"{}\" using the \"{}\" field in \"{}\"",
                                                 fallback.path_pair.primary.text, "module", pkg->path);
                        found = std::move(fallback);
                        found.package_json = pkg;
                    }
                }
            } else if (!found.package_json) {
                found.package_json = pkg;
            }
            out = std::move(found);
            return true;
        }
    }
    // Here no main field gave a file. require then takes the folder's index, as node does, and warns
    // that the "main" it names is missing; with no index either, it names that main.
    const std::string* main = node_require && pkg ? pkg->main_field("main") : nullptr;
    std::string missing_main;
    if (main && !main->empty()) {
        char buffer[path::shared_buffer_size];
        missing_main = join_into(buffer, path, *main);
        while (missing_main.size() > 1 && missing_main.ends_with('/'))
            missing_main.pop_back();
    }
    if (load_index_with_browser_map(*dir, path, extension_order_, out)) {
        if (!out.package_json)
            out.package_json = pkg;
        if (!missing_main.empty()) {
            PackageMapWarning warning;
            warning.code = "DEP0128";
            warning.message = "Invalid 'main' field in '" + std::string(dir->abs_path) + "package.json' of '" + *main
                + "'. Please either fix that or report it to the module author";
            // Other warnings store the offset at which the importer's path goes into the text;
            // this one does not mention the importer, so npos stands in.
            warning.importer_at = std::string::npos;
            warnings_.push_back(std::move(warning));
        }
        return true;
    }
    if (!missing_main.empty()) {
        PackageMapFailure failure;
        failure.error = PackageMapError::module_not_found;
        failure.message = "Cannot find module '" + missing_main + "'. Please verify that the package.json has a valid \"main\" entry";
        failure.package_json_path = std::string(dir->abs_path) + "package.json";
        note_package_map_failure(std::move(failure));
    }
    return false;
}

// Tries the field's value as a file and then as a folder with an index, so a main of "lib" finds
// "lib.js" before "lib/index.js". The extension order is the caller's choice, because "main" is
// searched differently from the other fields.
LoadOutcome Resolver::load_from_main_field(std::string_view dir_path, DirInfo& dir, std::string_view field_value,
                                           std::string_view field_name, ExtensionOrder order, MatchResult& out)
{
    if (trace_)
        trace_->add_note_fmt("Found main field \"{}\" with path \"{}\"", field_name, field_value);
    TraceIndent indent(trace_);
    std::string field_path(field_value);
    char buffer[path::shared_buffer_size];
    // The browser map is asked before the disk. A replacement becomes the text to join; a disabled
    // entry returns at once with the original path marked as disabled, whether or not that file
    // exists.
    if (options_.target == Target::browser && dir.enclosing_browser_scope) {
        const std::string candidate(join_into(buffer, dir_path, field_path));
        BrowserMapping mapping = check_browser_map(*dir.enclosing_browser_scope, candidate, order);
        if (mapping.tag == BrowserMapping::Tag::disabled) {
            out.path_pair.primary = file_path(PathStore::intern(candidate));
            out.path_pair.primary.disabled = true;
            out.package_json = dir.enclosing_browser_scope->package_json;
            return LoadOutcome::found();
        }
        if (mapping.tag == BrowserMapping::Tag::replaced)
            field_path = std::move(mapping.replacement);
    }
    const std::string joined(join_into(buffer, dir_path, field_path));
    if (joined.size() >= path_max)
        return LoadOutcome::not_found();
    if (auto file = load_as_file(joined, order)) {
        out.path_pair.primary = file_path(file->path);
        out.package_json = dir.package_json;
        return LoadOutcome::found();
    }
    if (DirInfo* target = dir_info_cached(joined))
        if (load_index_with_browser_map(*target, joined, order, out))
            return LoadOutcome::found();
    return LoadOutcome::not_found();
}

// For a browser target the map is asked about "<folder>/index" before any index file is looked
// for. A replacement is final: when it cannot be loaded the result is false, and the folder's own
// index is not tried.
bool Resolver::load_index_with_browser_map(DirInfo& dir, std::string_view dir_path, ExtensionOrder order, MatchResult& out)
{
    std::string with_slash(dir_path.empty() ? std::string_view("/") : dir_path);
    if (with_slash.back() != '/')
        with_slash += '/';
    if (options_.target == Target::browser && dir.enclosing_browser_scope) {
        const std::string index_path = with_slash + "index";
        BrowserMapping mapping = check_browser_map(*dir.enclosing_browser_scope, index_path, order);
        if (mapping.tag == BrowserMapping::Tag::replaced) {
            char buffer[path::shared_buffer_size];
            const std::string joined(join_into(buffer, with_slash, mapping.replacement));
            if (auto file = load_as_file(joined, order)) {
                out.path_pair.primary = file_path(file->path);
                out.package_json = nullptr;
                return true;
            }
            DirInfo* target = dir_info_cached(joined);
            return target && load_index(*target, order, out);
        }
        if (mapping.tag == BrowserMapping::Tag::disabled) {
            out.path_pair.primary = file_path(PathStore::intern(index_path));
            out.path_pair.primary.disabled = true;
            out.package_json = dir.enclosing_browser_scope->package_json;
            return true;
        }
    }
    return load_index(dir, order, out);
}

bool Resolver::load_index(DirInfo& dir, ExtensionOrder order, MatchResult& out)
{
    for (const std::string& extension : extensions(order))
        if (load_index_file(dir, extension, out))
            return true;
    for (const std::string& extension : options_.extra_extensions)
        if (load_index_file(dir, extension, out))
            return true;
    return false;
}

bool Resolver::load_index_file(DirInfo& dir, std::string_view extension, MatchResult& out)
{
    // Leaves room for "index" and an extension of up to 59 bytes; a longer one from the options
    // counts as not found.
    char name_buffer[64];
    if (extension.size() + 5 > sizeof name_buffer)
        return false;
    std::memcpy(name_buffer, "index", 5);
    std::memcpy(name_buffer + 5, extension.data(), extension.size());
    const std::string_view name(name_buffer, 5 + extension.size());
    // Asks the file system by path instead of using dir.entries, which was captured when the
    // record was built.
    EntriesOption listing = fs_->read_directory(dir.abs_path, generation);
    if (listing.entries) {
        if (Entry* entry = listing.entries->get(name); entry && fs_->entry_kind(*entry) == EntryKind::file) {
            std::string_view abs = entry->abs_path();
            if (abs.empty()) {
                char buffer[path_max * 2];
                abs = PathStore::intern(join_into(buffer, dir.abs_path, name));
                entry->set_abs_path(abs);
            }
            if (trace_)
                trace_->add_note_fmt("Found file: \"{}\"", abs);
            out.path_pair.primary = file_path(abs);
            out.path_pair.secondary.reset();
            out.package_json = dir.package_json;
            return true;
        }
    }
    if (trace_)
        trace_->add_note_fmt("Failed to find file: \"{}/{}\"", without_trailing_slash(dir.abs_path), name);
    return false;
}

// Looks up a path below the scope's folder in its "browser" map. An untouched result means go on
// as before, disabled stands for an entry mapped to an empty text, and replaced carries a new
// specifier that the caller still has to resolve.
Resolver::BrowserMapping Resolver::check_browser_map(DirInfo& scope, std::string_view path, ExtensionOrder order)
{
    BrowserMapping result;
    const PackageJSON* pkg = scope.package_json;
    if (!pkg || pkg->browser_map.empty())
        return result;
    // Ends with "/", so the prefix test does not take "/application/x" for a path inside "/app/".
    // The size test refuses the folder itself.
    const std::string_view dir = scope.abs_path;
    if (!path.starts_with(dir) || path.size() <= dir.size())
        return result;
    const std::string_view remainder = path.substr(dir.size());
    if (remainder == "." || remainder == "/")
        return result;
    // Asks for the text as written, its cleaned form, that form with each extension, then with
    // "/index", then "/index" with each extension. "lib/./a" is thus asked for as "lib/./a",
    // "lib/a", names like "lib/a.js", "lib/a/index" and names like "lib/a/index.js".
    auto lookup = [&](std::string_view text) -> const std::string* {
        if (text.size() >= path_max)
            return nullptr;
        if (const std::string* hit = pkg->browser(text))
            return hit;
        char clean_buffer[path_max * 2];
        const std::string cleaned(path::clean_relative(text, clean_buffer));
        if (cleaned == ".")
            return nullptr;
        if (const std::string* hit = pkg->browser(cleaned))
            return hit;
        for (const std::string& extension : extensions(order))
            if (const std::string* hit = pkg->browser(cleaned + extension))
                return hit;
        std::string index(without_trailing_slash(cleaned));
        index += "/index";
        if (const std::string* hit = pkg->browser(index))
            return hit;
        for (const std::string& extension : extensions(order))
            if (const std::string* hit = pkg->browser(index + extension))
                return hit;
        return nullptr;
    };
    const std::string* hit = lookup(remainder);
    if (!hit) {
        if (remainder.starts_with('/') || !is_package_path_not_absolute(remainder))
            return result;
        // A second round in the "./" spelling that map keys often have. Cleaning removes the
        // prefix again, so the test of the text as written is the one that can turn out
        // differently.
        hit = lookup("./" + std::string(remainder));
    }
    if (!hit)
        return result;
    if (hit->empty()) {
        result.tag = BrowserMapping::Tag::disabled;
    } else {
        result.tag = BrowserMapping::Tag::replaced;
        result.replacement = *hit;
    }
    return result;
}

// Queues the deprecation warning node gives when the main file of an imported package is found by
// guessing. It expects the match of a search that has succeeded, and returns quietly for a file
// outside the package's folder, for one that is no ES module, and for one that a main field names
// in full.
void Resolver::note_legacy_main_lookup(std::string_view package_path, const MatchResult& found)
{
    DirInfo* dir = dir_info_cached(package_path);
    const PackageJSON* pkg = dir ? dir->package_json : nullptr;
    const std::string_view file = found.path_pair.primary.text;
    std::string folder(without_trailing_slash(package_path));
    folder += '/';
    if (!file.starts_with(folder))
        return;
    // Only ES modules: node warns when the file it found is one.
    const bool esm = file.ends_with(".mjs") || (file.ends_with(".js") && found.package_json && found.package_json->module_type == 2);
    if (!esm)
        return;
    const std::string_view inside = file.substr(folder.size());
    // The runtime reads more main fields than node ("module" first for imports): a file one of them
    // names as written is no lookup.
    auto written_form = [](std::string_view path) {
        // Lets a field written "./lib/a.mjs" equal the path inside the package, "lib/a.mjs".
        while (path.starts_with("./"))
            path.remove_prefix(2);
        return path;
    };
    // Any non-empty field counts, although "main" alone is examined further down. A package with
    // just a "module" field that leads elsewhere therefore takes the second branch and leaves it
    // without a warning.
    bool has_main_field = false;
    if (pkg) {
        for (const auto& [field, value] : pkg->main_fields) {
            if (value.empty())
                continue;
            has_main_field = true;
            if (written_form(value) == inside)
                return;
        }
    }
    const std::string* main = pkg ? pkg->main_field("main") : nullptr;
    PackageMapWarning warning;
    warning.code = "DEP0151";
    warning.importer_only = true;
    if (!has_main_field) {
        warning.message = "No \"main\" or \"exports\" field defined in the package.json for " + folder + " resolving the main entry point \""
            + std::string(inside) + "\", imported from ";
        // The offset at which the importer's path is to be inserted. It must be taken before the
        // rest of the sentence is appended.
        warning.importer_at = warning.message.size();
        warning.message += ".\nDefault \"index\" lookups for the main are deprecated for ES modules.";
    } else {
        // Only a file node's own "main" lookup finds by guessing: the main, always read from the
        // package's folder (an absolute one too), with an extension or index, else the package's
        // index; node says nothing when the file's path ends with the main as written.
        if (!main || main->empty() || file.ends_with(*main))
            return;
        // Glueing the main on behind "/./" keeps it a part of the package's path. Joined on its
        // own, a main that begins with "/" would count as absolute and lose the folder.
        std::string main_path(without_trailing_slash(package_path));
        main_path += "/./";
        main_path += *main;
        char buffer[path::resolver_path_max];
        const std::string_view parts[] = {main_path};
        if (main_path.size() >= sizeof(buffer))
            return;
        std::string_view guessed = path::join_abs_into_posix("/", parts, buffer);
        while (guessed.size() > 1 && guessed.ends_with('/'))
            guessed.remove_suffix(1);
        // True when the file is `base` followed by exactly one of the endings. For the main "lib"
        // in "/p" the base is "/p/lib", so "/p/lib.js" and "/p/lib/index.js" both count as
        // guessed.
        auto guessed_with = [&](std::string_view base, std::initializer_list<std::string_view> endings) {
            if (!file.starts_with(base))
                return false;
            const std::string_view rest = file.substr(base.size());
            for (std::string_view ending : endings)
                if (rest == ending)
                    return true;
            return false;
        };
        const bool by_main = guessed_with(guessed, {".js", ".json", ".node", "/index.js", "/index.json", "/index.node"});
        // The last test spares a main that names the index in a roundabout way: "./x/../index.js"
        // normalises to the very file that was found, so nothing was guessed.
        const bool by_index = guessed_with(folder, {"index.js", "index.json", "index.node"}) && file != guessed;
        if (!by_main && !by_index)
            return;
        warning.message = "Package " + folder + " has a \"main\" field set to \"" + *main
            + "\", excluding the full filename and extension to the resolved file at \"" + std::string(inside) + "\", imported from ";
        warning.importer_at = warning.message.size();
        warning.message += ".\n Automatic extension resolution of the \"main\" field is deprecated for ES modules.";
    }
    warnings_.push_back(std::move(warning));
}

void Resolver::note_unparsable_package_json(const DirInfo& dir)
{
    PackageMapFailure failure;
    failure.error = PackageMapError::unparsable_package_json;
    failure.package_json_path = std::string(dir.abs_path) + "package.json";
    failure.message = "Error parsing " + failure.package_json_path + ": " + std::string(dir.package_json_error);
    note_package_map_failure(std::move(failure));
}

// package_scope is inherited from folder to folder, so the record of the file's own folder is
// enough and no climbing is needed. Null stands for no scope as well as for a readable one.
const DirInfo* Resolver::unparsable_package_scope(std::string_view file)
{
    const DirInfo* dir = dir_info_cached(dir_of(file));
    const DirInfo* scope = dir ? dir->package_scope : nullptr;
    return scope && !scope->package_json_error.empty() ? scope : nullptr;
}

// The first reason is kept and later ones are dropped, as a search may go on and fail in more
// places. resolve() clears it at the start of each call.
void Resolver::note_package_map_failure(PackageMapFailure failure)
{
    if (!package_map_failure_)
        package_map_failure_ = std::move(failure);
}

void Resolver::note_missing_map_target(std::string_view package_dir, std::string_view rooted_path, ImportKind kind)
{
    // The map's target brings its own leading "/", so the folder gives up its trailing one before
    // the two are put together.
    std::string path(without_trailing_slash(package_dir));
    path += rooted_path;
    PackageMapFailure failure;
    // Imports are told when the target is a directory; require gets "Cannot find module" in that
    // case too, and no directory lookup is made for it.
    const bool imports = kind != ImportKind::require_call && kind != ImportKind::require_resolve;
    DirInfo* dir = imports ? dir_info_cached(path) : nullptr;
    if (dir && dir->entries) {
        failure.error = PackageMapError::directory_import;
        failure.message = "Directory import '" + path + "' is not supported resolving ES modules";
    } else {
        failure.error = PackageMapError::module_not_found;
        failure.message = "Cannot find module '" + path + "'";
    }
    failure.importer_at = failure.message.size();
    note_package_map_failure(std::move(failure));
}

// Turns the target of an "exports" or "imports" map into a file in the package's folder. An exact
// target must exist as it is written, with no added extension and no index; an inexact one goes
// through the usual file and folder search. False leaves it to the caller to try something else or
// to note a reason.
bool Resolver::finish_package_map_result(const ExportsResolution& target, DirInfo& package_dir, ImportKind kind,
                                         const PackageJSON* package_json, std::string_view package_name,
                                         std::string_view subpath, MatchResult& out)
{
    const ExportsStatus status = target.status;
    if (status != ExportsStatus::Exact && status != ExportsStatus::ExactEndsWithStar && status != ExportsStatus::Inexact)
        return false;
    std::string_view rest = target.path;
    if (rest.empty() || rest[0] != '/')
        return false;
    // join_into() would take "/dist/a.js" for an absolute path and drop the package's folder, so
    // the leading slashes go first.
    while (rest.starts_with('/'))
        rest.remove_prefix(1);
    if (!fits(package_dir.abs_path, rest))
        return false;
    char buffer[path_max * 2];
    const std::string_view joined = join_into(buffer, package_dir.abs_path, rest);
    if (status == ExportsStatus::Inexact) {
        if (!load_as_file_or_directory(joined, kind, out))
            return false;
        out.is_node_module = true;
        if (!out.package_json)
            out.package_json = package_json;
        return true;
    }
    DirInfo* dir = dir_info_cached(dir_of(joined));
    if (!dir || !dir->entries)
        return false;
    const uint8_t k = uint8_t(kind);
    const bool inside = dir->has(DirInfo::is_inside_node_modules) || dir->has(DirInfo::is_node_modules);
    // Used by the trace hints at the end and nowhere else, since an exact target is not tried with
    // other extensions.
    ExtensionOrder order;
    if (k == 6 || k == 7)
        order = extension_order_;
    else if (k == 0 || k == 1 || k == 2 || k == 4)
        order = inside ? ExtensionOrder::package_import : ExtensionOrder::import;
    else if (k == 8)
        order = ExtensionOrder::style;
    else
        order = inside ? ExtensionOrder::package_require : ExtensionOrder::require;
    const std::string_view base = base_of(joined);
    EntriesOption listing = fs_->read_directory(dir->abs_path, generation);
    if (!listing.entries)
        return false;
    Entry* entry = listing.entries->get(base);
    if (entry && fs_->entry_kind(*entry) == EntryKind::file) {
        std::string_view abs = entry->abs_path();
        if (abs.empty()) {
            abs = PathStore::intern(joined);
            entry->set_abs_path(abs);
        }
        out.path_pair.primary = file_path(abs);
        out.path_pair.secondary.reset();
        // A package.json in the file's own folder wins over the package's, so "dist/package.json"
        // can give the files beside it another type. The caller may replace module_type
        // afterwards.
        out.package_json = dir->package_json ? dir->package_json : package_json;
        out.module_type = out.package_json ? out.package_json->module_type : 0;
        out.dir_info = dir;
        out.is_node_module = true;
        return true;
    }
    // Nothing is found from here on. With tracing on, a pattern that ends in a star gets a note
    // about the index file or extension that would have matched.
    if (status == ExportsStatus::ExactEndsWithStar && trace_) {
        std::string import_text(package_name);
        std::string_view sub = subpath;
        // One byte is removed, not two: "./a" becomes "/a" and can follow the package name, giving
        // "p/a".
        if (sub.starts_with("./"))
            sub.remove_prefix(1);
        else if (sub == ".")
            sub = {};
        import_text += sub;
        if (entry && fs_->entry_kind(*entry) == EntryKind::dir) {
            if (DirInfo* inner = dir_info_cached(joined)) {
                for (const std::string& extension : extensions(order)) {
                    if (Entry* index = fs_->lookup(*inner->entries, "index" + extension); index && fs_->entry_kind(*index) == EntryKind::file) {
                        trace_->add_note_fmt("The import {} is missing the suffix {}", import_text, "/index" + extension);
                        break;
                    }
                }
            }
        } else if (!entry) {
            for (const std::string& extension : extensions(order)) {
                if (Entry* with_ext = listing.entries->get(std::string(base) + extension);
                    with_ext && fs_->entry_kind(*with_ext) == EntryKind::file) {
                    trace_->add_note_fmt("The import {} is missing the extension {}", import_text, extension);
                    break;
                }
            }
        }
    }
    return false;
}

// Tries exact keys first, then the one pattern whose prefix is longest, with the longer suffix
// deciding a tie. Substitutions are tried in the order written, and the first that loads wins.
// When the best pattern leads to nothing, less specific ones are not tried.
bool Resolver::match_tsconfig_paths(const TsconfigRecord& tsconfig, std::string_view import_path, ImportKind kind,
                                    AutoInstallMode, MatchResult& out)
{
    const std::string& base = !tsconfig.base_url.empty() ? tsconfig.base_url : tsconfig.base_url_for_paths;
    if (trace_) {
        trace_->add_note_fmt("Matching \"{}\" against \"paths\" in \"{}\"", import_path, tsconfig.abs_path);
        trace_->add_note_fmt("Using \"{}\" as \"baseURL\"", base);
    }
    char buffer[path::shared_buffer_size];
    for (const auto& [key, substitutions] : tsconfig.paths) {
        if (key != import_path)
            continue;
        for (const std::string& substitution : substitutions) {
            const std::string candidate = substitution.starts_with('/') ? substitution
                                                                        : std::string(join_into(buffer, base, substitution));
            if (candidate.size() < path_max && load_as_file_or_directory(candidate, kind, out))
                return true;
        }
    }
    const std::pair<std::string, std::vector<std::string>>* best = nullptr;
    size_t best_prefix = 0, best_suffix = 0;
    for (const auto& entry : tsconfig.paths) {
        const std::string& key = entry.first;
        const size_t star = key.find('*');
        if (star == std::string::npos)
            continue;
        const std::string_view prefix = std::string_view(key).substr(0, star);
        const std::string_view suffix = std::string_view(key).substr(star + 1);
        // The size test keeps prefix and suffix from sharing bytes: "ab*ba" must not match "aba",
        // which starts and ends correctly but has 3 bytes where 4 are needed.
        if (import_path.size() < prefix.size() + suffix.size() || !import_path.starts_with(prefix) || !import_path.ends_with(suffix))
            continue;
        if (!best || prefix.size() > best_prefix || (prefix.size() == best_prefix && suffix.size() > best_suffix)) {
            best = &entry;
            best_prefix = prefix.size();
            best_suffix = suffix.size();
        }
    }
    if (!best)
        return false;
    const std::string_view prefix = std::string_view(best->first).substr(0, best_prefix);
    const std::string_view suffix = std::string_view(best->first).substr(best_prefix + 1);
    if (trace_)
        trace_->add_note_fmt("Found a fuzzy match for \"{}*{}\" in \"paths\"", prefix, suffix);
    const std::string_view matched = import_path.substr(prefix.size(), import_path.size() - prefix.size() - suffix.size());
    for (const std::string& substitution : best->second) {
        const size_t star = substitution.find('*');
        const std::string_view head = std::string_view(substitution).substr(0, star == std::string::npos ? substitution.size() : star);
        std::string_view tail;
        if (star != std::string::npos) {
            tail = std::string_view(substitution).substr(star);
            // Several stars in a row count as one.
            while (tail.starts_with('*'))
                tail.remove_prefix(1);
        }
        std::string rest(matched);
        rest += tail;
        std::string_view rest_view = rest;
        // A part that begins with "/" would make the join start over and lose both the base and
        // the substitution's head.
        while (rest_view.starts_with('/'))
            rest_view.remove_prefix(1);
        if (rest_view.size() > path_max)
            continue;
        std::string_view suffix_view = suffix;
        while (suffix_view.starts_with('/'))
            suffix_view.remove_prefix(1);
        const std::string_view parts[3] = {head, rest_view, suffix_view};
        const std::string candidate(path::join_abs_into(base, parts, buffer));
        if (candidate.size() < path_max && load_as_file_or_directory(candidate, kind, out))
            return true;
    }
    return false;
}

// ---- searches ----

Resolver::Result Resolver::success_from_match(MatchResult&& match)
{
    Result result;
    result.tag = Result::Tag::success;
    Success& success = result.success;
    success.path_pair = std::move(match.path_pair);
    success.package_json = match.package_json;
    success.module_type = match.module_type;
    // Sets the two lowest bits together, whereas paths that the user marked as external set the
    // lowest one alone.
    if (match.is_external)
        success.flags |= 3;
    if (match.is_node_module)
        success.flags |= 8;
    return result;
}

namespace {
// Carries pending and failure over to the public result. Each other tag becomes not_found, so a
// found outcome has to go through success_from_match() instead.
Resolver::Result outcome_result(LoadOutcome&& outcome)
{
    Resolver::Result result;
    switch (outcome.tag) {
    case LoadOutcome::Tag::pending:
        result.tag = Resolver::Result::Tag::pending;
        result.pending = std::move(outcome.pending);
        break;
    case LoadOutcome::Tag::failure:
        result.tag = Resolver::Result::Tag::failure;
        result.error = outcome.error;
        break;
    default:
        result.tag = Resolver::Result::Tag::not_found;
        break;
    }
    return result;
}
} // namespace

// Resolves a specifier as a path from `dir`. The user's external paths are compared first, on the
// joined absolute path, so such a file need not exist; then comes the browser map, and the disk
// last.
Resolver::Result Resolver::resolve_relative(std::string_view dir, std::string_view specifier, ImportKind kind,
                                            AutoInstallMode mode)
{
    char buffer[path::shared_buffer_size];
    const std::string_view parts[1] = {specifier};
    const std::string joined(path::join_abs_into(dir, parts, buffer));
    if (joined.size() >= path_max)
        return Result {};
    if (!options_.external_paths.empty() && options_.external_paths.contains(joined)) {
        if (trace_)
            trace_->add_note_fmt("The path \"{}\" is marked as external by the user", joined);
        Result result;
        result.tag = Result::Tag::success;
        result.success.path_pair.primary = file_path(PathStore::intern(joined));
        result.success.flags |= 1;
        return result;
    }
    if (options_.target == Target::browser) {
        DirInfo* parent = dir_info_cached(dir_of(joined));
        if (parent && parent->enclosing_browser_scope) {
            BrowserMapping mapping = check_browser_map(*parent->enclosing_browser_scope, joined, extension_order_);
            if (mapping.tag == BrowserMapping::Tag::disabled) {
                Result result;
                result.tag = Result::Tag::success;
                result.success.path_pair.primary = file_path(PathStore::intern(joined));
                result.success.path_pair.primary.disabled = true;
                return result;
            }
            // The replacement is resolved from the folder of the map's package.json, not from the
            // importing file's. When it does not load, the search goes on with the original path.
            if (mapping.tag == BrowserMapping::Tag::replaced) {
                MatchResult match;
                if (load_specifier(*parent->enclosing_browser_scope, mapping.replacement, kind, mode, match).is_found())
                    return success_from_match(std::move(match));
            }
        }
    }
    // The optional lets the switch to the package order depend on the path and still last until
    // the function returns.
    std::optional<OrderScope> scope;
    if (contains_node_modules(joined))
        scope.emplace(extension_order_, package_order_for_kind(kind));
    MatchResult match;
    if (load_as_file_or_directory(joined, kind, match))
        return success_from_match(std::move(match));
    return Result {};
}

// Starts from the nearest directory that has a record, climbing when the source directory has
// none. For a browser target the map is consulted twice: on the specifier before the search and on
// the found file after it.
Resolver::Result Resolver::resolve_package_import(std::string_view dir_path, std::string_view specifier, ImportKind kind,
                                                  AutoInstallMode mode)
{
    DirInfo* dir = nullptr;
    for (std::string_view at = dir_path; !at.empty();) {
        dir = dir_info_cached(at);
        // dir_of("/") is "/" again, so without this test the loop would not end when the root has
        // no record.
        if (dir || at == "/")
            break;
        at = dir_of(at);
    }
    if (!dir)
        return Result {};
    std::string mapped_specifier;
    if (options_.target == Target::browser && dir->enclosing_browser_scope
        && !dir->enclosing_browser_scope->package_json->browser_map.empty() && specifier != "." && specifier != "/") {
        DirInfo& scope = *dir->enclosing_browser_scope;
        char clean_buffer[path_max * 2];
        if (specifier.size() < path_max && path::clean_relative(specifier, clean_buffer) != ".") {
            const PackageJSON* pkg = scope.package_json;
            const std::string* hit = pkg->browser(specifier);
            // The "./" spelling is left out for a package that sits directly in node_modules, so a
            // bare name there is not taken for one of the package's own files.
            if (!hit && is_package_path_not_absolute(specifier)
                && !(scope.parent && scope.parent->has(DirInfo::is_node_modules)))
                hit = pkg->browser("./" + std::string(specifier));
            // An empty mapping disables the import. The module is searched all the same, so that
            // the result can carry its real path; when it is not found the specifier stands in.
            // Both ways are a success marked as disabled.
            if (hit && hit->empty()) {
                MatchResult match;
                if (load_node_module(specifier, kind, *dir, mode, false, match).is_found()) {
                    Result result = success_from_match(std::move(match));
                    result.success.path_pair.primary.disabled = true;
                    return result;
                }
                Result result;
                result.tag = Result::Tag::success;
                result.success.path_pair.primary = file_path(specifier);
                result.success.path_pair.primary.disabled = true;
                return result;
            }
            if (hit) {
                // `specifier` is a view, so the text it now points to is held by a variable that
                // outlives this block. The search moves to the map's folder, from which a
                // replacement such as "./shim.js" counts.
                mapped_specifier = *hit;
                specifier = mapped_specifier;
                dir = &scope;
            }
        }
    }
    MatchResult match;
    LoadOutcome outcome = load_specifier(*dir, specifier, kind, mode, match);
    if (!outcome.is_found())
        return outcome_result(std::move(outcome));
    if ((match.path_pair.primary.disabled && !match.path_pair.secondary) || options_.target != Target::browser
        || !match.package_json)
        return success_from_match(std::move(match));
    // The found file may belong to another package than the importer, so here the map of the
    // package it lies in is asked.
    DirInfo* owner = match.dir_info ? match.dir_info : dir_info_cached(dir_of(match.path_pair.primary.text));
    if (owner && owner->enclosing_browser_scope) {
        BrowserMapping mapping = check_browser_map(*owner->enclosing_browser_scope, match.path_pair.primary.text, extension_order_);
        if (mapping.tag == BrowserMapping::Tag::replaced) {
            MatchResult replaced;
            if (load_specifier(*owner->enclosing_browser_scope, mapping.replacement, kind, mode, replaced).is_found()) {
                // A relative replacement is loaded as a plain path and comes back without the
                // mark, although it belongs to a package, so either match is enough to set it.
                const bool node_module = match.is_node_module || replaced.is_node_module;
                replaced.is_node_module = node_module;
                return success_from_match(std::move(replaced));
            }
        } else if (mapping.tag == BrowserMapping::Tag::disabled) {
            Result result = success_from_match(std::move(match));
            result.success.path_pair.primary.disabled = true;
            return result;
        }
    }
    return success_from_match(std::move(match));
}

// Relative and absolute specifiers go straight to the disk and see neither tsconfig "paths" nor
// on-demand installs; other names take the full package search.
LoadOutcome Resolver::load_specifier(DirInfo& dir, std::string_view specifier, ImportKind kind, AutoInstallMode mode,
                                     MatchResult& out)
{
    if (is_relative_or_absolute(specifier)) {
        if (!fits(dir.abs_path, specifier))
            return LoadOutcome::not_found();
        char buffer[path_max * 2];
        const std::string joined(join_into(buffer, dir.abs_path, specifier));
        return load_as_file_or_directory(joined, kind, out) ? LoadOutcome::found() : LoadOutcome::not_found();
    }
    return load_node_module(specifier, kind, dir, mode, false, out);
}

// Searches for a package in this order: tsconfig "paths" and base URL, "#" names through
// "imports", the package itself, node_modules folders upwards, NODE_PATH, then an install on
// demand. `from_imports_map` marks a name that came out of an "imports" map, which is then not
// consulted again, so a map cannot lead back into itself.
LoadOutcome Resolver::load_node_module(std::string_view specifier, ImportKind kind, DirInfo& dir, AutoInstallMode mode,
                                       bool from_imports_map, MatchResult& out)
{
    if (trace_)
        trace_->add_note_fmt("Searching for {} in \"node_modules\" directories starting from \"{}\"", specifier, dir.abs_path);
    TraceIndent indent(trace_);
    if (const TsconfigRecord* tsconfig = dir.enclosing_tsconfig_json) {
        if (tsconfig->has_paths() && match_tsconfig_paths(*tsconfig, specifier, kind, mode, out))
            return LoadOutcome::found();
        if (!tsconfig->base_url.empty() && fits(tsconfig->base_url, specifier)) {
            char buffer[path_max * 2];
            const std::string joined(join_into(buffer, tsconfig->base_url, specifier));
            if (load_as_file_or_directory(joined, kind, out))
                return LoadOutcome::found();
        }
    }
    // Climbs by itself instead of using enclosing_package_json, because that one may have looked
    // through a manifest without a name, and "imports" belong to the nearest manifest.
    DirInfo* manifest_dir = &dir;
    while (manifest_dir && !manifest_dir->package_json)
        manifest_dir = manifest_dir->parent;
    const PackageJSON* manifest = manifest_dir ? manifest_dir->package_json : nullptr;
    const bool uses_require = kind == ImportKind::require_call || kind == ImportKind::require_resolve;
    // The runtime follows node's rules for the maps and keeps node's reason when they give nothing.
    const bool node_rules = options_.target == Target::kiv;
    const ConditionSet& conditions = uses_require ? options_.require_conditions
        : (kind == ImportKind::import_rule || kind == ImportKind::import_rule_conditional) ? options_.style_conditions
                                                                                           : options_.import_conditions;
    bool self_reference = false;
    // node's import reads "#name" only through the package's "imports": without that map (or a
    // package) the name is not defined, whatever else is searched for it (require just finds nothing).
    if (node_rules && !uses_require && !from_imports_map && specifier.size() > 1 && specifier[0] == '#' && !(manifest && manifest->imports)) {
        PackageMapFailure failure;
        failure.error = PackageMapError::import_not_defined;
        failure.message = "Package import specifier \"" + std::string(specifier) + "\" is not defined";
        if (manifest)
            failure.message += " in package " + manifest->path;
        failure.importer_at = failure.message.size();
        failure.from_imports = true;
        note_package_map_failure(std::move(failure));
    }
    if (manifest) {
        if (!specifier.empty() && !from_imports_map && specifier[0] == '#' && manifest->imports) {
            if (trace_)
                trace_->add_note_fmt("Looking for {} in \"imports\" map in {}", specifier, manifest->path);
            TraceIndent imports_indent(trace_);
            // Other targets refuse "#" and "#/x" before the map is read; under node's rules
            // resolve_imports() decides about them.
            if (!node_rules && (specifier == "#" || specifier.starts_with("#/"))) {
                if (trace_)
                    trace_->add_note_fmt("The path \"{}\" must not equal \"#\" and must not start with \"#/\"", specifier);
                return LoadOutcome::not_found();
            }
            // Unlike `conditions`, this does not take the style set: a style import reads the
            // "imports" map with the import conditions.
            const ConditionSet& map_conditions = uses_require ? options_.require_conditions : options_.import_conditions;
            uint8_t module_type = 0;
            ExportsContext ctx {&map_conditions, &module_type, trace_};
            ExportsResolution mapped = node_rules
                ? NodePackageMaps::resolve_imports(map_conditions, manifest_dir->abs_path, specifier, &*manifest->imports, &module_type)
                : Exports::finish(ExportsMap::match(ctx, specifier, *manifest->imports, true));
            if (mapped.failure.error != PackageMapError::none) {
                note_package_map_failure(std::move(mapped.failure));
                return LoadOutcome::not_found();
            }
            // The map may name another package, as in "#dep" mapped to "dep". A built-in is
            // answered here as external; other names start a new search from the folder of the
            // manifest, not from the importing one.
            if (mapped.status == ExportsStatus::PackageResolve) {
                warnings_.insert(warnings_.end(), mapped.warnings.begin(), mapped.warnings.end());
                const bool builtin_target = options_.allow_builtin_modules || options_.target == Target::kiv;
                if (builtin_target && builtin_modules::is_builtin_module(mapped.path)) {
                    out.path_pair.primary = file_path(mapped.path);
                    out.package_json = nullptr;
                    out.is_external = true;
                    return LoadOutcome::found();
                }
                return load_node_module(mapped.path, kind, *manifest_dir, mode, true, out);
            }
            if (finish_package_map_result(mapped, *manifest_dir, kind, manifest, {}, {}, out)) {
                warnings_.insert(warnings_.end(), mapped.warnings.begin(), mapped.warnings.end());
                return LoadOutcome::found();
            }
            // The map named one file and it is not there, so the reason gives that path. A "#"
            // name that has a map ends here and is not looked for in node_modules.
            if (node_rules && mapped.status == ExportsStatus::Exact) {
                warnings_.insert(warnings_.end(), mapped.warnings.begin(), mapped.warnings.end());
                note_missing_map_target(manifest_dir->abs_path, mapped.path, kind);
            }
            return LoadOutcome::not_found();
        }
        auto name = package_name_of(specifier);
        // A package may import itself by name only through its own "exports". Without such a map
        // the name is searched for like that of any other package.
        if (name && !name->empty() && *name == manifest->name && manifest->exports) {
            if (trace_)
                trace_->add_note_fmt("\"{}\" is a self-reference", specifier);
            self_reference = true;
        }
    }
    // The parsed specifier: name, version after an "@" and the subpath.
    std::optional<std::string_view> parsed_name = package_name_of(specifier);
    std::string_view version;
    std::string subpath;
    bool parsed = parsed_name.has_value();
    if (parsed) {
        std::string_view name = *parsed_name;
        std::string_view after = specifier.substr(name.size());
        if (const size_t at = name.find('@', 1); at != std::string_view::npos) {
            version = name.substr(at + 1);
            name = name.substr(0, at);
            const size_t version_end = version.find('/');
            if (version_end != std::string_view::npos) {
                after = specifier.substr(name.size() + 1 + version_end);
                version = version.substr(0, version_end);
            }
        }
        parsed_name = name;
        // Such a text is no package name. With `parsed` off, "exports" maps and installing are
        // left out, while the plain lookup below node_modules still runs.
        if (name.empty() || name[0] == '.' || name.find_first_of("%\\") != std::string_view::npos)
            parsed = false;
        // The form in which "exports" keys are written: "p" gives "." and "p/x" gives "./x".
        subpath = "." + std::string(after);
        if (subpath.size() > 511)
            parsed = false;
    }
    // Records whether a node_modules folder was met on the way up; the choice about installing at
    // the end depends on it.
    bool searched = false;
    if (mode != AutoInstallMode::force) {
        // Climbs from the importing directory to the root. For a self-reference it starts at the
        // manifest's folder instead and is left after that single step.
        for (DirInfo* at = self_reference ? manifest_dir : &dir; at; at = at->parent) {
            const bool self_here = self_reference && at == manifest_dir;
            if (!self_here && !at->has(DirInfo::has_node_modules)) {
                if (self_reference)
                    break;
                continue;
            }
            char buffer[path_max * 2];
            char package_buffer[path_max * 2];
            std::string_view candidate;
            if (self_here) {
                candidate = without_trailing_slash(at->abs_path);
            } else {
                // abs_path ends with "/" already, so the join adds "node_modules/", 13 bytes; 16
                // allows for that and a few more. A level whose path would be too long is passed
                // over but still counts as searched.
                if (at->abs_path.size() + specifier.size() + 16 >= path_max) {
                    searched = true;
                    continue;
                }
                const std::string_view parts[2] = {"node_modules", specifier};
                candidate = path::join_abs_into(at->abs_path, parts, buffer);
            }
            if (trace_)
                trace_->add_note_fmt("Checking for a package in the directory \"{}\"", candidate);
            if (parsed) {
                // `candidate` holds the specifier as written, while this is the package's own
                // folder: for "p@1/x" they end in "p@1/x" and "p".
                std::string_view package_path = candidate;
                if (!self_here) {
                    const std::string_view parts[2] = {"node_modules", *parsed_name};
                    package_path = path::join_abs_into(at->abs_path, parts, package_buffer);
                }
                DirInfo* package_dir = dir_info_cached(package_path);
                // node refuses to import from a package whose package.json it cannot read.
                if (package_dir && !package_dir->package_json_error.empty() && node_rules && uses_require) {
                    note_unparsable_package_json(*package_dir);
                    return LoadOutcome::not_found();
                }
                if (package_dir && !package_dir->package_json_error.empty() && node_rules && !uses_require) {
                    PackageMapFailure failure;
                    failure.error = PackageMapError::invalid_package_json;
                    failure.message = "Invalid package config " + std::string(package_dir->abs_path) + "package.json while importing \""
                        + std::string(specifier) + "\" from ";
                    failure.importer_at = failure.message.size();
                    failure.message += ". ";
                    failure.message += package_dir->package_json_error;
                    note_package_map_failure(std::move(failure));
                    return LoadOutcome::not_found();
                }
                if (package_dir && package_dir->package_json && package_dir->package_json->exports) {
                    OrderScope order(extension_order_, package_order_for_kind(kind));
                    const PackageJSON* pkg = package_dir->package_json;
                    uint8_t module_type = 0;
                    ExportsContext ctx {&conditions, &module_type, trace_};
                    auto resolve_exports = [&](std::string_view wanted) {
                        return node_rules ? NodePackageMaps::resolve_exports(conditions, package_dir->abs_path, wanted, *pkg->exports, &module_type)
                                          : Exports::resolve(ctx, wanted, *pkg->exports);
                    };
                    ExportsResolution resolved = resolve_exports(subpath);
                    if (finish_package_map_result(resolved, *package_dir, kind, pkg, *parsed_name, subpath, out)) {
                        warnings_.insert(warnings_.end(), resolved.warnings.begin(), resolved.warnings.end());
                        out.is_node_module = true;
                        // The type met while matching the map comes first, then the package's own.
                        // Both replace what finish_package_map_result() had set.
                        out.module_type = module_type ? module_type : pkg->module_type;
                        return LoadOutcome::found();
                    }
                    // Leniencies of the runtime's own beyond node's: "x.js" for an exported "x", and the
                    // manifest itself.
                    if (subpath.size() > 3 && subpath.ends_with(".js")) {
                        // For "./x.js" this asks for "./x". When the retry fails too, its own
                        // reason is dropped and the one from the first attempt is noted.
                        ExportsResolution retry = resolve_exports(std::string_view(subpath).substr(0, subpath.size() - 3));
                        if (finish_package_map_result(retry, *package_dir, kind, pkg, *parsed_name, subpath, out)) {
                            out.is_node_module = true;
                            out.module_type = module_type ? module_type : pkg->module_type;
                            return LoadOutcome::found();
                        }
                    }
                    if (subpath == "./package.json") {
                        out.path_pair.primary = file_path(PathStore::intern(pkg->path));
                        out.package_json = pkg;
                        return LoadOutcome::found();
                    }
                    if (resolved.failure.error != PackageMapError::none)
                        note_package_map_failure(std::move(resolved.failure));
                    else if (node_rules && resolved.status == ExportsStatus::Exact) {
                        warnings_.insert(warnings_.end(), resolved.warnings.begin(), resolved.warnings.end());
                        note_missing_map_target(package_dir->abs_path, resolved.path, kind);
                    }
                    // A package with an "exports" map ends the search here, found or not. Going on
                    // would reach files that the map does not export, or a copy of the package
                    // further up.
                    return LoadOutcome::not_found();
                }
            }
            if (!self_here) {
                // Without an "exports" map the whole specifier is tried as a path below
                // node_modules. Names that could not be parsed come this way as well.
                OrderScope order(extension_order_, package_order_for_kind(kind));
                if (load_as_file_or_directory(candidate, kind, out)) {
                    if (node_rules && !uses_require && parsed && subpath == ".")
                        note_legacy_main_lookup(candidate, out);
                    return LoadOutcome::found();
                }
                searched = true;
            }
            if (self_reference)
                break;
        }
    }
    // A colon-separated list, tried after the node_modules folders; empty items, as in "a::b", are
    // skipped. The specifier is joined as a plain path, so "exports" maps play no part here.
    if (auto node_path = EnvMap::process().get("NODE_PATH")) {
        std::string_view rest = *node_path;
        while (!rest.empty()) {
            const size_t colon = rest.find(':');
            const std::string_view entry_dir = rest.substr(0, colon);
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
            if (entry_dir.empty() || !fits(entry_dir, specifier))
                continue;
            char buffer[path_max * 2];
            const std::string joined(join_into(buffer, entry_dir, specifier));
            if (trace_)
                trace_->add_note_fmt("Checking for a package in the NODE_PATH directory \"{}\"", joined);
            if (load_as_file_or_directory(joined, kind, out))
                return LoadOutcome::found();
        }
    }
    // When a node_modules folder was met, only the mode values 0, 3 and 4 allow an install; when
    // there was none, each mode but `disable` does.
    const uint8_t m = uint8_t(mode);
    const bool may_install = searched ? (m == 0 || m == 3 || m == 4) : mode != AutoInstallMode::disable;
    if (may_install && parsed && package_manager)
        return install_on_demand(*parsed_name, version, subpath, dir, kind, mode, out);
    return LoadOutcome::not_found();
}

namespace {

// Package names the package manager accepts: lower-case npm names, optionally scoped.
bool is_valid_package_name(std::string_view name)
{
    // Names of up to 214 bytes pass this length test.
    if (name.empty() || name.size() >= 215 || name[0] == '.' || name[0] == '_')
        return false;
    for (char c : name) {
        // Upper-case letters are accepted too. "@" and "/" pass wherever they stand, and the
        // checks after the loop deal with the slash.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~'
            || c == '@' || c == '/' || (c >= 'A' && c <= 'Z');
        if (!ok)
            return false;
    }
    if (name[0] == '@') {
        // A scoped name needs text on both sides of its slash: "@s/p" passes, while "@/p" with the
        // slash at 1 and "@s/" with nothing after it do not.
        const size_t slash = name.find('/');
        return slash != std::string_view::npos && slash > 1 && slash + 1 < name.size();
    }
    return name.find('/') == std::string_view::npos;
}

} // namespace

// Loads a file from the folder of a package that the package manager knows by id. When that folder
// is not there yet, the package's state decides between a disabled result, waiting and a failure.
LoadOutcome Resolver::load_installed_package(uint32_t package_id, std::string_view name, std::string_view specifier,
                                             std::string_view subpath, ImportKind kind, AutoInstallMode mode,
                                             MatchResult& out)
{
    auto folder = package_manager->package_folder_path(package_id);
    if (!folder) {
        if (AnyError::name(folder.error()) != "FileNotFound") {
            LoadOutcome failed;
            failed.tag = LoadOutcome::Tag::failure;
            failed.error = folder.error();
            return failed;
        }
        // State 1 gives a disabled result under the specifier, 2 asks for a download and waits, 3
        // waits without asking again, and others fail with FileNotFound. In the mode values 1 and
        // above 4, states 2 and 3 count as not found and nothing is downloaded.
        const uint8_t state = package_manager->package_state(package_id);
        if (state == 1) {
            out.path_pair.primary = file_path(PathStore::intern(specifier));
            out.path_pair.primary.disabled = true;
            out.package_json = nullptr;
            return LoadOutcome::found();
        }
        if (state == 2 || state == 3) {
            const uint8_t m = uint8_t(mode);
            if (m == 1 || m > 4)
                return LoadOutcome::not_found();
            if (state == 2) {
                if (AnyErrorCode error = package_manager->enqueue_package_download(name, package_id); error != AnyError::none) {
                    LoadOutcome failed;
                    failed.tag = LoadOutcome::Tag::failure;
                    failed.error = error;
                    return failed;
                }
            }
            LoadOutcome pending;
            pending.tag = LoadOutcome::Tag::pending;
            pending.pending = std::make_unique<PendingResolution>();
            // 0 goes with a package id, where the package is known and its files are awaited.
            // install_on_demand() uses 1 with a dependency id, where the version itself is still
            // open.
            pending.pending->state = 0;
            pending.pending->package_id = package_id;
            return pending;
        }
        LoadOutcome failed;
        failed.tag = LoadOutcome::Tag::failure;
        failed.error = AnyError::from_name("FileNotFound");
        return failed;
    }
    DirInfo* package_dir = dir_info_cached(*folder);
    // A folder the package manager has just made is missing from the cache folder's listing.
    if (!package_dir && bust_dir_cache(dir_of(*folder)))
        package_dir = dir_info_cached(*folder);
    if (!package_dir)
        return LoadOutcome::not_found();
    const PackageJSON* pkg = package_dir->package_json;
    if (pkg && pkg->exports) {
        const bool uses_require = kind == ImportKind::require_call || kind == ImportKind::require_resolve;
        uint8_t module_type = 0;
        ExportsContext ctx {uses_require ? &options_.require_conditions : &options_.import_conditions, &module_type, trace_};
        // The second call asks for the subpath without ".js" and runs only when the first gave no
        // file.
        if (finish_package_map_result(Exports::resolve(ctx, subpath, *pkg->exports), *package_dir, kind, pkg, name, subpath, out)
            || (subpath.size() > 3 && subpath.ends_with(".js")
                && finish_package_map_result(Exports::resolve(ctx, subpath.substr(0, subpath.size() - 3), *pkg->exports),
                                             *package_dir, kind, pkg, name, subpath, out))) {
            out.is_node_module = true;
            return LoadOutcome::found();
        }
        if (subpath == "./package.json") {
            out.path_pair.primary = file_path(PathStore::intern(pkg->path));
            out.package_json = pkg;
            out.is_node_module = true;
            return LoadOutcome::found();
        }
        return LoadOutcome::not_found();
    }
    char buffer[path_max * 2];
    // For the subpath "." the join gives the package's folder itself, so the main fields and the
    // index decide.
    const std::string joined(join_into(buffer, package_dir->abs_path, subpath));
    if (trace_)
        trace_->add_note_fmt("Checking for a package in the directory \"{}\"", joined);
    if (!load_as_file_or_directory(joined, kind, out))
        return LoadOutcome::not_found();
    out.is_node_module = true;
    return LoadOutcome::found();
}

// Gets a package through the package manager, nearest source first: one it already knows, then a
// cached version if those may be used, then a queued request. The last returns a pending outcome
// with the name, version and subpath needed to go on later. package_manager must be set, which
// load_node_module() checks before the call.
LoadOutcome Resolver::install_on_demand(std::string_view name, std::string_view version, std::string_view subpath,
                                        DirInfo& dir, ImportKind kind, AutoInstallMode mode, MatchResult& out)
{
    if (!is_valid_package_name(name) || options_.auto_install == AutoInstallMode::disable)
        return LoadOutcome::not_found();
    std::string specifier(name);
    // Drops the dot of the subpath: "./x" makes "p/x", and "." leaves the name alone.
    if (subpath.size() > 1)
        specifier += subpath.substr(1);
    auto failure = [](AnyErrorCode code) {
        LoadOutcome failed;
        failed.tag = LoadOutcome::Tag::failure;
        failed.error = code;
        return failed;
    };
    // A version the importing package declares wins over "latest".
    std::string requested;
    bool declared = false;
    // Consulted only when the specifier has no version of its own, so "p@2" is taken as written
    // whatever the manifest says.
    if (const PackageJSON* manifest = dir.package_json_for_dependencies; manifest && version.empty()) {
        for (const auto& [dependency, range] : manifest->dependencies) {
            if (dependency == name) {
                requested = range;
                declared = true;
                break;
            }
        }
        // A folder or local tarball is written relative to the package.json that declares it; the
        // package manager is handed its absolute path.
        std::string_view local = requested;
        const bool file_scheme = local.starts_with("file:");
        if (file_scheme)
            local.remove_prefix(5);
        // In "/app/package.json" the range "file:../lib" becomes "file:/lib". Absolute paths, and
        // ranges that are neither a "file:" nor a relative path, are left as they are.
        if (declared && !local.starts_with('/')
            && (file_scheme || local.starts_with("./") || local.starts_with("../") || local == "." || local == "..")) {
            char buffer[path_max * 2];
            requested = "file:" + std::string(join_into(buffer, manifest->dir(), local));
        }
    }
    if (!declared) {
        // In `force` mode a specifier may carry a version only where no package.json encloses the
        // directory; elsewhere this is a failure and not a miss.
        if (!version.empty() && mode == AutoInstallMode::force && dir.enclosing_package_json)
            return failure(AnyError::from_name("VersionSpecifierNotAllowedHere"));
        requested = version.empty() ? std::string("latest") : std::string(version);
        // The text may come straight from the specifier, so one that is no version counts as not
        // found. Declared ranges are not checked here.
        if (!package_manager->parse_dependency_version(name, requested))
            return LoadOutcome::not_found();
    }
    if (uint32_t id = package_manager->find_package(name, requested); id != PackageManagerInterface::no_package)
        return load_installed_package(id, name, specifier, subpath, kind, mode, out);
    if (trace_)
        trace_->add_note_fmt("Enqueueing pending dependency \"{}@{}\"", name, requested);
    const PackageJSON* manifest = dir.package_json_for_dependencies ? dir.package_json_for_dependencies : dir.package_json;
    if (auto root = package_manager->ensure_root_package(manifest); !root)
        return failure(root.error());
    if (use_cached_versions) {
        if (uint32_t id = package_manager->find_cached_version(name, requested); id != PackageManagerInterface::no_package)
            return load_installed_package(id, name, specifier, subpath, kind, mode, out);
    }
    // The last argument tells a dependency that the manifest declares (2) from one that it does
    // not (0).
    PackageManagerInterface::Enqueued enqueued = package_manager->enqueue_dependency_to_resolve(name, requested, declared ? 2 : 0);
    switch (enqueued.tag) {
    case PackageManagerInterface::Enqueued::Tag::resolved:
        return load_installed_package(enqueued.id, name, specifier, subpath, kind, mode, out);
    case PackageManagerInterface::Enqueued::Tag::queued: {
        LoadOutcome pending;
        pending.tag = LoadOutcome::Tag::pending;
        pending.pending = std::make_unique<PendingResolution>();
        pending.pending->name = name;
        pending.pending->version = requested;
        pending.pending->subpath = subpath;
        pending.pending->dependency_id = enqueued.id;
        pending.pending->state = 1;
        return pending;
    }
    case PackageManagerInterface::Enqueued::Tag::failure:
        return failure(enqueued.error);
    default:
        return LoadOutcome::not_found();
    }
}

// ---- the entry ----

AnyErrorCode Resolver::finalize_result(Success& result, ImportKind kind)
{
    // An external result names nothing on disk to examine, so it leaves before the lookups below.
    if (result.is_external())
        return AnyError::none;
    const bool style = import_kind_is_style(kind);
    // Set from the folder of the primary path and used in the last step, when neither the map nor
    // the file's extension gave a type.
    std::optional<uint8_t> folder_module_type;
    auto finalize_path = [&](ResolvedPath& path, bool primary) {
        if (path.disabled)
            return;
        DirInfo* dir = dir_info_cached(dir_of(path.text));
        if (!dir)
            return;
        if (primary) {
            folder_module_type = dir->module_type();
            // The manifest found by the search judges the side effects first. The enclosing
            // package may then take its place and judges again when the first was missing, had no
            // setting, or had globs; a plain `false` from the first one stands.
            const PackageJSON* before = result.package_json;
            if (before)
                result.side_effects = side_effects_match(before->side_effects, path.text) ? 0 : 1;
            if (!(before && !before->name.empty() && !care_about_bin_folder))
                result.package_json = dir->enclosing_package_json;
            const bool recompute = !before || before->side_effects.tag == SideEffects::Tag::Unspecified
                || before->side_effects.tag == SideEffects::Tag::Glob || before->side_effects.tag == SideEffects::Tag::Mixed;
            if (recompute && result.package_json)
                result.side_effects = side_effects_match(result.package_json->side_effects, path.text) ? 0 : 1;
            if (const TsconfigRecord* tsconfig = dir->enclosing_tsconfig_json) {
                result.jsx = TsconfigRecord::merge_jsx(*tsconfig, std::move(result.jsx));
                if (tsconfig->emit_decorator_metadata)
                    result.flags |= 32;
                if (tsconfig->experimental_decorators)
                    result.flags |= 64;
            }
            // The extension wins over the folder's "type": 2 for ".mjs" and ".mts", 1 for ".cjs"
            // and ".cts". A type already set by a package map is kept.
            if (!style && result.module_type == 0) {
                const std::string_view text = path.text;
                if (text.ends_with(".mjs") || text.ends_with(".mts"))
                    result.module_type = 2;
                else if (text.ends_with(".cjs") || text.ends_with(".cts"))
                    result.module_type = 1;
            }
        }
        // With symlinks preserved a file keeps the path it was reached by, as its directory does.
        if (!dir->entries || options_.preserve_symlinks)
            return;
        const std::string_view name = base_of(path.text);
        Entry* entry = fs_->lookup(*dir->entries, name);
        if (!entry)
            return;
        fs_->entry_kind(*entry);
        std::string_view real;
        // A file reached through a linked folder is no link itself; its real path is the folder's
        // real path and its name. That path is kept on the entry, so the next import of the file
        // finds it at once.
        if (!entry->symlink().empty()) {
            real = entry->symlink();
        } else if (!dir->abs_real_path.empty()) {
            char buffer[path_max * 2];
            real = FileNameStore::intern(join_into(buffer, dir->abs_real_path, name));
            entry->set_symlink(real);
        }
        if (!real.empty() && real != path.text) {
            if (trace_)
                trace_->add_note_fmt("Resolved symlink \"{}\" to \"{}\"", path.text, real);
            // The path as imported must be saved before the next line overwrites it.
            path.non_symlink = std::move(path.text);
            path.text = real;
            path.pretty = real;
            path.is_symlink = true;
        }
    };
    // The primary path also settles the package, side effects, JSX settings and module type of the
    // whole result; the secondary one has its symlink followed and nothing more.
    finalize_path(result.path_pair.primary, true);
    if (result.path_pair.secondary)
        finalize_path(*result.path_pair.secondary, false);
    // The nearest package.json decides, named or not (the enclosing package may be further up).
    if (result.module_type == 0 && !style)
        result.module_type = folder_module_type ? *folder_module_type : result.package_json ? result.package_json->module_type : 0;
    return AnyError::none;
}

// Chooses the search for a specifier and returns the first answer that is not not_found; following
// symlinks is left to finalize_result(). Absolute paths are finished in the first block. Relative
// ones go to resolve_relative(), and the rest pass the fallback modules and external packages
// before the package search.
Resolver::Result Resolver::resolve_without_symlinks(std::string_view source_dir, std::string_view import_path,
                                                    ImportKind kind, AutoInstallMode mode)
{
    if (import_path.starts_with('/')) {
        std::string normalised(import_path);
        // Only a path that contains ".." is normalised; others are used as written. The root is
        // put in by hand, because the normaliser works on the text after it.
        if (import_path.find("..") != std::string_view::npos) {
            if (import_path.size() >= path_max)
                return Result {};
            char buffer[path_max * 2];
            buffer[0] = '/';
            size_t n = 1 + path::normalize_segments(import_path.substr(1), std::span<char>(buffer + 1, sizeof buffer - 1));
            // A path that ends in "/" or "/.." names a directory, and the trailing slash keeps
            // load_as_file() from taking it for a file: "/a/b/.." becomes "/a" and then "/a/".
            if ((import_path.ends_with("/") || import_path.ends_with("/..")) && buffer[n - 1] != '/')
                buffer[n++] = '/';
            normalised.assign(buffer, n);
        }
        if (trace_)
            trace_->add_note_fmt("The import \"{}\" is being treated as an absolute path", normalised);
        if (DirInfo* dir = dir_info_cached(source_dir); dir && dir->enclosing_tsconfig_json && dir->enclosing_tsconfig_json->has_paths()) {
            MatchResult match;
            if (match_tsconfig_paths(*dir->enclosing_tsconfig_json, normalised, kind, mode, match))
                return success_from_match(std::move(match));
        }
        if (!options_.external_paths.empty() && options_.external_paths.contains(normalised)) {
            if (trace_)
                trace_->add_note_fmt("The path \"{}\" is marked as external by the user", normalised);
            Result result;
            result.tag = Result::Tag::success;
            result.success.path_pair.primary = file_path(normalised);
            result.success.flags |= 1;
            return result;
        }
        MatchResult match;
        if (load_as_file_or_directory(normalised, kind, match))
            return success_from_match(std::move(match));
        return Result {};
    }
    const bool package_path = is_package_path_not_absolute(import_path);
    const bool style = import_kind_is_style(kind);
    // Styles and a run entry point try a bare "x" as a path first. A style then goes on to the
    // package search, while an entry point stops, as a truly relative path does.
    const bool try_relative = !package_path || kind == ImportKind::entry_point_run || style;
    if (try_relative) {
        // When set, these directories replace source_dir altogether and are tried in order.
        if (base_directories) {
            for (const std::string& base : *base_directories) {
                Result result = resolve_relative(base, import_path, kind, mode);
                if (result.tag != Result::Tag::not_found)
                    return result;
            }
        } else {
            Result result = resolve_relative(source_dir, import_path, kind, mode);
            if (result.tag != Result::Tag::not_found)
                return result;
        }
        if (!package_path || kind == ImportKind::entry_point_run)
            return Result {};
    }
    // A node module with a fallback resolves to that. Other known "node:" names, and "fs" with its
    // subpaths, become external in the "node" namespace. A "node:" name unknown to both is not
    // found here and does not reach the package search.
    if (options_.node_fallbacks) {
        const bool prefixed = import_path.starts_with("node:");
        const std::string_view name = prefixed ? import_path.substr(5) : import_path;
        if (const NodeFallbackModule* fallback = NodeFallbacks::get(name)) {
            Result result;
            result.tag = Result::Tag::success;
            result.success.path_pair.primary.text = fallback->file_path;
            result.success.path_pair.primary.pretty = fallback->import_path;
            result.success.path_pair.primary.namespace_name = "node";
            result.success.package_json = &fallback->package;
            result.success.module_type = 1;
            result.success.side_effects = 3;
            result.success.flags |= 8;
            return result;
        }
        if ((prefixed && builtin_modules::node_module_index(name) >= 0)
            || (!prefixed && (name == "fs" || name.starts_with("fs/")))) {
            Result result;
            result.tag = Result::Tag::success;
            result.success.path_pair.primary = file_path(import_path);
            result.success.path_pair.primary.namespace_name = "node";
            result.success.module_type = 1;
            result.success.side_effects = 3;
            result.success.flags |= 1 | 8;
            return result;
        }
        if (prefixed)
            return Result {};
    }
    // Asks for the whole specifier and then for each shorter form cut at a slash: "@s/p/x",
    // "@s/p", "@s". Marking a package as external thus covers its subpaths.
    if (!options_.external_packages.empty() && !import_path.ends_with('/')) {
        std::string_view prefix = import_path;
        for (;;) {
            if (options_.external_packages.contains(std::string(prefix))) {
                if (trace_)
                    trace_->add_note_fmt("The path \"{}\" was marked as external by the user", prefix);
                Result result;
                result.tag = Result::Tag::success;
                result.success.path_pair.primary = file_path(prefix);
                result.success.flags |= 1;
                return result;
            }
            const size_t slash = prefix.rfind('/');
            if (slash == std::string_view::npos)
                break;
            prefix = prefix.substr(0, slash);
        }
    }
    if (base_directories) {
        for (const std::string& base : *base_directories) {
            Result result = resolve_package_import(base, import_path, kind, mode);
            if (result.tag != Result::Tag::not_found)
                return result;
        }
        return Result {};
    }
    return resolve_package_import(source_dir, import_path, kind, mode);
}

// Resolves one import. Answers that need no search come first, then the search, then a retry
// without a "?" or "#" suffix, and at last finalize_result(). After a not_found the noted failure
// may hold the reason. A source_dir that is not absolute is replaced by the working directory.
Resolver::Result Resolver::resolve(std::string_view source_dir, std::string_view import_path, ImportKind kind,
                                   AutoInstallMode mode)
{
    OrderScope order(extension_order_, order_for_kind(kind));
    const uint64_t start = plat::clock_uptime_raw_ns();
    // Adds the elapsed time in its destructor, so each return below is counted.
    struct Timer {
        uint64_t& total;
        uint64_t start;
        ~Timer() { total += plat::clock_uptime_raw_ns() - start; }
    } timer {total_time_ns_, start};
    // The log level is read anew for each call. A null trace_ turns the notes off, which is why
    // the code tests it before each one.
    if (log_->level == logger::Level::verbose) {
        trace_storage_ = std::make_unique<DebugTrace>();
        trace_ = trace_storage_.get();
    } else {
        trace_storage_.reset();
        trace_ = nullptr;
    }
    // Cleared before the first return, so a caller does not see the reason or the warnings of an
    // earlier import.
    package_map_failure_.reset();
    warnings_.clear();
    if (import_path.empty())
        return Result {};
    auto success_with = [&](std::string_view path, std::string_view ns, uint8_t module_type, uint8_t side_effects,
                            uint8_t flags) {
        Result result;
        result.tag = Result::Tag::success;
        result.success.path_pair.primary = file_path(path);
        result.success.path_pair.primary.namespace_name = ns;
        result.success.module_type = module_type;
        result.success.side_effects = side_effects;
        result.success.flags = flags;
        result.success.import_kind = kind;
        return result;
    };
    // Comes before the other external rules and the fallback modules, so with this option they
    // have no say over built-in names.
    if (options_.mark_builtins_external
        && (import_path.starts_with("node:") || import_path.starts_with("kiv:") || builtin_modules::is_builtin_module(import_path)))
        return success_with(import_path, "file", 1, 3, 1 | 8);
    // An entry point has to be loaded, so the external rules of this block are not applied to it.
    if (!import_kind_is_entry_point(kind)) {
        bool external = false;
        if (options_.packages_external && is_package_path_not_absolute(import_path) && !import_path.starts_with('/')) {
            bool pattern = false;
            for (const auto& [prefix, suffix] : options_.external_patterns)
                if (import_path.size() >= prefix.size() + suffix.size() && import_path.starts_with(prefix) && import_path.ends_with(suffix))
                    pattern = true;
            // With packages kept external, a tsconfig "paths" entry still wins, because such an
            // alias looks like a package but may point into the project. An external pattern that
            // matches the import overrules that.
            if (!pattern && source_dir.starts_with('/')) {
                if (DirInfo* dir = dir_info_cached(source_dir); dir && dir->enclosing_tsconfig_json && dir->enclosing_tsconfig_json->has_paths()) {
                    MatchResult match;
                    if (match_tsconfig_paths(*dir->enclosing_tsconfig_json, import_path, kind, mode, match)) {
                        if (trace_)
                            trace_->add_note("Resolved via tsconfig.json \"paths\" before applying packages=external");
                        Result result = success_from_match(std::move(match));
                        result.success.import_kind = kind;
                        flush_debug_logs(true);
                        return result;
                    }
                }
            }
            external = true;
        }
        for (const auto& [prefix, suffix] : options_.external_patterns)
            if (import_path.size() >= prefix.size() + suffix.size() && import_path.starts_with(prefix) && import_path.ends_with(suffix))
                external = true;
        // "#" is external for styles alone; for code it begins a name from the "imports" map. Web
        // addresses, also those that start with "//", are external for both.
        if ((import_kind_is_style(kind) && import_path.starts_with('#')) || import_path.starts_with("http://")
            || import_path.starts_with("https://") || import_path.starts_with("//"))
            external = true;
        if (external) {
            if (trace_)
                trace_->add_note("Marking this path as implicitly external");
            return success_with(import_path, "file", import_kind_is_style(kind) ? 0 : 2, 0, 1);
        }
    }
    DataURL::Specifier data = DataURL::parse_specifier(import_path);
    if (data.kind == DataURL::SpecifierKind::invalid) {
        Result result;
        result.tag = Result::Tag::failure;
        result.error = AnyError::from_name("InvalidDataURL");
        flush_debug_logs(false);
        return result;
    }
    if (data.kind == DataURL::SpecifierKind::data_url) {
        // A data URL with a module type is kept to be loaded; others are external. The namespace
        // is the same, and the last argument makes the difference.
        if (DataURL::is_module_type(data.url.mime_type)) {
            if (trace_)
                trace_->add_note("Putting this path in the \"dataurl\" namespace");
            return success_with(import_path, "dataurl", 0, 0, 0);
        }
        if (trace_)
            trace_->add_note("Marking this \"dataurl\" as external");
        return success_with(import_path, "dataurl", 0, 0, 1);
    }
    std::string joined_graph_path;
    bool graph_dir_missed = false;
    if (standalone_graph) {
        constexpr std::string_view graph_root = "/$kivfs/";
        // Paths under this root exist in the graph alone, so a miss ends the search without asking
        // the disk.
        if (import_path.starts_with(graph_root)) {
            if (standalone_graph->contains(import_path))
                return success_with(import_path, "file", 2, 0, 4);
            flush_debug_logs(false);
            return Result {};
        }
        if (source_dir.starts_with(graph_root) && import_path.starts_with("./")) {
            char buffer[path::shared_buffer_size];
            const std::string_view parts[1] = {import_path};
            joined_graph_path = path::join_abs_into_posix(source_dir, parts, buffer);
            if (standalone_graph->contains(joined_graph_path))
                return success_with(joined_graph_path, "file", 2, 0, 4);
            graph_dir_missed = true;
        }
    }
    std::string cwd;
    // A directory of the graph does not exist on disk, so a "./x" that the graph lacks is looked
    // up from the working directory. `cwd` is declared outside the block because source_dir
    // becomes a view of it.
    if (!source_dir.starts_with('/') || graph_dir_missed) {
        char buffer[PATH_MAX];
        cwd = getcwd(buffer, sizeof buffer) ? buffer : std::string(fs_->top_level_dir());
        source_dir = cwd;
    }
    // System calls take a NUL as the end of a path and would look at a shorter name, so such a
    // specifier is not searched for.
    if (import_path.find('\0') != std::string_view::npos)
        return Result {};
    Result result = resolve_without_symlinks(source_dir, import_path, kind, mode);
    if (result.tag == Result::Tag::not_found && !import_kind_is_style(kind)) {
        // Both characters may belong to a file name, so the full text has been tried first.
        // "./a.js?v=1" is then tried as "./a.js", with "?v=1" kept as the query. A mark at 0, as
        // in "#name", is left alone because nothing would remain to resolve.
        const size_t suffix = import_path.find_first_of("?#");
        if (suffix != std::string_view::npos && suffix != 0) {
            if (trace_)
                trace_->add_note_fmt("Retrying resolution after removing the suffix {}", import_path.substr(suffix));
            Result retried = resolve_without_symlinks(source_dir, import_path.substr(0, suffix), kind, mode);
            if (retried.tag != Result::Tag::not_found) {
                result = std::move(retried);
                if (result.ok())
                    result.success.query = import_path.substr(suffix);
            }
        }
    }
    if (!result.ok()) {
        flush_debug_logs(false);
        return result;
    }
    // Fallback modules in the "node" namespace and results with flag 4, used for embedded files,
    // have no folder on disk to take settings or symlinks from.
    if (result.success.path_pair.primary.namespace_name != "node" && !(result.success.flags & 4)) {
        if (AnyErrorCode error = finalize_result(result.success, kind); error != AnyError::none) {
            Result failed;
            failed.tag = Result::Tag::failure;
            failed.error = error;
            flush_debug_logs(false);
            return failed;
        }
        // Loading a ".js" file, require reads its package scope for the module type and stops on
        // one that is no valid JSON; resolving alone (require.resolve) does not.
        const ResolvedPath& primary = result.success.path_pair.primary;
        if (kind == ImportKind::require_call && options_.target == Target::kiv && primary.namespace_name == "file" && !primary.disabled
            && primary.text.ends_with(".js")) {
            if (const DirInfo* scope = unparsable_package_scope(primary.text)) {
                note_unparsable_package_json(*scope);
                flush_debug_logs(false);
                return Result {};
            }
        }
    }
    result.success.import_kind = kind;
    flush_debug_logs(true);
    return result;
}

// An alias maps a name to another specifier, or to nothing, which makes the name itself a result
// in the "node" namespace without a search. The replacement is resolved from the top-level
// directory as a build entry point, so it means the same for each importer. It is not looked up in
// the map again, so aliases do not chain.
std::expected<Resolver::Success, AnyErrorCode> Resolver::resolve_with_aliases(std::string_view source_dir,
                                                                              std::string_view import_path, ImportKind kind)
{
    if (!options_.alias_map.empty()) {
        if (auto it = options_.alias_map.find(std::string(import_path)); it != options_.alias_map.end()) {
            if (!it->second) {
                Success builtin;
                builtin.path_pair.primary = file_path(import_path);
                builtin.path_pair.primary.namespace_name = "node";
                builtin.module_type = 2;
                builtin.side_effects = 3;
                builtin.import_kind = kind;
                return builtin;
            }
            const std::string alias = *it->second;
            return resolve_or_module_not_found(fs_->top_level_dir(), alias, ImportKind::entry_point_build);
        }
    }
    return resolve_or_module_not_found(source_dir, import_path, kind);
}

// Resolves with installing turned off and folds the outcome into a value or an error code. A
// failure keeps its own code; each other outcome that is no success becomes ModuleNotFound.
std::expected<Resolver::Success, AnyErrorCode> Resolver::resolve_or_module_not_found(std::string_view source_dir,
                                                                                     std::string_view import_path,
                                                                                     ImportKind kind)
{
    static std::atomic<AnyErrorCode> module_not_found {0};
    Result result = resolve(source_dir, import_path, kind, AutoInstallMode::disable);
    switch (result.tag) {
    case Result::Tag::success:
        return std::move(result.success);
    case Result::Tag::failure:
        return std::unexpected(result.error);
    default:
        return std::unexpected(AnyError::set_from_name(module_not_found, "ModuleNotFound"));
    }
}

} // namespace kiv::resolver
