// Versions and ranges on arbitrary bytes: the first line is a range, the rest a version. Besides
// terminating, a shown version reads back as the same version, a clone of a range shows like its
// original and the order is antisymmetric. (A shown range need not show the same after reading it
// back: two comparators of one range show space-separated, ranges of one alternative with "&&".)

#include <algorithm>
#include <string>

#include "formats/semver_range.h"
#include "fuzz_support.h"

namespace {

using namespace kiv;
using namespace kiv::semver;

std::string shown(const Version& v, std::string_view buffer)
{
    fmt::StringSink sink;
    v.display(buffer, sink);
    return sink.text;
}

std::string shown(const QueryGroup& group, std::string_view buffer)
{
    fmt::StringSink sink;
    group.display(buffer, sink);
    return sink.text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input = fuzz::input_text(data, size);
    const size_t line_end = input.find('\n');
    const std::string_view range_text = input.substr(0, line_end);
    const std::string_view version_text = line_end == std::string_view::npos ? input : input.substr(line_end + 1);

    const Version::ParseResult parsed = Version::parse(version_text);
    const Version version = parsed.version();
    // The tolerant tag reader keeps a stray sign in an implicit pre-release ("1.2.3beta+/" has the
    // pre-release "beta+" and an empty build), and a sign followed by no identifier leaves an empty
    // tag that shows as a bare sign and reads back as none: the round trip is checked on texts of
    // identifier characters only, with non-empty tags.
    const bool printable = std::all_of(version_text.begin(), version_text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '+';
    });
    const bool tags_have_text = printable && (!version.has_pre() || !version.tag.pre.slice(version_text).empty())
        && (!version.has_build() || !version.tag.build.slice(version_text).empty());
    if (parsed.valid && parsed.wildcard == Version::Wildcard::none && parsed.major.present && parsed.minor.present
        && parsed.patch.present && tags_have_text) {
        const std::string text = shown(version, version_text);
        const Version::ParseResult again = Version::parse(text);
        if (!again.valid || Version::order(version, version_text, again.version(), text) != 0)
            fuzz::fail("a shown version reads back as another version");
        if (shown(again.version(), text) != text)
            fuzz::fail("a shown version shows differently after reading it back");
    }

    const QueryGroup group = Query::parse(range_text);
    const std::string range_shown = shown(group, range_text);
    (void)group.satisfies(version, range_text, version_text);
    (void)group.satisfies_pre(version, range_text, version_text);
    (void)group.is_star();
    const QueryGroup copy = group.clone();
    if (shown(copy, range_text) != range_shown)
        fuzz::fail("a cloned range shows differently from its original");

    // The range's own comparator versions against the parsed one: order must be antisymmetric.
    const Version& other = group.head.head.range.left.version;
    const int forward = Version::order(version, version_text, other, range_text);
    const int backward = Version::order(other, range_text, version, version_text);
    if ((forward < 0) != (backward > 0) || (forward == 0) != (backward == 0))
        fuzz::fail("version order is not antisymmetric");
    return 0;
}
