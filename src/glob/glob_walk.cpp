// The directory walk of a compiled pattern: a stack of directories and links still to read, each
// with the components active inside it, read one directory at a time.

#include "glob/glob_walker.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <span>
#include <utility>

#include "sys/dir_iterator.h"
#include "sys/path.h"
#include "sys/syscalls.h"

namespace kiv::glob {

namespace {

// Leaves one byte of the path buffer for the terminating null that enter writes.
constexpr size_t path_limit = GlobWalker::path_buffer_size - 1;
constexpr uint32_t no_ancestor = UINT32_MAX;
// O_DIRECTORY makes opening anything else fail with ENOTDIR, which run and resolve_link use to
// tell files from directories without a separate stat. Links are followed, as O_NOFOLLOW is not
// set.
constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// For a directory, `set` holds the components active inside it. For a symlink it holds those
// active in the directory that contains the link, since the link's own name is evaluated only once
// it is resolved. The brace initialisers that push items depend on the field order.
struct WorkItem {
    enum class Kind : uint8_t { directory, symlink };
    Kind kind = Kind::directory;
    std::string path;
    ComponentSet set;
    Fd fd = fd_none;  // an open directory (a resolved link); the walk owns it
    // Where the link's own name begins in `path`; read only for symlink items.
    uint32_t last_element_start = 0;
    // Index into Walk::identities of the directory this item was found in, or no_ancestor.
    uint32_t ancestor = no_ancestor;
};

SysError name_too_long(std::string_view path)
{
    return SysError::with_path(ENAMETOOLONG, SyscallTag::open, path.substr(0, GlobWalker::path_buffer_size));
}

} // namespace

// run opens the base and enters the start directory; enter reads a directory to its end, and
// visit_entry reports matches and pushes what remains to be read. The reader and the current_
// fields describe one directory at a time, so nothing may enter another directory while entries
// are being visited; subdirectories wait on the stack instead.
struct GlobWalker::Walk {
    // A directory on the way down from the start, so that a followed link leading back into one
    // of its own ancestors is reported but not walked again (a link to "." would otherwise grow
    // the paths until the kernel's link limit, and two such links double the work per level).
    struct Identity {
        dev_t device;
        ino_t inode;
        // Index of the containing directory's entry, which makes each chain a linked list ending
        // at no_ancestor.
        uint32_t parent;
    };

    GlobWalker& walker;
    std::vector<std::string>* results;
    std::vector<WorkItem> stack;
    // Only grows during a walk, because stack items and parents refer to it by index. It stays
    // empty unless links are followed.
    std::vector<Identity> identities;
    std::unique_ptr<DirIterator> reader = std::make_unique<DirIterator>();
    std::string current_path;
    ComponentSet current_set;
    uint32_t current_ancestor = no_ancestor;
    // Relative paths are opened against this descriptor, so it has to stay open until the stack is
    // empty.
    Fd base = fd_none;
    std::array<char, 4 * GlobWalker::path_buffer_size> join_buffer;

    Walk(GlobWalker& walker, std::vector<std::string>* results)
        : walker(walker)
        , results(results)
    {
    }

    // An error ends run with items still on the stack, and resolved links among them own open
    // descriptors.
    ~Walk()
    {
        for (WorkItem& item : stack)
            fd::close_unless_stdio(std::exchange(item.fd, fd_none));
        if (base > 2)
            fd::close_unless_stdio(std::exchange(base, fd_none));
    }

    uint32_t component_count() const { return static_cast<uint32_t>(walker.components_.size()); }
    const Component& component(uint32_t index) const { return walker.components_[index]; }

    // One path can be reached through several active components, so matched_ decides whether it is
    // new. That set belongs to the walker and the walk does not clear it, so a second walk adds no
    // path to `results` that the first one recorded.
    void report(std::string_view path)
    {
        auto entry = walker.matched_.get_or_put(path);
        if (!entry.found && results)
            results->emplace_back(path);
    }

