// JSON with comments, define values and the package.json name/version scanner on arbitrary bytes.

#include "formats/json_parser.h"
#include "formats/package_name_scanner.h"
#include "fuzz_support.h"

// Runs three readers over the same bytes and the same arena. Each block has its own log, because
// an error left by one reader would otherwise excuse a silent failure of the next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kiv;
    const fuzz::InputScope input;
    const logger::Source source("input.jsonc", "file", fuzz::input_text(data, size));
    {
        logger::Log log;
        fuzz::check_failure_reported(JSONParser::parse_jsonc(source, log, input.heap), log);
    }
    {
        logger::Log log;
        fuzz::check_failure_reported(JSONParser::parse_define_value(source, log, input.heap), log);
    }
    {
        logger::Log log;
        // Creating the scanner can already fail, and that failure must be logged too. On success,
        // name and version are checked even when parse_value failed, since neither may ever exceed
        // buffer_size.
        auto scanner = PackageNameVersionScanner::init(input.heap, source, log);
        if (scanner) {
            fuzz::check_failure_reported(scanner->parse_value(), log);
            if (scanner->name().size() > PackageNameVersionScanner::buffer_size
                || scanner->version().size() > PackageNameVersionScanner::buffer_size)
                fuzz::fail("a scanned name or version is longer than its buffer");
        } else {
            fuzz::check_failure_reported(scanner, log);
        }
    }
    return 0;
}
