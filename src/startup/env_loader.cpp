#include "startup/env_loader.h"

#include "base/panic.h"
#include "sys/output.h"
#include "sys/syscalls.h"
#include "sys/usage_counters.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <fcntl.h>

extern char** environ;

namespace kiv {

namespace {

bool is_name_char(uint8_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

bool is_reference_char(uint8_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_ws(std::string_view s, size_t i) { return EnvParser::is_whitespace(static_cast<uint8_t>(s[i])); }

size_t skip_ws(std::string_view s, size_t i)
{
    while (i < s.size() && is_ws(s, i))
        ++i;
    return i;
}

std::string_view trim_ws(std::string_view s)
{
    size_t start = skip_ws(s, 0);
    size_t end = s.size();
    while (end > start && is_ws(s, end - 1))
        --end;
    return s.substr(start, end - start);
}

size_t name_end(std::string_view s, size_t i)
{
    while (i < s.size() && is_name_char(static_cast<uint8_t>(s[i])))
        ++i;
    return i;
}

bool is_quote(char c) { return c == '"' || c == '\'' || c == '`'; }

// Finds the closing quote of a value opened at `open`. A candidate closes only when nothing but
// whitespace follows it up to a line break, a "#" or the end, so inner quotes stay part of the value.
// Returns the quote's position and the position parsing goes on at.
bool find_closing_quote(std::string_view s, size_t open, size_t& close, size_t& resume)
{
    const char quote = s[open];
    size_t j = open + 1;
    while (j < s.size()) {
        char c = s[j];
        if (c == '\\') {
            j += 2;
            continue;
        }
        if (c == quote) {
            size_t m = j + 1;
            bool crossed_line = false;
            while (m < s.size() && is_ws(s, m)) {
                if (s[m] == '\n' || s[m] == '\r')
                    crossed_line = true;
                ++m;
            }
            if (m == s.size() || s[m] == '#' || crossed_line) {
                close = j;
                resume = m;
                return true;
            }
            j += 2;
            continue;
        }
        ++j;
    }
    return false;
}

// Builds a quoted value from s[open..close] (both quotes included) into `out`, without the quotes.
void build_quoted_value(std::string_view s, size_t open, size_t close, std::string& out)
{
    const char quote = s[open];
    out.clear();
    for (size_t i = open; i <= close;) {
        char c = s[i];
        if (c == '\r') {
            out.push_back('\n');
            i += (i + 1 <= close && s[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        if (c == '\\' && quote == '"' && i + 1 <= close) {
            char next = s[i + 1];
            if (next == 'n') {
                out.push_back('\n');
                i += 2;
                continue;
            }
            if (next == 'r') {
                out.push_back('\r');
                i += 2;
                continue;
            }
            out.push_back('\\');
            // A raw carriage return after the backslash is still normalised.
            if (next == '\r') {
                i += 1;
                continue;
            }
            out.push_back(next);
            i += 2;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    // Drop the quotes.
    out.erase(out.size() - 1);
    out.erase(0, 1);
}

uint64_t realtime_ns()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(now.tv_nsec);
}

// The order of the loaded-files line: the standard files first, most specific first.
constexpr std::string_view print_order[8] = {
    ".env.development.local", ".env.production.local", ".env.test.local", ".env.local",
    ".env.development", ".env.production", ".env.test", ".env",
};

constexpr std::string_view development_files[] = { ".env.development.local", ".env.local", ".env.development", ".env" };
constexpr std::string_view production_files[] = { ".env.production.local", ".env.local", ".env.production", ".env" };
constexpr std::string_view test_files[] = { ".env.test.local", ".env.test", ".env" };

} // namespace

std::optional<EnvHandling> EnvHandling::parse(std::string_view text)
{
    if (text == "inline")
        return EnvHandling { inline_all, {} };
    if (text == "disable")
        return EnvHandling { disable, {} };
    size_t star = text.find('*');
    if (star == std::string_view::npos)
        return std::nullopt;
    if (star == 0)
        return EnvHandling { inline_all, {} };
    return EnvHandling { with_prefix, std::string(text.substr(0, star)) };
}

std::optional<DirectoryListing> DirectoryListing::read(const char* path, std::span<const std::string_view> names)
{
    Maybe<Fd> dir = sys::open_dir(path);
    if (!dir)
        return std::nullopt;
    DirectoryListing listing;
    std::string name_text;
    for (std::string_view name : names) {
        name_text.assign(name);
        // An entry of any kind counts, a symbolic link whether or not it leads anywhere, as in a
        // listing of the directory.
        if (sys::lstat_at(*dir, name_text.c_str()))
            listing.add(name);
    }
    (void)sys::close(*dir);
    return listing;
}

void EnvParser::skip_whitespace() { position = skip_ws(contents, position); }

EnvLoader& EnvLoader::process()
{
    // Never destroyed: exit callbacks and other threads may still ask it while the process ends.
    static EnvLoader* loader = new EnvLoader(EnvMap::process());
    return *loader;
}

EnvLoader::S3Credentials::~S3Credentials()
{
    // Secrets are zeroed before their storage is freed.
    for (std::string* secret : { &secret_access_key, &session_token, &access_key_id }) {
        volatile char* bytes = secret->data();
        for (size_t i = 0; i < secret->size(); ++i)
            bytes[i] = 0;
    }
}

void EnvLoader::load_process(char** environment)
{
    if (m_process_loaded)
        return;
    char** entries = environment ? environment : environ;
    bool copy_of_environ = !environment && m_map->empty();
    size_t count = 0;
    while (entries && entries[count])
        ++count;
    if (count > m_map->size())
        m_map->reserve(count - m_map->size());
    for (size_t i = 0; i < count; ++i) {
        std::string_view entry = entries[i];
        if (entry.empty())
            continue;
        size_t equals = entry.find('=');
        if (equals == 0)
            continue;   // a variable needs a name
        if (equals == std::string_view::npos) {
            m_map->put_owned(entry, std::string());
            continue;
        }
        m_map->put_owned(entry.substr(0, equals), std::string(entry.substr(equals + 1)));
    }
    if (copy_of_environ)
        m_map->mark_same_as_process_environment();
    m_process_loaded = true;
}

std::optional<std::string_view> EnvLoader::lookup_reference(std::string_view name) const
{
    if (!name.empty() && name.front() == '$')
        name.remove_prefix(1);
    if (name.empty())
        return std::nullopt;
    return m_map->get(name);
}

bool EnvLoader::is_set(std::string_view name) const
{
    std::optional<std::string_view> value = lookup_reference(name);
    if (!value)
        return false;
    return !(value->empty() || *value == "0" || *value == "false" || *value == "\"\"" || *value == "''");
}

std::optional<bool> EnvLoader::get_bool(std::string_view name) const
{
    std::optional<std::string_view> value = lookup_reference(name);
    if (!value)
        return std::nullopt;
    return !(value->empty() || *value == "0" || *value == "NO" || *value == "OFF" || *value == "false");
}

std::optional<std::string_view> EnvLoader::get_mode() const
{
    if (std::optional<std::string_view> mode = m_map->get("KIV_ENV"))
        return mode;
    return m_map->get("NODE_ENV");
}

bool EnvLoader::is_ci() const
{
    for (std::string_view name : { "CI", "TDDIUM", "GITHUB_ACTIONS", "JENKINS_URL", "bamboo.buildKey" }) {
        if (m_map->contains(name))
            return true;
    }
    return false;
}

bool EnvLoader::reject_unauthorized()
{
    if (m_reject_unauthorized == 2) {
        std::optional<std::string_view> value = m_map->get("NODE_TLS_REJECT_UNAUTHORIZED");
        m_reject_unauthorized = (value && (*value == "false" || *value == "0")) ? 0 : 1;
    }
    return m_reject_unauthorized == 1;
}

EnvLoader::Mode EnvLoader::choose_mode(const EnvLoadRequest& request) const
{
    std::optional<std::string_view> mode = get_mode();
    if (request.test_runner || mode == "test")
        return Mode::test;
    if (request.options_select_production || (mode == "production" && !request.options_fix_mode))
        return Mode::production;
    return Mode::development;
}

std::span<const std::string_view> EnvLoader::files_of_mode(Mode mode)
{
    switch (mode) {
    case Mode::production:
        return production_files;
    case Mode::test:
        return test_files;
    case Mode::development:
        break;
    }
    return development_files;
}

AnyErrorCode EnvLoader::load_for_command(const EnvLoadRequest& request)
{
    if (request.handling == EnvHandling::none)
        return AnyError::none;
    load_process();
    Mode mode = choose_mode(request);
    if (request.handling == EnvHandling::disable)
        return AnyError::none;

    // Without a readable top-level directory nothing is loaded, explicit files included.
    std::span<const std::string_view> standard_files;
    if (request.env_files.empty() && !request.skip_standard_files)
        standard_files = files_of_mode(mode);
    std::optional<DirectoryListing> listing = DirectoryListing::read(request.top_level_directory, standard_files);
    if (!listing)
        return AnyError::none;

    uint64_t start = realtime_ns();
    std::string buffer;
    AnyErrorCode error = AnyError::none;
    if (!request.env_files.empty()) {
        error = load_env_files(request.env_files, buffer);
    } else if (!request.skip_standard_files) {
        for (std::string_view name : files_of_mode(mode)) {
            error = load_default_file(*listing, name, buffer);
            if (error != AnyError::none)
                break;
        }
    }
    if (error != AnyError::none)
        return error;
    if (!quiet)
        print_loaded_files(start);
    return AnyError::none;
}

AnyErrorCode EnvLoader::load_for_package_manager(const char* top_level_directory)
{
    load_process();
    std::optional<DirectoryListing> listing = DirectoryListing::read(top_level_directory, production_files);
    if (!listing)
        return AnyError::none;
    uint64_t start = realtime_ns();
    std::string buffer;
    for (std::string_view name : production_files) {
        AnyErrorCode error = load_default_file(*listing, name, buffer);
        if (error != AnyError::none)
            return error;
    }
    if (!quiet)
        print_loaded_files(start);
    return AnyError::none;
}

Maybe<Fd> EnvLoader::open_file(std::string_view name) const
{
    return sys::openat_bounded(base_directory == fd_none ? AT_FDCWD : base_directory, name, O_RDONLY | O_CLOEXEC, 0);
}

EnvLoader::ReadResult EnvLoader::read_file(Fd fd)
{
    ReadResult result;
    Maybe<size_t> read = File::read_to_end_into(fd, result.bytes, true);
    if (!read) {
        result.bytes.clear();
        int err = read.error().errnum;
        if (err == ENOMEM || err == EACCES || err == EISDIR || err == EPIPE) {
            result.kind = ReadResult::reportable_error;
            result.sys_error = std::move(read.error());
        } else {
            result.kind = ReadResult::error;
            result.code = AnyError::from_errno(err);
            result.errnum = err;
        }
        return result;
    }
    result.kind = result.bytes.empty() ? ReadResult::empty : ReadResult::contents;
    return result;
}

void EnvLoader::write_message(std::string_view text)
{
    if (message_sink)
        message_sink->append(text);
    else
        Output::write_str(false, text);
}

void EnvLoader::print_file_error(int errnum, std::string_view name)
{
    if (quiet)
        return;
    std::string_view errno_name = (errnum >= 1 && errnum <= SystemErrno::max && SystemErrno::has_name(errnum))
        ? SystemErrno::name(errnum)
        : std::string_view("UNKNOWN");
    std::string text;
    bool colors = !message_sink && Output::stderr_colors;
    if (colors)
        text.append("\x1b[0m\x1b[31m");
    text.append(errno_name);
    if (colors)
        text.append("\x1b[0m");
    text.append(" error loading ");
    text.append(name);
    text.append(" file\n");
    write_message(text);
}

// Reads, parses and expands an opened file. `loaded` tells whether the file's record may be kept:
// false only for an error code, which stops the loading.
AnyErrorCode EnvLoader::load_file_contents(Fd fd, std::string_view name, std::string& buffer, bool& loaded)
{
    ReadResult read = read_file(fd);
    loaded = true;
    switch (read.kind) {
    case ReadResult::error:
        // The code that stops the loading does not name the file; the message does.
        print_file_error(read.errnum, name);
        loaded = false;
        return read.code;
    case ReadResult::reportable_error:
        print_file_error(read.sys_error.errnum, name);
        return AnyError::none;
    case ReadResult::empty:
        return AnyError::none;
    case ReadResult::contents:
        parse_and_expand(read.bytes, buffer);
        return AnyError::none;
    }
    return AnyError::none;
}

AnyErrorCode EnvLoader::load_default_file(const DirectoryListing& listing, std::string_view name, std::string& buffer)
{
    if (listing.empty() || !listing.contains(name))
        return AnyError::none;
    std::optional<EnvFileRecord>& slot = m_slots[slot_for_file(name)];
    if (slot) {
        usage_counters::increment(usage_counters::Feature::dotenv);
        return AnyError::none;
    }
    auto fill_slot = [&] { slot = EnvFileRecord { std::string(name), std::string(name), "file" }; };
    Maybe<Fd> opened = open_file(name);
    if (!opened) {
        int err = opened.error().errnum;
        if (err == ENOENT || err == EISDIR) {
            fill_slot();
            return AnyError::none;
        }
        if (err == EACCES || err == EBUSY) {
            print_file_error(err, name);
            fill_slot();
            return AnyError::none;
        }
        // The code that stops the loading does not name the file; the message does.
        print_file_error(err, name);
        return AnyError::from_errno(err);
    }
    Fd fd = *opened;
    bool loaded = false;
    AnyErrorCode error = load_file_contents(fd, name, buffer, loaded);
    (void)sys::close(fd);
    if (!loaded)
        return error;
    fill_slot();
    usage_counters::increment(usage_counters::Feature::dotenv);
    return AnyError::none;
}

AnyErrorCode EnvLoader::load_env_files(std::span<const std::string> entries, std::string& buffer)
{
    for (size_t e = entries.size(); e-- > 0;) {
        std::string_view entry = entries[e];
        while (!entry.empty() && entry.front() == ' ')
            entry.remove_prefix(1);
        while (!entry.empty() && entry.back() == ' ')
            entry.remove_suffix(1);
        // The pieces of an entry, last first: a file never overrides, so the last named file wins.
        size_t end = entry.size();
        for (;;) {
            size_t comma = end == 0 ? std::string_view::npos : entry.rfind(',', end - 1);
            size_t start = comma == std::string_view::npos ? 0 : comma + 1;
            std::string_view name = entry.substr(start, end - start);
            if (!name.empty()) {
                AnyErrorCode error = load_explicit_file(name, buffer);
                if (error != AnyError::none)
                    return error;
            }
            if (comma == std::string_view::npos)
                break;
            end = comma;
        }
    }
    return AnyError::none;
}

AnyErrorCode EnvLoader::load_explicit_file(std::string_view name, std::string& buffer)
{
    std::string key(name);
    if (m_loaded_file_set.contains(key)) {
        usage_counters::increment(usage_counters::Feature::dotenv);
        return AnyError::none;
    }
    auto record = [&] {
        m_loaded_file_set.insert(key);
        m_loaded_files.push_back(key);
    };
    // A named file that cannot be opened (or whose name is too long to open) is skipped without a
    // word and still listed, so an optional --env-file costs nothing when it is absent.
    if (name.size() >= plat::path_max) {
        record();
        return AnyError::none;
    }
    Maybe<Fd> opened = open_file(name);
    if (!opened) {
        record();
        return AnyError::none;
    }
    Fd fd = *opened;
    bool loaded = false;
    AnyErrorCode error = load_file_contents(fd, name, buffer, loaded);
    (void)sys::close(fd);
    if (!loaded)
        return error;
    record();
    usage_counters::increment(usage_counters::Feature::dotenv);
    return AnyError::none;
}

void EnvLoader::parse_and_expand(std::string_view s, std::string& buffer, References references)
{
    EnvMap& map = *m_map;
    const size_t before = map.size();   // variables below this position existed before the file
    EnvParser parser { s, buffer, 0 };
    const size_t length = s.size();

    auto skip_line = [&](size_t from) {
        size_t i = from;
        while (i < length && s[i] != '\n' && s[i] != '\r')
            ++i;
        parser.position = i < length ? i + 1 : length;
    };

    for (;;) {
        parser.skip_whitespace();
        size_t p = parser.position;
        if (p == length)
            break;
        size_t name_start = p;
        size_t name_stop = name_end(s, p);
        if (name_stop == name_start) {
            skip_line(name_start);
            continue;
        }
        std::string_view name = s.substr(name_start, name_stop - name_start);
        size_t separator = skip_ws(s, name_stop);
        if (separator == length) {
            skip_line(name_start);
            continue;
        }
        auto is_separator = [&](size_t i) {
            return i < length && (s[i] == '=' || (s[i] == ':' && i + 1 < length && is_ws(s, i + 1)));
        };
        if (name == "export" && separator > name_stop) {
            size_t second_stop = name_end(s, separator);
            if (second_stop > separator) {
                size_t r = skip_ws(s, second_stop);
                if (is_separator(r)) {
                    name = s.substr(separator, second_stop - separator);
                    separator = r;
                }
            }
        }
        if (!is_separator(separator)) {
            skip_line(name_start);
            continue;
        }
        size_t value_start = s[separator] == '=' ? separator + 1 : separator + 2;
        size_t k = skip_ws(s, value_start);
        std::string value;
        size_t resume;
        size_t close;
        if (k == length) {
            resume = length;
        } else if (is_quote(s[k]) && find_closing_quote(s, k, close, resume)) {
            build_quoted_value(s, k, close, buffer);
            value = buffer;
        } else {
            size_t end = value_start;
            while (end < length && s[end] != '\n' && s[end] != '\r' && s[end] != '#')
                ++end;
            value = std::string(trim_ws(s.substr(value_start, end - value_start)));
            resume = end;
        }
        parser.position = resume;

        EnvMap::Slot slot = map.get_or_put(name);
        if (slot.found_existing && slot.index < before)
            continue;   // variables that existed before the file win
        slot.value = std::move(value);
    }

    if (references == References::keep)
        return;
    // References see the map as it is now: earlier variables, this file's expanded ones, and the raw
    // text of the ones it defines further down.
    for (size_t i = before; i < map.size(); ++i) {
        if (expand_references(buffer, map, map.value_at(i)))
            map.set_value_at(i, std::string(buffer));
    }
}

bool EnvLoader::expand_references(std::string& buffer, const EnvMap& map, std::string_view t)
{
    const size_t n = t.size();
    if (n <= 1)
        return false;
    // The result is built from right to left; pieces are appended reversed and the buffer turned round
    // at the end, so no piece is moved twice.
    buffer.clear();
    auto put_in_front = [&](std::string_view piece) { buffer.append(piece.rbegin(), piece.rend()); };

    // What each replaced piece put into the buffer, leftmost last. A default that runs into text
    // already replaced (`${A:-${B}}`) takes that replaced text as its value, up to its own "}".
    struct Piece {
        size_t start;        // the "$" (or, for an escaped "$", the backslash)
        size_t end;          // end of the reference; raw text from here to `raw_end` follows it
        size_t raw_end;
        size_t raw_at;       // buffer length before the raw text
        size_t value_at;     // buffer length before the value
        bool escaped;
    };
    std::vector<Piece> pieces;

    size_t b = n;   // end of the part of t not yet copied
    for (ptrdiff_t a = static_cast<ptrdiff_t>(n) - 2; a >= 0; --a) {
        if (t[a] != '$')
            continue;
        size_t dollar = static_cast<size_t>(a);
        if (dollar > 0 && t[dollar - 1] == '\\') {
            size_t at = buffer.size();
            put_in_front(t.substr(dollar, b - dollar));   // the escaped text, backslash dropped
            pieces.push_back({ dollar - 1, b, b, at, at, true });
            b = dollar - 1;
            --a;   // together with the loop step, the scan goes on two bytes further left
            continue;
        }
        size_t name_start = dollar + 1;
        if (name_start < n && t[name_start] == '{')
            ++name_start;
        size_t j = name_start;
        while (j < n && is_reference_char(static_cast<uint8_t>(t[j])))
            ++j;
        std::string_view name = t.substr(name_start, j - name_start);
        std::optional<std::string_view> value = name.empty() ? std::nullopt : map.get(name);
        std::string_view fallback;
        if (j + 2 <= n && t[j] == ':' && t[j + 1] == '-') {
            size_t d = j + 2;
            size_t e = d;
            while (e < b && t[e] != '\\' && t[e] != '}')
                ++e;
            if (e < b || b == n) {
                fallback = t.substr(d, e - d);
                j = e;
            } else {
                // The default reaches replaced text: it ends at the first backslash or "}" of the raw
                // text between the replaced pieces (or at an escaped "$"), or at the end.
                size_t cut = 0;            // buffer length that stays: the output right of the default
                size_t replaced_from = 0;  // where the default's replaced text begins in the buffer
                size_t raw_end = n, raw_at = 0;
                size_t kept = pieces.size();   // pieces[kept..] are taken into the default
                bool stopped = false;
                j = n;
                while (kept > 0 && !stopped) {
                    const Piece& piece = pieces[kept - 1];
                    if (piece.escaped) {
                        // The default stops at the backslash; the escaped text stays after it.
                        cut = replaced_from = piece.raw_at + (piece.raw_end - piece.start - 1);
                        j = raw_end = piece.start;
                        raw_at = cut;
                        stopped = true;
                        break;
                    }
                    --kept;
                    size_t c = piece.end;
                    while (c < piece.raw_end && t[c] != '\\' && t[c] != '}')
                        ++c;
                    if (c < piece.raw_end) {
                        size_t index = piece.raw_at + (piece.raw_end - 1 - c);   // where t[c] sits
                        j = t[c] == '}' ? c + 1 : c;   // this reference's own "}" is consumed
                        cut = t[c] == '}' ? index : index + 1;
                        replaced_from = index + 1;
                        raw_end = piece.raw_end;
                        raw_at = piece.raw_at;
                        stopped = true;
                    }
                }
                if (!stopped)
                    kept = 0;
                // The default: its raw start, then the replaced text (kept reversed, as it goes back in).
                std::string replaced = buffer.substr(replaced_from);
                std::string_view raw_start = t.substr(d, b - d);
                replaced.append(raw_start.rbegin(), raw_start.rend());
                buffer.resize(cut);
                pieces.resize(kept);
                size_t value_at = buffer.size();
                if (value)
                    put_in_front(*value);
                else
                    buffer.append(replaced);
                pieces.push_back({ dollar, j, raw_end, raw_at, value_at, false });
                b = dollar;
                continue;
            }
        }
        if (j < n && t[j] == '}')
            ++j;
        size_t raw_at = buffer.size();
        put_in_front(t.substr(j, b - j));
        size_t value_at = buffer.size();
        put_in_front(value ? *value : fallback);
        pieces.push_back({ dollar, j, b, raw_at, value_at, false });
        b = dollar;
    }
    if (b == n)
        return false;
    put_in_front(t.substr(0, b));
    std::reverse(buffer.begin(), buffer.end());
    return true;
}

size_t EnvLoader::slot_for_file(std::string_view name) const
{
    for (size_t i = 0; i < standard_files.size(); ++i) {
        if (standard_files[i] == name)
            return i;
    }
    panic_fmt("not a standard .env file name: %.*s", static_cast<int>(name.size()), name.data());
}

bool EnvLoader::is_loaded(std::string_view name) const
{
    for (size_t i = 0; i < standard_files.size(); ++i) {
        if (standard_files[i] == name && m_slots[i])
            return true;
    }
    return m_loaded_file_set.contains(std::string(name));
}

size_t EnvLoader::loaded_file_count() const
{
    size_t count = m_loaded_files.size();
    for (const std::optional<EnvFileRecord>& slot : m_slots)
        count += slot.has_value();
    return count;
}

std::string EnvLoader::loaded_files_text(bool colors) const
{
    std::string text;
    if (colors)
        text.append("\x1b[2m");
    bool first = true;
    auto add = [&](std::string_view name) {
        if (!first)
            text.append(", ");
        first = false;
        text.push_back('"');
        text.append(name);
        text.push_back('"');
    };
    for (std::string_view name : print_order) {
        if (m_slots[slot_for_file(name)])
            add(name);
    }
    for (const std::string& name : m_loaded_files)
        add(name);
    if (colors)
        text.append("\x1b[0m");
    return text;
}

void EnvLoader::print_loaded_files(uint64_t start_realtime_ns)
{
    if (loaded_file_count() == 0)
        return;
    if (message_sink) {
        message_sink->append(loaded_files_text(false));
        message_sink->push_back('\n');
        return;
    }
    uint64_t now = realtime_ns();
    double elapsed_ms = now > start_realtime_ns ? static_cast<double>(now - start_realtime_ns) / 1e6 : 0.0;
    Output::print_elapsed(elapsed_ms);
    std::string line = " ";
    line.append(loaded_files_text(Output::stderr_colors));
    line.push_back('\n');
    Output::write_str(false, line);
    Output::flush();
}

} // namespace kiv
