// H2FrameParser: the script face of h2::Session. Handlers are kept on the object (traced by the
// collector); stream objects and write callbacks are held strongly by the session until their
// stream closes or the parser is detached, and the object keeps itself alive until detach.
#include "node/h2_frame_parser_binding.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSDestructibleObject.h>
#include <JavaScriptCore/KeyAtomStringCacheInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/PropertyNameArray.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/StrongInlines.h>

#include "buffer/buffer_class.h"
#include "engine/error_builders.h"
#include "engine/error_code_cache.h"
#include "engine/global_object.h"
#include "engine/lazy_values.h"
#include "proto/h2/h2_frame_parser.h"
#include "proto/h2/h2_header_rules.h"
#include "node/binding_cells.h"

namespace kiv::h2_binding {

namespace {

using kiv::ErrorCode;
namespace JSCastingHelpers = JSC::JSCastingHelpers;
// Slot of the global's lazy values where the record built by make_record() lives.
// create_h2_frame_parser() registers the builder under it and kept() reads it back, so both have
// to use the same slot.
inline constexpr unsigned holder_slot = lazy_value::h2_frame_parser_cells;
// Indexes into the record that make_record() fills: the structure from which new parsers are
// allocated, and the constructor that is handed to script.
enum Kept : unsigned { parser_structure, parser_constructor };

// Indexes into JSH2FrameParser::slots. The first holds the context value and the rest hold
// handlers. slot_count sizes the array, so it has to stay last. A new handler needs an enumerator
// before it and a row in handler_keys; without the row its slot stays empty and
// ScriptEvents::call() returns without running anything.
enum Slot : unsigned {
    slot_context,
    on_error,
    on_write,
    on_stream_error,
    on_stream_start,
    on_stream_headers,
    on_stream_end,
    on_stream_data,
    on_remote_settings,
    on_local_settings,
    on_want_trailers,
    on_ping,
    on_end,
    on_go_away,
    on_aborted,
    on_alt_svc,
    on_origin,
    on_frame_error,
    slot_count,
};

using StrongValue = JSC::Strong<JSC::Unknown>;

// Declared ahead because ScriptEvents points back at its parser, while the parser embeds a
// ScriptEvents by value and so needs that type complete.
class JSH2FrameParser;

// Turns the session's events into script calls. The overrides build their arguments as engine
// values and pass them to call(), which finds the handler and deals with exceptions, so no
// ordinary script error travels back into the protocol code. Write callbacks take a separate path
// through complete_chunk().
class ScriptEvents final : public h2::Events {
public:
    // Null until the constructor fills it, just before the session is built; call() returns empty
    // while it is null.
    JSH2FrameParser* owner = nullptr;
    // Set together with `owner`, to the runtime global rather than to whichever global the
    // constructor was called in. Event values are created in it and uncaught handler errors are
    // reported to it.
    JSC::JSGlobalObject* global = nullptr;
    // Set when a termination exception comes out of a handler or a write callback, and not reset
    // here. From then on call() and complete_chunk() run no script, and failed() tells the session
    // about it.
    bool terminated = false;
    // Second argument of the `aborted` handler, to be set before aborted() is raised.
    // visitChildrenImpl() does not visit it, so a heap value stored here would need another root.
    // While it is empty, call() passes undefined in its place.
    JSC::JSValue abort_reason;

    JSC::JSValue call(Slot slot, std::initializer_list<JSC::JSValue> arguments);
    // The object script attached to the stream, or the bare stream id when none is attached. A
    // handler therefore sees a number for a new peer stream until setStreamContext() or request()
    // gives it a context. It reads the handle through the StreamRef, so the context must not have
    // been released yet.
    JSC::JSValue stream_value(h2::StreamRef stream)
    {
        if (stream.context)
            return static_cast<StrongValue*>(stream.context)->get();
        return JSC::jsNumber(stream.id);
    }
    JSC::JSValue bytes(std::span<const uint8_t> data) { return buffer::create_buffer(global, data.data(), data.size()); }
    JSC::JSValue settings_object(const h2::Settings& settings);

    int write(const uint8_t* data, size_t length) override;
    void error(uint32_t code, uint32_t last, std::span<const uint8_t> debug) override
    {
        call(on_error, { JSC::jsNumber(code), JSC::jsNumber(last), bytes(debug) });
    }
    void end(uint32_t last, std::span<const uint8_t> debug) override { call(on_end, { JSC::jsNumber(last), bytes(debug) }); }
    void go_away(uint32_t code, uint32_t last, std::span<const uint8_t> debug) override
    {
        call(on_go_away, { JSC::jsNumber(code), JSC::jsNumber(last), bytes(debug) });
    }
    void stream_start(uint32_t id) override { call(on_stream_start, { JSC::jsNumber(id) }); }
    bool stream_headers(h2::StreamRef stream, const std::vector<h2::HeaderField>& fields, uint8_t flags) override;
    void stream_end(h2::StreamRef stream, uint8_t state) override { call(on_stream_end, { stream_value(stream), JSC::jsNumber(state) }); }
    void stream_data(h2::StreamRef stream, std::span<const uint8_t> data) override
    {
        call(on_stream_data, { stream_value(stream), bytes(data) });
    }
    void stream_error(h2::StreamRef stream, uint32_t code) override
    {
        call(on_stream_error, { stream_value(stream), JSC::jsNumber(code) });
    }
    void remote_settings(const h2::Settings& settings) override { call(on_remote_settings, { settings_object(settings) }); }
    void local_settings(const h2::Settings& settings) override { call(on_local_settings, { settings_object(settings) }); }
    void want_trailers(h2::StreamRef stream) override { call(on_want_trailers, { stream_value(stream) }); }
    void ping(std::span<const uint8_t> payload, bool ack) override { call(on_ping, { bytes(payload), JSC::jsBoolean(ack) }); }
    // `previous` is the state the stream had before it was closed. The caller has to save it,
    // since the stream already reads as closed when the event is raised.
    void aborted(h2::StreamRef stream, uint8_t previous) override
    {
        call(on_aborted, { stream_value(stream), abort_reason, JSC::jsNumber(previous) });
    }
    void alt_svc(std::string_view origin, std::string_view value, uint32_t id) override;
    void origin(const std::vector<std::string_view>& origins) override;
    void frame_error(h2::StreamRef stream, uint8_t type, uint32_t code) override
    {
        call(on_frame_error, { stream_value(stream), JSC::jsNumber(type), JSC::jsNumber(code) });
    }
    void complete_chunk(void* callback) override;
    // Frees a write callback without running it. Each token made in h2WriteStream must end in
    // exactly one of complete_chunk() and drop_chunk(): both delete it, so using both would free
    // it twice, and using neither would keep the function rooted.
    void drop_chunk(void* callback) override { delete static_cast<StrongValue*>(callback); }
    // Deletes the handle allocated by set_context(), after which the collector may take the
    // script's stream object. A StreamRef still carrying the pointer must not reach stream_value()
    // after that.
    void release_context(void* context) override { delete static_cast<StrongValue*>(context); }
    bool failed() override { return terminated; }
};

// The heap cell behind a script H2FrameParser. It owns the session, the event adapter the session
// reports to, and the handler slots. A cell fresh from create() has no session; only
// constructH2FrameParser() gives it one, as the last part of a successful construction.
class JSH2FrameParser final : public JSC::JSDestructibleObject {
public:
    using Base = JSC::JSDestructibleObject;
    // The session pointer, the strong handle and the vector have destructors, so the collector
    // must run destroy() on a dead cell instead of just reusing its memory.
    static constexpr JSC::DestructionMode needsDestruction = JSC::NeedsDestruction;

    // Puts the cells in the space whose sweep calls destructors, to match needsDestruction above.
    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.destructibleObjectSpace(); }

    static JSH2FrameParser* create(JSC::VM& vm, JSC::Structure* structure)
    {
        auto* cell = new (NotNull, JSC::allocateCell<JSH2FrameParser>(vm)) JSH2FrameParser(vm, structure);
        cell->finishCreation(vm);
        return cell;
    }
    // Runs the destructor in place. The memory belongs to the collector's heap, so nothing is
    // deleted here.
    static void destroy(JSC::JSCell* cell) { static_cast<JSH2FrameParser*>(cell)->JSH2FrameParser::~JSH2FrameParser(); }
    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype)
    {
        return JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
    }

    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    // Handlers and context, indexed by Slot. Values go in through set() with the owning cell, so
    // the collector's write barrier sees the store. A handler that was not supplied leaves its
    // entry empty.
    JSC::WriteBarrier<JSC::Unknown> slots[slot_count];
    // Passed to the session at construction. Being declared before `session`, it is destroyed
    // after it, so it still exists while the session is torn down.
    ScriptEvents events;
    // Null until construction has succeeded, which is what receiver() tests. Detaching does not
    // reset it, so methods called on a detached parser still find a session.
    std::unique_ptr<h2::Session> session;
    // Held from construction until detach, so a session lives while its peer may still talk.
    JSC::Strong<JSH2FrameParser> self;
    // Names of request()'s option bag, atomized once per parser rather than per request.
    struct OptionNames {
        // names() fills these by position, so their order here has to match its initializer list.
        // Swapping two would make request() read one option under the name of another without a
        // compile error.
        JSC::Identifier padding_strategy, wait_for_trailers, silent, end_stream, exclusive, parent, weight;
    };
    // Empty until the first request that passes an options object.
    std::optional<OptionNames> option_names;
    // Builds the identifiers on first use and returns the same set afterwards. The optional is not
    // cleared, so the reference stays valid as long as the parser does, even across getters that
    // start another request.
    const OptionNames& names(JSC::VM& vm)
    {
        if (!option_names) {
            auto name = [&](ASCIILiteral text) { return JSC::Identifier::fromString(vm, text); };
            option_names = OptionNames { name("paddingStrategy"_s), name("waitForTrailers"_s), name("silent"_s),
                name("endStream"_s), name("exclusive"_s), name("parent"_s), name("weight"_s) };
        }
        return *option_names;
    }
    // A header block's room, kept between requests; a nested request finds it taken and makes its own.
    std::vector<uint8_t> spare_block;

private:
    JSH2FrameParser(JSC::VM& vm, JSC::Structure* structure)
        : Base(vm, structure)
    {
    }
};

const JSC::ClassInfo JSH2FrameParser::s_info = { "H2FrameParser"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(JSH2FrameParser) };

// Reports the slots to the collector. The loop covers the whole array, so a new Slot needs no
// change here, but a new WriteBarrier member outside the array would have to be appended too, or
// its value could be collected while the parser still refers to it.
template<typename Visitor>
void JSH2FrameParser::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* self = JSC::jsCast<JSH2FrameParser*>(cell);
    ASSERT_GC_OBJECT_INHERITS(self, info());
    Base::visitChildren(self, visitor);
    for (auto& slot : self->slots)
        visitor.append(slot);
}
DEFINE_VISIT_CHILDREN(JSH2FrameParser);

// Runs the handler in `slot`, with the context as both `this` and first argument, followed by
// `arguments`. An empty result means that no handler ran or that it threw; write() reads that as
// failure, while the other events ignore the result.
JSC::JSValue ScriptEvents::call(Slot slot, std::initializer_list<JSC::JSValue> arguments)
{
    if (!owner || terminated)
        return {};
    // h2Detach clears the context slot, so a late event from a detached session stops at the check
    // below, even though its handler is still stored.
    JSC::JSValue context = owner->slots[slot_context].get();
    JSC::JSValue function = owner->slots[slot].get();
    if (!context || !function || !function.isCallable())
        return {};
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::MarkedArgumentBuffer args;
    args.append(context);
    // An empty value is not a legal script argument, so undefined stands in for it.
    for (JSC::JSValue argument : arguments)
        args.append(argument ? argument : JSC::jsUndefined());
    auto callData = JSC::getCallData(function);
    JSC::JSValue result = JSC::call(global, function, callData, context, args);
    if (JSC::Exception* exception = scope.exception()) {
        // A termination request is left pending so that the engine can unwind the script that is
        // running. Clearing it here would let that script carry on.
        if (vm.isTerminationException(exception)) {
            terminated = true;
            return {};
        }
        // An ordinary error is cleared and reported as uncaught. Left pending, it would surface in
        // whatever engine call the session's next event makes.
        scope.clearException();
        Host::defaultGlobalObject(global)->reportUncaughtException(exception);
        return {};
    }
    return result;
}

