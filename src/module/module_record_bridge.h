#pragma once
// Flat engine operations through which a module summary becomes an engine module record: an array
// of identifiers for the summary's strings, the two variable sets, and the record's requests,
// imports and exports. Names are string ids into the identifier array; the two top ids name the
// engine's "*default*" and "*namespace*". Callers check every id before the call.

#include <cstddef>
#include <cstdint>

namespace JSC {
class Identifier;
class JSGlobalObject;
class JSModuleRecord;
class SourceCode;
class VariableEnvironment;
class VM;
}  // namespace JSC

namespace kiv {

// `count` empty identifiers, with the count kept in front of the array.
JSC::Identifier* ModuleInfo__createIdentifierArray(uint32_t count);
// Releases every identifier and the array; null does nothing.
void ModuleInfo__destroyIdentifierArray(JSC::Identifier* identifiers);
// Sets identifier `index` to the atom of the UTF-8 bytes (the empty atom for no bytes). False when
// the bytes are not UTF-8.
bool ModuleInfo__setIdentifier(JSC::Identifier* identifiers, uint32_t index, JSC::VM* vm, const uint8_t* bytes, size_t length);
void ModuleInfo__addVariable(JSC::VariableEnvironment* set, JSC::VM* vm, const JSC::Identifier* identifiers, uint32_t id);

JSC::JSModuleRecord* JSModuleRecord__create(JSC::JSGlobalObject* global, JSC::VM* vm, const JSC::Identifier* key, const JSC::SourceCode* code,
                                            const JSC::VariableEnvironment* declared, const JSC::VariableEnvironment* lexical,
                                            bool uses_import_meta, bool flag1, bool flag2);

void JSModuleRecord__addIndirectExport(JSC::JSModuleRecord* record, const JSC::Identifier* identifiers, uint32_t export_name, uint32_t import_name, uint32_t module);
void JSModuleRecord__addLocalExport(JSC::JSModuleRecord* record, const JSC::Identifier* identifiers, uint32_t export_name, uint32_t local_name);
void JSModuleRecord__addNamespaceExport(JSC::JSModuleRecord* record, const JSC::Identifier* identifiers, uint32_t export_name, uint32_t module);
void JSModuleRecord__addStarExport(JSC::JSModuleRecord* record, const JSC::Identifier* identifiers, uint32_t module);

void JSModuleRecord__addRequestedModuleNoAttributes(JSC::JSModuleRecord* record, const JSC::Identifier* identifiers, uint32_t module, uint8_t flag);
void JSModuleRecord__addRequestedModuleJavaScript(JSC::JSModuleRecord* record, const JSC::Identifier* identifiers, uint32_t module, uint8_t flag);
void JSModuleRecord__addRequestedModuleWebAssembly(JSC::JSModuleRecord* record, const JSC::Identifier* identifiers, uint32_t module, uint8_t flag);
void JSModuleRecord__addRequestedModuleJSON(JSC::JSModuleRecord* record, const JSC::Identifier* identifiers, uint32_t module, uint8_t flag);
void JSModuleRecord__addRequestedModuleHostDefined(JSC::JSModuleRecord* record, const JSC::Identifier* identifiers, uint32_t module, uint32_t type, uint8_t flag);

void JSModuleRecord__addImportEntrySingle(JSC::JSModuleRecord* record, const JSC::Identifier* identifiers, uint32_t import_name, uint32_t local_name, uint32_t module);
void JSModuleRecord__addImportEntrySingleTypeScript(JSC::JSModuleRecord* record, const JSC::Identifier* identifiers, uint32_t import_name, uint32_t local_name, uint32_t module);
void JSModuleRecord__addImportEntryNamespace(JSC::JSModuleRecord* record, const JSC::Identifier* identifiers, uint32_t import_name, uint32_t local_name, uint32_t module);
void JSModuleRecord__addImportEntryNamespaceFlagged(JSC::JSModuleRecord* record, const JSC::Identifier* identifiers, uint32_t import_name, uint32_t local_name, uint32_t module);

}  // namespace kiv
