/*
 * Builds the settings record a command runs with and hands out one shared instance of it.
 * create_context stores the tag, resets the record to its defaults, publishes its address and
 * then, for tags flagged in the table, replaces args with what the option reader returns. get
 * dereferences the published address, so it may be called only after the first reset. Later resets
 * assign into the same objects, so references taken earlier stay valid but show the new values.
 */
#include "cli/options/command_context.h"

#include "cli/cli.h"
#include "cli/options/option_reader.h"
#include "sys/argv.h"

namespace kiv::cli::Command {

namespace {

// Rows match tags by position alone. A missing last row would still compile and read as false for
// both flags.
struct TagEntry {
    bool parse;
    bool config;
};

// By tag number.
constexpr TagEntry tag_table[tag_count] = {
    { false, true },  // 0 add
    { true, true },   // 1 auto
    { true, true },   // 2 build
    { false, true },  // 3 kivx
    { false, false }, // 4 create
    { true, false },  // 5 discord
    { true, false },  // 6 getcompletes
    { true, false },  // 7 help
    { true, false },  // 8 init
    { false, false }, // 9 info
    { false, true },  // 10 install
    { true, false },  // 11 completions
    { false, false }, // 12 link
    { false, true },  // 13 pm
    { false, true },  // 14 remove
    { true, true },   // 15 run
    { true, true },   // 16 node
    { true, true },   // 17 test
    { false, false }, // 18 unlink
    { false, true },  // 19 update
    { true, false },  // 20 upgrade
    { true, false },  // 21 repl
    { true, false },  // 22 reserved
    { true, false },  // 23 exec
    { false, true },  // 24 patch
    { false, true },  // 25 patch_commit
    { false, true },  // 26 outdated
    { false, true },  // 27 update_interactive
    { false, true },  // 28 publish
    { false, true },  // 29 audit
    { true, false },  // 30 why
};

// Created with the process and never destroyed: commands and the runtime hold references to it.
Context& the_context()
{
    static Context* context = new Context();
    return *context;
}

InstallSettings& the_install_settings()
{
    static InstallSettings* settings = new InstallSettings();
    return *settings;
}

}

std::atomic<uint8_t> current_tag { 0 };
std::atomic<Context*> context_ptr { nullptr };

// A Tag can hold values up to 255, so the range check comes before the indexing; 31 and above give
// false.
bool tag_parses_options(Tag tag) { return static_cast<size_t>(tag) < tag_count && tag_table[static_cast<size_t>(tag)].parse; }
bool tag_loads_config(Tag tag) { return static_cast<size_t>(tag) < tag_count && tag_table[static_cast<size_t>(tag)].config; }

void Context::init_defaults()
{
    Context& context = the_context();
    context = Context();
    the_install_settings() = InstallSettings();
    // The Context just assigned has a null install pointer, so each reset must link the settings
    // again.
    context.install = &the_install_settings();
    auto start = static_cast<unsigned __int128>(cli::start_time());
    // Low half first: a start time of 2^64 + 5 is stored as { 5, 1 }.
    context.start_time[0] = static_cast<uint64_t>(start);
    context.start_time[1] = static_cast<uint64_t>(start >> 64);
    context_ptr.store(&context, std::memory_order_seq_cst);
}

Context& get() { return *context_ptr.load(std::memory_order_seq_cst); }

std::expected<Context*, AnyErrorCode> create_context(Tag tag, std::span<const std::string_view> arguments)
{
    current_tag.store(static_cast<uint8_t>(tag));
    Context::init_defaults();
    Context& context = get();
    if (tag_parses_options(tag)) {
        auto result = OptionReader::read(tag, arguments);
        // On failure the tag and the published record stay in place; only args is left unassigned
        // here.
        if (!result)
            return std::unexpected(result.error());
        context.args = std::move(*result);
    }
    return &context;
}

std::expected<Context*, AnyErrorCode> create_context(Tag tag)
{
    const auto& arguments = argv::init();
    return create_context(tag, arguments);
}

}
