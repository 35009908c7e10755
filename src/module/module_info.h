#pragma once
// A module's import and export summary as the engine reads it. The transpiler already knows every
// import, export and top-level declaration of a module it prints; a source provider that carries the
// summary tells the (patched) engine to ask us for the module record instead of parsing the printed
// text a second time. Standalone executables store the summary serialized next to each module.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <wtf/Forward.h>

#include "module/module_record_provider.h"
#include "toolchain/module_info.h"

namespace JSC {
class Identifier;
class JSGlobalObject;
class JSInternalPromise;
class JSModuleRecord;
class ScriptFetchParameters;
class SourceCode;
class SourceOrigin;
class SourceProvider;
class VariableEnvironment;
class VM;
}  // namespace JSC

namespace kiv::module_loader {

// A read-only view of one summary (called `ModuleInfo` where it crosses into the engine; the
// transpiler's builder owns that name here). It owns what it views: either a 4-byte-aligned copy of
// serialized bytes or a finished summary of the transpiler.
class ModuleInfoView {
public:
    // String ids at the top of the range name fixed engine names instead of the string table.
    static constexpr uint32_t default_name_id = 0xFFFFFFFFu;   // the engine's "*default*"
    static constexpr uint32_t namespace_name_id = 0xFFFFFFFEu; // the engine's "*namespace*"
    // Request attribute kinds below 0.
    static constexpr int32_t no_attributes = -1;
    static constexpr int32_t javascript_type = -2;
    static constexpr int32_t webassembly_type = -3;
    static constexpr int32_t json_type = -4;
    // Flag bits.
    static constexpr uint8_t uses_import_meta_flag = 1;
    static constexpr uint8_t typescript_flag = 2;

    // The serialized form (little-endian): record kinds, record words, requests, flags, strings.
    // None when a part does not fit; a length above 2^63 - 4 is fatal. Kinds and ids are checked
    // by the conversion, not here.
    static std::unique_ptr<ModuleInfoView> deserialize(const uint8_t* bytes, size_t length);
    // A view over the transpiler's summary, sharing it (a record of the isolation source cache may
    // hand it to several global objects); finished first when it is not. None for none.
    static std::unique_ptr<ModuleInfoView> from_summary(std::shared_ptr<kiv::ModuleInfo> summary);

    // A finished transpiler summary with the same records (what a record's `module_info` holds), for
    // bytes read back from the transpiler cache or a standalone executable.
    std::shared_ptr<kiv::ModuleInfo> to_summary() const;

    std::span<const uint8_t> string_bytes;
    std::span<const uint32_t> string_lengths;
    std::span<const uint32_t> request_specifiers;
    std::span<const int32_t> request_attributes;
    std::span<const uint8_t> request_flags;
    std::span<const uint32_t> record_words;
    std::span<const uint8_t> record_kinds;
    uint8_t flags = 0;

private:
    std::unique_ptr<uint32_t[]> owned_bytes_;
    std::shared_ptr<const kiv::ModuleInfo> summary_;
};

// Words each record kind consumes; 0 for a kind above 9.
size_t module_info_record_words(uint8_t kind);

// The engine module record the summary describes, or null when the summary is malformed (`failure`,
// when given, then names the reason). Fills the two variable sets from the declaration records.
JSC::JSModuleRecord* to_module_record(JSC::JSGlobalObject* global, JSC::VM& vm, const JSC::Identifier& key, const JSC::SourceCode& code,
                                      JSC::VariableEnvironment& declared, JSC::VariableEnvironment& lexical, const ModuleInfoView& info,
                                      std::string_view* failure = nullptr);

// An ES module provider of the printed text. With a summary it is a `ModuleRecordSourceProvider`
// (module_record_provider.h) that builds the record from the summary instead of a parse: "parseFromSourceCode
// failed" for a malformed one, "module_info is null" once the summary was used (it is released after
// use unless the isolation source cache may hand the provider out again). Without one it is a plain
// module provider. Either offers the engine `compiled_code` when given (bytecode_cache.h).
WTF::Ref<JSC::SourceProvider> create_module_source_provider(
    const WTF::String& text, const JSC::SourceOrigin& origin, const WTF::String& source_url, std::unique_ptr<ModuleInfoView> info,
    std::shared_ptr<MappedCode> compiled_code = {});

// The `type` text of an import attribute the engine does not know itself ("toml", "text"...); none
// for other parameters.
std::optional<std::string> host_defined_import_type(const JSC::ScriptFetchParameters* parameters);

}  // namespace kiv::module_loader