// Hands outgoing bytes to the `write` handler and reduces its answer to three values: 0 stays 0,
// -1 stays -1, and other numbers become 1. A missing handler, a thrown error or a result that is
// not a number counts as -1. So 42 gives 1, while `true` or undefined gives -1.
int ScriptEvents::write(const uint8_t* data, size_t length)
{
    JSC::JSValue result = call(on_write, { bytes({ data, length }) });
    if (!result || !result.isNumber())
        return -1;
    double number = result.asNumber();
    if (number == 0)
        return 0;
    if (number == -1)
        return -1;
    return 1;
}

// Builds the object given to the settings handlers. The names match the keys read_settings()
// takes, so script can pass such an object back to settings().
JSC::JSValue ScriptEvents::settings_object(const h2::Settings& settings)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    auto put = [&](ASCIILiteral name, JSC::JSValue value) { object->putDirect(vm, JSC::Identifier::fromString(vm, name), value); };
    put("headerTableSize"_s, JSC::jsNumber(settings.header_table_size));
    put("enablePush"_s, JSC::jsBoolean(settings.enable_push));
    put("maxConcurrentStreams"_s, JSC::jsNumber(settings.max_concurrent_streams));
    put("initialWindowSize"_s, JSC::jsNumber(settings.initial_window_size));
    put("maxFrameSize"_s, JSC::jsNumber(settings.max_frame_size));
    put("maxHeaderListSize"_s, JSC::jsNumber(settings.max_header_list_size));
    // The same field under its second name; read_settings() accepts both spellings as well.
    put("maxHeaderSize"_s, JSC::jsNumber(settings.max_header_list_size));
    put("enableConnectProtocol"_s, JSC::jsBoolean(settings.enable_connect_protocol));
    return object;
}

// Header text is one byte a character both ways, as node's: received bytes read as Latin-1, and a
// string sent keeps the low byte of each code unit.
JSC::JSValue string_of(JSC::VM& vm, std::string_view text)
{
    return JSC::jsString(vm, WTF::String(std::span<const LChar>(reinterpret_cast<const LChar*>(text.data()), text.size())));
}

// A header name: the same few names come with every request and become property keys in script,
// so they come from the engine's cache of key strings, already atomized.
JSC::JSValue name_of(JSC::VM& vm, std::string_view text)
{
    // The key cache only takes strings up to its maximum length. A longer name becomes an ordinary
    // string with the same text, so script sees no difference.
    if (text.size() > JSC::KeyAtomStringCache::maxStringLengthForCache)
        return string_of(vm, text);
    WTF::HashTranslatorCharBuffer<LChar> buffer { std::span<const LChar>(reinterpret_cast<const LChar*>(text.data()), text.size()) };
    // The callback runs only when the cache does not already hold this text. It makes the string
    // from an atom, the form in which property keys are looked up.
    return vm.keyAtomStringCache.make(vm, buffer, [](JSC::VM& vm, auto& buffer) { return JSC::jsString(vm, WTF::String(WTF::AtomString(buffer.characters))); });
}

// Replaces `out` with the one-byte form of `text`; the buffer is the caller's, so its room is
// reused from value to value. An 8-bit string is copied whole. In a 16-bit one U+00E9 becomes E9,
// and U+20AC becomes AC because its high byte is cut.
void latin1_bytes(const WTF::String& text, std::string& out)
{
    out.clear();
    out.reserve(text.length());
    if (text.is8Bit()) {
        auto span = text.span8();
        out.append(reinterpret_cast<const char*>(span.data()), span.size());
        return;
    }
    for (UChar c : text.span16())
        out.push_back(static_cast<char>(c & 0xff));
}

// Passes a header block to script as one flat array of alternating names and values: `:status:
// 200` and `etag: x` arrive as [":status", "200", "etag", "x"]. Order and repeated names are kept,
// which an object would lose. Returns false once script has been terminated.
bool ScriptEvents::stream_headers(h2::StreamRef stream, const std::vector<h2::HeaderField>& fields, uint8_t flags)
{
    JSC::VM& vm = global->vm();
    // These buffers are visible to the collector. Each string made in the loop may trigger a
    // collection, and strings held only in a plain vector could be freed before the array exists.
    JSC::MarkedArgumentBuffer flat;
    JSC::MarkedArgumentBuffer sensitive;
    for (const h2::HeaderField& field : fields) {
        JSC::JSValue name = name_of(vm, field.name);
        flat.append(name);
        flat.append(string_of(vm, field.value));
        // Names the peer marked as never to be indexed are listed a second time, without their
        // values. A name that occurs twice with the mark is listed twice.
        if (field.never_indexed)
            sensitive.append(name);
    }
    JSC::JSValue headers = JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), flat);
    // With nothing marked the handler gets undefined, not an empty array.
    JSC::JSValue names = sensitive.size() ? JSC::JSValue(JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), sensitive))
                                          : JSC::jsUndefined();
    call(on_stream_headers, { stream_value(stream), headers, names, JSC::jsNumber(flags) });
    return !terminated;
}

void ScriptEvents::alt_svc(std::string_view origin, std::string_view value, uint32_t id)
{
    JSC::VM& vm = global->vm();
    call(on_alt_svc, { string_of(vm, origin), string_of(vm, value), JSC::jsNumber(id) });
}

// The handler's argument takes one of three shapes: undefined for an empty list, a string for a
// single origin, and an array of strings for two or more.
void ScriptEvents::origin(const std::vector<std::string_view>& origins)
{
    JSC::VM& vm = global->vm();
    if (origins.empty()) {
        call(on_origin, { JSC::jsUndefined() });
        return;
    }
    if (origins.size() == 1) {
        call(on_origin, { string_of(vm, origins[0]) });
        return;
    }
    JSC::MarkedArgumentBuffer list;
    for (std::string_view origin : origins)
        list.append(string_of(vm, origin));
    call(on_origin, { JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), list) });
}

// Runs a write callback with no arguments and then frees it. Errors are treated as in call(), but
// the context is not consulted, so a callback that completes during or after a detach still runs.
void ScriptEvents::complete_chunk(void* callback)
{
    // Owns the token from here, so it is freed on each return below, including the ones that never
    // call the function.
    std::unique_ptr<StrongValue> held(static_cast<StrongValue*>(callback));
    JSC::JSValue function = held->get();
    if (!function || !function.isCallable() || terminated)
        return;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::MarkedArgumentBuffer none;
    JSC::call(global, function, JSC::getCallData(function), JSC::jsUndefined(), none);
    if (JSC::Exception* exception = scope.exception()) {
        if (vm.isTerminationException(exception)) {
            terminated = true;
            return;
        }
        scope.clearException();
        Host::defaultGlobalObject(global)->reportUncaughtException(exception);
    }
}

// -- Argument helpers -----------------------------------------------------------------------

Host::GlobalObject* runtime_global(JSC::JSGlobalObject* global)
{
    // A global that is not the runtime's own type has no lazy values to read, so the main global
    // stands in for it.
    if (auto* own = JSC::jsDynamicCast<Host::GlobalObject*>(global))
        return own;
    return Host::mainGlobalObject();
}

// Needs make_record() to be registered for the slot first, which create_h2_frame_parser() does.
// The cast expects nothing but a BindingCells there.
node::BindingCells* kept(Host::GlobalObject* global) { return JSC::jsCast<node::BindingCells*>(global->lazyValue(holder_slot)); }

// Throws a plain Error with no `code` property. The empty result lets a host function throw and
// return in one statement; helpers that return something else ignore it.
JSC::EncodedJSValue throw_plain(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, const WTF::String& message)
{
    JSC::throwException(global, scope, JSC::createError(global, message));
    return {};
}

// The receiver with a live session, or null after throwing.
JSH2FrameParser* receiver(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame)
{
    // `this` can be any value. Primitives that are not cells are filtered out before the cast, and
    // a parser whose constructor threw has no session and gets the same error.
    JSC::JSValue self = frame->thisValue();
    auto* parser = self.isCell() ? JSC::jsDynamicCast<JSH2FrameParser*>(self.asCell()) : nullptr;
    if (!parser || !parser->session) {
        Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_THIS, "Value of \"this\" must be of type H2FrameParser"_s);
        return nullptr;
    }
    return parser;
}

// Truncates toward zero; NaN is 0.
double integer_of(JSC::JSValue value)
{
    // Reads the number without converting, so callers check isNumber() first. 3.9 gives 3 and -3.9
    // gives -3. Infinity stays infinite, which is why a range check or clamp_u32() has to come
    // before any cast to an integer.
    double number = value.asNumber();
    if (std::isnan(number))
        return 0;
    return std::trunc(number);
}

// Casting a double outside the target's range is undefined in C++, so both ends are clamped first:
// -5 gives 0 and 5000000000 gives 4294967295. NaN passes both comparisons and would reach the
// cast, so callers replace it beforehand, through integer_of() or an explicit test.
uint32_t clamp_u32(double number) { return number < 0 ? 0 : number > 4294967295.0 ? 4294967295u : static_cast<uint32_t>(number); }

// A strict stream id: a number naming a stream, 1 to 2^31 - 1.
h2::Stream* strict_stream(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSH2FrameParser* parser, JSC::JSValue value)
{
    // A value that is not a number, an id out of range and an id the session does not know all end
    // in the same error and a null result. Fractions are cut first, so 3.7 looks up stream 3.
    h2::Stream* stream = nullptr;
    if (value.isNumber()) {
        double id = integer_of(value);
        // Tested as a double, before the cast, so a huge value cannot turn into the id of some
        // other stream.
        if (id >= 1 && id < 2147483648.0)
            stream = parser->session->find(static_cast<uint32_t>(id));
    }
    if (!stream)
        throw_plain(global, scope, "Invalid stream id"_s);
    return stream;
}

// Borrows the bytes of a typed array, DataView or ArrayBuffer; for a view only its own window
// counts, not the whole buffer behind it. An empty buffer gives an empty span, while any other
// value gives nullopt. The span is good only while the buffer stays attached, so a caller about to
// run script has to copy it first.
std::optional<std::span<const uint8_t>> bytes_of(JSC::JSValue value)
{
    if (!value.isCell())
        return std::nullopt;
    if (auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(value.asCell()))
        return std::span<const uint8_t>(static_cast<const uint8_t*>(view->vector()), view->byteLength());
    if (auto* buffer = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(value.asCell())) {
        auto* impl = buffer->impl();
        return std::span<const uint8_t>(static_cast<const uint8_t*>(impl->data()), impl->byteLength());
    }
    return std::nullopt;
}

// -- Settings -------------------------------------------------------------------------------

