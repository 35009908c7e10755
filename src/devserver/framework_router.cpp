// The framework router's directory scan, route tree and URL match. Fully static routes are found
// by their URL in one map; the others by walking the tree, where at each level a text segment is
// tried before a parameter, a parameter before a catch-all and a catch-all before an optional
// one, with groups transparent, so the most specific route answers.

#include "devserver/framework_router.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "sys/dir_iterator.h"
#include "sys/syscalls.h"

namespace kiv::devserver {

namespace {

// Builds route trees from directories and answers URLs from them. All nodes sit in one vector,
// linked by index; the first ones are the roots of the router types. Scanning parses each file
// name into parts, and insert follows or adds nodes for them, then claims the page's URL in a map
// of static or dynamic keys. Matching tries the static map first and walks the trees after that.
// Matching and the static route listing read what the scans stored, so scans come first.
constexpr size_t max_relative_path = 1023;

bool is_missing(const SysError& error) { return error.errnum == ENOENT || error.errnum == ENOTDIR; }

// The non-empty segments of a URL path, before its query or fragment.
std::vector<std::string_view> path_segments(std::string_view& path)
{
    // The parameter is a reference, so the caller's view is shortened too; the segments returned
    // point into the caller's text.
    size_t cut = path.find_first_of("?#");
    if (cut != std::string_view::npos)
        path = path.substr(0, cut);
    std::vector<std::string_view> segments;
    size_t start = 0;
    while (start < path.size()) {
        size_t slash = path.find('/', start);
        size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start)
            segments.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return segments;
}

std::string prefix_path(std::string_view prefix)
{
    // Gives a leading slash to each segment and none at the end: "app/" becomes "/app" and "/"
    // becomes the empty string, so that route parts can be appended directly.
    std::string out;
    std::string_view rest = prefix;
    for (std::string_view segment : path_segments(rest)) {
        out.push_back('/');
        out.append(segment);
    }
    return out;
}

} // namespace

// Lives for one scan_all call and is shared by its whole recursion. Directories are identified by
// device and inode, which stay the same whatever path or link leads to them.
struct FrameworkRouter::ScanState {
    uint8_t type_index;
    RouterInsertionOps& ops;
    // Directories already entered, so a symbolic link back up the tree is not followed forever.
    std::set<std::pair<dev_t, ino_t>> entered;
};

FrameworkRouter::FrameworkRouter(std::string root, std::vector<RouterType> types)
    : m_root(std::move(root))
    , m_types(std::move(types))
{
    // The root of type i is route i. insert and match rely on this when they use a type index as a
    // route index, so the roots must be made before any other node. The index is stored in eight
    // bits, which allows 256 types.
    m_routes.resize(m_types.size());
    for (size_t i = 0; i < m_types.size(); i++)
        m_routes[i].type = static_cast<uint8_t>(i);
}

std::string_view FrameworkRouter::keep(std::string_view text)
{
    // The view returned refers to the entry just added, so route names rely on entries of m_texts
    // staying in place as long as the router is used.
    return m_texts.emplace_back(text);
}

std::expected<void, ScanError> FrameworkRouter::scan_all(uint8_t type_index, RouterInsertionOps& ops)
{
    // The set of entered directories starts empty, so a directory shared by two types is scanned
    // for both.
    ScanState state { type_index, ops, {} };
    return scan_directory(state, m_types[type_index].root);
}

std::expected<void, ScanError> FrameworkRouter::scan_directory(ScanState& state, const std::string& directory)
{
    const RouterType& type = m_types[state.type_index];
    auto opened = sys::open_dir(directory);
    if (!opened) {
        // A missing directory counts as an empty one, so a type whose root does not exist simply
        // adds no routes. Other failures end the scan, with false marking a system error rather
        // than a stop asked for by the ops.
        if (is_missing(opened.error()))
            return {};
        return std::unexpected(ScanError { false, std::move(opened.error()) });
    }
    // From here on, each way out of the function has to close dir. It stays open during recursion
    // because fstatat resolves names against it, so a scan holds one descriptor per level of
    // depth.
    Fd dir = *opened;
    struct stat dir_info;
    // A directory reached a second time is skipped as a success, so its files belong to the path
    // that came first in sorted order. If fstat fails, the check is passed over and the scan goes
    // on.
    if (::fstat(dir, &dir_info) == 0 && !state.entered.insert({ dir_info.st_dev, dir_info.st_ino }).second) {
        fd::close_unless_stdio(dir);
        return {};
    }

    // Sorted, so that which of two colliding files is reported does not depend on the file system.
    std::vector<std::pair<std::string, EntryKind>> entries;
    auto iterator = std::make_unique<DirIterator>();
    while (true) {
        auto next = iterator->next(dir);
        if (!next) {
            fd::close_unless_stdio(dir);
            return std::unexpected(ScanError { false, std::move(next.error()) });
        }
        if (!*next)
            break;
        entries.emplace_back(std::string((*next)->name), (*next)->kind);
    }
    // Released before the loop below recurses, so that nested levels do not each keep an iterator
    // alive.
    iterator.reset();
    std::sort(entries.begin(), entries.end());

    for (auto& [name, kind] : entries) {
        // Some file systems do not report an entry's type. With flags 0 fstatat follows links, so
        // a link to a directory or file is then treated as its target.
        if (kind == EntryKind::unknown || kind == EntryKind::sym_link) {
            struct stat info;
            if (::fstatat(dir, name.c_str(), &info, 0) != 0)
                continue; // gone, or a dangling link
            kind = entry_kind_from_mode(info.st_mode);
        }
        std::string path = directory;
        path.push_back('/');
        path.append(name);
        if (kind == EntryKind::directory) {
            // Both tests look at the bare name, so they apply at every depth, not just below the
            // type's root.
            if (type.ignore_underscores && name.starts_with('_'))
                continue;
            if (std::find(type.ignore_dirs.begin(), type.ignore_dirs.end(), name) != type.ignore_dirs.end())
                continue;
            auto scanned = scan_directory(state, path);
            if (!scanned) {
                fd::close_unless_stdio(dir);
                return scanned;
            }
            continue;
        }
        if (kind != EntryKind::file)
            continue;

        // The extension runs from the last dot: "a.test.tsx" gives ".tsx". A name without a dot
        // gives an empty one, which passes when the type lists no extensions.
        size_t dot = name.rfind('.');
        std::string_view extension = dot == std::string::npos ? std::string_view() : std::string_view(name).substr(dot);
        if (!type.extensions.empty() && std::find(type.extensions.begin(), type.extensions.end(), extension) == type.extensions.end())
            continue;

        std::string_view full = path;
        // Every path here begins with the type's root, so the remainder starts with a slash, as in
        // "/blog/a.tsx". The check for a slash after m_root keeps "/app2/x" from being taken as
        // lying within "/app".
        std::string_view type_relative = full.substr(type.root.size());
        std::string_view root_relative = full.starts_with(m_root) && full.size() > m_root.size() && full[m_root.size()] == '/'
            ? full.substr(m_root.size())
            : full;
        RouteErrorLog log;
        if (root_relative.size() > max_relative_path) {
            log.set("Route file path is too long", RouteErrorLog::no_span, 0);
            // The ops decide whether a bad file ends the scan: true skips this file, false stops
            // everything with the first ScanError field set to true.
            if (!state.ops.on_syntax_error(root_relative, log)) {
                fd::close_unless_stdio(dir);
                return std::unexpected(ScanError { true, {} });
            }
            continue;
        }
        RouteParseResult parsed = parse_route_file(type.style, type_relative, extension, type.allow_layouts, log);
        if (parsed.kind == RouteFileKind::not_a_route || parsed.kind == RouteFileKind::extra)
            continue;
        // Tested after parsing because it concerns pages alone; a layout file whose name starts
        // with an underscore is still inserted.
        if (parsed.kind == RouteFileKind::page && type.ignore_underscores && name.starts_with('_'))
            continue;
        if (parsed.kind != RouteFileKind::error) {
            size_t params = std::count_if(parsed.parts.begin(), parsed.parts.end(), [](const RoutePart& part) { return part.is_parameter(); });
            if (params > max_params) {
                log.set("Pattern cannot have more than 64 param", RouteErrorLog::no_span, 0);
                parsed.kind = RouteFileKind::error;
            }
        } else if (log.span_start != RouteErrorLog::no_span) {
            // The parser counts from the type's root, but the path reported starts at the router's
            // root. With "/app" and "/app/pages", the span moves by the 6 characters of "/pages".
            log.span_start += static_cast<uint32_t>(root_relative.size() - type_relative.size());
        }
        if (parsed.kind == RouteFileKind::error) {
            if (!state.ops.on_syntax_error(root_relative, log)) {
                fd::close_unless_stdio(dir);
                return std::unexpected(ScanError { true, {} });
            }
            continue;
        }
        bool is_layout = parsed.kind == RouteFileKind::layout;
        InsertResult inserted = insert(state.type_index, parsed.parts, is_layout, full, state.ops);
        // A collision goes on if the ops allow it, leaving the earlier file in place. A stopped
        // insert ends the scan without asking.
        bool keep_going = inserted.status == InsertStatus::inserted
            || (inserted.status == InsertStatus::collision && state.ops.on_collision(full, inserted.existing_file, is_layout));
        if (!keep_going) {
            fd::close_unless_stdio(dir);
            return std::unexpected(ScanError { true, {} });
        }
    }
    fd::close_unless_stdio(dir);
    return {};
}

FrameworkRouter::InsertResult FrameworkRouter::insert(uint8_t type_index, const std::vector<RoutePart>& parts, bool is_layout,
    std::string_view file_path, RouterInsertionOps& ops)
{
    // Follows existing nodes as long as kind and text both agree, and adds the rest. "[id]" and
    // "[slug]" are therefore separate siblings, even though they accept the same URLs; the key
    // check further down catches that.
    uint32_t current = type_index;
    for (const RoutePart& part : parts) {
        std::optional<uint32_t> found;
        std::optional<uint32_t> last_child;
        for (std::optional<uint32_t> child = m_routes[current].first_child; child; child = m_routes[*child].next_sibling) {
            const RoutePart& existing = m_routes[*child].part;
            if (existing.kind == part.kind && existing.text == part.text) {
                found = child;
                break;
            }
            last_child = child;
        }
        if (found) {
            current = *found;
            continue;
        }
        // Links are indices because push_back may move the vector. New nodes go behind the last
        // sibling, which keeps insertion order, and that order decides between siblings of the
        // same kind when matching.
        uint32_t created = static_cast<uint32_t>(m_routes.size());
        FrameworkRoute route;
        route.part = { part.kind, keep(part.text) };
        route.parent = current;
        route.type = type_index;
        if (last_child) {
            route.prev_sibling = last_child;
            m_routes[*last_child].next_sibling = created;
        } else {
            m_routes[current].first_child = created;
        }
        m_routes.push_back(route);
        current = created;
    }

    // The nodes exist by now and remain even if the file is refused or collides. Without a
    // file_page they answer no URL.
    std::optional<uint32_t> file = ops.register_route_file(file_path, current, is_layout);
    if (!file)
        return { InsertStatus::stopped, current, 0 };
    FrameworkRoute& route = m_routes[current];
    std::optional<uint32_t>& slot = is_layout ? route.file_layout : route.file_page;
    // Registering the same file again for its slot is a success; a different file is a collision
    // that reports the id already there.
    if (slot)
        return *slot == *file ? InsertResult { InsertStatus::inserted, current, 0 } : InsertResult { InsertStatus::collision, current, *slot };
    // Layouts answer no URL themselves, so they need no key.
    if (is_layout) {
        slot = file;
        return { InsertStatus::inserted, current, 0 };
    }

    // Another route may answer the same URLs (a group, or another parameter name): the first
    // keeps them and the second is reported.
    bool dynamic = std::any_of(parts.begin(), parts.end(), [](const RoutePart& part) { return part.is_parameter(); });
    // A static key is the URL itself. A dynamic key encodes the shape and leaves parameter names
    // out: with prefix "/", both blog/[id] and blog/[slug] give "/tblog/p" and collide. The "t"
    // keeps a text segment "p", written "/tp", apart from a parameter.
    std::string key = prefix_path(m_types[type_index].prefix);
    for (const RoutePart& part : parts) {
        switch (part.kind) {
        case RoutePartKind::group:
            continue;
        case RoutePartKind::text:
            key.append(dynamic ? "/t" : "/");
            key.append(part.text);
            continue;
        case RoutePartKind::param:
            key.append("/p");
            continue;
        case RoutePartKind::catch_all:
            key.append("/c");
            continue;
        case RoutePartKind::catch_all_optional:
            key.append("/o");
            continue;
        }
    }
    // The page at the very root has no segments; "/" is the key under which match looks it up.
    if (key.empty())
        key = "/";
    auto& map = dynamic ? m_dynamic_routes : m_static_routes;
    auto [entry, added] = map.try_emplace(std::move(key), current);
    // The maps are shared by all types, so routes of two types can collide too. The loser returns
    // before its file_page is set, which keeps it out of the tree walk as well.
    if (!added && entry->second != current) {
        const FrameworkRoute& owner = m_routes[entry->second];
        return { InsertStatus::collision, current, owner.file_page.value_or(0) };
    }
    m_routes[current].file_page = file;
    return { InsertStatus::inserted, current, 0 };
}

// Children of the given kind in insertion order, those below groups in their place: groups add
// no segment, so their children compete with their siblings.
template<typename Visit>
bool FrameworkRouter::visit_children(uint32_t route, RoutePartKind kind, const Visit& visit) const
{
    // The visitor returns true to accept a child, which ends the walk through all levels of
    // groups; false moves on to the next candidate.
    for (std::optional<uint32_t> child = m_routes[route].first_child; child; child = m_routes[*child].next_sibling) {
        RoutePartKind child_kind = m_routes[*child].part.kind;
        if (child_kind == RoutePartKind::group) {
            if (visit_children(*child, kind, visit))
                return true;
        } else if (child_kind == kind && visit(*child)) {
            return true;
        }
    }
    return false;
}

std::optional<uint32_t> FrameworkRouter::page_at_end(uint32_t route) const
{
    // The route's own page goes first, then pages in groups below it, at any depth: blog/(main)
    // can answer "/blog".
    if (m_routes[route].file_page)
        return route;
    for (std::optional<uint32_t> child = m_routes[route].first_child; child; child = m_routes[*child].next_sibling) {
        if (m_routes[*child].part.kind != RoutePartKind::group)
            continue;
        if (auto page = page_at_end(*child))
            return page;
    }
    return std::nullopt;
}

bool FrameworkRouter::match_from(uint32_t route, std::string_view path, size_t position, RouteMatch& out) const
{
    // Position may stand on a slash or on a segment. Skipping runs of slashes makes "a//b" match
    // like "a/b".
    while (position < path.size() && path[position] == '/')
        position++;
    if (position == path.size()) {
        if (auto page = page_at_end(route)) {
            out.route = *page;
            return true;
        }
        // An optional catch-all also answers its parent's own URL, without a parameter.
        return visit_children(route, RoutePartKind::catch_all_optional, [&](uint32_t child) {
            auto page = page_at_end(child);
            if (page)
                out.route = *page;
            return page.has_value();
        });
    }

    size_t end = path.find('/', position);
    if (end == std::string_view::npos)
        end = path.size();
    std::string_view segment = path.substr(position, end - position);
    // A text match that leads nowhere falls through to the other kinds. With blog/new and
    // blog/[id]/edit, "/blog/new/edit" enters "new", finds no "edit" there, and then matches with
    // id set to "new".
    if (visit_children(route, RoutePartKind::text, [&](uint32_t child) {
            return m_routes[child].part.text == segment && match_from(child, path, end, out);
        }))
        return true;
    // Every kind tried below needs a free parameter slot, so a full array ends this branch.
    if (out.param_count == RouteMatch::max_params)
        return false;
    if (visit_children(route, RoutePartKind::param, [&](uint32_t child) {
            // The slot is filled before going deeper and given back on failure, so an abandoned
            // branch leaves no parameter behind.
            out.param_slots[out.param_count++] = { m_routes[child].part.text, segment };
            if (match_from(child, path, end, out))
                return true;
            out.param_count--;
            return false;
        }))
        return true;
    // A catch-all takes the rest of the path, slashes included.
    auto rest = [&](uint32_t child) {
        // The page is checked before the slot is written, so nothing has to be undone. For
        // docs/[...slug], "/docs/a/b" gives slug the value "a/b".
        auto page = page_at_end(child);
        if (!page)
            return false;
        out.param_slots[out.param_count++] = { m_routes[child].part.text, path.substr(position) };
        out.route = *page;
        return true;
    };
    return visit_children(route, RoutePartKind::catch_all, rest) || visit_children(route, RoutePartKind::catch_all_optional, rest);
}

bool FrameworkRouter::match(std::string_view path, RouteMatch& out) const
{
    out.param_count = 0;
    size_t cut = path.find_first_of("?#");
    if (cut != std::string_view::npos)
        path = path.substr(0, cut);
    // "/blog/" is thus looked up as "/blog", a catch-all value does not end in a slash, and "/"
    // becomes empty, which is handled below.
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);