    std::string join(std::string_view directory, std::string_view name)
    {
        if (walker.absolute) {
            const std::string_view parts[2] = { directory, name };
            auto joined = path_join_normalize(std::span<char>(join_buffer), parts);
            if (joined)
                return std::string(*joined);
        }
        // Used for relative results, and also when the normalised path could not be produced. An
        // empty directory adds no separator, so the start directory's entries come out as "a"
        // rather than "/a".
        std::string out;
        out.reserve(directory.size() + 1 + name.size());
        out.append(directory);
        if (!out.empty() && !name.empty() && out.back() != '/')
            out.push_back('/');
        out.append(name);
        return out;
    }

    Maybe<void> run()
    {
        const std::string& pattern = walker.pattern_;
        const uint32_t n = component_count();
        if (!pattern.empty() && pattern[0] == '/') {
            const uint32_t prefix_end = walker.literal_prefix_end_;
            const std::string start_path = prefix_end > 0 ? pattern.substr(0, prefix_end) : std::string("/");
            const uint32_t start_index = prefix_end > 0 ? walker.literal_prefix_index_ + 1 : walker.literal_prefix_index_;
            if (start_path.size() > path_limit)
                return fail(name_too_long(start_path));
            auto opened = sys::openat(AT_FDCWD, start_path.c_str(), directory_flags, 0);
            if (prefix_end > 0 && start_index >= n) {
                // The whole pattern is a path: it names itself when it exists.
                if (opened) {
                    fd::close_unless_stdio(*opened);
                    // A directory opens and a plain file fails with ENOTDIR, and both are
                    // reported. ENOENT just means no match.
                    report(start_path);
                } else if (opened.error().errnum == ENOTDIR) {
                    report(start_path);
                } else if (opened.error().errnum != ENOENT) {
                    return fail(std::move(opened.error()));
                }
                return {};
            }
            // Here a missing prefix directory is an error, unlike the ENOENT case of a wholly
            // literal path.
            if (!opened)
                return fail(std::move(opened.error()));
            base = *opened;
            ComponentSet start(n);
            start.add(start_index);
            if (auto entered = enter(start_path, std::move(start), fd_none, no_ancestor, true); !entered)
                return entered;
        } else {
            std::string_view cwd = walker.cwd_;
            // The working directory may arrive with its terminating null counted in; that byte
            // must not become part of the joined paths.
            if (!cwd.empty() && cwd.back() == '\0')
                cwd.remove_suffix(1);
            if (cwd.empty())
                cwd = ".";
            if (cwd.size() > path_limit)
                return fail(name_too_long(cwd));
            const std::string cwd_z(cwd);
            auto opened = sys::openat(AT_FDCWD, cwd_z.c_str(), directory_flags, 0);
            if (!opened)
                return fail(std::move(opened.error()));
            base = *opened;
            ComponentSet start(n);
            start.add(0);
            // An empty start path keeps results relative to the working directory, and these same
            // paths still open correctly because `base` is that directory.
            if (auto entered = enter(walker.absolute ? cwd : std::string_view(), std::move(start), fd_none, no_ancestor, true); !entered)
                return entered;
        }
        while (!stack.empty()) {
            // Moved out and popped before it is handled, since both handlers may push and so
            // reallocate the stack.
            WorkItem item = std::move(stack.back());
            stack.pop_back();
            Maybe<void> done = item.kind == WorkItem::Kind::symlink
                ? resolve_link(item)
                : enter(item.path, std::move(item.set), std::exchange(item.fd, fd_none), item.ancestor, false);
            fd::close_unless_stdio(std::exchange(item.fd, fd_none));
            if (!done)
                return done;
        }
        return {};
    }

