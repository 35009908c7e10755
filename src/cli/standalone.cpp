/*
 * Finds the application embedded in the executable and starts it. from_executable fills the graph,
 * prepare_standalone joins the stored option text with the process arguments and parses just the
 * option part, and run_standalone then reads the configuration and environment files the stored
 * flags allow before it hands the entry to the runtime. The joined argument list is shared state
 * that is set once and not freed, because the options are parsed from views into it.
 */
#include "cli/standalone.h"

#include <atomic>
#include <mutex>
#include <unistd.h>

#include "cli/command_env.h"
#include "cli/commands.h"
#include "cli/config/kivfig.h"
#include "cli/entry_exit.h"
#include "cli/options/command_context.h"
#include "cli/runtime_options.h"
#include "standalone/payload_reader.h"
#include "sys/argv.h"
#if KIV_HAVE_ENGINE
#include "web/blob.h"
#endif

namespace kiv::cli {

namespace {

// While this is null, from_executable reads the embedded graph itself.
std::atomic<StandaloneModuleGraph::Reader> payload_reader { nullptr };

// The combined argument list: set once, lives until the process ends.
std::atomic<uint8_t> combined_state { 0 }; // 0 unset, 2 set
// Written under the mutex before combined_state becomes 2; readers look at the state first and
// take no lock.
std::vector<std::string>* combined_list = nullptr;
std::mutex combined_mutex;

// The first list stored wins: a later call drops its own and gets the earlier one, so references
// handed out stay valid.
const std::vector<std::string>& store_combined(std::vector<std::string>&& list)
{
    std::lock_guard guard(combined_mutex);
    if (combined_state.load(std::memory_order_acquire) != 2) {
        combined_list = new std::vector<std::string>(std::move(list));
        // Must follow the pointer assignment. A thread that reads 2 in combined_arguments then
        // also sees the finished list; in the other order it could follow a null pointer.
        combined_state.store(2, std::memory_order_seq_cst);
    }
    return *combined_list;
}

constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
constexpr bool is_quote(char c) { return c == '\'' || c == '"'; }

// The index just past the quote that closes the one at `open`, or the end of the text.
size_t past_closing_quote(std::string_view text, size_t open)
{
    // In `"ab" c` with `open` 0 the closing quote is at 3 and the result is 4. A backslash has no
    // special meaning here.
    size_t close = text.find(text[open], open + 1);
    return close == std::string_view::npos ? text.size() : close + 1;
}

}

void StandaloneModuleGraph::set_reader(Reader reader) { payload_reader.store(reader); }

StandaloneModuleGraph::Found StandaloneModuleGraph::from_executable(StandaloneModuleGraph& graph)
{
    // An installed reader replaces the built-in lookup altogether, and its answer is final.
    if (Reader reader = payload_reader.load())
        return reader(graph);
    std::string damage;
    const kiv::standalone::ModuleGraph* embedded = kiv::standalone::ModuleGraph::from_executable(damage);
    if (!embedded) {
        // A null graph has two meanings, and the damage text tells them apart: empty for no
        // payload, filled for one that does not hold together.
        if (damage.empty())
            return Found::no;
        static std::atomic<AnyErrorCode> damaged { 0 };
        graph.error = AnyError::set_from_name(damaged, "CorruptedModuleGraph");
        graph.damage = "the application embedded in this executable is damaged: " + damage;
        return Found::damaged;
    }
    for (const kiv::standalone::EmbeddedFile& file : embedded->files())
        graph.module_names.emplace_back(file.name);
    // The entry is an element of the files array, so the distance from its start is the index: 2
    // for the third file. module_names is filled in the same order, which makes the index fit
    // there too.
    graph.entry_point_id = uint32_t(&embedded->entry_point() - embedded->files().data());
    graph.exec_argv = embedded->exec_argv();
    graph.flags = embedded->flags();
    graph.payload = const_cast<kiv::standalone::ModuleGraph*>(embedded);
    return Found::yes;
}

namespace standalone {

// Takes one word per round of the outer loop. `--title 'a b' -r "x y"` gives three words: `--title
// 'a b'` with its quotes, `-r`, and `x y` without them.
std::vector<std::string> split_exec_argv(std::string_view text)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i]))
            i++;
        if (i >= text.size())
            break;
        size_t start = i;
        if (text.substr(i).starts_with("--")) {
            while (i < text.size() && !is_space(text[i]) && text[i] != '=')
                i++;
            if (i < text.size() && text[i] == '=') {
                i++;
                if (i < text.size() && is_quote(text[i])) {
                    i = past_closing_quote(text, i);
                } else {
                    while (i < text.size() && !is_space(text[i]))
                        i++;
                }
            } else if (i < text.size()) {
                // Looks ahead without moving `i`. When no quote follows, the option ends at its
                // name and the value becomes a word of its own: `--port 80` gives `--port` and
                // `80`.
                size_t next = i;
                while (next < text.size() && is_space(text[next]))
                    next++;
                if (next < text.size() && is_quote(text[next]))
                    i = past_closing_quote(text, next);
            }
            words.emplace_back(text.substr(start, i - start));
            continue;
        }
        std::string word;
        // Quoted parts may start in mid-word and join the rest: `a'b c'd` becomes `ab cd`, and a
        // bare pair of quotes gives an empty word.
        while (i < text.size() && !is_space(text[i])) {
            char c = text[i];
            // The next character is taken as it is, even a blank. A backslash at the end of the
            // text adds nothing and moves `i` past the end, which the loop conditions allow for.
            if (c == '\\') {
                if (i + 1 < text.size())
                    word += text[i + 1];
                i += 2;
            } else if (is_quote(c)) {
                i++;
                while (i < text.size() && text[i] != c) {
                    if (text[i] == '\\' && i + 1 < text.size()) {
                        word += text[i + 1];
                        i += 2;
                    } else {
                        word += text[i++];
                    }
                }
                i++; // the closing quote, when there is one
            } else {
                word += c;
                i++;
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

const std::vector<std::string>& combined_arguments()
{
    static const std::vector<std::string> empty;
    return combined_state.load(std::memory_order_acquire) == 2 ? *combined_list : empty;
}

}

// With arguments {app, --smol, x}, one of them counted as an option, and the stored text `--hot`,
// the joined list is {app, --hot, --smol, x}. option_count is 1 + 1 + 1 = 3, so the first three
// words are parsed and {x} goes to the application.
std::expected<StandaloneRun, AnyErrorCode> prepare_standalone(StandaloneModuleGraph& graph)
{
    const auto& arguments = argv::init();
    size_t from_kiv_options = argv::options_count();
    Command::Context* context = nullptr;
    std::vector<std::string> user_arguments;

    // 1. Only the program name and the option words are parsed as options.
    if (from_kiv_options > 0 || !graph.exec_argv.empty()) {
        std::vector<std::string> words = standalone::split_exec_argv(graph.exec_argv);
        std::vector<std::string> list(arguments.begin(), arguments.end());
        // The options are parsed after a program name, even when the process was given none.
        if (list.empty())
            list.emplace_back();
        list.insert(list.begin() + 1, words.begin(), words.end());
        const auto& combined = store_combined(std::move(list));
        // The cap keeps the split point inside the list when fewer words are there than were
        // counted.
        size_t option_count = std::min(combined.size(), 1 + from_kiv_options + words.size());
        std::vector<std::string_view> options(combined.begin(), combined.begin() + static_cast<ptrdiff_t>(option_count));
        auto built = Command::create_context(Command::Tag::auto_command, options);
        if (!built)
            return std::unexpected(built.error());
        context = *built;
        user_arguments.assign(combined.begin() + static_cast<ptrdiff_t>(option_count), combined.end());
    } else {
        // With no options on either side nothing is parsed: the default context serves, and
        // everything after the program name is the user's.
        Command::Context::init_defaults();
        context = &Command::get();
        if (arguments.size() > 1)
            user_arguments.assign(arguments.begin() + 1, arguments.end());
    }

    // 2. Every run targets the runtime; an embedded application installs nothing unless asked to.
    context->args.target = Target::kiv;
    if (context->install_mode == 2)
        context->install_mode = 5;

    // 3. The user's arguments are the application's.
    context->passthrough = std::move(user_arguments);

    // 4. The entry module.
    if (graph.entry_point_id >= graph.module_names.size()) {
        // An empty module list ends here as well, since no index is below zero entries.
        static std::atomic<AnyErrorCode> corrupted { 0 };
        return std::unexpected(AnyError::set_from_name(corrupted, "CorruptedModuleGraph"));
    }
    return StandaloneRun { context, graph.module_names[graph.entry_point_id] };
}

// Error codes come back for failures before the entry starts, while a bad kivfig.toml goes to
// Kivfig::fail. The configuration file is read ahead of the environment, and both ahead of the
// runtime options, which are built from the finished context.
AnyErrorCode run_standalone(StandaloneModuleGraph& graph)
{
    auto run = prepare_standalone(graph);
    if (!run)
        return run.error();
#if KIV_HAVE_ENGINE
    // 5. The entry runs as a file would: argv is the executable, the entry's virtual path, then
    // the user's arguments; the stored options count as the runtime's own (process.execArgv).
    web::set_embedded_file_lookup([](std::string_view path) -> std::optional<std::span<const uint8_t>> {
        // Looks the graph up on each call, as the lambda captures nothing, and answers with a view
        // of the embedded bytes instead of a copy.
        const kiv::standalone::ModuleGraph* embedded = kiv::standalone::ModuleGraph::installed();
        const kiv::standalone::EmbeddedFile* file = embedded ? embedded->find_virtual(path) : nullptr;
        if (!file)
            return std::nullopt;
        return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(file->contents.data()), file->contents.size());
    });
    // The stored switches decide which of the working directory's files still apply.
    Command::Context& context = *run->context;
    if (!(graph.flags & StandaloneModuleGraph::no_kivfig) && !context.config_loaded) {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd))
            if (AnyErrorCode error = Kivfig::load_file(Command::Tag::auto_command, true, Kivfig::join_path(cwd, "kivfig.toml"), context))
                Kivfig::fail(Kivfig::log(), error);
    }
    // Has to be set before load_command_env, the step that reads those files.
    if (graph.flags & StandaloneModuleGraph::no_dotenv)
        context.args.disable_default_env_files = true;
    if (AnyErrorCode error = load_command_env(context))
        return error;
    apply_runtime_options(*run->context);
    vm::RunEntryOptions options = runtime_entry_options(*run->context);
    options.version_line = version_line();
    options.script_arguments = run->context->passthrough;
    // Split from the stored text alone, so options typed on the command line do not show up here.
    options.exec_argv = standalone::split_exec_argv(graph.exec_argv);
    vm::run_file(run->entry_path, options);
#else
    exit_not_built("the script runtime");
#endif
}

}
