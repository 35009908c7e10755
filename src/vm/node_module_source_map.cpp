/*
 * Decodes a payload's mappings, sources and names once, in the constructor, and answers position
 * lookups from the result with small records. A lookup goes from the two script arguments through
 * read_position and the parsed map to a callback that turns the found indexes into strings and
 * fills a record. The records' structures are lazy values of the global object, registered before
 * one is first read. Reading arguments and payload properties can run script and throw, so
 * exceptions are checked before a value is used. A finished native object belongs to its wrapper
 * until finalize.
 */
#include "vm/node_module_source_map.h"

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include <string>

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/fixed_shape_objects.h"
#include "engine/global_object.h"
#include "formats/sourcemap/parsed_source_map.h"
#include "toolchain/sourcemap/mapping_list.h"
#include "vm/node_module_source_map.generated.h"

namespace kiv {

namespace {

using JSC::JSValue;

// The function-local static makes the registration run once per process, on the first record,
// whichever global asks for it.
void ensure_registered()
{
    static const bool registered = [] {
        // The order of these names is the slot order: createSourceMapEntryObject passes its values
        // by position, so a name moved here needs its value moved there too.
        Host::register_lazy_value(source_map_slots::entry_structure, [](Host::GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
            return fixed_shape_structure(global, vm, { "generatedLine"_s, "generatedColumn"_s, "originalLine"_s, "originalColumn"_s, "originalSource"_s, "name"_s });
        });
        Host::register_lazy_value(source_map_slots::origin_structure, [](Host::GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
            return fixed_shape_structure(global, vm, { "name"_s, "line"_s, "column"_s, "fileName"_s });
        });
        return true;
    }();
    (void)registered;
}

// The structures are kept on a runtime global. A call from some other kind of global is sent to
// the default one, where the cast and lazyValue work.
Host::GlobalObject* owner_of(JSC::JSGlobalObject* global)
{
    if (Host::is_runtime_global(global))
        return JSC::jsCast<Host::GlobalObject*>(global);
    return Host::defaultGlobalObject(global);
}

// Values are matched to properties by position alone, so the list must have the length and order
// of the names registered for the slot.
EncodedJSValue filled_record(JSC::JSGlobalObject* lexical, unsigned slot, std::initializer_list<JSValue> values)
{
    // Must come before lazyValue, which needs the slot's initializer to be registered.
    ensure_registered();
    Host::GlobalObject* global = owner_of(lexical);
    auto* structure = JSC::jsCast<JSC::Structure*>(global->lazyValue(slot));
    return bridge::encode(fixed_shape_object(global->vm(), structure, values));
}

// An index that names nothing, negative or past the end, becomes undefined. With two strings in
// the list, 1 gives the second, while -1 and 2 both give undefined.
JSValue string_or_undefined(JSC::VM& vm, const std::vector<WTF::String>& list, int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= list.size())
        return JSC::jsUndefined();
    return JSC::jsString(vm, list[static_cast<size_t>(index)]);
}

// payload.sources / payload.names: undefined or null give none; each element becomes a string.
bool read_string_list(JSC::JSGlobalObject* global, JSC::JSObject* payload, ASCIILiteral property, std::vector<WTF::String>& out)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue value = payload->get(global, JSC::Identifier::fromString(vm, property));
    RETURN_IF_EXCEPTION(scope, false);
    if (value.isUndefinedOrNull())
        return true;
    if (!JSC::isArray(global, value)) {
        // isArray itself can throw, for example on a revoked proxy, and then also answers false.
        // That exception is passed on here instead of being covered by the type error below.
        RETURN_IF_EXCEPTION(scope, false);
        JSGlobalObject::throw_type_error(global, std::string(property.characters(), property.length()) + " must be an array");
        return false;
    }
    RETURN_IF_EXCEPTION(scope, false);
    JSC::JSObject* array = value.getObject();
    // isArray also accepts a proxy of an array, so length and elements are read with ordinary
    // property gets, which may run script and throw at any step.
    uint64_t length = JSC::toLength(global, array);
    RETURN_IF_EXCEPTION(scope, false);
    // The reservation is capped at 1,048,576 entries, so an array that merely claims a huge length
    // costs no matching allocation up front. A length of 3 reserves 3; a longer list than the cap
    // still grows as elements are pushed.
    out.reserve(static_cast<size_t>(std::min<uint64_t>(length, 1u << 20)));
    for (uint64_t i = 0; i < length; i++) {
        JSValue element = array->get(global, i);
        RETURN_IF_EXCEPTION(scope, false);
        WTF::String text = element.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, false);
        out.push_back(WTFMove(text));
    }
    return true;
}