    // The static map is keyed by "/" and the segments; a path already in that form is its own key.
    std::string_view key = path;
    // The buffer keeps its capacity between calls and is separate for each thread. It is filled
    // just for paths in another form, such as "//a///b", which becomes "/a/b"; key may point into
    // it until the lookup is done.
    thread_local std::string normalized;
    if (path.empty()) {
        key = "/";
    } else if (path.front() != '/' || path.find("//") != std::string_view::npos) {
        normalized.clear();
        for (size_t start = 0; start < path.size();) {
            size_t slash = path.find('/', start);
            size_t end = slash == std::string_view::npos ? path.size() : slash;
            if (end > start) {
                normalized.push_back('/');
                normalized.append(path.substr(start, end - start));
            }
            start = end + 1;
        }
        key = normalized;
    }
    // A static route beats dynamic ones of every type, even of types listed earlier, and has no
    // parameters.
    if (auto found = m_static_routes.find(key); found != m_static_routes.end()) {
        out.route = found->second;
        return true;
    }

    // Types are tried in their listed order, and the first that matches answers.
    for (size_t type = 0; type < m_types.size(); type++) {
        // The type's prefix must match whole segments.
        std::string_view prefix = m_types[type].prefix;
        // Compares segment by segment, so prefix "/app" accepts "/app/x" but not "/apple". A path
        // that runs out early gives an empty segment, which differs from the prefix's. Afterwards
        // position marks where the type's own part of the path starts.
        size_t position = 0, prefix_position = 0;
        bool prefixed = true;
        while (true) {
            while (prefix_position < prefix.size() && prefix[prefix_position] == '/')
                prefix_position++;
            if (prefix_position == prefix.size())
                break;
            while (position < path.size() && path[position] == '/')
                position++;
            size_t prefix_end = std::min(prefix.find('/', prefix_position), prefix.size());
            size_t end = std::min(path.find('/', position), path.size());
            if (prefix.substr(prefix_position, prefix_end - prefix_position) != path.substr(position, end - position)) {
                prefixed = false;
                break;
            }
            prefix_position = prefix_end;
            position = end;
        }
        if (prefixed && match_from(static_cast<uint32_t>(type), path, position, out))
            return true;
        out.param_count = 0;
    }
    return false;
}