    // Reads one directory: `own_fd` is an already open descriptor of it (taken over), and
    // `is_base` says the base descriptor is this directory.
    Maybe<void> enter(std::string_view path, ComponentSet set, Fd own_fd, uint32_t ancestor, bool is_base)
    {
        // Closes the directory on each way out of enter. The base descriptor is never stored here,
        // as later items still need it.
        struct Closer {
            Fd fd;
            ~Closer() { fd::close_unless_stdio(fd); }
        } owned { own_fd };
        if (path.size() > path_limit)
            return fail(name_too_long(path));
        // The shared buffer supplies the terminated string for openat and room to append the dot
        // steps; current_path takes its own copy below.
        char* buffer = walker.path_buffer_.get();
        size_t length = path.size();
        std::memcpy(buffer, path.data(), length);
        buffer[length] = '\0';
        const uint32_t n = component_count();
        bool collapsed = false;
        if (uint32_t i = set.single(); i != UINT32_MAX) {
            // Leading "." and ".." steps are walked by name rather than matched against entries.
            while (i < n && (component(i).kind == ComponentKind::dot || component(i).kind == ComponentKind::dot_dot)) {
                const bool up = component(i).kind == ComponentKind::dot_dot;
                const std::string_view step = length == 0 ? (up ? ".." : ".") : (up ? "/.." : "/.");
                if (length + step.size() > path_limit)
                    return fail(name_too_long(std::string_view(buffer, length)));
                std::memcpy(buffer + length, step.data(), step.size());
                length += step.size();
                buffer[length] = '\0';
                collapsed = true;
                ++i;
            }
            // The same reduction as in eval_dir, needed here because the start set does not pass
            // through it.
            while (i + 1 < n && component(i).kind == ComponentKind::double_star && component(i + 1).kind == ComponentKind::double_star)
                ++i;
            // Reached by a pattern that ends in dot steps, such as "..", and by one with no
            // components. The second case must stop here, or n - 1 below would wrap around.
            if (i >= n)
                return {};
            set.clear();
            set.add(i);
        }
        Fd dir = owned.fd;
        if (dir == fd_none) {
            // After a dot step the base is no longer the directory to read, so the extended path
            // is opened instead.
            if (is_base && !collapsed) {
                dir = base;
            } else {
                auto opened = sys::openat(base, buffer, directory_flags, 0);
                if (!opened)
                    return fail(std::move(opened.error()));
                dir = owned.fd = *opened;
            }
        }
        current_path.assign(buffer, length);
        current_ancestor = ancestor;
        // Identities serve only the loop check for links. If fstat fails, the chain simply skips
        // this directory and continues from its parent.
        if (walker.follow_symlinks) {
            if (auto status = sys::fstat(dir)) {
                identities.push_back({ status->st_dev, status->st_ino, ancestor });
                current_ancestor = static_cast<uint32_t>(identities.size() - 1);
            }
        }

        const uint32_t last = n - 1;
        // Several active components still need the full read. The name is not put through
        // match_component, so "src/.env" is found even with dot off.
        if (set.single() == last && component(last).kind == ComponentKind::literal) {
            // The last element is a plain name: one stat answers instead of reading the directory.
            const std::string name(walker.component_text(component(last)));
            auto status = sys::stat_at(dir, name.c_str());
            if (!status) {
                if (status.error().errnum == ENOENT)
                    return {};
                SysError error = std::move(status.error());
                error.path = name;
                return fail(std::move(error));
            }
            if (walker.only_files && !S_ISREG(status->st_mode))
                return {};
            report(join(current_path, name));
            return {};
        }

        current_set = std::move(set);
        // One reader serves all directories of the walk, so it is reset before each.
        reader->reset();
        for (;;) {
            auto next = reader->next(dir);
            if (!next) {
                SysError error = std::move(next.error());
                error.path = current_path.substr(0, GlobWalker::path_buffer_size);
                return fail(std::move(error));
            }
            // A successful but empty result marks the end of the directory.
            if (!*next)
                break;
            const DirEntry entry = **next;
            visit_entry(dir, entry.name, entry.kind);
        }
        return {};
    }