bool read_settings(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSValue value, h2::Settings& settings)
{
    // Merges the given keys over `settings`: a numeric key that is undefined or null keeps its
    // current value. Returns false with an exception pending when a value is refused.
    JSC::VM& vm = global->vm();
    if (!value.isObject()) {
        throw_plain(global, scope, "Expected settings to be a object"_s);
        return false;
    }
    JSC::JSObject* object = value.getObject();
    // Values are collected in a copy, so an invalid or throwing key leaves the caller's settings
    // as they were.
    h2::Settings next = settings;
    auto range_error = [&](const WTF::String& message) {
        Host::throwErrorWithCode(global, scope, ErrorCode::ERR_HTTP2_INVALID_SETTING_VALUE_RangeError, message);
        return false;
    };
    // One row per numeric key: where the value goes, its inclusive bounds, and the messages for a
    // wrong type and for a wrong range.
    struct Numeric {
        ASCIILiteral key;
        uint32_t* target;
        double low, high;
        ASCIILiteral type_message, range_message;
    };
    // Read before the numeric keys but checked inside their loop. A getter on enablePush therefore
    // runs first, while a bad headerTableSize is still reported ahead of a bad enablePush.
    JSC::JSValue push = object->get(global, JSC::Identifier::fromString(vm, "enablePush"_s));
    RETURN_IF_EXCEPTION(scope, false);
    // The rows are read and checked in this order, which decides which of several errors script
    // sees. The last two share a target, so maxHeaderSize wins over maxHeaderListSize when both
    // are given.
    const Numeric numerics[] = {
        { "headerTableSize"_s, &next.header_table_size, 0, 4294967295.0, "Expected headerTableSize to be a number"_s,
            "Expected headerTableSize to be a number between 0 and 2^32-1"_s },
        { "initialWindowSize"_s, &next.initial_window_size, 0, 2147483647.0, "Expected initialWindowSize to be a number"_s,
            "Expected initialWindowSize to be a number between 0 and 2^31-1"_s },
        { "maxFrameSize"_s, &next.max_frame_size, 16384, 16777215.0, "Expected maxFrameSize to be a number"_s,
            "Expected maxFrameSize to be a number between 16,384 and 2^24-1"_s },
        { "maxConcurrentStreams"_s, &next.max_concurrent_streams, 0, 4294967295.0, "Expected maxConcurrentStreams to be a number"_s,
            "Expected maxConcurrentStreams to be a number between 0 and 2^32-1"_s },
        { "maxHeaderListSize"_s, &next.max_header_list_size, 0, 4294967295.0, "Expected maxHeaderListSize to be a number"_s,
            "Expected maxHeaderListSize to be a number between 0 and 2^32-1"_s },
        { "maxHeaderSize"_s, &next.max_header_list_size, 0, 4294967295.0, "Expected maxHeaderSize to be a number"_s,
            "Expected maxHeaderSize to be a number between 0 and 2^32-1"_s },
    };
    for (size_t i = 0; i < std::size(numerics); ++i) {
        const Numeric& entry = numerics[i];
        // Index 1 is the initialWindowSize row, so enablePush is checked right after
        // headerTableSize. Adding a row above it would move that point. Unlike the numeric keys,
        // enablePush is refused when it is null.
        if (i == 1 && !push.isUndefined()) {
            if (!push.isBoolean()) {
                Host::throwErrorWithCode(global, scope, ErrorCode::ERR_HTTP2_INVALID_SETTING_VALUE_TypeError, "Expected enablePush to be a boolean"_s);
                return false;
            }
            next.enable_push = push.asBoolean();
        }
        JSC::JSValue item = object->get(global, JSC::Identifier::fromString(vm, entry.key));
        RETURN_IF_EXCEPTION(scope, false);
        if (item.isUndefinedOrNull())
            continue;
        if (!item.isNumber())
            return range_error(entry.type_message);
        // The fraction is dropped before the range check. For maxFrameSize 16384.9 passes as 16384
        // and 16383.9 fails as 16383. NaN reads as 0, which the rows with a lower bound of 0
        // accept.
        double number = integer_of(item);
        if (number < entry.low || number > entry.high)
            return range_error(entry.range_message);
        *entry.target = static_cast<uint32_t>(number);
    }
    // Written only after all the numeric keys have passed. The custom settings are checked
    // afterwards, so a failure there returns false with `settings` already changed; callers drop
    // their copy in that case.
    settings = next;
    JSC::JSValue custom = object->get(global, JSC::Identifier::fromString(vm, "customSettings"_s));
    RETURN_IF_EXCEPTION(scope, false);
    if (custom.isUndefined())
        return true;
    if (!custom.isObject()) {
        Host::throwErrorWithCode(global, scope, ErrorCode::ERR_HTTP2_INVALID_SETTING_VALUE_TypeError, "Expected customSettings to be an object"_s);
        return false;
    }
    JSC::PropertyNameArray names(vm, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
    custom.getObject()->getOwnPropertyNames(custom.getObject(), global, names, JSC::DontEnumPropertiesMode::Exclude);
    RETURN_IF_EXCEPTION(scope, false);
    unsigned count = 0;
    for (const auto& name : names) {
        // Counted before the entry itself is looked at: ten entries are accepted, and an eleventh
        // raises this error even if its identifier is malformed.
        if (++count > 10) {
            Host::throwErrorWithCode(global, scope, ErrorCode::ERR_HTTP2_TOO_MANY_CUSTOM_SETTINGS,
                "Number of custom settings exceeds MAX_ADDITIONAL_SETTINGS"_s);
            return false;
        }
        bool ok = false;
        // Property names arrive as text. The whole name has to parse as a whole number with a
        // magnitude below 2^48, so "16" passes while "1.5" and "abc" do not.
        double id = name.string().toDouble(&ok);
        if (!ok || id != std::trunc(id) || std::fabs(id) >= 281474976710656.0)
            return range_error("Invalid custom setting identifier"_s);
        JSC::JSValue item = custom.getObject()->get(global, name);
        RETURN_IF_EXCEPTION(scope, false);
        if (!item.isNumber())
            return range_error("Expected custom setting value to be a number"_s);
        double number = item.asNumber();
        // Written as a negated range so that NaN, which fails every comparison, is refused too.
        if (!(number >= 0 && number <= 4294967295.0))
            return range_error("Invalid custom setting value"_s);
    }
    return true;
}

// -- Header lists ---------------------------------------------------------------------------

// `promise_pseudo` takes the request pseudo-headers of a pushed stream on a server.
enum class Pass { pseudo, promise_pseudo, ordinary, trailers };

WTF::String quoted(const WTF::String& text) { return makeString('"', text, '"'); }

// Encodes the header object onto `block`; false with an exception pending, or with `refused` set
// when the encoder refused a field. `bound` grows by each field's worst-case encoded size.
bool encode_header_list(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, h2::Session& session, JSC::JSObject* headers,
    JSC::JSObject* sensitive, Pass pass, std::vector<uint8_t>& block, bool* seen, bool& refused, size_t* bound = nullptr)
{
    // Walks the object's own enumerable string keys once, handling only the names that belong to
    // `pass`. HTTP/2 wants pseudo-headers ahead of ordinary fields, so callers run two passes over
    // the same object, appending to one block and sharing `seen` between them.
    JSC::VM& vm = global->vm();
    JSC::PropertyNameArray names(vm, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
    headers->getOwnPropertyNames(headers, global, names, JSC::DontEnumPropertiesMode::Exclude);
    RETURN_IF_EXCEPTION(scope, false);
    // Both strings are reused from field to field. After validate_header_name() an empty `lowered`
    // means that the name had no upper case, which the code below relies on.
    std::string lowered;
    std::string value_bytes;
    auto invalid_value = [&](const WTF::String& name) {
        Host::throwErrorWithCode(global, scope, ErrorCode::ERR_HTTP2_INVALID_HEADER_VALUE, makeString("Invalid value for header "_s, quoted(name)));
        return false;
    };
    for (const auto& identifier : names) {
        WTF::String written = identifier.string();
        // Skipping the empty name also keeps the name[0] tests below within bounds.
        if (written.isEmpty())
            continue;
        // Has to stay alive through the iteration, because `name` is a view into its bytes.
        WTF::CString utf8 = written.utf8();
        std::string_view name(utf8.data(), utf8.length());
        // Read before the pass is considered, so in a two-pass encoding a getter on the headers
        // object runs once in each pass.
        JSC::JSValue value = headers->get(global, identifier);
        RETURN_IF_EXCEPTION(scope, false);
        auto invalid_pseudo = [&] {
            Host::throwErrorWithCode(global, scope, ErrorCode::ERR_HTTP2_INVALID_PSEUDOHEADER,
                makeString(quoted(written), " is an invalid pseudoheader or is used incorrectly"_s));
            return false;
        };
        // Trailers take no pseudo-header at all. The value is checked before the name here, the
        // reverse of the other passes, so a bad name with a null value reports the value.
        if (pass == Pass::trailers) {
            if (name[0] == ':')
                return invalid_pseudo();
            if (value.isUndefinedOrNull())
                return invalid_value(written);
            if (!h2::validate_header_name(name, lowered)) {
                Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_HTTP_TOKEN,
                    makeString("The arguments Header name is invalid. Received "_s, written));
                return false;
            }
        } else {
            if (!h2::validate_header_name(name, lowered)) {
                Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_HTTP_TOKEN,
                    makeString("The arguments Header name is invalid. Received "_s, quoted(written)));
                return false;
            }
            if (name[0] == ':') {
                // Already checked and encoded by the pass before this one.
                if (pass == Pass::ordinary)
                    continue;
                std::string_view check = lowered.empty() ? name : std::string_view(lowered);
                // The conditional applies to the whole `&&` expression. A server's response may
                // carry only :status. A client's request, and the request a server promises when
                // pushing, may carry the five names on the second line. The comparison uses the
                // lower-case name, so ":Path" counts as ":path".
                bool allowed = session.is_server() && pass != Pass::promise_pseudo ? check == ":status"
                                                   : (check == ":method" || check == ":scheme" || check == ":authority" || check == ":path" || check == ":protocol");
                if (!allowed)
                    return invalid_pseudo();
            } else if (pass == Pass::pseudo || pass == Pass::promise_pseudo) {
                // Left for the ordinary pass. Its value is not checked here, so a null ordinary
                // value is reported only after the pseudo-headers have been encoded.
                continue;
            }
            if (value.isUndefinedOrNull())
                return invalid_value(written);
        }
        // A name already in lower case (the usual one) is its own key: no new string, no second lookup.
        const bool as_written = lowered.empty();
        std::string lower = as_written ? std::string(name) : lowered;
        WTF::String lower_string = as_written ? written : WTF::String::fromUTF8(std::span<const char8_t>(reinterpret_cast<const char8_t*>(lower.data()), lower.size()));
        // Zero or more is an index into `seen` for a name that may have only one value; a negative
        // result means that the name may repeat.
        int slot = h2::single_value_slot(lower);
        bool never = false;
        {
            // The sensitive headers are an object keyed by name. Undefined, null and the empty
            // string mean that the name is not listed; any other value, even false, asks for the
            // field to be encoded as never indexed.
            JSC::JSValue flag = sensitive->get(global, as_written ? identifier : JSC::Identifier::fromString(vm, lower_string));
            RETURN_IF_EXCEPTION(scope, false);
            // Nothing under the lower-case key: the spelling used in the headers object is tried
            // as well, so a list written as "X-Token" matches a header written the same way.
            if (!as_written && (flag.isUndefinedOrNull() || (flag.isString() && !JSC::asString(flag)->length()))) {
                flag = sensitive->get(global, identifier);
                RETURN_IF_EXCEPTION(scope, false);
            }
            never = !(flag.isUndefinedOrNull() || (flag.isString() && !JSC::asString(flag)->length()));
        }
        // Encodes one value and returns whether the caller may go on. An ordinary value that
        // valid_value() refuses is left out and still counts as success. `error_name` is the
        // spelling shown in the message.
        auto encode_one = [&](JSC::JSValue item, const WTF::String& error_name) {
            // An error thrown by the value's own string conversion is replaced by the invalid
            // header value error, so script sees one kind of failure for values that cannot be
            // used.
            auto catcher = DECLARE_CATCH_SCOPE(vm);
            WTF::String text = item.toWTFString(global);
            if (catcher.exception()) {
                catcher.clearException();
                return invalid_value(error_name);
            }
            latin1_bytes(text, value_bytes);
            std::string_view view(value_bytes);
            // A malformed ordinary value would be dropped by the peer: it is not sent. A pseudo-header
            // goes as it is, for the peer to refuse the stream.
            if (lower[0] != ':' && !h2::valid_value(view))
                return true;
            // A literal with a new name and two 6-byte lengths, as nghttp2 bounds it.
            if (bound)
                *bound += 12 + lower.size() + view.size();
            // Returns false with no exception pending. Callers have to look at `refused` before
            // they return an empty result, and the block then ends at the last field that fitted.
            if (!session.encode_field(block, lower, view, never)) {
                refused = true;
                return false;
            }
            return true;
        };
        auto single = [&]() {
            Host::throwErrorWithCode(global, scope, ErrorCode::ERR_HTTP2_HEADER_SINGLE_VALUE,
                makeString("Header field "_s, quoted(lower_string), " must only have a single value"_s));
            return false;
        };
        // Each element of an array becomes a field of its own under the same name, so ["a", "b"]
        // sends two fields.
        if (auto* array = JSC::jsDynamicCast<JSC::JSArray*>(value)) {
            unsigned length = array->length();
            if (slot >= 0) {
                // `seen` outlives a single key, so two spellings of one name that differ only in
                // case collide here as well. An empty array sends nothing but still uses up the
                // name.
                if (length >= 2 || seen[slot])
                    return single();
                seen[slot] = true;
            }
            for (unsigned i = 0; i < length; ++i) {
                JSC::JSValue item = array->getIndex(global, i);
                RETURN_IF_EXCEPTION(scope, false);
                // A hole in the array reads as undefined and is refused here, as is an element
                // that a getter removed after the length was read.
                if (item.isUndefinedOrNull())
                    return invalid_value(lower_string);
                if (!encode_one(item, lower_string))
                    return false;
            }
            continue;
        }
        if (slot >= 0) {
            if (seen[slot])
                return single();
            seen[slot] = true;
        }
        // Outside trailers the error message shows the name as the caller wrote it; in trailers it
        // shows the lower-case form.
        if (!encode_one(value, pass == Pass::trailers ? lower_string : written))
            return false;
    }
    return true;
}

