// The TOML reader on arbitrary bytes.

#include "formats/toml_parser.h"
#include "fuzz_support.h"

// The source views the fuzzer's bytes without copying them, so the parse must finish before this
// function returns the buffer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kiv;
    const fuzz::InputScope input;
    const logger::Source source("input.toml", "file", fuzz::input_text(data, size));
    logger::Log log;
    fuzz::check_failure_reported(TOMLParser::parse(source, log, input.heap, false), log);
    return 0;
}