std::expected<std::vector<StaticRoute>, std::string> static_routes(const FrameworkRouter& router)
{
    std::vector<StaticRoute> out;
    const std::vector<FrameworkRoute>& routes = router.routes();
    for (uint32_t index = 0; index < routes.size(); index++) {
        if (!routes[index].file_page)
            continue;
        StaticRoute route;
        route.route = index;
        route.page = *routes[index].file_page;
        // The parts from the route up to its type's root (which has none), put together backwards.
        std::vector<const RoutePart*> parts;
        for (std::optional<uint32_t> at = index; at; at = routes[*at].parent) {
            // Going upwards collects layouts from the innermost to the outermost, including those
            // of groups.
            if (routes[*at].file_layout)
                route.layouts.push_back(*routes[*at].file_layout);
            if (routes[*at].parent)
                parts.push_back(&routes[*at].part);
        }
        // Reversing restores the order of the URL: blog/[id] gives the pattern "/blog/:id" and the
        // parameter "id". Groups add nothing.
        for (size_t i = parts.size(); i-- > 0;) {
            const RoutePart& part = *parts[i];
            switch (part.kind) {
            case RoutePartKind::text:
                route.pattern += '/';
                route.pattern += part.text;
                break;
            case RoutePartKind::param:
            case RoutePartKind::catch_all:
                route.pattern += "/:";
                route.pattern += part.text;
                route.params.emplace_back(part.text);
                break;
            case RoutePartKind::catch_all_optional:
                // One page below an optional catch-all fails the whole call, and the routes
                // gathered so far are dropped.
                return std::unexpected(std::string("catch-all routes are not supported in static site generation"));
            case RoutePartKind::group:
                break;
            }
        }
        out.push_back(std::move(route));
    }
    return out;
}

} // namespace kiv::devserver
