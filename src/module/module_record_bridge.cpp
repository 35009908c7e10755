/*
 * Builds an engine module record step by step from string ids. An identifier array is created and
 * filled first, since every later step looks its names up there. The variable sets are filled next
 * and handed to the record's creation; requests, imports and exports are then appended to the
 * record one call at a time. The one lookup, `name`, serves all of these calls, so reserved ids
 * work wherever a name id is taken. At the end, a reader gives back the host-defined import type
 * that a request's parameters carry.
 */
#include "module/module_record_bridge.h"

#include <new>

#include <JavaScriptCore/JSModuleRecord.h>
#include <JavaScriptCore/ScriptFetchParameters.h>

#include "module/module_info.h"

namespace kiv {

namespace {

// Lets the array be passed around as a bare pointer to its first identifier: the destroy call
// finds here how many to release.
struct IdentifierArrayHeader {
    size_t count;
};

// The identifier array sits right after its header; the header's size keeps the array aligned.
static_assert(sizeof(IdentifierArrayHeader) % alignof(JSC::Identifier) == 0);

// Steps back by one header from the first identifier. Valid only for a pointer that
// `ModuleInfo__createIdentifierArray` returned, and never for null, which would give a bogus
// address.
IdentifierArrayHeader* header_of(JSC::Identifier* identifiers)
{
    return reinterpret_cast<IdentifierArrayHeader*>(identifiers) - 1;
}

// Returns a reference into the array or into the VM's property names, so the array must stay alive
// while the result is used. There is no bounds check here.
const JSC::Identifier& name(JSC::VM& vm, const JSC::Identifier* identifiers, uint32_t id)
{
    // The reserved ids are tested before the indexing because they are not positions in the array;
    // used as an index, either would read far past its end.
    if (id == module_loader::ModuleInfoView::default_name_id)
        return vm.propertyNames->starDefaultPrivateName;
    if (id == module_loader::ModuleInfoView::namespace_name_id)
        return vm.propertyNames->starNamespacePrivateName;
    return identifiers[id];
}

JSC::VM& vm_of(JSC::JSModuleRecord* record)
{
    return record->vm();
}

// `module` is the string id of the specifier. Null `parameters` record a request without a type,
// and ownership of a non-null one passes to the record.
void add_request(JSC::JSModuleRecord* record, const JSC::Identifier* identifiers, uint32_t module, WTF::RefPtr<JSC::ScriptFetchParameters>&& parameters)
{
    // The request flag has no field in this engine's records; the summary's check of it is all.
    record->appendRequestedModule(name(vm_of(record), identifiers, module), WTFMove(parameters));
}

void add_import(JSC::JSModuleRecord* record, const JSC::Identifier* identifiers, JSC::AbstractModuleRecord::ImportEntryType type,
                uint32_t import_name, uint32_t local_name, uint32_t module)
{
    JSC::VM& vm = vm_of(record);
    // The entry takes the module before the names, unlike this function's parameters: import name
    // 3, local name 4 and module 7 become { type, identifiers[7], identifiers[3], identifiers[4]
    // }.
    record->addImportEntry(JSC::AbstractModuleRecord::ImportEntry {
        type,
        name(vm, identifiers, module),
        name(vm, identifiers, import_name),
        name(vm, identifiers, local_name),
    });
}

}  // namespace

// One block holds the header and then the identifiers; the result points past the header, so it
// must go back through `ModuleInfo__destroyIdentifierArray` and not straight to a free. A count of
// 0 still yields a header and a pointer that needs releasing.
JSC::Identifier* ModuleInfo__createIdentifierArray(uint32_t count)
{
    void* block = WTF::fastMalloc(sizeof(IdentifierArrayHeader) + sizeof(JSC::Identifier) * count);
    auto* header = static_cast<IdentifierArrayHeader*>(block);
    header->count = count;
    auto* identifiers = reinterpret_cast<JSC::Identifier*>(header + 1);
    // The block is raw memory. Each slot needs a live identifier because
    // `ModuleInfo__setIdentifier` assigns over it and the destroy call runs every destructor,
    // including those of slots never set.
    for (uint32_t i = 0; i < count; ++i)
        new (&identifiers[i]) JSC::Identifier();
    return identifiers;
}

void ModuleInfo__destroyIdentifierArray(JSC::Identifier* identifiers)
{
    if (!identifiers)
        return;
    // The count must be read and the destructors run before the block is freed, as both live in
    // it. Each destructor drops that identifier's hold on its string.
    IdentifierArrayHeader* header = header_of(identifiers);
    for (size_t i = 0; i < header->count; ++i)
        identifiers[i].~Identifier();
    // The allocation began at the header, so that is the address to free.
    WTF::fastFree(header);
}

// `index` must be below the count given at creation; it is not checked here. On false the slot
// keeps its former value.
bool ModuleInfo__setIdentifier(JSC::Identifier* identifiers, uint32_t index, JSC::VM* vm, const uint8_t* bytes, size_t length)
{
    // Handled before `bytes` is touched, so the pointer is not read when the length is 0.
    if (!length) {
        identifiers[index] = vm->propertyNames->emptyIdentifier;
        return true;
    }
    // Most names are ASCII and already atoms (modules of one package share theirs): atomized from the
    // bytes, they need no string of their own first.
    bool ascii = true;
    // A single byte of 0x80 or above clears the flag for good: for 61 C3 A9 ("aé") it holds after
    // 61 and is lost at C3.
    for (size_t i = 0; i < length; ++i)
        ascii &= bytes[i] < 0x80;
    if (ascii) {
        // Reading the bytes as Latin-1 is right only for ASCII, where both encodings agree; C3 A9
        // would turn into two characters instead of "é".
        identifiers[index] = JSC::Identifier::fromString(*vm, std::span(reinterpret_cast<const LChar*>(bytes), length));
        return true;
    }
    // The conversion gives a null string for malformed UTF-8, which is distinct from an empty one.
    WTF::String text = WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(bytes), length));
    if (text.isNull())
        return false;
    identifiers[index] = JSC::Identifier::fromString(*vm, text);
    return true;
}

