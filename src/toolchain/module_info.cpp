/*
 * Builds a module's import and export records as one kind byte each plus a flat run of 32-bit
 * operands, with names held as ids into an interned string table. Callers intern names first and
 * pass the ids to the request and add methods. finish then rewrites exports of imported bindings,
 * and serialize, which runs finish if that has not happened yet, writes the lists out as bytes.
 * Everything that walks the operands steps by operand_count, so that count has to match what the
 * add method of the kind appends.
 */
#include "toolchain/module_info.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "base/panic.h"
#include "base/wyhash.h"

namespace kiv {

namespace {

// Keeps the low 32 bits of the hash. The same value picks the slot and fills the upper half of an
// index entry, so lookup and rebuild must both use this function.
uint32_t string_hash(std::string_view text) { return uint32_t(Wyhash::one_shot(0, text)); }

uint32_t checked_count(size_t count)
{
    // Counts are written as 32 bits, and a truncated one would make a reader split the lists at
    // the wrong place, so an oversized list panics instead.
    if (count > std::numeric_limits<uint32_t>::max())
        panic_with_message("internal error: module information count does not fit in 32 bits");
    return static_cast<uint32_t>(count);
}

void put_u32(std::vector<uint8_t>& out, uint32_t value)
{
    // Least significant byte first whatever the host's byte order: 0x01020304 is written as 04 03
    // 02 01.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void pad4(std::vector<uint8_t>& out)
{
    // Padding is relative to the start of the output: 5 bytes get three zeros, 8 bytes get none.
    while (out.size() % 4 != 0)
        out.push_back(0);
}

} // namespace

ModuleInfo ModuleInfo::create(bool is_typescript)
{
    ModuleInfo info;
    info.is_typescript = is_typescript;
    return info;
}

// Equal texts get the same id, and ids count up from 0 in order of first use. They index
// string_lengths and string_offsets_, so strings are only ever appended.
uint32_t ModuleInfo::intern(std::string_view text)
{
    const uint32_t hash = string_hash(text);
    if (!string_index_.empty()) {
        const size_t mask = string_index_.size() - 1;
        // Linear probing ends at the first empty slot. One always exists because the table is at
        // most half full.
        for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const uint64_t entry = string_index_[slot];
            if (entry == 0)
                break;
            // The low half holds id + 1 and the high half the hash. Comparing the hash first
            // spares most byte comparisons, but the text still decides, since different strings
            // can share a hash.
            const uint32_t id = uint32_t(entry) - 1;
            if (uint32_t(entry >> 32) == hash && string(id) == text)
                return id;
        }
    }
    // The two highest ids are the markers whole_namespace and default_binding, so the table must
    // stop before it would hand them out.
    if (text.size() > std::numeric_limits<uint32_t>::max() || string_lengths.size() >= whole_namespace)
        panic_with_message("called `Result::unwrap()` on an `Err` value");
    uint32_t id = static_cast<uint32_t>(string_lengths.size());
    // The offset is the size before the append, which is where the new text begins.
    string_offsets_.push_back(string_bytes.size());
    string_bytes.append(text);
    string_lengths.push_back(static_cast<uint32_t>(text.size()));
    // With 64 slots, the string with id 32 gives 33 * 2 = 66 and forces a rebuild to 128. The
    // rebuild picks up the new string too, so that branch inserts nothing itself.
    if ((size_t(id) + 1) * 2 > string_index_.size())
        grow_string_index();
    else {
        const size_t mask = string_index_.size() - 1;
        size_t slot = hash & mask;
        while (string_index_[slot] != 0)
            slot = (slot + 1) & mask;
        string_index_[slot] = uint64_t(hash) << 32 | (id + 1);
    }
    return id;
}

// Kept at most half full; rebuilt from the strings, which are all in the table by then.
void ModuleInfo::grow_string_index()
{
    // The size stays a power of two, which the `size - 1` masks rely on.
    const size_t size = string_index_.empty() ? 64 : string_index_.size() * 2;
    string_index_.assign(size, 0);
    const size_t mask = size - 1;
    for (uint32_t id = 0; id < string_lengths.size(); ++id) {
        const uint32_t hash = string_hash(string(id));
        size_t slot = hash & mask;
        while (string_index_[slot] != 0)
            slot = (slot + 1) & mask;
        string_index_[slot] = uint64_t(hash) << 32 | (id + 1);
    }
}

std::string_view ModuleInfo::string(uint32_t id) const
{
    // An id outside the table, a marker included, throws from `at`. The view points into
    // string_bytes, so a later intern that reallocates the buffer leaves it dangling.
    return std::string_view(string_bytes).substr(string_offsets_.at(id), string_lengths.at(id));
}

// The slot of a request's position + 1 for an interned specifier, null for an id outside the table.
uint32_t* ModuleInfo::request_slot(uint32_t specifier, bool deferred)
{
    if (specifier >= string_lengths.size())
        return nullptr;
    // Two neighbouring slots per specifier: id 3 uses slot 6 for a plain request and slot 7 for a
    // deferred one.
    const size_t at = size_t(specifier) * 2 + (deferred ? 1 : 0);
    if (at >= request_slots_.size())
        request_slots_.resize(string_lengths.size() * 2, 0);
    return &request_slots_[at];
}

void ModuleInfo::request_module(uint32_t specifier, int32_t attributes, bool deferred)
{
    // A repeat with the same specifier and deferred mark is dropped, and the attributes of the
    // first request stay.
    if (uint32_t* slot = request_slot(specifier, deferred)) {
        if (*slot != 0)
            return;
        *slot = static_cast<uint32_t>(requested_specifiers.size()) + 1;
    } else {
        // An id outside the string table has no slot, so its duplicates are found by scanning the
        // requests.
        for (size_t i = 0; i < requested_specifiers.size(); ++i) {
            if (requested_specifiers[i] == specifier && (requested_deferred[i] != 0) == deferred)
                return;
        }
    }
    requested_specifiers.push_back(specifier);
    requested_attributes.push_back(attributes);
    requested_deferred.push_back(deferred ? 1 : 0);
}

void ModuleInfo::append(RecordKind kind, std::initializer_list<uint32_t> values)
{
    record_kinds.push_back(static_cast<uint8_t>(kind));
    operands.insert(operands.end(), values);
}

size_t ModuleInfo::operand_count(uint8_t kind)
{
    switch (kind) {
    case 0:
    case 1:
    case 8: return 1;
    case 7: return 2;
    default: return 3;
    }
}

void ModuleInfo::add_declared(uint32_t name, bool lexical)
{
    append(lexical ? RecordKind::declared_lexical : RecordKind::declared_var, {name});
}

void ModuleInfo::add_import(uint32_t module, uint32_t import_name, uint32_t local_name, bool ts)
{
    append(ts ? RecordKind::import_single_ts : RecordKind::import_single, {module, import_name, local_name});
}

void ModuleInfo::add_import_namespace(uint32_t module, uint32_t local_name)
{
    // The marker sits where a single import has its imported name. finish copies it like a name
    // when the namespace is exported again.
    append(RecordKind::import_namespace, {module, whole_namespace, local_name});
}

void ModuleInfo::add_import_namespace_deferred(uint32_t module, uint32_t local_name)
{
    append(RecordKind::import_namespace_deferred, {module, whole_namespace, local_name});
}

bool ModuleInfo::mark_exported(uint32_t name)
{
    // Marker ids go into a short list, because indexing the bit table by them would need billions
    // of entries.
    if (name >= string_lengths.size()) {
        for (uint32_t fixed : exported_fixed_) {
            if (fixed == name)
                return true;
        }
        exported_fixed_.push_back(name);
        return false;
    }
    if (name >= exported_names_.size())
        exported_names_.resize(string_lengths.size(), false);
    if (exported_names_[name])
        return true;
    exported_names_[name] = true;
    return false;
}

void ModuleInfo::add_export_local(uint32_t export_name, uint32_t local_name)
{
    if (mark_exported(export_name))
        return;
    // The third operand is a placeholder: it gives the record the same width as an indirect
    // export, so finish can convert it in place.
    append(RecordKind::export_local, {export_name, local_name, default_binding});
}

void ModuleInfo::add_export_indirect(uint32_t export_name, uint32_t import_name, uint32_t module)
{
    if (mark_exported(export_name))
        return;
    append(RecordKind::export_indirect, {export_name, import_name, module});
}

void ModuleInfo::add_export_namespace(uint32_t export_name, uint32_t module)
{
    if (mark_exported(export_name))
        return;
    append(RecordKind::export_namespace, {export_name, module});
}

void ModuleInfo::add_export_star(uint32_t module) { append(RecordKind::export_star, {module}); }

void ModuleInfo::replace_string_id(uint32_t old_id, uint32_t new_id)
{
    // Operands are compared whatever their role, so the id changes both as a module and as a name.
    // The string table itself is left alone.
    for (uint32_t& operand : operands) {
        if (operand == old_id)
            operand = new_id;
    }
    bool changed = false;
    for (uint32_t& specifier : requested_specifiers) {
        if (specifier == old_id) {
            specifier = new_id;
            changed = true;
        }
    }
    if (!changed)
        return;
    // Slots are keyed by specifier id, so they are rebuilt once an id changes. Requests that now
    // share an id are not merged; the slot keeps the later position.
    std::fill(request_slots_.begin(), request_slots_.end(), 0);
    for (size_t i = 0; i < requested_specifiers.size(); ++i) {
        if (uint32_t* slot = request_slot(requested_specifiers[i], requested_deferred[i] != 0))
            *slot = static_cast<uint32_t>(i) + 1;
    }
}

void ModuleInfo::finish()
{
    struct Import {
        size_t position;
        uint32_t module;
        uint32_t import_name;
        bool is_namespace;
    };
    // Imports by local name id, gathered in a pass of their own because an export may be recorded
    // before its import. Deferred namespace imports are left out, so exports of them stay local.
    std::unordered_map<uint32_t, Import> imports;
    size_t at = 0;
    for (uint8_t kind : record_kinds) {
        size_t count = operand_count(kind);
        if (at + count > operands.size())
            panic_with_message("internal error: module information operands past the end of the list");
        if (kind == uint8_t(RecordKind::import_single) || kind == uint8_t(RecordKind::import_single_ts) ||
            kind == uint8_t(RecordKind::import_namespace)) {
            imports[operands[at + 2]] =
                Import {at, operands[at], operands[at + 1], kind == uint8_t(RecordKind::import_namespace)};
        }
        at += count;
    }
    if (!imports.empty()) {
        std::vector<size_t> retagged;
        at = 0;
        for (size_t i = 0; i < record_kinds.size(); ++i) {
            uint8_t kind = record_kinds[i];
            size_t count = operand_count(kind);
            // An import {m, n, l} and a local export {x, l, marker} give the indirect export {x,
            // n, m}. Module and imported name swap order between the two kinds.
            if (kind == uint8_t(RecordKind::export_local)) {
                auto found = imports.find(operands[at + 1]);
                if (found != imports.end()) {
                    record_kinds[i] = uint8_t(RecordKind::export_indirect);
                    operands[at + 1] = found->second.import_name;
                    operands[at + 2] = found->second.module;
                    if (!found->second.is_namespace && is_typescript)
                        retagged.push_back(found->second.position);
                }
            }
            at += count;
        }
        // Operand positions back to record indices for the imports to retag.
        at = 0;
        // Every kind has at least one operand, so an operand position belongs to one record.
        // Retagging keeps the width at three, so the step below stays right.
        for (size_t i = 0; i < record_kinds.size() && !retagged.empty(); ++i) {
            for (size_t position : retagged) {
                if (position == at)
                    record_kinds[i] = uint8_t(RecordKind::import_single_ts);
            }
            at += operand_count(record_kinds[i]);
        }
    }
    finished = true;
}

std::vector<uint8_t> ModuleInfo::serialize()
{
    if (!finished)
        finish();
    std::vector<uint8_t> out;
    // Nine bytes per request are the specifier, the attributes and the deferred mark. The 32
    // covers four counts, the flag word and at most six padding bytes.
    out.reserve(32 + record_kinds.size() + operands.size() * 4 + requested_specifiers.size() * 9 +
                string_lengths.size() * 4 + string_bytes.size());
    put_u32(out, checked_count(record_kinds.size()));
    out.insert(out.end(), record_kinds.begin(), record_kinds.end());
    pad4(out);
    put_u32(out, checked_count(operands.size()));
    for (uint32_t operand : operands)
        put_u32(out, operand);
    // One count serves three parallel lists: specifiers, attributes and deferred marks.
    put_u32(out, checked_count(requested_specifiers.size()));
    for (uint32_t specifier : requested_specifiers)
        put_u32(out, specifier);
    for (int32_t attributes : requested_attributes)
        put_u32(out, static_cast<uint32_t>(attributes));
    out.insert(out.end(), requested_deferred.begin(), requested_deferred.end());
    pad4(out);
    // Flags share one byte, so a TypeScript module that uses import.meta gives 3. Three zero bytes
    // fill the word and keep what follows aligned.
    out.push_back(static_cast<uint8_t>((uses_import_meta ? 1 : 0) | (is_typescript ? 2 : 0) | (third_flag ? 4 : 0)));
    out.push_back(0);
    out.push_back(0);
    out.push_back(0);
    put_u32(out, checked_count(string_lengths.size()));
    // Only lengths are written; a reader gets each offset by summing the lengths before it.
    for (uint32_t length : string_lengths)
        put_u32(out, length);
    out.insert(out.end(), string_bytes.begin(), string_bytes.end());
    return out;
}

int32_t ModuleInfo::attributes_for_loader(uint8_t loader)
{
    // Loader numbers: jsx 0, js 1, ts 2, tsx 3, css 4, file 5, json 6, jsonc 7, toml 8, wasm 9, napi 10,
    // base64 11, dataurl 12, text 13, the shell loader 14, sqlite 15 and 16, html 17, yaml 18, json5 19, md 20.
    static constexpr std::string_view texts[] = {
        "jsx", "js", "ts", "tsx", "css", "file", "", "jsonc", "toml", "wasm", "napi", "base64", "dataurl", "text",
        "sh", "sqlite", "sqlite", "html", "yaml", "json5", "md",
    };
    // JSON has a fixed negative value and never reaches the table of texts.
    if (loader == 6)
        return json_attributes;
    // The table has 21 entries, so 255 and any other number from 21 up mean no attributes.
    if (loader >= std::size(texts))
        return no_attributes;
    // Interning may add a string, so this has to run before serialize. Loaders 15 and 16 share one
    // id.
    return static_cast<int32_t>(intern(texts[loader]));
}

} // namespace kiv
