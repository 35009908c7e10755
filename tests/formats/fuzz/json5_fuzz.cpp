// The JSON5 reader on arbitrary bytes.

#include "formats/json5.h"
#include "fuzz_support.h"

// The scope is declared first and so destroyed last: the arena stays entered until the source and
// log are gone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kiv;
    const fuzz::InputScope input;
    const logger::Source source("input.json5", "file", fuzz::input_text(data, size));
    logger::Log log;
    fuzz::check_failure_reported(JSON5Parser::parse(source, log, input.heap), log);
    return 0;
}