// Adds the name alone; nothing here marks the variable as constant, captured or exported.
void ModuleInfo__addVariable(JSC::VariableEnvironment* set, JSC::VM* vm, const JSC::Identifier* identifiers, uint32_t id)
{
    set->add(name(*vm, identifiers, id));
}

// The new record has no requests, imports or exports until the calls below add them. Every pointer
// is dereferenced, so none may be null, and both variable sets should be complete by now.
JSC::JSModuleRecord* JSModuleRecord__create(JSC::JSGlobalObject* global, JSC::VM* vm, const JSC::Identifier* key, const JSC::SourceCode* code,
                                            const JSC::VariableEnvironment* declared, const JSC::VariableEnvironment* lexical,
                                            bool uses_import_meta, bool, bool)
{
    // Flags 1 and 2 have no fields in this engine's records: the engine learns what they say
    // (TypeScript origin, top-level await) from its own parse of the module's code at link time.
    JSC::CodeFeatures features = uses_import_meta ? JSC::ImportMetaFeature : JSC::NoFeatures;
    return JSC::JSModuleRecord::create(global, *vm, global->moduleRecordStructure(), *key, *code, *declared, *lexical, features);
}

// For `export { a as b } from "m"`, `export_name` is b, `import_name` is a and `module` is m.
void JSModuleRecord__addIndirectExport(JSC::JSModuleRecord* record, const JSC::Identifier* identifiers, uint32_t export_name, uint32_t import_name, uint32_t module)
{
    JSC::VM& vm = vm_of(record);
    record->addExportEntry(JSC::AbstractModuleRecord::ExportEntry::createIndirect(name(vm, identifiers, export_name), name(vm, identifiers, import_name), name(vm, identifiers, module)));
}

// For `export { x as y }`, `export_name` is y and `local_name` is x, the binding inside this
// module.
void JSModuleRecord__addLocalExport(JSC::JSModuleRecord* record, const JSC::Identifier* identifiers, uint32_t export_name, uint32_t local_name)
{
    JSC::VM& vm = vm_of(record);
    record->addExportEntry(JSC::AbstractModuleRecord::ExportEntry::createLocal(name(vm, identifiers, export_name), name(vm, identifiers, local_name)));
}

// For `export * as ns from "m"`: the module's whole namespace goes out under one name, so no
// import name is needed.
void JSModuleRecord__addNamespaceExport(JSC::JSModuleRecord* record, const JSC::Identifier* identifiers, uint32_t export_name, uint32_t module)
{
    JSC::VM& vm = vm_of(record);
    record->addExportEntry(JSC::AbstractModuleRecord::ExportEntry::createNamespace(name(vm, identifiers, export_name), name(vm, identifiers, module)));
}

