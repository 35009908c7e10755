/*
 * Supplies the option reader with a function that compiles a test-name pattern into an engine
 * regular expression, or does nothing in a build without the engine.
 */
#include "cli/engine_services/test_name_pattern.h"

#include "cli/options/option_reader.h"

#if KIV_HAVE_ENGINE
#include "engine/patterns.h"
#endif

namespace kiv::cli {

#if KIV_HAVE_ENGINE

namespace {

void release_pattern(void* handle) { RegularExpression__destroy(static_cast<RegularExpressionHandle*>(handle)); }

bool compile_pattern(std::string_view pattern, bool utf8, CompiledPattern& out)
{
    KivString text = KivString::host(utf8 ? HostString::utf8(pattern) : HostString::latin1(pattern));
    RegularExpressionHandle* handle = RegularExpression__create(&text, 0);
    // An invalid pattern still yields a handle, which must be destroyed here because `out` is
    // filled only on success.
    if (!RegularExpression__isValid(handle)) {
        RegularExpression__destroy(handle);
        return false;
    }
    // From here `out` carries the handle together with the function that frees it.
    out.handle = handle;
    out.release = &release_pattern;
    return true;
}

}

void install_test_name_pattern_compiler() { OptionReader::set_pattern_compiler(&compile_pattern); }

#else

void install_test_name_pattern_compiler() { }

#endif

}
