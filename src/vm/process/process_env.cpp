// `process.env`: an ordinary object filled from the environment map when the process object is made
// (so reads, enumeration and printing are plain property access), whose writes and deletions also
// go to the map, so child processes and native readers see them. Values are stored as strings.

#include "engine/argument_errors.h"
#include "engine/vm_setup.h"
#include "sys/env_map.h"
#include "vm/process/process_internal.h"
#include "vm/virtual_machine.h"

namespace kiv::process_detail {

namespace {

// The environment a VM's scripts see: its own map when it has one, else the process's.
EnvMap& environment_of(JSC::JSGlobalObject* global)
{
    auto* runtime = runtime_global(global);
    VirtualMachine* vm = runtime ? runtime->virtualMachine() : nullptr;
    return vm && vm->env ? *vm->env : EnvMap::process();
}

class ProcessEnvObject final : public JSC::JSNonFinalObject {
public:
    using Base = JSC::JSNonFinalObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags | JSC::OverridesPut;

    template<typename CellType, JSC::SubspaceAccess>
    static JSC::GCClient::IsoSubspace* subspaceFor(JSC::VM& vm)
    {
        STATIC_ASSERT_ISO_SUBSPACE_SHARABLE(ProcessEnvObject, Base);
        return &vm.plainObjectSpace();
    }

    static ProcessEnvObject* create(JSC::VM& vm, JSC::Structure* structure)
    {
        auto* object = new (NotNull, JSC::allocateCell<ProcessEnvObject>(vm)) ProcessEnvObject(vm, structure);
        object->finishCreation(vm);
        return object;
    }

    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype)
    {
        return JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
    }

    DECLARE_INFO;

    static bool put(JSC::JSCell* cell, JSC::JSGlobalObject* global, JSC::PropertyName name, JSC::JSValue value, JSC::PutPropertySlot& slot)
    {
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        // Environment names are text: a symbol key cannot name a variable.
        if (name.isSymbol()) {
            JSC::throwTypeError(global, scope, "Cannot convert a symbol to a string"_s);
            return false;
        }
        // A cached store would skip this function at the same site next time: the value would stay
        // unconverted and never reach the environment.
        slot.disableCaching();
        JSC::JSString* text = value.toString(global);
        RETURN_IF_EXCEPTION(scope, false);
        bool stored = Base::put(cell, global, name, text, slot);
        RETURN_IF_EXCEPTION(scope, false);
        if (stored)
            write_through(global, name, text);
        RETURN_IF_EXCEPTION(scope, false);
        return stored;
    }

    static bool putByIndex(JSC::JSCell* cell, JSC::JSGlobalObject* global, unsigned index, JSC::JSValue value, bool should_throw)
    {
        JSC::VM& vm = global->vm();
        JSC::PutPropertySlot slot(cell, should_throw);
        return put(cell, global, JSC::Identifier::from(vm, index), value, slot);
    }

    static bool deleteProperty(JSC::JSCell* cell, JSC::JSGlobalObject* global, JSC::PropertyName name, JSC::DeletePropertySlot& slot)
    {
        bool deleted = Base::deleteProperty(cell, global, name, slot);
        if (deleted && !name.isSymbol()) {
            EnvMap& environment = environment_of(global);
            environment.remove(key_of(name));
            if (is_time_zone(name) && moves_time_zone(environment))
                JSGlobalObject__timeZoneVariableChanged(global, nullptr, 0);
        }
        return deleted;
    }

    static bool deletePropertyByIndex(JSC::JSCell* cell, JSC::JSGlobalObject* global, unsigned index)
    {
        JSC::DeletePropertySlot slot;
        return deleteProperty(cell, global, JSC::Identifier::from(global->vm(), index), slot);
    }