struct Position {
    bool ok = false;
    int32_t line = 0;
    int32_t column = 0;
};

// Both arguments go through ToInt32: a missing one is undefined and becomes 0, and 1.9 becomes 1.
// The line is converted before the column, and if either throws, the returned position has ok
// false with the exception still pending.
Position read_position(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    int32_t line = frame->argument(0).toInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    int32_t column = frame->argument(1).toInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    return {true, line, column};
}

// Looks up the call's (line, column) in the map and makes the record of what is found there; no
// mapping is an empty object.
template<typename Record>
HostCallResult record_at(JSC::JSGlobalObject* global, JSC::CallFrame* frame, const sourcemap::ParsedSourceMap& map, Record record)
{
    // Converted before the map is searched, since a valueOf in the arguments can run script.
    Position at = read_position(global, frame);
    if (!at.ok)
        return HostCallResult::thrown();
    sourcemap::MappingLookup found = map.find(at.line, at.column);
    if (!found.found)
        return HostCallResult::ok(bridge::encode(JSC::constructEmptyObject(global)));
    return HostCallResult::ok(record(found));
}

JSC_DEFINE_HOST_FUNCTION(jsFindSourceMap, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    return JSValue::encode(JSC::jsUndefined());
}

}  // namespace

EncodedJSValue createSourceMapEntryObject(JSC::JSGlobalObject* global, EncodedJSValue generated_line, EncodedJSValue generated_column,
                                          EncodedJSValue original_line, EncodedJSValue original_column,
                                          EncodedJSValue original_source, EncodedJSValue name)
{
    return filled_record(global, source_map_slots::entry_structure,
                         { bridge::decode(generated_line), bridge::decode(generated_column), bridge::decode(original_line),
                           bridge::decode(original_column), bridge::decode(original_source), bridge::decode(name) });
}

EncodedJSValue createSourceMapOriginObject(JSC::JSGlobalObject* global, EncodedJSValue name, EncodedJSValue line,
                                           EncodedJSValue column, EncodedJSValue file_name)
{
    return filled_record(global, source_map_slots::origin_structure,
                         { bridge::decode(name), bridge::decode(line), bridge::decode(column), bridge::decode(file_name) });
}

EncodedJSValue node_module_source_map_constructor(JSC::JSGlobalObject* global)
{
    return SourceMap__getConstructor(global);
}

void install_node_module_source_map(JSC::JSGlobalObject* global, JSC::JSObject* module)
{
    JSC::VM& vm = global->vm();
    module->putDirect(vm, JSC::Identifier::fromString(vm, "SourceMap"_s), bridge::decode(node_module_source_map_constructor(global)), 0);
    module->putDirect(vm, JSC::Identifier::fromString(vm, "findSourceMap"_s),
                      JSC::JSFunction::create(vm, global, 1, "findSourceMap"_s, jsFindSourceMap, JSC::ImplementationVisibility::Public), 0);
}