// -- Methods --------------------------------------------------------------------------------

#define H2_METHOD(name) JSC_DEFINE_HOST_FUNCTION(name, (JSC::JSGlobalObject * global, JSC::CallFrame * frame))
// Opens each method: it declares vm, scope, parser and session, and returns with the exception
// pending when `this` is not a parser with a session. It uses the `global` and `frame` parameters
// that H2_METHOD names, so it works only inside such a function.
#define H2_RECEIVER()                                          \
    JSC::VM& vm = global->vm();                                \
    auto scope = DECLARE_THROW_SCOPE(vm);                      \
    JSH2FrameParser* parser = receiver(global, scope, frame);  \
    if (!parser)                                               \
        return {};                                             \
    h2::Session& session = *parser->session;                   \
    (void)vm;

// Frames written by a method go out in one piece when it returns.
struct Corked {
    h2::Session& session;
    // Created once the arguments have been checked, so a call that throws on a bad argument never
    // corks. The destructor uncorks on every way out, early returns included.
    explicit Corked(h2::Session& s) : session(s) { session.cork(); }
    ~Corked() { session.uncork(); }
};

// Feeds bytes received from the transport to the session. Handlers run synchronously inside
// session.read(), so script may call any other parser method before it returns.
H2_METHOD(h2Read)
{
    H2_RECEIVER();
    if (!frame->argumentCount())
        return throw_plain(global, scope, "Expected 1 argument"_s);
    auto bytes = bytes_of(frame->uncheckedArgument(0));
    if (!bytes) {
        // Window updates that are already due still go out before the wrong argument is reported.
        session.send_window_updates();
        return throw_plain(global, scope, "Expected data to be a Buffer or ArrayBuffer"_s);
    }
    // Handlers may detach or transfer the caller's buffer while it is read.
    std::vector<uint8_t> copy(bytes->begin(), bytes->end());
    session.read(copy.data(), copy.size());
    // Checked again because handlers have run since the receiver was looked up. The updates wait
    // until the whole input has been read and leave under one cork.
    if (parser->session) {
        Corked corked(session);
        session.send_window_updates();
    }
    return JSC::JSValue::encode(JSC::jsUndefined());
}

H2_METHOD(h2Flush)
{
    H2_RECEIVER();
    return JSC::JSValue::encode(JSC::jsNumber(static_cast<double>(session.flush())));
}

// Script holds frames back across a tick, so a stream's END_STREAM can join its last DATA frame.
H2_METHOD(h2Cork)
{
    // Unlike the Corked guard, the cork stays on after the call returns, until script calls
    // uncork().
    H2_RECEIVER();
    session.cork();
    return JSC::JSValue::encode(JSC::jsUndefined());
}

H2_METHOD(h2Uncork)
{
    H2_RECEIVER();
    // An uncork without a matching cork does nothing, so script does not have to keep count.
    if (session.corked())
        session.uncork();
    return JSC::JSValue::encode(JSC::jsUndefined());
}

H2_METHOD(h2BufferSize)
{
    H2_RECEIVER();
    // The sum of two separate amounts, the queued stream data and the bytes already in the output
    // buffer.
    return JSC::JSValue::encode(JSC::jsNumber(static_cast<double>(session.queued_data_size() + session.buffered_bytes())));
}

H2_METHOD(h2Detach)
{
    H2_RECEIVER();
    // Comes before the context is cleared, so events the session raises while detaching still
    // reach their handlers. Once the slot is empty, call() runs none.
    session.detach();
    parser->slots[slot_context].clear();
    // Drops the parser's hold on itself. From here it lives only as long as script or the stack
    // refers to it. The session object goes with the cell, not now.
    parser->self.clear();
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// Does more than report an id: the stream is opened at once, so each successful call uses one up.
// Returns -1 when the id would pass 2^31 - 1, the largest HTTP/2 allows, or when the session does
// not open the stream.
H2_METHOD(h2GetNextStream)
{
    H2_RECEIVER();
    uint32_t id = session.next_local_id();
    if (id >= 2147483648u)
        return JSC::JSValue::encode(JSC::jsNumber(-1));
    h2::Stream* stream = session.open_stream(id);
    return JSC::JSValue::encode(JSC::jsNumber(stream ? static_cast<double>(id) : -1.0));
}

H2_METHOD(h2SetNextStreamID)
{
    H2_RECEIVER();
    JSC::JSValue value = frame->argument(0);
    // Accepts anything that converts to a number, and the conversion may run script and throw. 7.9
    // sets 7, and text that is not a number sets 0.
    double id = value.toNumber(global);
    RETURN_IF_EXCEPTION(scope, {});
    session.set_next_stream_id(clamp_u32(std::isnan(id) ? 0 : std::trunc(id)));
    return JSC::JSValue::encode(JSC::jsUndefined());
}

H2_METHOD(h2HasNativeRead)
{
    H2_RECEIVER();
    return JSC::JSValue::encode(JSC::jsBoolean(false));
}

H2_METHOD(h2SetNativeSocket)
{
    H2_RECEIVER();
    if (!frame->argumentCount())
        return throw_plain(global, scope, "Expected socket argument"_s);
    // No runtime socket links itself to a parser yet: bytes travel through read and onWrite.
    session.flush();
    return JSC::JSValue::encode(JSC::jsUndefined());
}

H2_METHOD(h2Settings)
{
    H2_RECEIVER();
    if (!frame->argumentCount())
        return throw_plain(global, scope, "Expected settings argument"_s);
    // Starts from the current local settings, so keys the caller leaves out are sent with the
    // values they have now. The session's own copy is not touched when validation fails.
    h2::Settings next = session.local_settings();
    if (!read_settings(global, scope, frame->uncheckedArgument(0), next))
        return {};
    Corked corked(session);
    return JSC::JSValue::encode(JSC::jsBoolean(session.send_settings(next)));
}

H2_METHOD(h2Altsvc)
{
    H2_RECEIVER();
    // Reads an optional text argument. Undefined and null leave `out` empty, a String object
    // counts as a string, and anything else throws. The text becomes UTF-8 here, so the length
    // check below counts bytes, not characters.
    auto text = [&](unsigned index, ASCIILiteral name, std::string& out) {
        JSC::JSValue value = frame->argument(index);
        if (value.isUndefinedOrNull())
            return true;
        if (!value.isString() && !(value.isObject() && value.getObject()->inherits<JSC::StringObject>())) {
            Host::throwInvalidArgTypeError(scope, global, name, "string"_s, value);
            return false;
        }
        WTF::String string = value.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, false);
        WTF::CString utf8 = string.utf8();
        out.assign(utf8.data(), utf8.length());
        return true;
    };
    std::string origin, value;
    if (!text(0, "origin"_s, origin) || !text(1, "value"_s, value))
        return {};
    uint32_t id = 0;
    JSC::JSValue stream = frame->argument(2);
    if (!stream.isUndefinedOrNull()) {
        if (!stream.isNumber())
            return throw_plain(global, scope, "Expected streamId to be a number"_s);
        double number = integer_of(stream);
        // A number below 1 leaves the id at 0, the connection itself. A positive id has to name a
        // known stream; otherwise the call ends quietly and nothing is sent.
        if (number >= 1) {
            id = clamp_u32(number);
            if (!session.find(id))
                return JSC::JSValue::encode(JSC::jsUndefined());
        }
    }
    // The ALTSVC frame carries the origin's length in 16 bits, so 65535 is the most it can
    // describe.
    if (origin.size() > 65535)
        return throw_plain(global, scope, "Expected origin to be at most 65,535 bytes"_s);
    Corked corked(session);
    session.send_altsvc(id, origin, value);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

H2_METHOD(h2Goaway)
{
    H2_RECEIVER();
    if (!frame->argumentCount())
        return throw_plain(global, scope, "Expected errorCode argument"_s);
    JSC::JSValue code = frame->uncheckedArgument(0);
    if (!code.isNumber())
        return throw_plain(global, scope, "Expected errorCode to be a number"_s);
    // Converted modulo 2^32, so -1 is sent as 4294967295.
    uint32_t error_code = static_cast<uint32_t>(code.toInt32(global));
    // Used when the caller gives no last stream id.
    uint32_t last = session.last_stream_id();
    JSC::JSValue last_value = frame->argument(1);
    if (!last_value.isUndefinedOrNull()) {
        if (!last_value.isNumber())
            return throw_plain(global, scope, "Expected lastStreamId to be a number"_s);
        int32_t number = last_value.toInt32(global);
        // The conversion to 32 bits wraps, so 2147483648 arrives as a negative number and is
        // refused here.
        if (number < 0)
            return throw_plain(global, scope, "Expected lastStreamId to be a number between 1 and 2147483647"_s);
        last = static_cast<uint32_t>(number);
    }
    Corked corked(session);
    // Debug data is optional: a third argument that is not a buffer is treated as absent and
    // raises no error.
    if (auto bytes = bytes_of(frame->argument(2))) {
        std::vector<uint8_t> debug(bytes->begin(), bytes->end());
        session.send_goaway(error_code, last, debug);
        return JSC::JSValue::encode(JSC::jsUndefined());
    }
    session.send_goaway(error_code, last, {});
    return JSC::JSValue::encode(JSC::jsUndefined());
}

H2_METHOD(h2Ping)
{
    H2_RECEIVER();
    if (!frame->argumentCount())
        return throw_plain(global, scope, "Expected payload argument"_s);
    // Checked before the payload is looked at, so at the limit even a malformed call gets the
    // cancel error. Nothing is counted or sent in that case.
    if (session.outstanding_pings() >= session.limits().max_outstanding_pings)
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_HTTP2_PING_CANCEL, "HTTP2 ping cancelled"_s);
    auto bytes = bytes_of(frame->uncheckedArgument(0));
    if (!bytes)
        return throw_plain(global, scope, "Expected payload to be a Buffer"_s);
    // A PING frame carries exactly eight bytes. The array starts out zeroed, so a three-byte
    // payload is followed by five zero bytes.
    uint8_t payload[8] = {};
    if (bytes->size() <= 8)
        std::memcpy(payload, bytes->data(), bytes->size());
    // Counted only once the payload has been accepted; the limit above compares against this
    // count.
    session.count_ping();
    Corked corked(session);
    session.send_ping(payload);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// Gathers the whole ORIGIN payload before anything is sent, so an invalid element late in an array
// leaves no partial frame behind. Undefined or null sends an empty list, while a value that is
// neither a string nor an array is ignored without an error.
H2_METHOD(h2Origin)
{
    H2_RECEIVER();
    JSC::JSValue value = frame->argument(0);
    std::vector<uint8_t> entries;
    auto add = [&](JSC::JSValue item) {
        WTF::String text = item.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, false);
        WTF::CString utf8 = text.utf8();
        // The limit covers the two length bytes of each entry too. A single origin may be 16382
        // bytes; two of 8190 bytes fill the frame exactly, 8192 + 8192 = 16384.
        if (entries.size() + utf8.length() + 2 > 16384) {
            Host::throwErrorWithCode(global, scope, ErrorCode::ERR_HTTP2_ORIGIN_LENGTH, "HTTP/2 ORIGIN frames are limited to 16382 bytes"_s);
            return false;
        }
        entries.push_back(static_cast<uint8_t>(utf8.length() >> 8));
        entries.push_back(static_cast<uint8_t>(utf8.length()));
        entries.insert(entries.end(), utf8.data(), utf8.data() + utf8.length());
        return true;
    };
    auto is_string = [](JSC::JSValue item) { return item.isString() || (item.isObject() && item.getObject()->inherits<JSC::StringObject>()); };
    if (value.isUndefinedOrNull()) {
    } else if (is_string(value)) {
        if (!add(value))
            return {};
    } else if (auto* array = JSC::jsDynamicCast<JSC::JSArray*>(value)) {
        for (unsigned i = 0, n = array->length(); i < n; ++i) {
            JSC::JSValue item = array->getIndex(global, i);
            RETURN_IF_EXCEPTION(scope, {});
            if (!is_string(item))
                return throw_plain(global, scope, "Expected origin to be a string or an array of strings"_s);
            if (!add(item))
                return {};
        }
    } else {
        return JSC::JSValue::encode(JSC::jsUndefined());
    }
    Corked corked(session);
    session.send_origin(entries);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

H2_METHOD(h2SetLocalWindowSize)
{
    H2_RECEIVER();
    if (!frame->argumentCount())
        return throw_plain(global, scope, "Expected windowSize argument"_s);
    JSC::JSValue value = frame->uncheckedArgument(0);
    if (!value.isNumber())
        return throw_plain(global, scope, "Expected windowSize to be a number"_s);
    uint32_t size = clamp_u32(integer_of(value));
    // The window cannot shrink below what is already in use. A size equal to the used amount is
    // accepted.
    if (size < session.used_window_size())
        return throw_plain(global, scope, "Expected windowSize to be greater than usedWindowSize"_s);
    Corked corked(session);
    session.set_local_window_size(size);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

H2_METHOD(h2GetCurrentState)
{
    H2_RECEIVER();
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    auto put = [&](ASCIILiteral name, double value) { object->putDirect(vm, JSC::Identifier::fromString(vm, name), JSC::jsNumber(value)); };
    put("effectiveLocalWindowSize"_s, static_cast<double>(session.window_size()));
    // What is left of the connection's receive window: with a window of 65535 and 1000 bytes used
    // it reads 64535.
    put("effectiveRecvDataLength"_s, static_cast<double>(session.window_size() - session.used_window_size()));
    put("nextStreamID"_s, session.next_local_id());
    put("lastProcStreamID"_s, session.last_stream_id());
    // Until the peer's SETTINGS frame has arrived, the protocol's default initial window of 65535
    // is reported.
    put("remoteWindowSize"_s, session.remote_settings_received() ? session.remote_settings().initial_window_size : 65535);
    put("localWindowSize"_s, session.local_settings().initial_window_size);
    put("deflateDynamicTableSize"_s, session.local_settings().header_table_size);
    put("inflateDynamicTableSize"_s, session.local_settings().header_table_size);
    put("outboundQueueSize"_s, static_cast<double>(session.queued_chunks()));
    return JSC::JSValue::encode(object);
}

H2_METHOD(h2GetFrameCounts)
{
    H2_RECEIVER();
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    object->putDirect(vm, JSC::Identifier::fromString(vm, "received"_s), JSC::jsNumber(static_cast<double>(session.frames_received())));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "sent"_s), JSC::jsNumber(static_cast<double>(session.frames_sent())));
    return JSC::JSValue::encode(object);
}