    static bool defineOwnProperty(JSC::JSObject* object, JSC::JSGlobalObject* global, JSC::PropertyName name, const JSC::PropertyDescriptor& descriptor, bool should_throw)
    {
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        if (name.isSymbol())
            RELEASE_AND_RETURN(scope, Base::defineOwnProperty(object, global, name, descriptor, should_throw));
        if (descriptor.isAccessorDescriptor()) {
            auto error = JSGlobalObject::create_error_with_code(global, ErrorCode::ERR_INVALID_OBJECT_DEFINE_PROPERTY, "'process.env' does not accept an accessor(getter/setter) descriptor");
            JSC::throwException(global, scope, bridge::decode(error));
            return false;
        }
        // Only plain variables: a value that is configurable, writable and enumerable, each said so.
        bool has_any_attribute = descriptor.configurablePresent() || descriptor.writablePresent() || descriptor.enumerablePresent();
        bool plain = descriptor.configurablePresent() && descriptor.configurable() && descriptor.writablePresent() && descriptor.writable()
            && descriptor.enumerablePresent() && descriptor.enumerable();
        if (descriptor.value() ? !plain : has_any_attribute) {
            auto error = JSGlobalObject::create_error_with_code(global, ErrorCode::ERR_INVALID_OBJECT_DEFINE_PROPERTY,
                "'process.env' only accepts a configurable, writable, and enumerable data descriptor");
            JSC::throwException(global, scope, bridge::decode(error));
            return false;
        }
        if (!descriptor.value())
            return true;
        JSC::JSString* text = descriptor.value().toString(global);
        RETURN_IF_EXCEPTION(scope, false);
        JSC::PropertyDescriptor as_text = descriptor;
        as_text.setValue(text);
        bool defined = Base::defineOwnProperty(object, global, name, as_text, should_throw);
        RETURN_IF_EXCEPTION(scope, false);
        if (defined)
            write_through(global, name, text);
        return defined;
    }

private:
    ProcessEnvObject(JSC::VM& vm, JSC::Structure* structure) : Base(vm, structure) {}

    static std::string key_of(JSC::PropertyName name)
    {
        auto utf8 = WTF::String(name.uid()).utf8();
        return std::string(utf8.data(), utf8.length());
    }

    static bool is_time_zone(JSC::PropertyName name)
    {
        auto* uid = name.uid();
        return uid && WTF::equal(uid, "TZ"_s);
    }

    // The zone is the process's: only a TZ of the process's own environment moves it, as in node. A
    // worker's environment is its own copy, and its TZ must not move the zone of the other threads.
    static bool moves_time_zone(const EnvMap& environment) { return &environment == &EnvMap::process(); }

    static void write_through(JSC::JSGlobalObject* global, JSC::PropertyName name, JSC::JSString* text)
    {
        WTF::String value = text->value(global);
        auto utf8 = value.utf8();
        EnvMap& environment = environment_of(global);
        environment.put(key_of(name), std::string_view(utf8.data(), utf8.length()));
        // Date and Intl follow a new TZ at once, as in node.
        if (is_time_zone(name) && moves_time_zone(environment))
            JSGlobalObject__timeZoneVariableChanged(global, utf8.data() ? utf8.data() : "", utf8.length());
    }
};

// The engine's method-table macro names its helpers unqualified.
using namespace JSC;
const JSC::ClassInfo ProcessEnvObject::s_info = { "Object"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(ProcessEnvObject) };

}  // namespace

JSC::JSObject* create_env_object(JSC::VM& vm, Host::GlobalObject* global)
{
    auto* env = ProcessEnvObject::create(vm, ProcessEnvObject::createStructure(vm, global, global->objectPrototype()));
    const EnvMap& map = environment_of(global);
    for (size_t i = 0, n = map.size(); i < n; i++) {
        JSC::Identifier name = identifier(vm, map.key_at(i));
        env->putDirectMayBeIndex(global, name, js_string(vm, map.value_at(i)));
    }
    return env;
}

}  // namespace kiv::process_detail
