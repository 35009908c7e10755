// The YAML reader on arbitrary bytes.

#include "formats/yaml.h"
#include "fuzz_support.h"

// A rejected input is a normal outcome and returns 0; only a failure without a logged error aborts
// the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kiv;
    const fuzz::InputScope input;
    const logger::Source source("input.yaml", "file", fuzz::input_text(data, size));
    logger::Log log;
    fuzz::check_failure_reported(YAMLParser::parse(source, log, input.heap), log);
    return 0;
}
