/*
 * Checks five command-line option tables and the lookups over them. The hash function is pinned to
 * known values, and the hashed lookup is then compared with a linear scan that serves as the
 * reference. The remaining tests cover row counts, slot numbering, unknown names that end the
 * process, and help rows whose plain text must match the marked-up text.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cli/options/param_table.h"
#include "sys/output.h"

namespace kiv::cli {
namespace {

// The empty string yields the 64-bit offset basis, because FNV-1a starts from it and then mixes in
// one byte at a time.
TEST(Fnv1a, PublishedValues)
{
    EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(fnv1a_64("foobar"), 0x85944171f73967e8ull);
    // Compiles only while the hash stays usable in constant expressions.
    static_assert(fnv1a_64("a") == 0xaf63dc4c8601ec8cull);
}

// In the rows below, params equals flags + singles + multis + 1, for example 43 + 46 + 16 + 1 =
// 106 for the auto table. The extra row is the positional one, which takes no slot. The index size
// is a separate count, since aliases add entries and rows without a long name add none.
struct Sizes {
    const ParamTable* table;
    size_t params, index, flags, singles, multis;
};

TEST(ParamTables, SizesOfTheFiveTables)
{
    const Sizes sizes[] = {
        { &ParamTables::auto_table(), 106, 105, 43, 46, 16 },
        { &ParamTables::build_table(), 79, 79, 37, 31, 10 },
        { &ParamTables::run_table(), 104, 103, 41, 46, 16 },
        { &ParamTables::test_table(), 122, 122, 46, 58, 17 },
        { &ParamTables::default_table(), 94, 93, 34, 44, 15 },
    };
    for (const Sizes& s : sizes) {
        SCOPED_TRACE(s.table->name);
        EXPECT_EQ(s.table->params.size(), s.params);
        EXPECT_EQ(s.table->long_index.size(), s.index);
        EXPECT_EQ(s.table->flag_count, s.flags);
        EXPECT_EQ(s.table->single_count, s.singles);
        EXPECT_EQ(s.table->multi_count, s.multis);
        EXPECT_EQ(s.table->help().size(), s.params);
        EXPECT_TRUE(s.table->has_positional());
    }
    EXPECT_EQ(ParamTables::build_only_help().size(), 57u);
    EXPECT_EQ(ParamTables::test_only_help().size(), 28u);
    // Rows 0 and 27 are the first row of one list and the last row of the other, so a shift at
    // either of these ends shows up.
    EXPECT_EQ(ParamTables::build_only_help()[0].long_name, "production");
    EXPECT_EQ(ParamTables::test_only_help()[27].long_name, "shard");
}

const ParamTable* all_tables[] = { &ParamTables::auto_table(), &ParamTables::build_table(), &ParamTables::run_table(),
    &ParamTables::test_table(), &ParamTables::default_table() };

// Every long name and alias is found by hash and lands on the first row of that name, exactly as
// the linear lookup in table order does; each kind's slots are numbered 0, 1, 2... in table order.
TEST(ParamTables, HashLookupAgreesWithLinearLookup)
{
    for (const ParamTable* table : all_tables) {
        SCOPED_TRACE(table->name);
        EXPECT_TRUE(std::is_sorted(table->long_index.begin(), table->long_index.end(),
            [](const LongIndexEntry& a, const LongIndexEntry& b) { return a.hash < b.hash; }));
        size_t next_slot[3] = { 0, 0, 0 };
        for (size_t i = 0; i < table->params.size(); i++) {
            const Param& param = table->params[i];
            if (!param.is_positional()) {
                // Counter 0 is for flags, 1 for single values and 2 for repeated ones; a
                // takes_value that is neither none nor many counts as single.
                size_t kind = param.takes_value == TakesValue::none ? 0 : param.takes_value == TakesValue::many ? 2 : 1;
                EXPECT_EQ(param.kind_index, next_slot[kind]++) << param.long_name;
            }
            std::vector<std::string> names;
            // A row may have an empty long name, as -i in the run table does, and a bare "--" must
            // not be looked up for it.
            if (!param.long_name.empty())
                names.push_back("--" + std::string(param.long_name));
            for (auto alias : param.aliases)
                names.push_back("--" + std::string(alias));
            for (const auto& name : names) {
                size_t linear = ParamTable::find_linear(table->params, name);
                // Addresses are compared, not contents, so a duplicate name that resolved to a
                // later row would fail here.
                EXPECT_EQ(&table->find_long(name), &table->params[linear]) << name;
            }
            if (param.short_name != 0) {
                std::string short_name = { '-', param.short_name };
                size_t linear = ParamTable::find_linear(table->params, short_name);
                EXPECT_EQ(&table->find(short_name), &table->params[linear]) << short_name;
            }
        }
        EXPECT_EQ(next_slot[0], table->flag_count);
        EXPECT_EQ(next_slot[1], table->single_count);
        EXPECT_EQ(next_slot[2], table->multi_count);
    }
    const ParamTable& test = ParamTables::test_table();
    EXPECT_EQ(&test.find_long("--grep"), &test.find_long("--test-name-pattern"));
    EXPECT_EQ(test.find("-u").long_name, "update-snapshots");
    // One letter can stand for different options: -u is update-snapshots in the test table and
    // origin in the run table.
    EXPECT_EQ(ParamTables::run_table().find("-u").long_name, "origin");
    EXPECT_EQ(ParamTables::run_table().find("-i").long_name, "");
    // position_of reports an unknown name as -1, whereas find_long ends the process.
    EXPECT_EQ(test.position_of("--no-such-option"), -1);
    EXPECT_EQ(ParamTables::auto_table().position_of("--grep"), -1);
}

TEST(ParamTablesDeathTest, UnknownNameIsAnInternalError)
{
    EXPECT_DEATH(ParamTables::auto_table().find_long("--no-such-option"),
        "internal error: entered unreachable code: --no-such-option is not a parameter\\.");
    EXPECT_DEATH(ParamTable::find_linear(ParamTables::auto_table().params, "--nope"), "clap: no such parameter");
    EXPECT_DEATH(ParamTable::find_linear(ParamTables::auto_table().params, "x"), "clap: no such parameter");
}

// The plain help text is the markup text with the markup taken out.
TEST(ParamHelpRows, PlainTextIsTheMarkupWithoutTags)
{
    for (const ParamTable* table : all_tables) {
        for (const ParamHelp& row : table->help()) {
            EXPECT_EQ(Output::pretty_fmt(row.help, false), row.help_plain) << row.long_name;
            EXPECT_EQ(row.value_name.empty(), row.takes_value == TakesValue::none) << row.long_name;
        }
    }
    const ParamHelp& bail = ParamTables::test_only_help()[14];
    EXPECT_EQ(bail.long_name, "bail");
    EXPECT_EQ(bail.help_plain, "Exit the test suite after <NUMBER> failures. If you do not specify a number, it defaults to 1.");
    // Asking for colours leaves this row unchanged, and its <NUMBER> survives formatting as
    // literal text.
    EXPECT_EQ(Output::pretty_fmt(bail.help, true), bail.help_plain);
}

}
}
