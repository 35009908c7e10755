/*
 * Renders a markdown file for the terminal and exits with the result. show_markdown_file reads the
 * text, settles width, colours and picture support, and hands these to md::render_ansi. Pictures
 * are considered only for a coloured terminal, which is then queried over stdin and stdout. If it
 * accepts them, remote images are downloaded together into temporary files, and ImageFiles maps
 * each URL to its local copy during rendering. A failed download leaves its URL out of the map and
 * does not stop the document.
 */
#include "cli/markdown_viewer.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

#include "cli/commands.h"
#include "console/terminal_mode.h"
#include "install/http_thread.h"
#include "markdown/ansi_renderer.h"
#include "markdown/markdown.h"
#include "resolver/file_reads.h"
#include "sys/file_helpers.h"
#include "sys/global.h"
#include "sys/output.h"
#include "sys/random.h"
#include "sys/sys_error.h"
#include "sys/syscalls.h"

namespace kiv::cli {

namespace {

constexpr size_t path_limit = 1024;

// Maps an image URL, exactly as written in the document, to its temporary file. The renderer holds
// a pointer to this object, so it must live until rendering is over.
struct ImageFiles final : md::RemoteImages {
    std::unordered_map<std::string, std::string> paths;
    std::string_view local_path(std::string_view url) const override
    {
        // The returned view points into the map's own string and lasts as long as that entry. An
        // empty view means there is no local copy.
        auto found = paths.find(std::string(url));
        return found == paths.end() ? std::string_view() : std::string_view(found->second);
    }
};

// Undoes the mode change made for the query: the saved settings go back first, then ttySetMode
// gets 0 to match the earlier 1.
void restore_stdin_mode(const termios& saved)
{
    ::tcsetattr(0, TCSANOW, &saved);
    console::ttySetMode(0, 0);
}

// Asks the terminal whether it takes kitty graphics: a one-pixel query, answered within 80 ms
// with ";OK" by terminals that do.
bool ask_terminal_for_graphics()
{
    // If stdin is not a terminal there are no settings to save and nobody to answer, so the query
    // is never written.
    termios saved;
    if (::tcgetattr(0, &saved) != 0)
        return false;
    console::ttySetMode(0, 1);
    static constexpr std::string_view query = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
    bool supported = false;
    if (::write(1, query.data(), query.size()) == static_cast<ssize_t>(query.size())) {
        pollfd input { 0, POLLIN, 0 };
        char answer[128];
        ssize_t got;
        // Waits once and reads once. Silence, an interrupted wait or an answer split over several
        // reads counts as no support.
        if (::poll(&input, 1, 80) == 1 && (got = ::read(0, answer, sizeof answer)) > 0)
            supported = got >= 5 && std::string_view(answer, size_t(got)).find(";OK\x1b\\") != std::string_view::npos;
    }
    restore_stdin_mode(saved);
    return supported;
}

// A usable COLUMNS wins over the real window size. columns_from_text returns 0 for text it
// rejects, and also for "0", so both fall through to the window size and then to 80.
uint16_t terminal_columns()
{
    if (const char* given = ::getenv("COLUMNS"))
        if (uint16_t columns = columns_from_text(given))
            return columns;
    winsize size {};
    if (::ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col)
        return size.ws_col;
    return 80;
}

// Fetches each distinct http(s) image of the document at once and keeps what came back whole in
// temporary files, so the renderer can hand the terminal local paths.
void fetch_remote_images(std::string_view text, ImageFiles& files)
{
    std::vector<std::string> urls;
    // The views point into the strings of sources, which must therefore stay unchanged while this
    // set is in use.
    std::unordered_set<std::string_view> seen;
    std::vector<std::string> sources = md::image_sources(text);
    for (const std::string& url : sources) {
        if (url.size() >= 7 && (url.starts_with("http://") || url.starts_with("https://")) && seen.insert(url).second)
            urls.push_back(url);
    }
    if (urls.empty())
        return;
    std::mutex lock;
    std::condition_variable finished_one;
    size_t finished = 0;
    std::vector<install::HttpResult> results(urls.size());
    // Counts only the requests really scheduled. A URL that does not parse is skipped, and waiting
    // for urls.size() results would then never end.
    size_t started = 0;
    for (size_t i = 0; i < urls.size(); i++) {
        http_client::RequestSpec spec;
        if (!http_client::parse_target(urls[i], spec.target))
            continue;
        http_client::use_environment_proxy(spec);
        started++;
        // The callback uses this function's locals by reference, so the function must not return
        // before the wait below has seen every scheduled request finish.
        install::HttpThread::get().schedule(std::move(spec), [&, i](install::HttpResult&& result) {
            std::lock_guard held(lock);
            results[i] = std::move(result);
            finished++;
            // Notifying while the lock is held keeps the waiter from returning and destroying the
            // condition variable during this call.
            finished_one.notify_one();
        });
    }
    {
        std::unique_lock held(lock);
        finished_one.wait(held, [&] { return finished == started; });
    }
    std::string_view folder = resolver::FileReads::tmpdir();
    for (size_t i = 0; i < urls.size(); i++) {
        const install::HttpResult& result = results[i];
        // Only a complete 200 answer with a body becomes a file; redirects still unresolved,
        // errors and empty bodies are dropped.
        if (!result.error.empty() || result.status != 200 || result.body.empty())
            continue;
        char name[32];
        // The fixed part takes 8 bytes, the number at most 16 hex digits and the terminator 1, so
        // 25 of the 32 bytes are used at most.
        std::snprintf(name, sizeof name, "/kiv-md-%" PRIx64, random_u64());
        std::string path = std::string(folder) + name + std::string(image_file_extension(urls[i]));
        if (path.size() > path_limit)
            continue;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            continue;
        bool written = true;
        // A short write moves done forward and the loop goes on. An interrupted one is retried,
        // and any other failure clears written, which ends the loop and has the partial file
        // removed.
        for (size_t done = 0; done < result.body.size() && written;) {
            ssize_t n = ::write(fd, result.body.data() + done, result.body.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            written = n > 0;
            done += n > 0 ? size_t(n) : 0;
        }
        ::close(fd);
        if (written)
            files.paths.emplace(urls[i], std::move(path));
        else
            while (::unlink(path.c_str()) != 0 && errno == EINTR) { }
    }
}

}  // namespace

uint16_t columns_from_text(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    // An underscore may stand only between digits: "1_000" gives 1000, while "_80", "80_" and
    // "+_80" give 0.
    if (text.empty() || text.front() == '_' || text.back() == '_')
        return 0;
    uint32_t value = 0;
    for (char c : text) {
        if (c == '_')
            continue;
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + uint32_t(c - '0');
        // Checking after each digit also keeps the sum from overflowing: the largest value reached
        // is 65535 * 10 + 9, which fits in 32 bits.
        if (value > 65535)
            return 0;
    }
    return static_cast<uint16_t>(value);
}

// Looks only at the very end of the URL and is case-sensitive, so "a.png?v=2" and "a.PNG" both
// give ".bin".
std::string_view image_file_extension(std::string_view url)
{
    if (url.ends_with(".png"))
        return ".png";
    if (url.ends_with(".jpg") || url.ends_with(".jpeg"))
        return ".jpg";
    if (url.ends_with(".gif"))
        return ".gif";
    if (url.ends_with(".webp"))
        return ".webp";
    return ".bin";
}

void show_markdown_file(std::string_view path)
{
    Maybe<std::string> text = sys::read_file_at(fd_none, path);
    if (!text)
        exit_with(false, error_line(std::string(SystemErrno::name(text.error().errnum))), 1);
    md::AnsiOptions options;
    options.columns = terminal_columns();
    options.colors = Output::stdout_colors;
    options.hyperlinks = false;
    // Pictures only where a person reads the output.
    bool images = options.colors && Output::stdout_is_terminal();
    // The short circuit matters: without images the terminal is never queried, so no escape
    // sequence lands in piped output.
    options.kitty_graphics = images && md::kitty_graphics_supported(ask_terminal_for_graphics);
    ImageFiles files;
    // "![" is a cheap test that spares documents without image syntax the scan and the network.
    if (options.kitty_graphics && text->size() > 1 && text->find("![") != std::string::npos) {
        fetch_remote_images(*text, files);
        if (!files.paths.empty())
            options.remote_images = &files;
    }
    std::string absolute;
    if (!path.starts_with('/')) {
        char cwd[path_limit];
        if (::getcwd(cwd, sizeof cwd))
            absolute = cwd;
        absolute.push_back('/');
    }
    absolute.append(path);
    size_t slash = absolute.rfind('/');
    // Relative image paths start from the document's folder: "docs/a.md" read in "/home/u" gives
    // "/home/u/docs", and "/a.md" gives "/".
    std::string base_dir = slash == std::string::npos ? "." : slash == 0 ? "/" : absolute.substr(0, slash);
    options.base_dir = base_dir;
    options.light = md::terminal_is_light();
    md::RenderResult result = md::render_ansi(*text, md::terminal_parse_options(), options);
    // Tested before ok() so that excessive nesting gets its own message instead of the general
    // one.
    if (result.status == md::status_too_deep)
        exit_with(false, error_line("markdown rendering exceeded the stack — input is too deeply nested"), 1);
    if (!result.ok())
        exit_with(false, error_line("failed to render markdown"), 1);
    exit_with(true, result.output, 0);
}

}  // namespace kiv::cli