    void visit_entry(Fd dir, std::string_view name, EntryKind kind)
    {
        switch (kind) {
        case EntryKind::directory: {
            DirectoryVerdict verdict = walker.eval_dir(current_set, name);
            // With only_files a completed directory is not a result, but it is still entered when
            // components remain active below it.
            if (verdict.child.empty() && !(verdict.complete && !walker.only_files))
                return;
            std::string path = join(current_path, name);
            if (verdict.complete && !walker.only_files)
                report(path);
            // Pushed after the report because the path is moved away here. No descriptor is opened
            // yet, so waiting directories cost none.
            if (!verdict.child.empty())
                stack.push_back({ WorkItem::Kind::directory, std::move(path), std::move(verdict.child), fd_none, 0, current_ancestor });
            return;
        }
        case EntryKind::sym_link:
            if (walker.follow_symlinks) {
                // What the link points to is unknown until it is opened, so the item carries the
                // unadvanced set and resolve_link evaluates the name later.
                if (!walker.matches_any(current_set, name))
                    return;
                std::string path = join(current_path, name);
                // The name is the tail of the joined path: "src/link" has 8 characters and "link"
                // 4, so the name starts at 4.
                const uint32_t start = static_cast<uint32_t>(path.size() - name.size());
                stack.push_back({ WorkItem::Kind::symlink, std::move(path), current_set, fd_none, start, current_ancestor });
            } else if (!walker.only_files && walker.matches_file(current_set, name)) {
                report(join(current_path, name));
            }
            return;
        case EntryKind::file:
            if (walker.matches_file(current_set, name))
                report(join(current_path, name));
            return;
        case EntryKind::unknown: {
            // Some file systems do not give the entry type while listing. Filtering by name first
            // avoids an lstat for entries that cannot match.
            if (!walker.matches_any(current_set, name))
                return;
            const std::string name_z(name);
            auto status = sys::lstat_at(dir, name_z.c_str());
            // An entry that cannot be examined, for instance one removed since the listing, is
            // skipped and the walk goes on.
            if (!status)
                return;
            const EntryKind found = entry_kind_from_mode(status->st_mode);
            // Only kinds handled above are passed on, so the recursion is one level deep; an entry
            // that is still unknown is dropped.
            if (found == EntryKind::directory || found == EntryKind::sym_link || found == EntryKind::file)
                visit_entry(dir, name_z, found);
            return;
        }
        default:
            return;
        }
    }

    // Climbs the parent chain from the directory holding the link, comparing device and inode.
    // Just that chain counts: a link to a sibling directory is still walked under its own path. If
    // fstat fails the link is treated as new.
    bool is_own_ancestor(Fd fd, uint32_t ancestor) const
    {
        auto status = sys::fstat(fd);
        if (!status)
            return false;
        for (uint32_t at = ancestor; at != no_ancestor; at = identities[at].parent) {
            if (identities[at].device == status->st_dev && identities[at].inode == status->st_ino)
                return true;
        }
        return false;
    }

    Maybe<void> resolve_link(WorkItem& item)
    {
        if (item.path.size() > path_limit)
            return fail(name_too_long(item.path));
        const std::string_view name = std::string_view(item.path).substr(item.last_element_start);
        auto opened = sys::openat(base, item.path.c_str(), directory_flags, 0);
        if (opened) {
            // The link is judged by its own name, as if it were a directory of that name in its
            // parent.
            DirectoryVerdict verdict = walker.eval_dir(item.set, name);
            // The open descriptor passes to the new item, so enter reads it without opening the
            // path again. The path is copied, not moved, because the report below still uses it.
            if (!verdict.child.empty() && !is_own_ancestor(*opened, item.ancestor))
                stack.push_back({ WorkItem::Kind::directory, item.path, std::move(verdict.child), *opened, 0, item.ancestor });
            else
                fd::close_unless_stdio(*opened);
            if (verdict.complete && !walker.only_files)
                report(item.path);
            return {};
        }
        const int errnum = opened.error().errnum;
        // The target exists but is no directory, so the link is matched like a file.
        if (errnum == ENOTDIR) {
            if (walker.matches_file(item.set, name))
                report(item.path);
            return {};
        }
        // Other failures, such as a missing target or a cycle of links, end the walk only if asked
        // to. Otherwise the link itself is the match, except with only_files.
        if (walker.error_on_broken_symlinks)
            return fail(SysError::with_path(errnum, SyscallTag::open, item.path));
        if (!walker.only_files && walker.matches_file(item.set, name))
            report(item.path);
        return {};
    }
};

// Without a result list, matches are recorded only in matched_.
Maybe<void> GlobWalker::walk()
{
    Walk walk(*this, nullptr);
    return walk.run();
}

// Paths are appended as they are found, so after an error `results` still holds those reported
// before it.
Maybe<void> GlobWalker::walk_collect(std::vector<std::string>& results)
{
    Walk walk(*this, &results);
    return walk.run();
}

} // namespace kiv::glob
