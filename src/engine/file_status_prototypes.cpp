/*
 * Answers `isFile()`, `isDirectory()` and the like on directory entries, and makes those entries
 * cheaply from native code. The prototype and the structure are lazy values of the global object,
 * and both getters go through runtime_of, which registers their builders before any lookup.
 * createDirent then writes the four fields by slot number, and is_type reads the type back by the
 * same number when the receiver still has that exact structure. Slot order is therefore a contract
 * between the structure builder, createDirent and is_type, and it has to change in all three
 * together.
 */
#include "engine/file_status_prototypes.h"

#include <cmath>

#include "base/panic.h"
#include "engine/global_object.h"
#include "engine/lazy_values.h"
#include "engine/vm_client_data.h"

namespace kiv::Host {

namespace {

// Equals none of the DirentType codes, so a slot that cannot be read as a type makes every test
// answer false.
constexpr int32_t unknown_type = 2147483647;
// The type's slot in the structure (the third property).
constexpr unsigned type_offset = 2;

const JSC::Identifier& type_name(JSC::VM& vm)
{
    WebCore::JSVMClientData* data = WebCore::JSVMClientData::from(vm);
    if (!data)
        panic_with_message("Dirent used on a VM without the runtime's built-in names");
    return data->builtinNames().typePrivateName();
}

void register_slots();

// Registration comes first because both getters below look up their lazy value on the result, and
// the lookup needs the builders in place.
GlobalObject* runtime_of(JSC::JSGlobalObject* global)
{
    register_slots();
    GlobalObject* runtime = defaultGlobalObject(global);
    if (!runtime)
        panic_with_message("Dirent used on a thread without a runtime global object");
    return runtime;
}

// The number a type slot holds: 32-bit integers as they are; doubles only when they are exact
// integers below 2^51 in magnitude and not -0; anything else is unknown.
int32_t type_code(JSC::JSValue value)
{
    // createDirent stores an int32, so its entries take this branch. A double such as 2.0 also
    // counts as 2, while 2.5, NaN and -0 are unknown.
    if (value.isInt32())
        return value.asInt32();
    if (!value.isDouble())
        return unknown_type;
    double number = value.asDouble();
    if (std::trunc(number) != number || std::fabs(number) >= 2251799813685248.0 || (number == 0 && std::signbit(number)))
        return unknown_type;
    return JSC::toInt32(number);
}

// One instantiation per type code. A receiver that is not an object answers false instead of
// throwing.
template<DirentType wanted>
JSC::EncodedJSValue JSC_HOST_CALL_ATTRIBUTES is_type(JSC::JSGlobalObject* lexical, JSC::CallFrame* frame)
{
    JSC::JSValue receiver = frame->thisValue();
    if (!receiver.isObject())
        return JSC::JSValue::encode(JSC::jsBoolean(false));
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* object = receiver.getObject();
    JSC::JSValue slot;
    // An identical structure guarantees that slot 2 holds the type, so no lookup is needed. An
    // object with any other shape, for example an entry that has gained a property, goes through
    // the private name instead.
    if (object->structure() == direntStructure(runtime_of(lexical)))
        slot = object->getDirect(type_offset);
    else {
        // A general lookup that can throw. If the property is absent the result is undefined,
        // which type_code maps to unknown_type, so the test is false.
        slot = object->get(lexical, type_name(vm));
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSC::JSValue::encode(JSC::jsBoolean(type_code(slot) == static_cast<int32_t>(wanted)));
}

struct TestRow {
    WTF::ASCIILiteral name;
    JSC::NativeFunction::Ptr function;
};

// In the order of the prototype's table.
const TestRow test_rows[] = {
    { "isBlockDevice"_s, is_type<DirentType::BlockDevice> },
    { "isCharacterDevice"_s, is_type<DirentType::CharacterDevice> },
    { "isDirectory"_s, is_type<DirentType::Directory> },
    { "isFIFO"_s, is_type<DirentType::FIFO> },
    { "isFile"_s, is_type<DirentType::File> },
    { "isSocket"_s, is_type<DirentType::Socket> },
    { "isSymbolicLink"_s, is_type<DirentType::SymbolicLink> },
};

// The function-local static makes registration run once, even when several threads arrive
// together. The structure's builder re-enters this function through direntPrototype, so the
// builders must not run until the static has finished initialising.
void register_slots()
{
    static const bool registered = [] {
        register_lazy_value(lazy_value::dirent_prototype, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
            JSC::JSObject* prototype = JSC::constructEmptyObject(global);
            for (const TestRow& row : test_rows)
                prototype->putDirect(vm, JSC::Identifier::fromString(vm, row.name), JSC::JSFunction::create(vm, global, 0, row.name, row.function, JSC::ImplementationVisibility::Public), 0);
            prototype->putDirect(vm, vm.propertyNames->toStringTagSymbol, JSC::jsNontrivialString(vm, "Dirent"_s),
                JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::ReadOnly);
            return prototype;
        });
        register_lazy_value(lazy_value::dirent_structure, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
            // Room for four inline properties, so that the transitions below land in slots 0 to 3.
            JSC::Structure* structure = global->structureCache().emptyObjectStructureForPrototype(global, direntPrototype(global), 4);
            JSC::PropertyOffset offset;
            structure = JSC::Structure::addPropertyTransition(vm, structure, JSC::Identifier::fromString(vm, "name"_s), 0, offset);
            structure = JSC::Structure::addPropertyTransition(vm, structure, JSC::Identifier::fromString(vm, "path"_s), 0, offset);
            structure = JSC::Structure::addPropertyTransition(vm, structure, type_name(vm), 0, offset);
            // `offset` holds the slot of the property just added. The raw slot accesses elsewhere
            // depend on the type being in slot 2, so a mismatch stops the program before any entry
            // is made.
            if (offset != static_cast<JSC::PropertyOffset>(type_offset))
                panic_with_message("the Dirent structure's type slot is not its third");
            structure = JSC::Structure::addPropertyTransition(vm, structure, JSC::Identifier::fromString(vm, "parentPath"_s), 0, offset);
            return structure;
        });
        return true;
    }();
    (void)registered;
}

}  // namespace

JSC::JSObject* direntPrototype(GlobalObject* global)
{
    return JSC::jsCast<JSC::JSObject*>(runtime_of(global)->lazyValue(lazy_value::dirent_prototype));
}

JSC::Structure* direntStructure(GlobalObject* global)
{
    return JSC::jsCast<JSC::Structure*>(runtime_of(global)->lazyValue(lazy_value::dirent_structure));
}

// The type is stored unchecked. With 2, isDirectory reads slot 2, gets 2 and answers true; with 9,
// all seven tests answer false.
JSC::JSObject* createDirent(GlobalObject* global, JSC::JSValue name, JSC::JSValue path, int32_t type, JSC::JSValue parent_path)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* entry = JSC::constructEmptyObject(vm, direntStructure(global));
    // The offsets come out as 0, 1, 2 and 3, matching the order in which the structure adds name,
    // path, type and parentPath.
    entry->putDirectOffset(vm, type_offset - 2, name);
    entry->putDirectOffset(vm, type_offset - 1, path);
    entry->putDirectOffset(vm, type_offset, JSC::jsNumber(type));
    entry->putDirectOffset(vm, type_offset + 1, parent_path);
    return entry;
}

}  // namespace kiv::Host