// The payload is read in a fixed order that its getters can observe: lineLengths of the options,
// then mappings, sources and names. Decoding starts after the last read, so no script runs between
// the decode and the finished object.
HostCallResult NodeModuleSourceMap::constructor(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue payload_value = frame->argument(0);
    // A true result means the check has already thrown, so getObject below is reached with an
    // object.
    if (JSGlobalObject::validate_object(global, "payload", bridge::encode(payload_value)))
        return HostCallResult::thrown();
    JSC::JSObject* payload = payload_value.getObject();

    JSValue options = frame->argument(1);
    // Options are optional and lenient: a non-object, or lineLengths that is not an array, is
    // ignored without an error. An array is stored as it is, with its elements unchecked.
    if (options.isObject()) {
        JSValue line_lengths = options.getObject()->get(global, JSC::Identifier::fromString(vm, "lineLengths"_s));
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        bool is_array = JSC::isArray(global, line_lengths);
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        if (is_array)
            SourceMap__lineLengthsSetCachedValue(wrapper, global, bridge::encode(line_lengths));
    }

    JSValue mappings_value = payload->get(global, JSC::Identifier::fromString(vm, "mappings"_s));
    RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
    // Just undefined, null and false are refused here. Other values are converted to a string
    // below, so the number 0 is decoded as the text "0" and an object through its own toString.
    if (mappings_value.isUndefinedOrNull() || mappings_value.isFalse()) {
        JSGlobalObject::throw_type_error(global, "payload 'mappings' must be a string");
        return HostCallResult::thrown();
    }
    // Caught before toWTFString, which would throw the engine's own error for a symbol.
    if (mappings_value.isSymbol()) {
        JSGlobalObject::throw_(global, "The \"mappings\" property must be of type string. Received a symbol");
        return HostCallResult::thrown();
    }
    WTF::String mappings_text = mappings_value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());

    // Held by a unique_ptr so that the early returns below free it. The map is attached only after
    // decoding succeeds, because deleting the object does not release a map reference; finalize
    // does that.
    auto native = std::make_unique<NodeModuleSourceMap>();
    if (!read_string_list(global, payload, "sources"_s, native->sources))
        return HostCallResult::thrown();
    if (!read_string_list(global, payload, "names"_s, native->names))
        return HostCallResult::thrown();

    // The UTF-8 copy must outlive the decode call, which gets a view into it.
    WTF::CString mappings = mappings_text.utf8();
    // The limit is an int32_t, so the size is clamped before the cast and cannot wrap to a
    // negative number. Three sources give a limit of 3.
    const int32_t sources_limit = native->sources.size() > 2147483647u ? 2147483647 : static_cast<int32_t>(native->sources.size());
    auto decoded = sourcemap::MappingList::decode(std::string_view(mappings.data(), mappings.length()), std::nullopt,
                                                  sources_limit, 2147483647, true, true);
    if (!decoded.ok()) {
        std::string message(decoded.failure.message);
        // A negative offset means the failure has no position, and the message stays as it is. An
        // offset of 12 appends " at 12".
        if (decoded.failure.offset >= 0)
            message += " at " + std::to_string(decoded.failure.offset);
        JSGlobalObject::throw_message(global, message);
        return HostCallResult::thrown();
    }
    sourcemap::ParsedSourceMap* map = sourcemap::ParsedSourceMap::create();
    map->mappings = std::move(*decoded.list);
    map->sources.reserve(native->sources.size());
    for (const WTF::String& source : native->sources) {
        // The map gets its own UTF-8 copies, made with an explicit length so that a NUL inside a
        // name does not cut it short. Lookups answer from the object's own string lists.
        WTF::CString utf8 = source.utf8();
        map->sources.emplace_back(utf8.data(), utf8.length());
    }
    native->map = map;
    // The payload is stored on the wrapper after the last step that can fail, so a constructor
    // that throws leaves this slot unset.
    SourceMap__payloadSetCachedValue(wrapper, global, bridge::encode(payload));
    // Ownership passes to the wrapper here; from now on finalize is what deletes the object.
    return HostCallResult::ok_pointer(native.release());
}

HostCallResult NodeModuleSourceMap::find_entry(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    return record_at(global, frame, *map, [&](const sourcemap::MappingLookup& found) {
        JSC::VM& vm = global->vm();
        // The map is made here from the payload, so its names are this object's list.
        JSValue name = string_or_undefined(vm, names, found.name_index);
        return createSourceMapEntryObject(global, bridge::encode(JSC::jsNumber(found.generated_line)),
                                          bridge::encode(JSC::jsNumber(found.generated_column)),
                                          bridge::encode(JSC::jsNumber(found.original_line)),
                                          bridge::encode(JSC::jsNumber(found.original_column)),
                                          bridge::encode(string_or_undefined(vm, sources, found.source_index)),
                                          bridge::encode(name));
    });
}

// Uses the same lookup as find_entry but reports only the original side. A mapping without a
// usable source or name index still gives a record, with fileName or name undefined.
HostCallResult NodeModuleSourceMap::find_origin(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    return record_at(global, frame, *map, [&](const sourcemap::MappingLookup& found) {
        JSC::VM& vm = global->vm();
        return createSourceMapOriginObject(global, bridge::encode(string_or_undefined(vm, names, found.name_index)),
                                           bridge::encode(JSC::jsNumber(found.original_line)),
                                           bridge::encode(JSC::jsNumber(found.original_column)),
                                           bridge::encode(string_or_undefined(vm, sources, found.source_index)));
    });
}

// The object is gone after this call. The map reference is dropped first because the class has no
// destructor that would do it.
void NodeModuleSourceMap::finalize()
{
    if (map)
        map->deref();
    delete this;
}

// An estimate that grows with the payload: each mapping counts as two line and column pairs plus
// two 32-bit integers, and each string by its character storage, one byte a character for 8-bit
// strings and two for 16-bit ones.
size_t NodeModuleSourceMap::estimated_size() const
{
    size_t size = sizeof(*this);
    if (map)
        size += map->mappings.size() * (sizeof(sourcemap::LineColumnPair) * 2 + sizeof(int32_t) * 2);
    for (const WTF::String& text : sources)
        size += text.sizeInBytes();
    for (const WTF::String& text : names)
        size += text.sizeInBytes();
    return size;
}

}  // namespace kiv