// Calls the function once for each stream that has a context, passing that context and using the
// second argument as `this`. Streams known only by their id are left out.
H2_METHOD(h2ForEachStream)
{
    H2_RECEIVER();
    JSC::JSValue function = frame->argument(0);
    if (!function.isCallable())
        return JSC::JSValue::encode(JSC::jsUndefined());
    JSC::JSValue self = frame->argument(1);
    std::vector<JSC::JSValue> contexts;
    // The contexts are collected before any script runs, because the callback may open or close
    // streams and so change the map being walked. The buffer also keeps each object alive if its
    // stream releases it in the meantime.
    JSC::MarkedArgumentBuffer keep;
    for (auto& [id, stream] : session.streams())
        if (stream->context)
            keep.append(static_cast<StrongValue*>(stream->context)->get());
    for (unsigned i = 0; i < keep.size(); ++i) {
        auto catcher = DECLARE_CATCH_SCOPE(vm);
        JSC::MarkedArgumentBuffer args;
        args.append(keep.at(i));
        JSC::call(global, function, JSC::getCallData(function), self, args);
        // One failing callback does not stop the others: its error is reported and the loop goes
        // on. Only a termination ends the walk, with its exception left pending.
        if (JSC::Exception* exception = catcher.exception()) {
            if (vm.isTerminationException(exception))
                return {};
            catcher.clearException();
            Host::defaultGlobalObject(global)->reportUncaughtException(exception);
        }
    }
    return JSC::JSValue::encode(JSC::jsUndefined());
}

H2_METHOD(h2EmitAbortToAllStreams)
{
    H2_RECEIVER();
    for (auto& [id, stream] : session.streams()) {
        // A client opens odd ids and a server even ones. On a server the peer's streams are
        // therefore the odd ids, on a client the even ones; streams opened by this side are
        // skipped.
        bool peer = session.is_server() ? (id & 1) : !(id & 1);
        if (!peer || stream->state == h2::state_closed)
            continue;
        uint8_t previous = stream->state;
        stream->state = h2::state_closed;
        stream->rst_code = h2::cancel;
        // The reference is taken before the stream is closed and its context released after the
        // event, so the handler still gets the script object and not just an id.
        h2::StreamRef target = session.ref(*stream);
        session.close_stream(*stream);
        parser->events.abort_reason = JSC::jsUndefined();
        parser->events.aborted(target, previous);
        session.release(target.context);
        if (!parser->session)
            break;
    }
    return JSC::JSValue::encode(JSC::jsUndefined());
}

H2_METHOD(h2EmitErrorToAllStreams)
{
    H2_RECEIVER();
    if (!frame->argumentCount())
        return throw_plain(global, scope, "Expected error argument"_s);
    JSC::JSValue code = frame->uncheckedArgument(0);
    double number = code.toNumber(global);
    RETURN_IF_EXCEPTION(scope, {});
    // The stream keeps the code as a clamped whole number, while the handlers below get the
    // caller's original value. Passing "8" stores 8 and hands "8" to script.
    uint32_t stored = clamp_u32(std::isnan(number) ? 0 : std::trunc(number));
    // Unlike the abort above, this covers the streams of both sides.
    for (auto& [id, stream] : session.streams()) {
        if (stream->state == h2::state_closed)
            continue;
        stream->state = h2::state_closed;
        stream->rst_code = stored;
        h2::StreamRef target = session.ref(*stream);
        session.close_stream(*stream);
        // Goes to call() directly, because stream_error() takes only a 32-bit number and could not
        // pass the caller's value on. As above, the context is released only after the handler has
        // run.
        parser->events.call(on_stream_error, { parser->events.stream_value(target), code });
        session.release(target.context);
    }
    return JSC::JSValue::encode(JSC::jsUndefined());
}

H2_METHOD(h2RstStream)
{
    H2_RECEIVER();
    if (frame->argumentCount() < 2)
        return throw_plain(global, scope, "Expected stream and code arguments"_s);
    h2::Stream* stream = strict_stream(global, scope, parser, frame->uncheckedArgument(0));
    if (!stream)
        return {};
    JSC::JSValue code = frame->uncheckedArgument(1);
    if (!code.isNumber())
        return throw_plain(global, scope, "Invalid ErrorCode"_s);
    Corked corked(session);
    // The code is truncated and clamped, so a negative number is sent as 0.
    session.send_rst_stream(*stream, clamp_u32(integer_of(code)));
    return JSC::JSValue::encode(JSC::jsBoolean(true));
}

// holdWindow(stream, held): the stream's reader fell behind (or caught up again).
H2_METHOD(h2HoldWindow)
{
    H2_RECEIVER();
    if (frame->argumentCount() < 2)
        return throw_plain(global, scope, "Expected stream and held arguments"_s);
    h2::Stream* stream = strict_stream(global, scope, parser, frame->uncheckedArgument(0));
    if (!stream)
        return {};
    Corked corked(session);
    session.hold_window(*stream, frame->uncheckedArgument(1).toBoolean(global));
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// Reads and checks all options into locals before it touches the stream, so a throwing getter or a
// bad value leaves the old priority whole. Options that are left out keep the stream's current
// values.
H2_METHOD(h2SetStreamPriority)
{
    H2_RECEIVER();
    if (frame->argumentCount() < 2)
        return throw_plain(global, scope, "Expected stream and options arguments"_s);
    h2::Stream* stream = strict_stream(global, scope, parser, frame->uncheckedArgument(0));
    if (!stream)
        return {};
    // A stream in any other state, such as a closed one, gives false without its options being
    // looked at.
    if (stream->state != h2::state_idle && stream->state != h2::state_open && stream->state != h2::state_half_closed_local
        && stream->state != h2::state_half_closed_remote)
        return JSC::JSValue::encode(JSC::jsBoolean(false));
    JSC::JSValue options = frame->uncheckedArgument(1);
    if (!options.isObject())
        return throw_plain(global, scope, "Invalid priority"_s);
    JSC::JSObject* object = options.getObject();
    uint16_t weight = stream->weight;
    uint32_t parent = stream->stream_dependency;
    bool exclusive = stream->exclusive;
    JSC::JSValue value = object->get(global, JSC::Identifier::fromString(vm, "weight"_s));
    RETURN_IF_EXCEPTION(scope, {});
    // Anything but a number is ignored. A negative weight becomes 0, and one above 255 throws.
    if (value.isNumber()) {
        double number = integer_of(value);
        if (number > 255)
            return throw_plain(global, scope, "Invalid weight"_s);
        weight = number < 0 ? 0 : static_cast<uint16_t>(number);
    }
    value = object->get(global, JSC::Identifier::fromString(vm, "parent"_s));
    RETURN_IF_EXCEPTION(scope, {});
    if (value.isNumber()) {
        double number = integer_of(value);
        if (number <= 0 || number >= 2147483648.0)
            return throw_plain(global, scope, "Invalid stream id"_s);
        parent = static_cast<uint32_t>(number);
    }
    value = object->get(global, JSC::Identifier::fromString(vm, "exclusive"_s));
    RETURN_IF_EXCEPTION(scope, {});
    // Any value is taken by its truthiness, so 1 counts as true, whereas `silent` below has to be
    // a real boolean.
    if (!value.isUndefined())
        exclusive = value.toBoolean(global);
    value = object->get(global, JSC::Identifier::fromString(vm, "silent"_s));
    RETURN_IF_EXCEPTION(scope, {});
    if (!value.isUndefined() && !value.isBoolean())
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, "options.silent must be a boolean"_s);
    bool silent = value.isBoolean() && value.asBoolean();
    Corked corked(session);
    // A stream that depends on itself is a protocol error in HTTP/2. The session gets a connection
    // error and the stream's stored priority stays as it was.
    if (parent == stream->id) {
        session.connection_error(h2::protocol_error, "Stream with self dependency", session.last_stream_id(), true);
        return JSC::JSValue::encode(JSC::jsBoolean(false));
    }
    stream->stream_dependency = parent;
    stream->exclusive = exclusive;
    stream->weight = weight;
    // With `silent` the new priority is stored on this side and no frame is sent.
    if (!silent)
        session.send_priority(*stream);
    return JSC::JSValue::encode(JSC::jsBoolean(true));
}

