// Printed packages run the same: lodash-es and date-fns are printed file by file (after the visit
// pass, readable and minified) into copies of the packages, and node runs the same calls against
// the original and the printed copies. Minified copies are also smaller than the originals.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "lexer_token_walk.h"
#include "printer_test_support.h"

namespace kiv::printer::testing {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are, so the size of the returned text is the file's size. A
// file that can't be opened gives an empty string.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// An empty failure means no file was refused by the parser. After a failure the counts cover just
// the files printed before it.
struct CopyResult {
    size_t files = 0;
    size_t original_bytes = 0;
    size_t printed_bytes = 0;
    std::string failure;
};

// Every .js file printed into `to`; package.json copied so node reads the files as modules.
CopyResult print_package(const fs::path& from, const fs::path& to, PrintSetup setup)
{
    CopyResult result;
    std::error_code ec;
    fs::create_directories(to);
    fs::copy_file(from / "package.json", to / "package.json", fs::copy_options::overwrite_existing, ec);
    for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->path().extension() != ".js")
            continue;
        // The path below the package root is kept, so relative imports between the printed files
        // still resolve.
        fs::path target = to / fs::relative(it->path(), from);
        fs::create_directories(target.parent_path());
        std::string text = read_file(it->path());
        std::string printed = print_source(text, setup);
        // print_source reports a parse failure in its returned text, so the prefix is tested
        // before anything is written; otherwise the message would land in the copy as if it were
        // code.
        if (printed.starts_with("<parse error")) {
            result.failure = it->path().string() + ": " + printed;
            return result;
        }
        std::ofstream(target, std::ios::binary) << printed;
        ++result.files;
        result.original_bytes += text.size();
        result.printed_bytes += printed.size();
    }
    return result;
}

// The script takes the two package folders as arguments, lodash first, and prints all results as
// one JSON line, so two runs compare as plain strings. Month 1 is February, so the date is a leap
// day. It is built in local time, and toISOString makes the output depend on the time zone; that
// is why the expected text comes from a run and is not written down here.
constexpr std::string_view run_script = R"(
const [lodashDir, dateFnsDir] = process.argv.slice(2);
const _ = await import(lodashDir + '/lodash.js');
const d = await import(dateFnsDir + '/index.js');
const date = new Date(2024, 1, 29, 13, 45, 7);
const out = [
  _.chunk([1, 2, 3, 4, 5], 2), _.camelCase('Foo Bar-baz'), _.kebabCase('fooBarBaz'),
  _.uniqBy([2.1, 1.2, 2.3], Math.floor), _.groupBy(['one', 'two', 'three'], 'length'),
  _.merge({ a: [{ b: 2 }] }, { a: [{ c: 3 }] }), _.template('hi <%= user %>!')({ user: 'x' }),
  _.sortBy([{ n: 'b', a: 2 }, { n: 'a', a: 1 }], ['a']), _.debounce(() => 1, 10) !== undefined,
  _.range(0, 20, 5), _.zip(['a', 'b'], [1, 2]), _.isEqual({ x: [1, { y: 2 }] }, { x: [1, { y: 2 }] }),
  _.cloneDeep(new Map([[1, { a: 1 }]])).get(1), _.escape('<a href="x">&</a>'), _.words('fred, barney'),
  d.format(date, "yyyy-MM-dd'T'HH:mm:ss EEEE do MMMM"), d.addDays(date, 1).toISOString(),
  d.differenceInCalendarDays(new Date(2024, 2, 10), date), d.formatDistance(date, new Date(2024, 5, 1)),
  d.isLeapYear(date), d.startOfWeek(date, { weekStartsOn: 1 }).toISOString(),
  d.parseISO('2024-02-29T10:00:00Z').getTime(), d.eachDayOfInterval({ start: date, end: d.addDays(date, 3) }).length,
  d.formatDuration({ years: 1, days: 3 }), d.intervalToDuration({ start: 0, end: 1e9 }),
];
console.log(JSON.stringify(out));
)";

// Error output is merged into the answer, so an exception in a printed package appears in the
// compared text and in the test's failure message.
std::string run_node(const fs::path& script, const fs::path& lodash, const fs::path& date_fns)
{
    std::string command = "node " + script.string() + " " + lodash.string() + " " + date_fns.string() + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "<no node>";
    std::string answer;
    char buffer[4096];
    // fread returns 0 at the end of the output, which ends the loop; a shorter last block is
    // appended with its real length.
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        answer.append(buffer, n);
    pclose(pipe);
    return answer;
}

TEST(PrinterNodeRun, PrintedPackagesGiveTheSameResults)
{
    const std::string dir = lexer::testing::npm_fixture_dir();
    std::error_code missing;
    fs::path modules = fs::path(dir) / "node_modules";
    ASSERT_TRUE(!dir.empty() && fs::is_directory(modules / "lodash-es", missing) &&
                fs::is_directory(modules / "date-fns", missing));
    ASSERT_EQ(std::system("node --version >/dev/null 2>&1"), 0) << "node is needed to run the packages";
    // The process id keeps test runs going on at the same time out of each other's folders.
    fs::path temp = fs::path(::testing::TempDir()) / ("kiv-printed-packages-" + std::to_string(::getpid()));
    fs::remove_all(temp, missing);
    fs::create_directories(temp);
    // The .mjs name makes node load the script as an ES module, which its top-level await needs.
    fs::path script = temp / "run.mjs";
    std::ofstream(script) << run_script;
    std::string expected = run_node(script, modules / "lodash-es", modules / "date-fns");
    // Checks that the reference run really worked: chunk of five numbers by 2 gives
    // [[1,2],[3,4],[5]], then comes the camelCase result. Without this, the same error message
    // from the original and the printed run would count as equal.
    ASSERT_TRUE(expected.starts_with("[[[1,2],[3,4],[5]],\"fooBarBaz\"")) << expected;

    // Both forms run the visit pass, so they differ just in the minify options.
    struct Form {
        const char* name;
        PrintSetup setup;
    } forms[] = {
        {"readable", {.visit = true}},
        {"minified", {.minify_whitespace = true, .minify_syntax = true, .visit = true}},
    };
    for (const Form& form : forms) {
        fs::path lodash = temp / form.name / "lodash-es";
        fs::path date_fns = temp / form.name / "date-fns";
        CopyResult a = print_package(modules / "lodash-es", lodash, form.setup);
        ASSERT_TRUE(a.failure.empty()) << a.failure;
        CopyResult b = print_package(modules / "date-fns", date_fns, form.setup);
        ASSERT_TRUE(b.failure.empty()) << b.failure;
        // A floor on the file count, because a directory walk that finds nothing or stops early
        // leaves failure empty too.
        EXPECT_GT(a.files + b.files, 1000u);
        // The readable form may be larger than its source, so the size is compared just for the
        // minified one.
        if (form.setup.minify_whitespace)
            EXPECT_LT(a.printed_bytes + b.printed_bytes, a.original_bytes + b.original_bytes);
        std::printf("%s: %zu files, %zu bytes printed from %zu\n", form.name, a.files + b.files,
                    a.printed_bytes + b.printed_bytes, a.original_bytes + b.original_bytes);
        EXPECT_EQ(run_node(script, lodash, date_fns), expected) << form.name;
    }
    // The script and both printed forms live under this folder, so one call clears them. A failed
    // ASSERT returns earlier and leaves them on disk.
    fs::remove_all(temp, missing);
}

} // namespace
} // namespace kiv::printer::testing
