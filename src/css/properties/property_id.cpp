// Property names to ids and back. The lookup lowercases into a stack buffer and probes a table
// built once, so reading a declaration's name allocates nothing.

#include "css/properties/property_id.h"

#include <array>

#include "base/packed_strings.h"
#include "css/ascii_case.h"

namespace kiv::css {

namespace {

struct PropertyEntry {
    std::string_view name;
    VendorPrefix allowed;
};

// Read while compiling only: the names are packed into one character array below, the prefixes
// beside them (rows of views were pointers the loader rewrote at every start).
constexpr PropertyEntry property_entry_rows[] = {
#define KIV_CSS_PROPERTY_ENTRY(ident, name, prefixes) {name, prefixes},
    KIV_CSS_PROPERTY_IDS(KIV_CSS_PROPERTY_ENTRY)
#undef KIV_CSS_PROPERTY_ENTRY
};
static_assert(std::size(property_entry_rows) == property_kind_count);

constexpr auto property_name_list = [] {
    std::array<std::string_view, property_kind_count> out {};
    for (size_t i = 0; i < out.size(); i++)
        out[i] = property_entry_rows[i].name;
    return out;
}();
constexpr auto property_names = pack_strings<packed_size(property_name_list)>(property_name_list);
constexpr auto property_prefixes = [] {
    std::array<VendorPrefix, property_kind_count> out {};
    for (size_t i = 0; i < out.size(); i++)
        out[i] = property_entry_rows[i].allowed;
    return out;
}();

constexpr size_t longest_name = 27;

// Open addressing over the lowercase names of the ids one may look up (not `all`, `unparsed`,
// `custom`); 512 slots keep probes short for 261 names.
class NameTable {
public:
    NameTable()
    {
        m_slots.fill(empty_slot);
        for (unsigned i = 0; i < unsigned(PropertyKind::all); i++) {
            size_t slot = hash(property_names[i]) & mask;
            while (m_slots[slot] != empty_slot)
                slot = (slot + 1) & mask;
            m_slots[slot] = uint16_t(i);
        }
    }

    // `lower` is already lowercase and hashes to `hashed`.
    std::optional<PropertyKind> find(std::string_view lower, size_t hashed) const
    {
        for (size_t slot = hashed & mask;; slot = (slot + 1) & mask) {
            uint16_t entry = m_slots[slot];
            if (entry == empty_slot)
                return std::nullopt;
            if (property_names[entry] == lower)
                return PropertyKind(entry);
        }
    }

    static constexpr uint32_t hash_start = 2166136261u;
    static uint32_t hash_step(uint32_t h, unsigned char c) { return (h ^ c) * 16777619u; }

private:
    static constexpr size_t mask = 511;
    static constexpr uint16_t empty_slot = 0xffff;

    static size_t hash(std::string_view text)
    {
        uint32_t h = hash_start;
        for (unsigned char c : text)
            h = hash_step(h, c);
        return h;
    }

    std::array<uint16_t, mask + 1> m_slots;
};

const NameTable& name_table()
{
    static const NameTable table;
    return table;
}

}

std::string_view property_kind_name(PropertyKind kind) { return property_names[unsigned(kind)]; }

VendorPrefix allowed_prefixes(PropertyKind kind) { return property_prefixes[unsigned(kind)]; }

bool takes_prefix(PropertyKind kind) { return allowed_prefixes(kind) != VendorPrefix::none; }

PropertyId PropertyId::custom_property(std::string_view name)
{
    PropertyId id(PropertyKind::custom);
    id.custom_name = name;
    id.dashed = name.size() >= 2 && name[0] == '-' && name[1] == '-';
    return id;
}

std::optional<PropertyId> PropertyId::from_name(std::string_view name, VendorPrefix prefix)
{
    if (name.size() < 3 || name.size() > longest_name)
        return std::nullopt;
    // Folded and hashed in one pass over the name.
    char lower[longest_name];
    uint32_t hashed = NameTable::hash_start;
    for (size_t i = 0; i < name.size(); i++) {
        char c = name[i] >= 'A' && name[i] <= 'Z' ? char(name[i] + 32) : name[i];
        lower[i] = c;
        hashed = NameTable::hash_step(hashed, static_cast<unsigned char>(c));
    }
    auto kind = name_table().find(std::string_view(lower, name.size()), hashed);
    if (!kind)
        return std::nullopt;
    VendorPrefix allowed = allowed_prefixes(*kind);
    if (allowed == VendorPrefix::none)
        return contains(prefix, VendorPrefix::none) ? std::optional(PropertyId(*kind)) : std::nullopt;
    if (!contains(prefix, allowed))
        return std::nullopt;
    return PropertyId(*kind, prefix);
}

PropertyId PropertyId::from_string(std::string_view written)
{
    static constexpr struct {
        std::string_view text;
        VendorPrefix prefix;
    } prefixes[] = {
        {"-webkit-", VendorPrefix::webkit},
        {"-moz-", VendorPrefix::moz},
        {"-o-", VendorPrefix::o},
        {"-ms-", VendorPrefix::ms},
    };
    // No property name starts with "--": a custom property, the commonest name in some
    // sheets, skips the prefix and table look-ups.
    if (written.size() >= 2 && written[0] == '-' && written[1] == '-')
        return custom_property(written);
    std::string_view bare = written;
    VendorPrefix prefix = VendorPrefix::none;
    for (const auto& candidate : prefixes) {
        if (written.empty() || written[0] != '-')
            break;
        if (starts_with_ignoring_ascii_case(written, candidate.text)) {
            bare = written.substr(candidate.text.size());
            prefix = candidate.prefix;
            break;
        }
    }
    if (auto id = from_name(bare, prefix))
        return *id;
    return custom_property(written);
}

}
