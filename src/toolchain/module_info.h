#pragma once
// The imports and exports of one ES module, recorded by the printer so that the engine can link the
// module without parsing the printed text again: records over a table of interned strings, with a
// finishing pass and a flat serialized form.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class ModuleInfo {
public:
    enum class RecordKind : uint8_t {
        declared_var = 0,
        declared_lexical = 1,
        import_single = 2,
        import_single_ts = 3,
        import_namespace = 4,
        export_indirect = 5,
        export_local = 6,
        export_namespace = 7,
        export_star = 8,
        import_namespace_deferred = 9,
    };
    static constexpr uint32_t default_binding = 0xFFFFFFFFu; // also the third operand of a local export
    static constexpr uint32_t whole_namespace = 0xFFFFFFFEu;
    static constexpr int32_t no_attributes = -1;
    static constexpr int32_t json_attributes = -4;

    static ModuleInfo create(bool is_typescript);

    uint32_t intern(std::string_view text);
    void request_module(uint32_t specifier, int32_t attributes, bool deferred);
    void add_declared(uint32_t name, bool lexical);
    void add_import(uint32_t module, uint32_t import_name, uint32_t local_name, bool ts);
    void add_import_namespace(uint32_t module, uint32_t local_name);
    void add_import_namespace_deferred(uint32_t module, uint32_t local_name);
    // True when the name was exported before (nothing changes).
    bool mark_exported(uint32_t name);
    void add_export_local(uint32_t export_name, uint32_t local_name);
    void add_export_indirect(uint32_t export_name, uint32_t import_name, uint32_t module);
    void add_export_namespace(uint32_t export_name, uint32_t module);
    void add_export_star(uint32_t module);
    void replace_string_id(uint32_t old_id, uint32_t new_id);
    // Exports of imported bindings become indirect exports.
    void finish();
    std::vector<uint8_t> serialize();

    // The string-id attributes of an import's loader type ("json" is -4, none -1); `loader` is the
    // loader number, 255 for none.
    int32_t attributes_for_loader(uint8_t loader);

    bool uses_import_meta = false;
    bool is_typescript = false;
    bool third_flag = false;
    bool finished = false;

    std::vector<uint8_t> record_kinds;
    std::vector<uint32_t> operands;
    std::vector<uint32_t> requested_specifiers;
    std::vector<int32_t> requested_attributes;
    std::vector<uint8_t> requested_deferred;
    std::string string_bytes;
    std::vector<uint32_t> string_lengths;

    std::string_view string(uint32_t id) const;

private:
    void append(RecordKind kind, std::initializer_list<uint32_t> values);
    static size_t operand_count(uint8_t kind);
    void grow_string_index();
    uint32_t* request_slot(uint32_t specifier, bool deferred);

    // The builder's lookups are flat tables over string ids, not node-based maps: a module's summary
    // is built on a pool thread and released on the script thread, where freeing a node per name
    // (a dense module declares dozens) was a cross-thread free each.
    // Open addressing over the strings: a slot holds the id's hash bits above the id + 1 (0 is empty).
    std::vector<uint64_t> string_index_;
    // Per specifier id, the request's position + 1, without and with the deferred mark.
    std::vector<uint32_t> request_slots_;
    // Per string id, whether the name was exported; names outside the table in `exported_fixed_`.
    std::vector<bool> exported_names_;
    std::vector<uint32_t> exported_fixed_;
    std::vector<uint64_t> string_offsets_;
};

} // namespace kiv
