/*
 * Gives script a terminal object bound to a file descriptor, plus a standalone test for whether a
 * descriptor is a terminal. Construction checks the descriptor and stores it in a
 * garbage-collected cell; the prototype's methods later recover that cell from their this value
 * and make the terminal calls on its descriptor. Bad arguments and a wrong this value throw a
 * TypeError, while a failed terminal call is reported through the return value.
 */
#include "node/tty_wrap_binding.h"

#include <cerrno>
#include <sys/ioctl.h>
#include <unistd.h>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/StructureCache.h>

#include "console/terminal_mode.h"
#include "engine/global_object.h"

namespace kiv::node {

namespace {

namespace JSCastingHelpers = JSC::JSCastingHelpers;

// The cell behind a TTY object. It has no destructor, so collecting it does not close the
// descriptor, and the descriptor may be closed elsewhere while the object is still alive.
class JSTTYWrap final : public JSC::JSNonFinalObject {
public:
    using Base = JSC::JSNonFinalObject;

    // Cells of this class go in the VM's general cell space, which runs no destructors. A member
    // that needs destruction, such as a string, would leak there.
    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.cellSpace(); }

    static JSTTYWrap* create(JSC::VM& vm, JSC::Structure* structure, int32_t fd)
    {
        auto* cell = new (NotNull, JSC::allocateCell<JSTTYWrap>(vm)) JSTTYWrap(vm, structure);
        cell->finishCreation(vm);
        // Set after the cell is initialised. The constructor function has rejected negative values
        // by now, so the -1 default does not survive creation.
        cell->fd = fd;
        return cell;
    }
    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype)
    {
        return JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
    }

    DECLARE_INFO;

    int32_t fd = -1;

private:
    JSTTYWrap(JSC::VM& vm, JSC::Structure* structure)
        : Base(vm, structure)
    {
    }
};

const JSC::ClassInfo JSTTYWrap::s_info = { "LibuvStreamWrap"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(JSTTYWrap) };

JSC_DEFINE_HOST_FUNCTION(ttyIsatty, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (frame->argumentCount() == 0)
        return JSC::JSValue::encode(JSC::jsBoolean(false));
    // Conversion can run script through valueOf, hence the exception check before the descriptor
    // is used. The string "1" tests descriptor 1.
    int32_t fd = frame->uncheckedArgument(0).toInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(JSC::jsBoolean(::isatty(fd) == 1));
}

// An Array (or an instance of a subclass) with at least two indexed slots.
bool is_size_array(JSC::JSValue value)
{
    // The cell test comes first because numbers, undefined and other non-cell values cannot be
    // cast. Length counts holes, so new Array(2) qualifies while [0] does not.
    auto* array = value.isCell() ? JSC::jsDynamicCast<JSC::JSArray*>(value.asCell()) : nullptr;
    return array && array->length() >= 2;
}

JSC_DEFINE_HOST_FUNCTION(ttyGetWindowSize, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() == 0)
        return JSC::throwVMTypeError(global, scope, "getWindowSize requires 1 argument (an array)"_s);
    JSC::JSValue self = frame->thisValue();
    // Script can call this method on anything, for example through Function.prototype.call, so the
    // class is checked before the descriptor is read.
    auto* tty = self.isCell() ? JSC::jsDynamicCast<JSTTYWrap*>(self.asCell()) : nullptr;
    if (!tty)
        return JSC::throwVMTypeError(global, scope, "TTY.getWindowSize expects a TTYWrapObject as this"_s);
    JSC::JSValue target = frame->uncheckedArgument(0);
    if (!is_size_array(target))
        return JSC::throwVMTypeError(global, scope, "getWindowSize expects an array"_s);
    winsize size {};
    int result;
    // A signal can interrupt the call before it has an answer; it is then repeated. Other errors
    // end the loop and return false, with the array left as it was and no exception thrown.
    do
        result = ::ioctl(tty->fd, TIOCGWINSZ, &size);
    while (result != 0 && errno == EINTR);
    if (result != 0)
        return JSC::JSValue::encode(JSC::jsBoolean(false));
    JSC::JSArray* array = JSC::jsCast<JSC::JSArray*>(target.asCell());
    // Columns go first: a terminal 80 wide and 24 high gives [80, 24]. The direct put defines the
    // array's own elements, so setters on a prototype are not run. It can still throw, so each
    // write is checked.
    array->putDirectIndex(global, 0, JSC::jsNumber(size.ws_col));
    RETURN_IF_EXCEPTION(scope, {});
    array->putDirectIndex(global, 1, JSC::jsNumber(size.ws_row));
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(JSC::jsBoolean(true));
}

