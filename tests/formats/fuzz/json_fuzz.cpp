// Strict JSON and the indentation-keeping reader of the package manager on arbitrary bytes.

#include "formats/json_parser.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kiv;
    const fuzz::InputScope input;
    const logger::Source source("input.json", "file", fuzz::input_text(data, size));
    {
        logger::Log log;
        fuzz::check_failure_reported(JSONParser::parse_json(source, log, input.heap), log);
    }
    {
        logger::Log log;
        fuzz::check_failure_reported(JSONParser::parse_with_indentation(json_preset, source, log, input.heap), log);
    }
    return 0;
}
