// The VM's side of the channel to its parent: the runtime's environment switches read at start,
// the channel opened on first use from the descriptor the parent handed down, messages turned into
// the process object's 'message' event, and the script members `process.send`, `connected`,
// `disconnect` and `channel`.

#include <unistd.h>

#include <JavaScriptCore/GetterSetter.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/strong.h"
#include "sys/env_map.h"
#include "sys/env_switches.h"
#include "sys/global.h"
#include "sys/output.h"
#include "vm/ipc/ipc_channel.h"
#include "vm/ipc/ipc_internal_messages.h"
#include "vm/ipc/ipc_script_functions.h"
#include "vm/loop/managed_task.h"
#include "vm/process/process_internal.h"
#include "io/loop/socket_loop.h"
#include "vm/virtual_machine.h"

namespace kiv {

namespace {

// Flushes right after writing, so the line does not sit in a buffer while start-up goes on or the
// process ends.
void print_warning(std::string_view message)
{
    std::string line = Output::pretty_fmt("<yellow>warn<r><d>:<r> ", Output::stderr_colors);
    line += message;
    line += '\n';
    Output::write_str(false, line);
    Output::flush();
}

// The process's limit of synthetic memory (KIV_FEATURE_FLAG_SYNTHETIC_MEMORY_LIMIT); 0: none.
std::atomic<uint64_t> synthetic_memory_limit { 0 };
// Child exits are watched by the waiter thread (KIV_FEATURE_FLAG_FORCE_WAITER_THREAD).
std::atomic<bool> force_waiter_thread { false };

// Node's own messages (a cmd beginning "NODE_": the socket lists of sent sockets) are the
// process's 'internalMessage' events, never the program's 'message'.
bool is_node_command(Host::GlobalObject* global, EncodedJSValue encoded)
{
    JSC::JSValue message = bridge::decode(encoded);
    if (!message.isObject())
        return false;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    // The read of `cmd` can run script (a getter, a proxy) and so can throw. Such an exception is
    // dropped here and the message counts as an ordinary one.
    JSC::JSValue cmd = message.getObject()->get(global, JSC::Identifier::fromString(vm, "cmd"_s));
    if (scope.exception()) {
        scope.clearException();
        return false;
    }
    if (!cmd.isString())
        return false;
    WTF::String text = cmd.toWTFString(global);
    scope.clearException();
    // The bare prefix is five characters long, so "NODE_" itself stays an ordinary message while
    // "NODE_HANDLE" is one of node's own.
    return text.length() > 5 && text.startsWith("NODE_"_s);
}

// Sorts what the channel decoded by kind. The version message needs no action; the other kinds
// reach script between `enter` and `exit`, so a new early return between the two would leave the
// loop's count unbalanced. An ordinary message is held when nobody listens, and also while older
// ones are still held. Example: A and B arrive without a listener, one is added, and C arrives
// before the queued flush has run: C goes behind B, so the listener hears A, B, C.
void on_vm_channel_message(IpcChannel& channel, IpcMessageKind kind, EncodedJSValue value)
{
    Host::GlobalObject* global = channel.owner().global;
    VirtualMachine& vm = channel.vm();
    switch (kind) {
    case IpcMessageKind::version:
        return;
    case IpcMessageKind::ordinary:
        vm.event_loop->enter();
        if (is_node_command(global, value))
            Process::emit(global, "internalMessage", { value, bridge::encode(JSC::jsUndefined()) });
        else if (!Process::has_listeners(global, "message") || !channel.held_messages().empty())
            channel.held_messages().emplace_back(global, value);
        else
            Process::emit(global, "message", { value, bridge::encode(JSC::jsUndefined()) });
        vm.event_loop->exit();
        return;
    case IpcMessageKind::internal:
        vm.event_loop->enter();
        IpcInternalMessages::get().on_message(global, value);
        vm.event_loop->exit();
        return;
    }
}

// Runs from the tick that `update_ipc_channel_ref` queued. The channel may have closed in the
// meantime, so its state is read again here instead of being captured when the function was made.
JSC_DEFINE_HOST_FUNCTION(deliverHeldMessages, (JSC::JSGlobalObject * lexical, JSC::CallFrame*))
{
    Host::GlobalObject* global = process_detail::runtime_global(lexical);
    VirtualMachine* vm = VirtualMachine::get();
    if (!global || !vm || vm->ipc_state != VirtualMachine::IpcStartState::opened || !vm->ipc_channel)
        return JSC::JSValue::encode(JSC::jsUndefined());
    IpcChannel& channel = *vm->ipc_channel;
    // Cleared before any listener runs: a listener change made during the loop, or after the loop
    // stopped for want of a listener, can then queue another pass.
    channel.held_flush_queued = false;
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // One at a time: a listener may disconnect, which frees the channel and its list.
    while (vm->ipc_channel == &channel && !channel.held_messages().empty() && Process::has_listeners(global, "message")) {
        // The message leaves the list before the emit. A listener that throws does not get it a
        // second time, and nothing in the list is touched after a listener that closed the
        // channel, since the loop condition compares the pointer first.
        EncodedJSValue message = channel.held_messages().front().swap();
        channel.held_messages().pop_front();
        Process::emit(global, "message", { message, bridge::encode(JSC::jsUndefined()) });
        // An exception ends this pass and the remaining messages stay held.
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// Runs when the channel closes. The loop hold and the held messages are given up before
// 'disconnect' is emitted, because its listeners are script: a 'message' listener added there
// finds nothing old to deliver.
void on_vm_channel_close(IpcChannel& channel)
{
    VirtualMachine& vm = channel.vm();
    // The listeners' hold on the loop ends with the channel.
    if (!vm.ipc_unreferenced) {
        // This flag records whether the hold on the loop has been given back.
        // `update_ipc_channel_ref` and `set_channel_ref` test and set the same flag, which keeps
        // `ref` and `unref` in pairs whichever of them acts.
        vm.ipc_unreferenced = true;
        if (SocketLoop* loop = vm.socket_loop())
            loop->unref();
    }
    IpcInternalMessages::get().drop();
    // Node drops what nobody heard once the channel is gone.
    channel.held_messages().clear();
    vm.emit_process_disconnect();
}

}  // namespace

// Only records the descriptor and the mode; nothing is opened until `get_ipc_instance` is called.
// The VM's own map is used when it has one, otherwise that of the process.
void VirtualMachine::load_extra_env_and_ipc()
{
    EnvMap& map = env ? *env : EnvMap::process();
    if (map.contains("KIV_SHOW_KIV_STACKFRAMES"))
        hide_internal_frames = false;
    // KIV_FEATURE_FLAG_DISABLE_ASYNC_TRANSPILER is read where the loader decides (its cached
    // process-wide switch).

    if (std::optional<std::string_view> found = map.get("NODE_CHANNEL_FD")) {
        // Copied because `found` is a view into the map and the entry is removed next. The removal
        // keeps later readers of this map from taking the descriptor for theirs.
        std::string text(*found);
        map.remove("NODE_CHANNEL_FD");
        IpcMode mode = IpcMode::json;
        if (std::optional<std::string_view> serialization = map.get("NODE_CHANNEL_SERIALIZATION_MODE")) {
            // Compared before the removal below, while the view still points at a live entry. Any
            // value other than "advanced" means JSON.
            if (*serialization == "advanced")
                mode = IpcMode::advanced;
            map.remove("NODE_CHANNEL_SERIALIZATION_MODE");
        }
        std::optional<uint64_t> number = env_switch::parse_number(text);
        // The bound is the largest int32_t, so the cast cannot turn negative: "3" gives descriptor
        // 3, while "2147483648" gives the warning and leaves `ipc_state` as it was.
        if (number && *number <= 2147483647u) {
            ipc_state = IpcStartState::configured;
            ipc_fd = static_cast<int32_t>(*number);
            ipc_mode = mode;
        } else {
            print_warning("Failed to parse IPC channel number '" + text + "'");
        }
    }

    std::optional<std::string_view> level = map.get("KIV_GARBAGE_COLLECTOR_LEVEL");
    if (!level)
        return;
    // The digit becomes the level, '2' - '0' = 2; other text leaves `gc_level` unchanged.
    if (*level == "1" || *level == "2")
        gc_level = static_cast<uint8_t>((*level)[0] - '0');
    if (map.contains("KIV_FEATURE_FLAG_FORCE_WAITER_THREAD"))
        force_waiter_thread.store(true, std::memory_order_relaxed);
    if (std::optional<std::string_view> limit = map.get("KIV_FEATURE_FLAG_SYNTHETIC_MEMORY_LIMIT")) {
        std::optional<uint64_t> parsed = env_switch::parse_number(*limit);
        // A limit that cannot be parsed ends the process with status 1 instead of running without
        // the limit that was asked for.
        if (!parsed) {
            Output::write_str(false, "KIV_FEATURE_FLAG_SYNTHETIC_MEMORY_LIMIT must be a positive integer\n");
            Output::flush();
            Global::exit(1);
        }
        synthetic_memory_limit.store(*parsed, std::memory_order_relaxed);
    }
}

// Opens the channel on the first call and returns the same one afterwards. The state moves from
// configured to opened or to failed; `none` and `failed` give null. An opened channel may have
// closed since, so callers test `is_open()` as well as the pointer.
IpcChannel* VirtualMachine::get_ipc_instance()
{
    if (ipc_state == IpcStartState::opened)
        return ipc_channel;
    if (ipc_state != IpcStartState::configured)
        return nullptr;
    event_loop->ensure_waker();
    IpcOwner owner;
    owner.context = this;
    owner.global = global;
    owner.on_message = &on_vm_channel_message;
    owner.on_close = &on_vm_channel_close;
    owner.on_handle = &ipc_script::on_channel_handle;
    IpcChannel* channel = IpcChannel::create(*this, ipc_mode, owner);
    // A failed attach is final: the state leaves `configured`, so later calls return null without
    // trying the descriptor again, and the warning appears once.
    if (!channel->attach(ipc_fd)) {
        channel->destroy();
        ipc_state = IpcStartState::failed;
        print_warning("Unable to start IPC socket");
        return nullptr;
    }
    // The pointer and the state are set before anything is written, so that a nested call finds
    // this channel and does not create a second one on the same descriptor.
    ipc_channel = channel;
    ipc_state = IpcStartState::opened;
    // Queued before the channel is returned to any caller, which puts the version ahead of the
    // first message of `process.send`.
    channel->queue_version_message();
    // The channel's own hold lasts while writes are pending; the listeners decide the rest.
    channel->flush(false);
    return channel;
}

// The value 255 means "not read yet". The first call stores 0, 1 or 2, and later changes of the
// environment are not seen; an unknown value counts as 0.
uint8_t VirtualMachine::verbose_fetch_mode()
{
    if (verbose_fetch != 255)
        return verbose_fetch;
    verbose_fetch = 0;
    const EnvMap& map = env ? *env : EnvMap::process();
    if (std::optional<std::string_view> value = map.get("KIV_CONFIG_VERBOSE_FETCH")) {
        if (*value == "1" || *value == "true")
            verbose_fetch = 1;
        else if (*value == "curl")
            verbose_fetch = 2;
    }
    return verbose_fetch;
}

// Works out again whether listeners keep the loop alive, from the present counts of 'message' and
// 'disconnect' listeners. A count above zero also opens a channel that is only configured, since
// messages cannot arrive before that.
void VirtualMachine::update_ipc_channel_ref()
{
    if (ipc_state == IpcStartState::none || ipc_state == IpcStartState::failed || !global)
        return;
    size_t count = 0;
    JSC::VM& engine = global->vm();
    count += process_detail::listener_count(global, process_detail::identifier(engine, "message"));
    size_t disconnects = process_detail::listener_count(global, process_detail::identifier(engine, "disconnect"));
    // With this flag set, a single 'disconnect' listener counts as none and the loop may end; two
    // count as one and hold it.
    if (ipc_ignore_one_disconnect_listener && disconnects > 0)
        --disconnects;
    count += disconnects;
    if (count > 0) {
        IpcChannel* channel = get_ipc_instance();
        // A 'disconnect' listener alone leaves held messages where they are. The queued flag makes
        // several listeners added in one tick share a single delivery.
        if (channel && !channel->held_messages().empty() && !channel->held_flush_queued
            && process_detail::listener_count(global, process_detail::identifier(engine, "message")) > 0) {
            // The first listener hears what came before it, on the next tick as node delivers.
            channel->held_flush_queued = true;
            JSC::JSFunction* deliver = JSC::JSFunction::create(engine, global, 0, WTF::emptyString(), deliverHeldMessages, JSC::ImplementationVisibility::Private);
            Process::next_tick(global, bridge::encode(deliver), bridge::encode(JSC::jsUndefined()));
        }
        // Once script has called `ref` or `unref`, listeners no longer move the hold. The test
        // stands after the opening and the queued delivery because those are still needed then.
        if (!channel || !channel->is_open() || ipc_ref_set_by_script)
            return;
        // The hold is taken once, not per listener: a second listener finds the flag already
        // false.
        if (ipc_unreferenced) {
            ipc_unreferenced = false;
            if (SocketLoop* loop = socket_loop())
                loop->ref();
        }
        return;
    }
    // The last counted listener is gone, so the hold goes too, unless script has taken charge of
    // it.
    if (!ipc_ref_set_by_script && !ipc_unreferenced) {
        ipc_unreferenced = true;
        if (SocketLoop* loop = socket_loop())
            loop->unref();
    }
}

void VirtualMachine::emit_process_disconnect()
{
    if (!global)
        return;
    event_loop->enter();
    Process::emit(global, "disconnect", {});
    event_loop->exit();
}

// Relaxed order is enough for these two values: each is read on its own and no other data is
// published through it.
uint64_t ipc_synthetic_memory_limit() { return synthetic_memory_limit.load(std::memory_order_relaxed); }
bool ipc_force_waiter_thread() { return force_waiter_thread.load(std::memory_order_relaxed); }

namespace process_detail {

namespace {

// `report_send_error` tells only `process` apart from the rest; the other two modes throw when
// there is no callback.
enum class SendMode : uint8_t { exited_subprocess = 0, subprocess = 1, process = 2 };

JSC_DEFINE_HOST_FUNCTION(emitProcessError, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = runtime_global(lexical);
    if (global)
        Process::emit(global, "error", { bridge::encode(frame->argument(0)) });
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// Errors of `send` go to its callback on the next tick; `process.send` without a callback emits
// them as the process's 'error' event; anything else throws.
JSC::EncodedJSValue report_send_error(Host::GlobalObject* global, JSC::JSValue callback, JSC::JSValue error, SendMode mode)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!callback.isCallable() && mode == SendMode::process)
        callback = JSC::JSFunction::create(vm, global, 1, WTF::emptyString(), emitProcessError, JSC::ImplementationVisibility::Public);
    if (callback.isCallable()) {
        Process::next_tick(global, bridge::encode(callback), bridge::encode(error));
        RETURN_IF_EXCEPTION(scope, {});
        return JSC::JSValue::encode(JSC::jsBoolean(false));
    }
    // An exception that is already pending is kept and not replaced by the send error.
    if (!scope.exception())
        JSC::throwException(global, scope, error);
    return {};
}

// Sorts out the arguments, checks the channel and the message, turns a handle into a descriptor,
// then encodes and queues. A closed channel and a failed enqueue go through `report_send_error`;
// bad arguments throw at once.
JSC_DEFINE_HOST_FUNCTION(processSend, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    VirtualMachine* machine = VirtualMachine::get();
    JSC::JSValue message = frame->argument(0);
    JSC::JSValue handle = frame->argument(1);
    JSC::JSValue options = frame->argument(2);
    JSC::JSValue callback = frame->argument(3);
    // The callback may come early: in `send(m, cb)` it stands in the handle's place and in
    // `send(m, h, cb)` in that of the options. The places it took are reset to undefined.
    if (handle.isCallable()) {
        callback = handle;
        handle = JSC::jsUndefined();
        options = JSC::jsUndefined();
    } else if (options.isCallable()) {
        callback = options;
        options = JSC::jsUndefined();
    } else if (!options.isUndefined()) {
        if (JSGlobalObject::validate_object(lexical, "options", bridge::encode(options)))
            return {};
    }

    // Tested before the message, so `send()` without arguments on a closed channel reports the
    // closed channel and not the missing argument.
    IpcChannel* channel = machine ? machine->get_ipc_instance() : nullptr;
    if (!channel || !channel->is_open()) {
        EncodedJSValue error = JSGlobalObject::create_error_with_code(lexical, ErrorCode::ERR_IPC_CHANNEL_CLOSED, "process.send() can only be used if the IPC channel is open.");
        RETURN_IF_EXCEPTION(scope, {});
        RELEASE_AND_RETURN(scope, report_send_error(global, callback, bridge::decode(error), SendMode::process));
    }
    if (message.isUndefined()) {
        (void)JSGlobalObject::throw_value(lexical, JSGlobalObject::create_error_with_code(lexical, ErrorCode::ERR_MISSING_ARGS, "The \"message\" argument must be specified"));
        return {};
    }
    // Functions are objects here and pass this test; symbols and bigints are refused.
    if (!(message.isString() || message.isNumber() || message.isNull() || message.isBoolean() || message.isObject())) {
        (void)JSGlobalObject::throw_invalid_arg_one_of_types_received(lexical, "message", "string, object, number, or boolean", bridge::encode(message));
        return {};
    }
    // A value of -1 means no descriptor. Once `prepare_handle` succeeds, the copy in `fd` belongs
    // to this function until an entry takes it.
    int32_t fd = -1;
    std::shared_ptr<sockets::offload::Fence> fence;
    if (!handle.isUndefinedOrNull()) {
        JSC::JSValue wrapped;
        if (!ipc_script::prepare_handle(global, handle, message, options, wrapped, fd, fence))
            return {};
        message = wrapped;
    }

    // Read before the enqueue, which would count this message itself. The result reports a
    // backlog, not a failure: with one entry already waiting, `send` returns false and the message
    // is still queued.
    bool result = channel->queued_entries() == 0;
    std::vector<uint8_t> bytes;
    std::optional<size_t> encoded = IpcChannel::encode(channel->mode(), bytes, global, bridge::encode(message), IpcMessageKind::ordinary);
    if (scope.exception() || !encoded) {
        // No entry will take over the descriptor after a failed encoding, so it is closed here. A
        // pending exception goes to the caller; without one, the null entry below leads to the
        // general send error.
        if (fd >= 0)
            ::close(fd);
        if (scope.exception())
            return {};
    }
    IpcSendEntry* entry = encoded ? channel->enqueue(global, bridge::encode(callback), fd >= 0, js_value::empty, fd) : nullptr;
    if (!entry) {
        EncodedJSValue error = JSGlobalObject::create_error_instance(lexical, "process.send() failed");
        RETURN_IF_EXCEPTION(scope, {});
        JSC::JSObject* object = bridge::decode(error).getObject();
        object->putDirect(vm, identifier(vm, "syscall"), js_string(vm, "write"));
        RELEASE_AND_RETURN(scope, report_send_error(global, callback, object, SendMode::process));
    }
    // Attached before `send_entry` gets the entry, so the fence is in place when the descriptor is
    // sent.
    if (fd >= 0)
        entry->fence = std::move(fence);
    channel->send_entry(*entry, std::move(bytes));
    return JSC::JSValue::encode(JSC::jsBoolean(result));
}

// A channel that is configured but not yet opened reads as connected, and reading the property
// does not open it. After a failed start it reads false.
JSC_DEFINE_HOST_FUNCTION(processConnectedGetter, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    VirtualMachine* machine = VirtualMachine::get();
    if (!machine)
        return JSC::JSValue::encode(JSC::jsBoolean(false));
    bool connected = machine->ipc_state == VirtualMachine::IpcStartState::configured
        || (machine->ipc_state == VirtualMachine::IpcStartState::opened && machine->ipc_channel && machine->ipc_channel->is_open());
    return JSC::JSValue::encode(JSC::jsBoolean(connected));
}

// `get_ipc_instance` opens a channel not used so far, so a disconnect as the first use still
// closes a real channel and reaches `on_vm_channel_close`.
JSC_DEFINE_HOST_FUNCTION(processDisconnect, (JSC::JSGlobalObject * lexical, JSC::CallFrame*))
{
    VirtualMachine* machine = VirtualMachine::get();
    IpcChannel* channel = machine ? machine->get_ipc_instance() : nullptr;
    if (!channel || !channel->is_open()) {
        (void)JSGlobalObject::throw_value(lexical, JSGlobalObject::create_error_with_code(lexical, ErrorCode::ERR_IPC_DISCONNECTED, "IPC channel is already disconnected"));
        return {};
    }
    // The socket closes from a task, after the current script, as the disconnect of Node does.
    ManagedTask* task = ManagedTask::create(channel, [](void* context) {
        static_cast<IpcChannel*>(context)->close();
        return HandlerResult::success;
    });
    machine->event_loop->enqueue_task(task->task());
    return JSC::JSValue::encode(JSC::jsUndefined());
}

}  // namespace

// Shared by `ref` and `unref` of `process.channel`. The call counts as script's decision even if
// the channel is closed, and from then on `update_ipc_channel_ref` leaves the hold alone. Repeated
// calls change nothing: two `ref` calls take one hold, and one `unref` releases it.
JSC::EncodedJSValue set_channel_ref(JSC::JSGlobalObject*, bool enabled)
{
    VirtualMachine* machine = VirtualMachine::get();
    if (!machine)
        return JSC::JSValue::encode(JSC::jsUndefined());
    IpcChannel* channel = machine->get_ipc_instance();
    machine->ipc_ref_set_by_script = true;
    if (!channel || !channel->is_open())
        return JSC::JSValue::encode(JSC::jsUndefined());
    SocketLoop* loop = machine->socket_loop();
    if (enabled && machine->ipc_unreferenced) {
        machine->ipc_unreferenced = false;
        if (loop)
            loop->ref();
    } else if (!enabled && !machine->ipc_unreferenced) {
        machine->ipc_unreferenced = true;
        if (loop)
            loop->unref();
    }
    return JSC::JSValue::encode(JSC::jsUndefined());
}

namespace {

JSC_DEFINE_HOST_FUNCTION(channelRef, (JSC::JSGlobalObject * global, JSC::CallFrame*)) { return set_channel_ref(global, true); }
JSC_DEFINE_HOST_FUNCTION(channelUnref, (JSC::JSGlobalObject * global, JSC::CallFrame*)) { return set_channel_ref(global, false); }

// Without a channel the getter stays in place and yields undefined. Otherwise the accessor is
// deleted and a plain value put under the same name, so later reads give the same object. Making
// the object does not open the channel; its `ref` and `unref` do.
JSC_DEFINE_HOST_FUNCTION(processChannelGetter, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    VirtualMachine* machine = VirtualMachine::get();
    if (!machine || machine->ipc_state == VirtualMachine::IpcStartState::none)
        return JSC::JSValue::encode(JSC::jsUndefined());
    JSC::VM& vm = lexical->vm();
    JSC::JSObject* channel = JSC::constructEmptyObject(lexical);
    put_function(vm, lexical, channel, "ref", 0, channelRef);
    put_function(vm, lexical, channel, "unref", 0, channelUnref);
    JSC::JSValue self = frame->thisValue();
    if (self.isObject()) {
        JSC::Identifier name = identifier(vm, "channel");
        self.getObject()->deleteProperty(lexical, name);
        self.getObject()->putDirect(vm, name, channel);
    }
    return JSC::JSValue::encode(channel);
}

}  // namespace

void install_ipc_methods(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* process)
{
    put_function(vm, global, process, "send", 4, processSend);
    put_function(vm, global, process, "disconnect", 0, processDisconnect);
    auto* getter = JSC::JSFunction::create(vm, global, 0, "connected"_s, processConnectedGetter, JSC::ImplementationVisibility::Public);
    // An accessor, because the answer changes over the life of the process; the null setter leaves
    // it without a way to assign.
    process->putDirectAccessor(global, identifier(vm, "connected"), JSC::GetterSetter::create(vm, global, getter, nullptr), static_cast<unsigned>(JSC::PropertyAttribute::Accessor));
    // `process.channel`: undefined without a channel; with one, an object made on first read that
    // then replaces the getter.
    auto* channel_getter = JSC::JSFunction::create(vm, global, 0, "channel"_s, processChannelGetter, JSC::ImplementationVisibility::Public);
    // The attributes do not include DontDelete, as `processChannelGetter` has to delete this
    // accessor.
    process->putDirectAccessor(global, identifier(vm, "channel"), JSC::GetterSetter::create(vm, global, channel_getter, nullptr), static_cast<unsigned>(JSC::PropertyAttribute::Accessor));
}

}  // namespace process_detail

}  // namespace kiv