// For `export * from "m"`: only the specifier is kept, as the exported names depend on the other
// module.
void JSModuleRecord__addStarExport(JSC::JSModuleRecord* record, const JSC::Identifier* identifiers, uint32_t module)
{
    record->addStarExportEntry(name(vm_of(record), identifiers, module));
}

// Null parameters keep an import without a type apart from one whose type is stated as JavaScript.
void JSModuleRecord__addRequestedModuleNoAttributes(JSC::JSModuleRecord* record, const JSC::Identifier* identifiers, uint32_t module, uint8_t)
{
    add_request(record, identifiers, module, nullptr);
}

void JSModuleRecord__addRequestedModuleJavaScript(JSC::JSModuleRecord* record, const JSC::Identifier* identifiers, uint32_t module, uint8_t)
{
    add_request(record, identifiers, module, JSC::ScriptFetchParameters::create(JSC::ScriptFetchParameters::JavaScript));
}

void JSModuleRecord__addRequestedModuleWebAssembly(JSC::JSModuleRecord* record, const JSC::Identifier* identifiers, uint32_t module, uint8_t)
{
    add_request(record, identifiers, module, JSC::ScriptFetchParameters::create(JSC::ScriptFetchParameters::WebAssembly));
}

void JSModuleRecord__addRequestedModuleJSON(JSC::JSModuleRecord* record, const JSC::Identifier* identifiers, uint32_t module, uint8_t)
{
    add_request(record, identifiers, module, JSC::ScriptFetchParameters::create(JSC::ScriptFetchParameters::JSON));
}

// `type` is a string id like `module`, and its text becomes the parameters' host-defined type: if
// id 5 holds "text", `host_defined_import_type` later returns "text".
void JSModuleRecord__addRequestedModuleHostDefined(JSC::JSModuleRecord* record, const JSC::Identifier* identifiers, uint32_t module, uint32_t type, uint8_t)
{
    add_request(record, identifiers, module, JSC::ScriptFetchParameters::create(WTF::String(name(vm_of(record), identifiers, type).string())));
}

// For `import { a as b } from "m"`, `import_name` is a and `local_name` is b.
void JSModuleRecord__addImportEntrySingle(JSC::JSModuleRecord* record, const JSC::Identifier* identifiers, uint32_t import_name, uint32_t local_name, uint32_t module)
{
    add_import(record, identifiers, JSC::AbstractModuleRecord::ImportEntryType::Single, import_name, local_name, module);
}

// Differs from the plain single import only in the entry type, through which the engine can tell
// the two apart.
void JSModuleRecord__addImportEntrySingleTypeScript(JSC::JSModuleRecord* record, const JSC::Identifier* identifiers, uint32_t import_name, uint32_t local_name, uint32_t module)
{
    add_import(record, identifiers, JSC::AbstractModuleRecord::ImportEntryType::SingleTypeScript, import_name, local_name, module);
}

void JSModuleRecord__addImportEntryNamespace(JSC::JSModuleRecord* record, const JSC::Identifier* identifiers, uint32_t import_name, uint32_t local_name, uint32_t module)
{
    add_import(record, identifiers, JSC::AbstractModuleRecord::ImportEntryType::Namespace, import_name, local_name, module);
}

void JSModuleRecord__addImportEntryNamespaceFlagged(JSC::JSModuleRecord* record, const JSC::Identifier* identifiers, uint32_t import_name, uint32_t local_name, uint32_t module)
{
    // This engine's import entries have no second flag (deferred namespace imports evaluate eagerly).
    add_import(record, identifiers, JSC::AbstractModuleRecord::ImportEntryType::Namespace, import_name, local_name, module);
}

namespace module_loader {

// No value means that there are no parameters or that their type is one of the engine's own kinds.
std::optional<std::string> host_defined_import_type(const JSC::ScriptFetchParameters* parameters)
{
    if (!parameters || parameters->type() != JSC::ScriptFetchParameters::HostDefined)
        return std::nullopt;
    // The UTF-8 buffer is held in a local so that it outlives the copy; copying by length keeps
    // any zero byte inside the text.
    CString text = parameters->hostDefinedImportType().utf8();
    return std::string(text.data(), text.length());
}

}  // namespace module_loader

}  // namespace kiv