H2_METHOD(h2GetStreamState)
{
    H2_RECEIVER();
    if (!frame->argumentCount())
        return throw_plain(global, scope, "Expected stream argument"_s);
    h2::Stream* stream = strict_stream(global, scope, parser, frame->uncheckedArgument(0));
    if (!stream)
        return {};
    // Both tables are indexed directly by the stream's state, with one entry for each of eight
    // values. A new state would need an entry in each, or the reads below would run past the end.
    static constexpr uint8_t local_close[8] = { 0, 0, 0, 1, 1, 1, 0, 1 };
    static constexpr uint8_t remote_close[8] = { 0, 0, 0, 1, 1, 0, 1, 1 };
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    auto put = [&](ASCIILiteral name, double value) { object->putDirect(vm, JSC::Identifier::fromString(vm, name), JSC::jsNumber(value)); };
    put("localWindowSize"_s, static_cast<double>(stream->window_size));
    put("state"_s, stream->state);
    put("localClose"_s, local_close[stream->state]);
    put("remoteClose"_s, remote_close[stream->state]);
    put("sumDependencyWeight"_s, 0);
    put("weight"_s, stream->weight);
    return JSC::JSValue::encode(object);
}

H2_METHOD(h2GetEndAfterHeaders)
{
    H2_RECEIVER();
    if (!frame->argumentCount())
        return throw_plain(global, scope, "Expected stream argument"_s);
    h2::Stream* stream = strict_stream(global, scope, parser, frame->uncheckedArgument(0));
    if (!stream)
        return {};
    // Set by request() when it was called with endStream, and false otherwise.
    return JSC::JSValue::encode(JSC::jsBoolean(stream->end_after_headers));
}

H2_METHOD(h2IsStreamAborted)
{
    H2_RECEIVER();
    if (!frame->argumentCount())
        return throw_plain(global, scope, "Expected stream argument"_s);
    h2::Stream* stream = strict_stream(global, scope, parser, frame->uncheckedArgument(0));
    if (!stream)
        return {};
    // Only a stream closed with the cancel code counts as aborted; one closed normally or with
    // another error code gives false.
    return JSC::JSValue::encode(JSC::jsBoolean(stream->state == h2::state_closed && stream->rst_code == h2::cancel));
}

// The looser lookup used by the context methods. It clamps out-of-range ids instead of testing
// them, so -4 looks for stream 0, and it has a message of its own for a value that is not a
// number.
h2::Stream* lookup_stream(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSH2FrameParser* parser, JSC::JSValue value)
{
    if (!value.isNumber()) {
        throw_plain(global, scope, "Expected stream_id to be a number"_s);
        return nullptr;
    }
    h2::Stream* stream = parser->session->find(clamp_u32(integer_of(value)));
    if (!stream)
        throw_plain(global, scope, "Invalid stream id"_s);
    return stream;
}

H2_METHOD(h2GetStreamContext)
{
    H2_RECEIVER();
    if (!frame->argumentCount())
        return throw_plain(global, scope, "Expected stream_id argument"_s);
    h2::Stream* stream = lookup_stream(global, scope, parser, frame->uncheckedArgument(0));
    if (!stream)
        return {};
    if (!stream->context)
        return JSC::JSValue::encode(JSC::jsUndefined());
    return JSC::JSValue::encode(static_cast<StrongValue*>(stream->context)->get());
}

// Replaces the stream's context and frees the old handle, if there is one. A StreamRef taken
// earlier still points at the freed handle, so references have to be taken after this call.
void set_context(JSC::VM& vm, h2::Stream& stream, JSC::JSValue value)
{
    delete static_cast<StrongValue*>(stream.context);
    // Rooted until released, so script does not have to hold on to the object itself. The session
    // sees it only as an untyped pointer, which ScriptEvents casts back.
    stream.context = new StrongValue(vm, value);
}

H2_METHOD(h2SetStreamContext)
{
    H2_RECEIVER();
    if (frame->argumentCount() < 2)
        return throw_plain(global, scope, "Expected stream_id and context arguments"_s);
    h2::Stream* stream = lookup_stream(global, scope, parser, frame->uncheckedArgument(0));
    if (!stream)
        return {};
    JSC::JSValue context = frame->uncheckedArgument(1);
    if (!context.isObject())
        return throw_plain(global, scope, "Expected context to be an object"_s);
    set_context(vm, *stream, context);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// A header block built in the parser's spare buffer and handed back after, so a request allocates
// none; a nested call finds the spare taken and makes its own.
struct BorrowedBlock {
    std::vector<uint8_t>& spare;
    std::vector<uint8_t> block;
    explicit BorrowedBlock(std::vector<uint8_t>& spare_block)
        : spare(spare_block)
        , block(std::move(spare_block))
    {
        // The moved buffer still holds the last block's bytes. Clearing drops them and keeps the
        // room.
        block.clear();
        if (block.capacity() < 16384)
            block.reserve(16384);
    }
    ~BorrowedBlock()
    {
        // Keeps the larger of the two buffers. After a nested request has handed back 16384 bytes
        // of room, an outer block that grew to 40000 replaces it, while one of the same size is
        // simply freed.
        if (spare.capacity() < block.capacity())
            spare = std::move(block);
    }
};

// Closes a stream the request could not open as asked, reporting `code`.
void refuse(h2::Session& session, ScriptEvents& events, h2::Stream& stream, uint32_t code)
{
    // The state changes before the event, so a handler that asks about the stream already finds it
    // closed. Callers then return the stream id as usual: the failure reaches script through
    // `streamError`, not as an exception.
    stream.state = h2::state_closed;
    stream.rst_code = code;
    events.stream_error(session.ref(stream), code);
}

// Sends a header block on a new or given stream. The order matters: arguments are checked, headers
// encoded, and only then is the stream opened and its options read. Problems found after opening
// are reported mostly as stream events, with the id still returned; option values of the wrong
// type throw.
H2_METHOD(h2Request)
{
    H2_RECEIVER();
    if (frame->argumentCount() < 4)
        return throw_plain(global, scope, "Expected stream_id, stream_ctx, headers and sensitiveHeaders arguments"_s);
    JSC::JSValue headers = frame->uncheckedArgument(2);
    JSC::JSValue sensitive = frame->uncheckedArgument(3);
    if (!headers.isObject())
        return throw_plain(global, scope, "Expected headers to be an object"_s);
    if (!sensitive.isObject())
        return throw_plain(global, scope, "Expected sensitiveHeaders to be an object"_s);
    uint32_t id;
    JSC::JSValue id_value = frame->uncheckedArgument(0);
    // A number selects the stream; any other value takes the session's next local id.
    if (id_value.isNumber())
        id = clamp_u32(integer_of(id_value));
    else
        id = session.next_local_id();
    if (id >= 2147483648u)
        return JSC::JSValue::encode(JSC::jsNumber(-1));
    BorrowedBlock borrowed(parser->spare_block);
    std::vector<uint8_t>& block = borrowed.block;
    // Shared by both passes, so a single-value name is caught wherever it repeats.
    bool seen[h2::single_value_count] = {};
    bool refused = false;
    // Room for two table size updates, as nghttp2 bounds a block before it packs it.
    size_t bound = 12;
    // Pseudo-headers first, then the rest. `bound` starts at 12 and grows by 12 plus the lengths
    // of name and value: ":path" with "/" adds 12 + 5 + 1 = 18, which makes 30.
    for (Pass pass : { Pass::pseudo, Pass::ordinary }) {
        if (!encode_header_list(global, scope, session, headers.getObject(), sensitive.getObject(), pass, block, seen, refused, &bound)) {
            // Without `refused` an exception is pending and has to propagate. No stream has been
            // opened yet, so a bad header uses up no id.
            if (!refused)
                return {};
            break;
        }
    }
    // Unset, the limit is nghttp2's own default.
    uint32_t limit = session.limits().max_send_header_block_length;
    if (!limit)
        limit = 65536;
    // A bound equal to the limit still passes. With the default of 65536 and a single header with
    // a 10-byte name, the value may have up to 65536 - 12 - 12 - 10 = 65502 bytes.
    bool oversized = bound > limit;
    Corked corked(session);
    h2::Stream* stream = session.open_stream(id);
    if (!stream)
        return JSC::JSValue::encode(JSC::jsNumber(-1));
    // Attached before any of the failure paths below, so their events carry the caller's stream
    // object and not its number.
    JSC::JSValue context = frame->uncheckedArgument(1);
    if (context.isObject())
        set_context(vm, *stream, context);
    // A block that is also over the limit goes on to the oversized branches below, which report a
    // frame error instead of a compression error.
    if (refused && !oversized) {
        refuse(session, parser->events, *stream, h2::compression_error);
        return JSC::JSValue::encode(JSC::jsNumber(id));
    }
    bool end_stream = false;
    bool send_priority = false;
    h2::Priority priority;
    JSC::JSValue options = frame->argument(4);
    if (!options.isUndefinedOrNull()) {
        if (!options.isObject()) {
            refuse(session, parser->events, *stream, h2::internal_error);
            return JSC::JSValue::encode(JSC::jsNumber(id));
        }
        JSC::JSObject* object = options.getObject();
        const auto& names = parser->names(vm);
        auto get = [&](const JSC::Identifier& name) { return object->get(global, name); };
        JSC::JSValue value = get(names.padding_strategy);
        RETURN_IF_EXCEPTION(scope, {});
        if (value.isNumber()) {
            double number = value.asNumber();
            // Only the numbers 1 and 2 select a strategy; any other number selects 0.
            stream->padding_strategy = number == 1 ? 1 : number == 2 ? 2 : 0;
        }
        value = get(names.wait_for_trailers);
        RETURN_IF_EXCEPTION(scope, {});
        if (value.isBoolean())
            stream->wait_for_trailers = value.asBoolean();
        value = get(names.silent);
        RETURN_IF_EXCEPTION(scope, {});
        if (!value.isUndefined() && !value.isBoolean())
            return Host::throwInvalidArgTypeError(scope, global, "options.silent"_s, "boolean"_s, value);
        value = get(names.end_stream);
        RETURN_IF_EXCEPTION(scope, {});
        if (!value.isUndefined() && !value.isBoolean())
            return Host::throwInvalidArgTypeError(scope, global, "options.endStream"_s, "boolean"_s, value);
        end_stream = value.isBoolean() && value.asBoolean();
        value = get(names.exclusive);
        RETURN_IF_EXCEPTION(scope, {});
        if (!value.isUndefined() && !value.isBoolean())
            return Host::throwInvalidArgTypeError(scope, global, "options.exclusive"_s, "boolean"_s, value);
        // Only `true` counts. The flag goes both to the stream, for later priority calls, and to
        // the block sent with these headers; false adds no priority to the frame.
        if (value.isBoolean() && value.asBoolean()) {
            stream->exclusive = true;
            priority.exclusive = true;
            send_priority = true;
        }
        value = get(names.parent);
        RETURN_IF_EXCEPTION(scope, {});
        if (!value.isUndefined()) {
            if (!value.isNumber())
                return Host::throwInvalidArgTypeError(scope, global, "options.parent"_s, "number"_s, value);
            int32_t parent = value.toInt32(global);
            // A wrong type throws, but a number out of range refuses the stream and returns its
            // id, so the caller hears of it through `streamError`. The weight below is handled in
            // the same way.
            if (parent <= 0) {
                refuse(session, parser->events, *stream, h2::internal_error);
                return JSC::JSValue::encode(JSC::jsNumber(id));
            }
            stream->stream_dependency = static_cast<uint32_t>(parent);
            priority.parent = static_cast<uint32_t>(parent);
            send_priority = true;
        }
        value = get(names.weight);
        RETURN_IF_EXCEPTION(scope, {});
        if (!value.isUndefined()) {
            if (!value.isNumber())
                return Host::throwInvalidArgTypeError(scope, global, "options.weight"_s, "number"_s, value);
            int32_t weight = value.toInt32(global);
            // 1 to 255 is accepted, so the value also fits the 8-bit field of the priority block.
            if (weight < 1 || weight > 255) {
                refuse(session, parser->events, *stream, h2::internal_error);
                return JSC::JSValue::encode(JSC::jsNumber(id));
            }
            stream->weight = static_cast<uint16_t>(weight);
            priority.weight = static_cast<uint8_t>(weight);
            send_priority = true;
        }
    }
    uint8_t flags = h2::flag_end_headers;
    // A client that still waits for trailers must not end the stream here, because the trailers
    // have to follow on it. With endStream alone, END_STREAM goes out on the headers themselves.
    if (end_stream && (!stream->wait_for_trailers || session.is_server()))
        flags |= h2::flag_end_stream;
    // Over the memory budget nothing is sent: the stream is closed and reported, and the rejection
    // is counted against the session.
    if (session.memory_exceeded()) {
        stream->state = h2::state_closed;
        stream->rst_code = h2::enhance_your_calm;
        ++session.rejected_streams();
        parser->events.stream_error(session.ref(*stream), h2::enhance_your_calm);
        // The count already includes this stream. With a limit of 100, the hundredth rejection
        // also raises the session's `error` event.
        if (session.rejected_streams() >= session.limits().max_session_rejected_streams) {
            static constexpr std::string_view calm = "ENHANCE_YOUR_CALM";
            parser->events.error(h2::enhance_your_calm, session.last_stream_id(),
                std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(calm.data()), calm.size()));
        }
        return JSC::JSValue::encode(JSC::jsNumber(id));
    }
    if (oversized && session.is_server()) {
        // The response never goes out; node's script side then resets the stream with the code.
        parser->events.frame_error(session.ref(*stream), h2::frame_headers, h2::frame_size_error);
        return JSC::JSValue::encode(JSC::jsNumber(id));
    }
    // On a client the stream has to be closed here. `frameError` is raised before `streamError`,
    // so script learns the cause before the stream ends.
    if (oversized) {
        stream->state = h2::state_closed;
        stream->rst_code = h2::refused_stream;
        parser->events.frame_error(session.ref(*stream), h2::frame_headers, h2::frame_size_error);
        parser->events.stream_error(session.ref(*stream), h2::refused_stream);
        return JSC::JSValue::encode(JSC::jsNumber(id));
    }
    // The priority block is added only when exclusive, parent or weight was given; otherwise the
    // frame goes out without one.
    session.write_header_frames(*stream, block, flags, send_priority ? &priority : nullptr, false);
    if (end_stream) {
        stream->end_after_headers = true;
        // The headers are out and no body follows, so script is asked for the trailers. It answers
        // with sendTrailers() or noTrailers().
        if (stream->wait_for_trailers) {
            stream->state = h2::state_half_closed_local;
            parser->events.want_trailers(session.ref(*stream));
        } else if (stream->state == h2::state_half_closed_remote) {
            // Both sides have ended: the stream closes, as after its last DATA frame, so that a
            // long session can forget it (it counted against the session's memory budget).
            h2::StreamRef target = session.ref(*stream);
            stream->state = h2::state_closed;
            // `target` was taken before the close, and the handler needs its context, so release()
            // comes last. The state is still read from `stream` after this call, which relies on
            // close_stream() leaving the object in place.
            session.close_stream(*stream);
            parser->events.stream_end(target, stream->state);
            session.release(target.context);
        } else {
            // The peer may still send, so the stream and its context are kept.
            stream->state = h2::state_half_closed_local;
        }
    }
    return JSC::JSValue::encode(JSC::jsNumber(id));
}