JSC_DEFINE_HOST_FUNCTION(ttySetRawMode, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() == 0)
        return JSC::throwVMTypeError(global, scope, "setRawMode requires 1 argument (a number)"_s);
    JSC::JSValue self = frame->thisValue();
    auto* tty = self.isCell() ? JSC::jsDynamicCast<JSTTYWrap*>(self.asCell()) : nullptr;
    if (!tty)
        return JSC::throwVMTypeError(global, scope, "TTY.setRawMode expects a TTYWrapObject as this"_s);
    JSC::JSValue mode = frame->uncheckedArgument(0);
    // No coercion is done: true or "1" throws. Since the value is known to be a number, toInt32
    // below cannot run script or throw, and needs no exception check.
    if (!mode.isNumber())
        return JSC::throwVMTypeError(global, scope, "mode must be a number"_s);
    // The result of ttySetMode is passed to script as a number, so a failure it reports that way
    // does not become an exception.
    return JSC::JSValue::encode(JSC::jsNumber(console::ttySetMode(tty->fd, mode.toInt32(global))));
}

// Runs when TTY is called without new; constructTTYWrap handles the new case. Both are attached to
// the same function object.
JSC_DEFINE_HOST_FUNCTION(callTTYWrap, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    return JSC::throwVMTypeError(global, scope, "TTYWrapConstructor cannot be called as a function"_s);
}

JSC_DEFINE_HOST_FUNCTION(constructTTYWrap, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* constructor = frame->jsCallee();
    if (frame->argumentCount() == 0)
        return JSC::throwVMTypeError(global, scope, "Expected at least 1 argument"_s);
    int32_t fd = frame->uncheckedArgument(0).toInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    // Tested after the conversion to 32 bits, so 4294967295 wraps to -1 and is rejected too. Zero
    // is accepted.
    if (fd < 0)
        return JSC::throwVMTypeError(global, scope, "fd must be a positive number"_s);
    // The class's own prototype, whatever the new target.
    JSC::JSValue prototype = constructor->get(global, vm.propertyNames->prototype);
    RETURN_IF_EXCEPTION(scope, {});
    // asObject below requires an object, so this has to be settled before the structure is built.
    if (!prototype.isObject())
        return JSC::throwVMTypeError(global, scope, "TTYWrapConstructor prototype is not an object"_s);
    // Refuses files, pipes and closed descriptors at construction. The later methods do not repeat
    // this test, so they rely on their own system calls failing if the descriptor has changed
    // since.
    if (::isatty(fd) != 1)
        return JSC::throwVMTypeError(global, scope, makeString("fd"_s, fd, " is not a tty"_s));
    // The base structure carries the class info that the methods' casts look for. The cache then
    // supplies a structure with the same class but with TTY's prototype, which is how new objects
    // find getWindowSize and setRawMode.
    JSC::Structure* base = JSTTYWrap::createStructure(vm, global, global->objectPrototype());
    JSC::Structure* structure = global->structureCache().emptyStructureForPrototypeFromBaseStructure(global, JSC::asObject(prototype), base);
    return JSC::JSValue::encode(JSTTYWrap::create(vm, structure, fd));
}

}  // namespace

JSC::JSValue create_tty_wrap_binding(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* prototype = JSC::constructEmptyObject(global);
    // Methods are installed as enumerable and writable but cannot be deleted.
    auto method = [&](ASCIILiteral name, unsigned length, JSC::NativeFunction function) {
        prototype->putDirect(vm, JSC::Identifier::fromString(vm, name),
            JSC::JSFunction::create(vm, global, length, name, function, JSC::ImplementationVisibility::Public),
            static_cast<unsigned>(JSC::PropertyAttribute::DontDelete));
    };
    method("getWindowSize"_s, 1, ttyGetWindowSize);
    // The 0 is only the function's reported length; a call without a mode still throws.
    method("setRawMode"_s, 0, ttySetRawMode);
    // Matches the class name in s_info, so Object.prototype.toString gives "[object
    // LibuvStreamWrap]".
    prototype->putDirect(vm, vm.propertyNames->toStringTagSymbol, JSC::jsNontrivialString(vm, "LibuvStreamWrap"_s),
        static_cast<unsigned>(JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::ReadOnly));
    auto* constructor = JSC::JSFunction::create(vm, global, 1, "TTYWrap"_s, callTTYWrap, JSC::ImplementationVisibility::Public,
        JSC::NoIntrinsic, constructTTYWrap);
    constexpr unsigned fixed = static_cast<unsigned>(JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::DontDelete | JSC::PropertyAttribute::ReadOnly);
    // The constructor and prototype refer to each other, so both must exist before they are
    // linked. This side is read-only and undeletable, which means the lookup in constructTTYWrap
    // keeps finding this same object.
    constructor->putDirect(vm, vm.propertyNames->prototype, prototype, fixed);
    prototype->putDirect(vm, vm.propertyNames->constructor, constructor, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    JSC::JSObject* binding = JSC::constructEmptyObject(global);
    // The property is isTTY, but the function's own name is "isatty".
    binding->putDirect(vm, JSC::Identifier::fromString(vm, "isTTY"_s),
        JSC::JSFunction::create(vm, global, 0, "isatty"_s, ttyIsatty, JSC::ImplementationVisibility::Public), 0);
    binding->putDirect(vm, JSC::Identifier::fromString(vm, "TTY"_s), constructor, fixed);
    return binding;
}

}  // namespace kiv::node
