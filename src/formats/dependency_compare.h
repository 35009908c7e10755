#pragma once
// Comparisons of dependency records whose texts live in different string buffers (the saved
// lockfile against the one being built, or a lockfile against a package.json). Each record is
// read together with its own buffer. The package manager's `DependencyVersion` and `Dependency`
// records hand their fields to these functions.

#include <cstdint>
#include <string_view>

#include "formats/semver_range.h"
#include "formats/semver_string.h"

namespace kiv::dependency_compare {

// The flagged-text variant of a dependency version: a flag byte and a text.
struct FlaggedText {
    uint8_t flag = 0;
    semver::String text;
};

// The npm variant: the package name and the parsed version query.
struct NpmVersion {
    semver::String name;
    const semver::QueryGroup* query = nullptr;
};

// The repository variant: four texts in their fixed order.
struct RepositoryFields {
    semver::String fields[4];
};

// What the sorting of dependency lists reads: the name and the behavior-flags byte.
struct SortKey {
    semver::String name;
    uint8_t behavior = 0;
};

// Equal when the first flag byte being 1 agrees with bit 0 of the second, and the texts have the
// same bytes (a stretch past its buffer reads as empty).
bool flagged_text_eql(const FlaggedText& a, std::string_view a_buffer, const FlaggedText& b, std::string_view b_buffer);

// Equal names (a stretch past its buffer makes them unequal) and queries of the same shape whose
// range nodes agree field by field; tag texts are compared through their hashes and bytes.
bool npm_eql(const NpmVersion& a, std::string_view a_buffer, const NpmVersion& b, std::string_view b_buffer);

// Fields 1 and 2 equal; then field 4 when both have one, else field 3.
bool repository_eql(const RepositoryFields& a, std::string_view a_buffer, const RepositoryFields& b,
    std::string_view b_buffer);

// Order of two dependencies of one list (both in `buffer`): kinds by the behavior bits, then names.
int order(std::string_view buffer, const SortKey& a, const SortKey& b);
inline bool less_than(std::string_view buffer, const SortKey& a, const SortKey& b) { return order(buffer, a, b) < 0; }

} // namespace kiv::dependency_compare