// A server's promise of a pushed stream on a request stream: the promised id, -1 when no id is
// left, -2 when the request stream can no longer carry a promise.
H2_METHOD(h2PushPromise)
{
    H2_RECEIVER();
    if (frame->argumentCount() < 4)
        return throw_plain(global, scope, "Expected stream, stream_ctx, headers and sensitiveHeaders arguments"_s);
    if (!session.is_server())
        return throw_plain(global, scope, "Only a server can push streams"_s);
    JSC::JSValue parent_value = frame->uncheckedArgument(0);
    if (!parent_value.isNumber())
        return throw_plain(global, scope, "Expected stream to be a number"_s);
    JSC::JSValue headers = frame->uncheckedArgument(2);
    JSC::JSValue sensitive = frame->uncheckedArgument(3);
    if (!headers.isObject())
        return throw_plain(global, scope, "Expected headers to be an object"_s);
    if (!sensitive.isObject())
        return throw_plain(global, scope, "Expected sensitiveHeaders to be an object"_s);
    h2::Stream* parent = session.find(clamp_u32(integer_of(parent_value)));
    // A promise travels on the request stream, so this side must still be able to send there, and
    // the peer must not have turned push off in its settings.
    if (!parent || parent->state == h2::state_closed || parent->state == h2::state_half_closed_local || !session.remote_settings().enable_push)
        return JSC::JSValue::encode(JSC::jsNumber(-2));
    std::vector<uint8_t> block;
    bool seen[h2::single_value_count] = {};
    bool refused = false;
    // The promised headers describe a request, so the first pass takes :method, :path and the
    // like, even though this is a server.
    for (Pass pass : { Pass::promise_pseudo, Pass::ordinary }) {
        if (!encode_header_list(global, scope, session, headers.getObject(), sensitive.getObject(), pass, block, seen, refused)) {
            if (!refused)
                return {};
            // No stream has been promised at this point, so there is nothing to close or report.
            return JSC::JSValue::encode(JSC::jsNumber(-2));
        }
    }
    Corked corked(session);
    h2::Stream* pushed = session.push_promise(*parent, block);
    if (!pushed)
        return JSC::JSValue::encode(JSC::jsNumber(-1));
    // Attached only once the promise has been made. Without an object the pushed stream stays
    // known to handlers by its id.
    JSC::JSValue context = frame->uncheckedArgument(1);
    if (context.isObject())
        set_context(vm, *pushed, context);
    return JSC::JSValue::encode(JSC::jsNumber(pushed->id));
}

// Adds a message of its own for a value that is not a number and leaves the rest to
// strict_stream().
h2::Stream* trailer_stream(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSH2FrameParser* parser, JSC::JSValue value)
{
    if (!value.isNumber()) {
        throw_plain(global, scope, "Expected stream to be a number"_s);
        return nullptr;
    }
    return strict_stream(global, scope, parser, value);
}

// Sends the closing header block of a stream whose body is done, then moves the stream to its next
// state and raises `streamEnd`. Bad trailers throw before the stream is touched.
H2_METHOD(h2SendTrailers)
{
    H2_RECEIVER();
    if (frame->argumentCount() < 3)
        return throw_plain(global, scope, "Expected stream, headers and sensitiveHeaders arguments"_s);
    h2::Stream* stream = trailer_stream(global, scope, parser, frame->uncheckedArgument(0));
    if (!stream)
        return {};
    JSC::JSValue headers = frame->uncheckedArgument(1);
    JSC::JSValue sensitive = frame->uncheckedArgument(2);
    if (!headers.isObject())
        return throw_plain(global, scope, "Expected headers to be an object"_s);
    if (!sensitive.isObject())
        return throw_plain(global, scope, "Expected sensitiveHeaders to be an object"_s);
    BorrowedBlock borrowed(parser->spare_block);
    std::vector<uint8_t>& block = borrowed.block;
    bool seen[h2::single_value_count] = {};
    bool refused = false;
    if (!encode_header_list(global, scope, session, headers.getObject(), sensitive.getObject(), Pass::trailers, block, seen, refused)) {
        if (!refused)
            return {};
        // The encoder refused a field, so the trailers cannot be sent. The stream closes with a
        // frame size error, reported first as `frameError` and then as `streamError`. Both use the
        // context, so it is released after the second.
        stream->state = h2::state_closed;
        stream->rst_code = h2::frame_size_error;
        h2::StreamRef target = session.ref(*stream);
        session.close_stream(*stream);
        parser->events.frame_error(target, h2::frame_headers, h2::frame_size_error);
        parser->events.stream_error(target, h2::frame_size_error);
        session.release(target.context);
        return JSC::JSValue::encode(JSC::jsUndefined());
    }
    Corked corked(session);
    session.write_header_frames(*stream, block, 0, nullptr, true);
    h2::StreamRef target = session.ref(*stream);
    // This side has now finished. If the peer had finished before, the stream is closed; otherwise
    // it stays half closed until the peer ends it.
    if (stream->state == h2::state_half_closed_remote) {
        stream->state = h2::state_closed;
        session.close_stream(*stream);
    } else {
        stream->state = h2::state_half_closed_local;
    }
    parser->events.stream_end(target, stream->state);
    // A half-closed stream still has events to come and keeps its context; only a closed one gives
    // it up.
    if (stream->state == h2::state_closed)
        session.release(target.context);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

H2_METHOD(h2NoTrailers)
{
    H2_RECEIVER();
    if (!frame->argumentCount())
        return throw_plain(global, scope, "Expected stream, headers and sensitiveHeaders arguments"_s);
    h2::Stream* stream = trailer_stream(global, scope, parser, frame->uncheckedArgument(0));
    if (!stream)
        return {};
    // Cleared before the data goes to the session, so the session sees a stream that no longer
    // waits for trailers. The empty final chunk then ends the stream, with no callback to
    // complete.
    stream->wait_for_trailers = false;
    Corked corked(session);
    session.send_data(*stream, nullptr, 0, true, nullptr);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// Queues body data, a string as UTF-8 or the bytes of a buffer, and ends the stream with it when
// the fourth argument is true. The return value says whether the stream could take the write at
// all; completion is reported through the callback.
H2_METHOD(h2WriteStream)
{
    H2_RECEIVER();
    JSC::JSValue id = frame->argument(0);
    if (!id.isNumber())
        return throw_plain(global, scope, "Expected stream to be a number"_s);
    h2::Stream* stream = strict_stream(global, scope, parser, id);
    if (!stream)
        return {};
    JSC::JSValue data = frame->argument(1);
    JSC::JSValue encoding = frame->argument(2);
    bool close = frame->argument(3).toBoolean(global);
    JSC::JSValue callback = frame->argument(4);
    // A stream that can no longer send still completes the callback, before false is returned, so
    // a writer waiting for it is not left hanging. complete_chunk() frees the handle made for it.
    if (stream->state != h2::state_idle && stream->state != h2::state_open && stream->state != h2::state_half_closed_remote) {
        if (callback.isCallable())
            parser->events.complete_chunk(new StrongValue(vm, callback));
        return JSC::JSValue::encode(JSC::jsBoolean(false));
    }
    if (!encoding.isUndefined() && !encoding.isString())
        return Host::throwInvalidArgTypeError(scope, global, "write"_s, "encoding"_s, encoding);
    // Declared outside the branches because `bytes` may point into it until send_data() has
    // returned.
    std::vector<uint8_t> owned;
    std::span<const uint8_t> bytes;
    if (data.isString()) {
        WTF::String text = data.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, {});
        WTF::CString utf8 = text.utf8();
        owned.assign(utf8.data(), utf8.data() + utf8.length());
        bytes = owned;
    } else if (auto view = bytes_of(data)) {
        bytes = *view;
    } else if (!data.isUndefined()) {
        // Undefined data is allowed and leaves the span empty, so a call with only the close flag
        // set ends the stream without a payload.
        return Host::throwInvalidArgTypeError(scope, global, "write"_s, "Buffer or String"_s, data);
    }
    // Made after the last check that can throw, so no error path has to free it. From here the
    // session owns it and gives it back through complete_chunk() or drop_chunk().
    void* token = callback.isCallable() ? new StrongValue(vm, callback) : nullptr;
    Corked corked(session);
    session.send_data(*stream, bytes.data(), bytes.size(), close, token);
    return JSC::JSValue::encode(JSC::jsBoolean(true));
}

// -- Construction ---------------------------------------------------------------------------

struct HandlerKey {
    ASCIILiteral key;
    Slot slot;
};

// Connects the names in the `handlers` option to their slots. The constructor reads them in this
// order, so the first bad handler listed here is the one reported.
constexpr HandlerKey handler_keys[] = { { "streamStart"_s, on_stream_start }, { "streamHeaders"_s, on_stream_headers },
    { "streamEnd"_s, on_stream_end }, { "streamData"_s, on_stream_data }, { "streamError"_s, on_stream_error },
    { "remoteSettings"_s, on_remote_settings }, { "localSettings"_s, on_local_settings }, { "wantTrailers"_s, on_want_trailers },
    { "ping"_s, on_ping }, { "end"_s, on_end }, { "goaway"_s, on_go_away }, { "aborted"_s, on_aborted }, { "write"_s, on_write },
    { "altsvc"_s, on_alt_svc }, { "origin"_s, on_origin }, { "frameError"_s, on_frame_error }, { "error"_s, on_error } };

// A whole number from 1 to 2^51 - 1, else 0.
double limit_number(JSC::JSValue value)
{
    if (value.isInt32())
        return value.asInt32();
    double number = value.asNumber();
    if (number >= 1 && number <= 2251799813685247.0 && number == std::trunc(number))
        return number;
    return 0;
}

JSC_DEFINE_HOST_FUNCTION(callH2FrameParser, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    return throw_plain(global, scope, "H2FrameParser constructor cannot be invoked without 'new'"_s);
}

// Builds the parser in two stages: the bare cell first, then the session once all options have
// been accepted. If anything throws in between, the cell has no session and no handle on itself,
// so the collector can simply take it.
JSC_DEFINE_HOST_FUNCTION(constructH2FrameParser, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* own = runtime_global(global);
    if (!frame->argumentCount())
        return throw_plain(global, scope, "Expected 1 argument"_s);
    JSC::JSValue options = frame->uncheckedArgument(0);
    if (!options.isObject())
        return throw_plain(global, scope, "expected options as argument"_s);
    JSC::JSObject* object = options.getObject();
    // The structure comes from the record and not from new.target, so an instance of a script
    // subclass gets the plain H2FrameParser prototype.
    auto* parser = JSH2FrameParser::create(vm, JSC::jsCast<JSC::Structure*>(kept(own)->get(parser_structure)));
    JSC::JSValue context = object->get(global, JSC::Identifier::fromString(vm, "context"_s));
    RETURN_IF_EXCEPTION(scope, {});
    if (context.isUndefined())
        return throw_plain(global, scope, "Expected \"context\" option"_s);
    JSC::JSValue handlers = object->get(global, JSC::Identifier::fromString(vm, "handlers"_s));
    RETURN_IF_EXCEPTION(scope, {});
    if (!handlers.isObject())
        return throw_plain(global, scope, "Expected \"handlers\" to be an object"_s);
    for (const HandlerKey& entry : handler_keys) {
        JSC::JSValue handler = handlers.getObject()->get(global, JSC::Identifier::fromString(vm, entry.key));
        RETURN_IF_EXCEPTION(scope, {});
        // Null and an empty string count as no handler, except for `error`: there only undefined
        // does, and null throws because it is not callable.
        bool absent = handler.isUndefined()
            || (entry.slot != on_error && (handler.isNull() || (handler.isString() && !JSC::asString(handler)->length())));
        if (absent)
            continue;
        if (!handler.isCallable())
            return throw_plain(global, scope, makeString("Expected \""_s, entry.key, "\" callback to be a function"_s));
        parser->slots[entry.slot].set(vm, parser, handler);
    }
    // The only handler that is required, since the session's output leaves through it.
    if (!parser->slots[on_write])
        return throw_plain(global, scope, "Expected at least \"write\" callback"_s);
    JSC::JSValue binary = handlers.getObject()->get(global, JSC::Identifier::fromString(vm, "binaryType"_s));
    RETURN_IF_EXCEPTION(scope, {});
    // Undefined, null and an empty string skip the check. Whichever of the three accepted
    // spellings is given, handlers get their bytes from ScriptEvents::bytes().
    if (!binary.isUndefinedOrNull() && !(binary.isString() && !JSC::asString(binary)->length())) {
        if (!binary.isString())
            return throw_plain(global, scope, "Expected \"binaryType\" to be a string"_s);
        WTF::String name = binary.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, {});
        if (name != "Buffer"_s && name != "buffer"_s && name != "nodebuffer"_s)
            return throw_plain(global, scope, "Expected 'binaryType' to be 'ArrayBuffer', 'Uint8Array', or 'Buffer'"_s);
    }
    h2::Settings settings;
    h2::Limits limits;
    JSC::JSValue settings_value = object->get(global, JSC::Identifier::fromString(vm, "settings"_s));
    RETURN_IF_EXCEPTION(scope, {});
    if (!settings_value.isUndefinedOrNull()) {
        // Also makes sure that the value is an object, which getObject() below depends on.
        if (!read_settings(global, scope, settings_value, settings))
            return {};
        JSC::JSObject* bag = settings_value.getObject();
        // Reads one limit and applies it only if it is a number, so a missing key or one of
        // another type keeps the default in `limits`.
        auto number = [&](ASCIILiteral key, auto apply) {
            JSC::JSValue value = bag->get(global, JSC::Identifier::fromString(vm, key));
            if (!scope.exception() && value.isNumber())
                apply(value);
        };
        number("maxOutstandingPings"_s, [&](JSC::JSValue v) { limits.max_outstanding_pings = static_cast<uint64_t>(limit_number(v)); });
        // limit_number() gives 0 for a fraction such as 2.5, and the floor turns that into 1, so
        // the session never gets a memory budget of zero.
        number("maxSessionMemory"_s, [&](JSC::JSValue v) { limits.max_session_memory = std::max<uint32_t>(1, clamp_u32(limit_number(v))); });
        number("maxHeaderListPairs"_s, [&](JSC::JSValue v) {
            uint32_t pairs = clamp_u32(limit_number(v));
            // Four is the smallest limit: 3 and 4 both give 4, and 5 gives 5.
            limits.max_header_list_pairs = pairs < 5 ? 4 : pairs;
        });
        number("maxSessionRejectedStreams"_s, [&](JSC::JSValue v) { limits.max_session_rejected_streams = clamp_u32(limit_number(v)); });
        number("maxSessionInvalidFrames"_s, [&](JSC::JSValue v) { limits.max_session_invalid_frames = clamp_u32(limit_number(v)); });
        number("maxOutstandingSettings"_s, [&](JSC::JSValue v) { limits.max_outstanding_settings = std::max<uint32_t>(1, clamp_u32(limit_number(v))); });
        // Goes through integer_of() and not limit_number(), so 0 is kept as given and 2.9 becomes
        // 2 instead of 0.
        number("maxReservedRemoteStreams"_s, [&](JSC::JSValue v) { limits.max_reserved_remote_streams = clamp_u32(integer_of(v)); });
        // Negative values become 0, which request() reads as unset and replaces with 65536.
        number("maxSendHeaderBlockLength"_s, [&](JSC::JSValue v) { limits.max_send_header_block_length = static_cast<uint32_t>(std::max(0, v.toInt32(global))); });
        number("paddingStrategy"_s, [&](JSC::JSValue v) {
            double strategy = v.asNumber();
            limits.padding_strategy = strategy == 1 ? 1 : strategy == 2 ? 2 : 0;
        });
        RETURN_IF_EXCEPTION(scope, {});
    }
    JSC::JSValue type = object->get(global, JSC::Identifier::fromString(vm, "type"_s));
    RETURN_IF_EXCEPTION(scope, {});
    // Only a number below 1, such as 0, makes a server; a missing type or one that is not a number
    // makes a client.
    bool server = type.isNumber() && type.asNumber() < 1;
    // Context, owner and global have to be in place before start(), because call() needs all three
    // to reach the `write` handler with anything the session sends.
    parser->slots[slot_context].set(vm, parser, context);
    parser->events.owner = parser;
    parser->events.global = own;
    parser->session = std::make_unique<h2::Session>(parser->events, server, settings, limits);
    // Taken before start(), so the parser is rooted by the time handlers can run. h2Detach is what
    // drops it again.
    parser->self = JSC::Strong<JSH2FrameParser>(vm, parser);
    parser->session->start();
    return JSC::JSValue::encode(parser);
}

void put_method(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* prototype, ASCIILiteral name, unsigned length, JSC::NativeFunction function)
{
    prototype->putDirect(vm, JSC::Identifier::fromString(vm, name),
        JSC::JSFunction::create(vm, global, length, name, function, JSC::ImplementationVisibility::Public), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
}

// Builds what the parsers of one global share: the prototype with its methods, the constructor,
// and the structure that ties new cells to that prototype.
JSC::JSCell* make_record(Host::GlobalObject* global, JSC::VM& vm)
{
    node::BindingCells* record = node::BindingCells::create(vm, global);
    JSC::JSObject* prototype = JSC::constructEmptyObject(global);
    // The numbers are only the `length` script sees on each function. The methods check their own
    // argument counts, and these may differ: request reports 2 but needs four.
    const struct {
        ASCIILiteral name;
        unsigned length;
        JSC::NativeFunction function;
    } methods[] = {
        { "altsvc"_s, 3, h2Altsvc },
        { "bufferSize"_s, 0, h2BufferSize },
        { "cork"_s, 0, h2Cork },
        { "detach"_s, 0, h2Detach },
        { "emitAbortToAllStreams"_s, 0, h2EmitAbortToAllStreams },
        { "emitErrorToAllStreams"_s, 1, h2EmitErrorToAllStreams },
        { "flush"_s, 0, h2Flush },
        { "forEachStream"_s, 2, h2ForEachStream },
        { "getCurrentState"_s, 0, h2GetCurrentState },
        { "getEndAfterHeaders"_s, 1, h2GetEndAfterHeaders },
        { "getFrameCounts"_s, 0, h2GetFrameCounts },
        { "getNextStream"_s, 0, h2GetNextStream },
        { "getStreamContext"_s, 1, h2GetStreamContext },
        { "getStreamState"_s, 1, h2GetStreamState },
        { "goaway"_s, 3, h2Goaway },
        { "hasNativeRead"_s, 1, h2HasNativeRead },
        { "holdWindow"_s, 2, h2HoldWindow },
        { "isStreamAborted"_s, 1, h2IsStreamAborted },
        { "noTrailers"_s, 1, h2NoTrailers },
        { "origin"_s, 1, h2Origin },
        { "ping"_s, 0, h2Ping },
        { "pushPromise"_s, 4, h2PushPromise },
        { "read"_s, 1, h2Read },
        { "request"_s, 2, h2Request },
        { "rstStream"_s, 1, h2RstStream },
        { "sendTrailers"_s, 2, h2SendTrailers },
        { "setLocalWindowSize"_s, 1, h2SetLocalWindowSize },
        { "setNativeSocket"_s, 1, h2SetNativeSocket },
        { "setNextStreamID"_s, 1, h2SetNextStreamID },
        { "setStreamContext"_s, 2, h2SetStreamContext },
        { "setStreamPriority"_s, 2, h2SetStreamPriority },
        { "settings"_s, 1, h2Settings },
        { "uncork"_s, 0, h2Uncork },
        { "writeStream"_s, 3, h2WriteStream },
    };
    for (const auto& method : methods)
        put_method(vm, global, prototype, method.name, method.length, method.function);
    prototype->putDirect(vm, vm.propertyNames->toStringTagSymbol, JSC::jsNontrivialString(vm, "H2FrameParser"_s),
        static_cast<unsigned>(JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::ReadOnly));
    // One function object with two native entries: called without `new` it reaches
    // callH2FrameParser, which throws, and with `new` it reaches constructH2FrameParser.
    auto* constructor = JSC::JSFunction::create(vm, global, 0, "H2FrameParser"_s, callH2FrameParser, JSC::ImplementationVisibility::Public,
        JSC::NoIntrinsic, constructH2FrameParser);
    constructor->putDirect(vm, vm.propertyNames->prototype, prototype,
        static_cast<unsigned>(JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::DontDelete | JSC::PropertyAttribute::ReadOnly));
    prototype->putDirect(vm, vm.propertyNames->constructor, constructor, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    // Created from the finished prototype. constructH2FrameParser() takes it from here for each
    // new parser, so they all share one structure.
    record->set(vm, parser_structure, JSH2FrameParser::createStructure(vm, global, prototype));
    record->set(vm, parser_constructor, constructor);
    return record;
}

}  // namespace

// Returns the constructor for this global. The builder has to be registered before kept() asks for
// the record. Registration is process-wide, so call_once keeps it to a single time even when
// several globals or threads arrive here together.
JSC::JSValue create_h2_frame_parser(Host::GlobalObject* global)
{
    static std::once_flag once;
    std::call_once(once, [] { Host::register_lazy_value(holder_slot, make_record); });
    return kept(global)->get(parser_constructor);
}

}  // namespace kiv::h2_binding
