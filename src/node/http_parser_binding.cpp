// HTTPParser and ConnectionsList of process.binding('http_parser'), as node's _http_common and
// _http_server use them: callbacks live on the parser object under the integer keys kOnHeaders...,
// header names and values are collected from the pieces the parser hands over (borrowed from the
// input while they stay in one buffer, copied once otherwise) and reach script 31 pairs at a time.
#include "engine/lazy_values.h"
#include "node/http_parser_binding.h"

#include <mutex>
#include <string>

#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSDestructibleObject.h>
#include <JavaScriptCore/KeyAtomStringCacheInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <wtf/ListHashSet.h>

#include "buffer/buffer_class.h"
#include "node/binding_cells.h"
#include "engine/argument_errors.h"
#include "engine/async_context.h"
#include "engine/bridge_internal.h"
#include "engine/error_builders.h"
#include "engine/error_code_cache.h"
#include "engine/global_object.h"
#include "net/script_socket.h"
#include "proto/http1/parser.h"
#include "platform/clock.h"
#include "sys/process_settings.h"

namespace kiv::node {

namespace {

namespace http1 = kiv::http1;
namespace JSCastingHelpers = JSC::JSCastingHelpers;

inline constexpr unsigned holder_slot = lazy_value::http_parser_cells;
inline constexpr size_t max_header_pairs = 32;
inline constexpr uint64_t max_chunk_extensions_size = 16384;

// The code treats this clock as nanoseconds: timeouts in milliseconds are multiplied by 1000000 to
// compare with it, and duration divides by 1e6. Zero is kept to mean "no message running".
uint64_t now_ns() { return plat::mach_continuous_time(); }

// A piece of header text: borrowed from the input while it stays in one buffer, owned otherwise.
struct ParserText {
    // Once owned is true, data points into this object's own storage. A plain copy of a ParserText
    // would therefore still point into the original, so these objects stay in place inside the
    // parser cell.
    const char* data = nullptr;
    size_t length = 0;
    bool owned = false;
    std::string storage;

    void reset()
    {
        data = nullptr;
        length = 0;
        owned = false;
        storage.clear();
    }
    void append(const char* piece, size_t n)
    {
        // The first piece is only remembered, not copied. This also covers text that was saved
        // while empty, whose old data pointer is simply replaced.
        if (length == 0 && !owned) {
            data = piece;
            length = n;
            return;
        }
        // Pieces that touch in memory need no copy. With "Con" at offset 10 and "tent" at offset
        // 13, data + length is 13, so the length just grows from 3 to 7.
        if (!owned && data + length == piece) {
            length += n;
            return;
        }
        // The pieces are apart, so the borrowed part moves to storage before the new piece is
        // added. From here on the text stays owned until reset.
        if (!owned) {
            storage.assign(data, length);
            owned = true;
        }
        storage.append(piece, n);
        // Appending can reallocate storage, so the pointer is taken again after every append.
        data = storage.data();
        length = storage.size();
    }
    // Called before the input goes away.
    void save()
    {
        // Empty text keeps its stale pointer, which is harmless because length 0 means it is never
        // read and the next append overwrites it.
        if (owned || length == 0)
            return;
        storage.assign(data, length);
        data = storage.data();
        owned = true;
    }
    void trim_trailing_space()
    {
        // Only the length shrinks for borrowed text; the input bytes are not touched. "gzip \t"
        // goes from 6 to 4.
        while (length && (data[length - 1] == ' ' || data[length - 1] == '\t'))
            --length;
        // Keeps storage and length equal, since append adds at the end of storage and then takes
        // its size as the new length.
        if (owned)
            storage.resize(length);
    }
    // One character per byte, as node hands header text to script.
    JSC::JSValue to_string(JSC::VM& vm) const
    {
        if (!length)
            return JSC::jsEmptyString(vm);
        // LChar makes this Latin-1: byte 0xE9 becomes the single character U+00E9, and a UTF-8
        // sequence arrives as one character per byte.
        return JSC::jsString(vm, WTF::String(std::span<const LChar>(reinterpret_cast<const LChar*>(data), length)));
    }
    // A header name: the same few come with every message and become property keys in script, so
    // they come from the engine's cache of key strings, already atomized.
    JSC::JSValue to_key_string(JSC::VM& vm) const
    {
        // The cache does not take longer strings, so those are made as ordinary strings.
        if (length > JSC::KeyAtomStringCache::maxStringLengthForCache)
            return to_string(vm);
        // The buffer lets the cache look up by characters alone. The lambda runs on a miss and
        // creates the atom string that is then kept.
        WTF::HashTranslatorCharBuffer<LChar> buffer { std::span<const LChar>(reinterpret_cast<const LChar*>(data), length) };
        return vm.keyAtomStringCache.make(vm, buffer, [](JSC::VM& vm, auto& buffer) { return JSC::jsString(vm, WTF::String(WTF::AtomString(buffer.characters))); });
    }
};

class JSConnectionsList;

class JSHTTPParser final : public JSC::JSDestructibleObject {
public:
    using Base = JSC::JSDestructibleObject;
    // The cell holds std::string and other C++ members, so the collector has to run destroy on it.
    // That is also why it is allocated in the destructible space below.
    static constexpr JSC::DestructionMode needsDestruction = JSC::NeedsDestruction;

    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.destructibleObjectSpace(); }

    static JSHTTPParser* create(JSC::VM& vm, JSC::Structure* structure)
    {
        auto* cell = new (NotNull, JSC::allocateCell<JSHTTPParser>(vm)) JSHTTPParser(vm, structure);
        cell->finishCreation(vm);
        // The parser callbacks receive only the http1::Parser, and owner() gets back to this cell
        // through data. It must be set before the parser runs.
        cell->parser.data = cell;
        return cell;
    }
    static void destroy(JSC::JSCell* cell) { static_cast<JSHTTPParser*>(cell)->JSHTTPParser::~JSHTTPParser(); }
    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype)
    {
        return JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
    }

    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    JSC::WriteBarrier<JSConnectionsList> connections_list;
    // While the parser consumes a socket (consume): its native handle, the node:net socket whose
    // bytesRead counts the reads, and the async context the reads run under (the connection's).
    JSC::WriteBarrier<JSC::JSObject> consumed_handle;
    // These three fields are set together by consume once the handle has accepted the parser, and
    // cleared together by stop_consuming.
    JSC::WriteBarrier<JSC::JSObject> consumed_socket;
    JSC::WriteBarrier<JSC::Unknown> consumed_context;
    // Null until the first successful consume, then kept so that a read does not look the name up
    // again.
    JSC::Identifier bytes_read_name;
    http1::Parser parser;
    http1::Parser entry_state;  // the parser as the running execute found it
    ParserText fields[max_header_pairs];
    ParserText values[max_header_pairs];
    ParserText url;
    ParserText status_message;
    std::string scratch;  // the copy of a small input being parsed
    // num_values is either equal to num_fields or one less. Equal means the last pair has its
    // value and the next name piece starts a new pair; one less means a name is still being
    // collected.
    uint64_t num_fields = 0;
    uint64_t num_values = 0;
    // Describes the input only while a parse or the kOnExecute callback runs. At other times the
    // length is 0 and the pointer null, because the bytes may be gone.
    uint64_t current_buffer_len = 0;
    const char* current_buffer_data = nullptr;
    // Bytes of URL, status text, names and values counted by track_header since the last reset. It
    // restarts when headers complete and around each chunk, so the limit applies to each stretch
    // separately.
    uint64_t header_nread = 0;
    uint64_t chunk_extensions_nread = 0;
    uint64_t max_header_size = 0;
    // Zero means no message is in progress, which is how idle() picks its parsers. initialize with
    // a list and on_message_begin set it to the current time, and on_message_complete sets it
    // back.
    uint64_t last_message_start = 0;
    // Never goes back to false. Initialize refuses a closed parser, so closing is final.
    bool closed = false;
    // Set once a batch has gone to kOnHeaders. on_headers_complete then sends the remaining pairs
    // the same way and leaves headers and URL undefined in its own arguments.
    bool have_flushed = false;
    // Lets expired() apply the headers timeout only to messages whose headers are still arriving.
    bool headers_completed = false;
    // True while parser.execute is on the stack, so that parse can recognise a call made from one
    // of its own callbacks.
    bool executing = false;

private:
    JSHTTPParser(JSC::VM& vm, JSC::Structure* structure)
        : Base(vm, structure)
    {
    }
};

// The parsers of one server, in insertion order; `active` holds those with a message in progress
// (or waiting for their first one). Mutated on the script thread, read by the collector's markers.
class JSConnectionsList final : public JSC::JSDestructibleObject {
public:
    using Base = JSC::JSDestructibleObject;
    static constexpr JSC::DestructionMode needsDestruction = JSC::NeedsDestruction;

    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.destructibleObjectSpace(); }

    static JSConnectionsList* create(JSC::VM& vm, JSC::Structure* structure)
    {
        auto* cell = new (NotNull, JSC::allocateCell<JSConnectionsList>(vm)) JSConnectionsList(vm, structure);
        cell->finishCreation(vm);
        return cell;
    }
    static void destroy(JSC::JSCell* cell) { static_cast<JSConnectionsList*>(cell)->JSConnectionsList::~JSConnectionsList(); }
    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype)
    {
        return JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
    }

    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    enum Which { all_set, active_set };
    void add(JSC::VM& vm, Which which, JSHTTPParser* parser)
    {
        {
            // The collector's marker threads walk these sets under the same cell lock, so each
            // change has to hold it.
            Locker locker { cellLock() };
            (which == all_set ? all : active).add(parser);
        }
        // The sets hold raw pointers, not WriteBarrier fields, so the new edge must be reported by
        // hand. Without it a collection under way could miss the parser and free it.
        vm.writeBarrier(this, parser);
    }
    // To the end of `all`, and of `active` too or out of it: one lookup per set where a removal
    // and an addition took two.
    void move_to_end(JSC::VM& vm, JSHTTPParser* parser, bool active_too)
    {
        {
            // With active_too false the parser leaves `active` and becomes idle, but still stays
            // in `all`. This keeps `active` a subset of `all`.
            Locker locker { cellLock() };
            all.appendOrMoveToLast(parser);
            if (active_too)
                active.appendOrMoveToLast(parser);
            else
                active.remove(parser);
        }
        vm.writeBarrier(this, parser);
    }
    void remove(Which which, JSHTTPParser* parser)
    {
        // Removing adds no edge, so no write barrier is needed. A parser that is not in the set is
        // left alone.
        Locker locker { cellLock() };
        (which == all_set ? all : active).remove(parser);
    }

    // Both orders follow the last move, which happens when a message starts or completes, not only
    // when the parser was added.
    WTF::ListHashSet<JSHTTPParser*> all;
    WTF::ListHashSet<JSHTTPParser*> active;

private:
    JSConnectionsList(JSC::VM& vm, JSC::Structure* structure)
        : Base(vm, structure)
    {
    }
};

// What each global object keeps in its record.
enum Kept : unsigned { parser_structure, list_structure, parser_constructor, list_constructor, binding_object };

const JSC::ClassInfo JSHTTPParser::s_info = { "HTTPParser"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(JSHTTPParser) };
const JSC::ClassInfo JSConnectionsList::s_info = { "ConnectionsList"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(JSConnectionsList) };

template<typename Visitor>
void JSHTTPParser::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* self = JSC::jsCast<JSHTTPParser*>(cell);
    ASSERT_GC_OBJECT_INHERITS(self, info());
    Base::visitChildren(self, visitor);
    // These are the strong references out of a parser. The parser and its list refer to each
    // other, which a tracing collector can still free once nothing else reaches them.
    visitor.append(self->connections_list);
    visitor.append(self->consumed_handle);
    visitor.append(self->consumed_socket);
    visitor.append(self->consumed_context);
}
DEFINE_VISIT_CHILDREN(JSHTTPParser);

template<typename Visitor>
void JSConnectionsList::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* self = JSC::jsCast<JSConnectionsList*>(cell);
    ASSERT_GC_OBJECT_INHERITS(self, info());
    Base::visitChildren(self, visitor);
    // Script may be changing the sets while a marker runs, and an unlocked walk could follow a
    // node being relinked.
    Locker locker { self->cellLock() };
    // Membership keeps a parser alive. A parser in neither set can be collected once nothing else
    // refers to it.
    for (JSHTTPParser* parser : self->all)
        visitor.appendUnbarriered(parser);
    for (JSHTTPParser* parser : self->active)
        visitor.appendUnbarriered(parser);
}
DEFINE_VISIT_CHILDREN(JSConnectionsList);

Host::GlobalObject* runtime_global(JSC::JSGlobalObject* global)
{
    // A global of another class has no record of its own, so objects constructed there get their
    // structures from the main global.
    if (auto* own = JSC::jsDynamicCast<Host::GlobalObject*>(global))
        return own;
    return Host::mainGlobalObject();
}

// The record is built by the initializer passed to register_lazy_value in
// register_http_parser_binding, so that registration has to come before any use here.
BindingCells* kept(Host::GlobalObject* global) { return JSC::jsCast<BindingCells*>(global->lazyValue(holder_slot)); }

// Valid only for parser_structure and list_structure; the other slots hold objects and would fail
// the cast.
JSC::Structure* kept_structure(Host::GlobalObject* global, Kept which) { return JSC::jsCast<JSC::Structure*>(kept(global)->get(which)); }

// Script callbacks, by their index on the parser object.
enum : unsigned { kOnMessageBegin, kOnHeaders, kOnHeadersComplete, kOnBody, kOnMessageComplete, kOnExecute, kOnTimeout };

// Relies on create having stored the cell in data. Copies of the parser state made in parse carry
// the same pointer.
JSHTTPParser* owner(http1::Parser& parser) { return static_cast<JSHTTPParser*>(parser.data); }

// The callable at `index` on the parser, or an empty value; a throwing getter leaves its exception.
JSC::JSValue callback_at(JSC::JSGlobalObject* global, JSHTTPParser* self, unsigned index)
{
    // This is an ordinary property lookup, so it can run a getter. Callers have to check for an
    // exception before treating an empty value as "no callback".
    JSC::JSValue value = self->get(global, index);
    if (!value || !value.isCallable())
        return JSC::JSValue();
    return value;
}

JSC::JSValue call(JSC::JSGlobalObject* global, JSC::JSValue function, JSHTTPParser* self, const JSC::ArgList& arguments)
{
    auto call_data = JSC::getCallData(function);
    return JSC::call(global, function, call_data, self, arguments);
}

// Some callbacks return 0 even though script threw, and the parser then goes on to the next
// callback. Those that would run script check this first, so no script runs on top of a pending
// exception.
bool exception_pending(JSC::VM& vm) { return !!vm.exceptionForInspection(); }

int track_header(JSHTTPParser* self, size_t n)
{
    self->header_nread += n;
    // Reaching the limit already fails. With a limit of 16384, a total of 16383 passes and 16384
    // does not.
    if (self->header_nread >= self->max_header_size) {
        // parse splits this text at the colon: the left part becomes the error's code and the
        // right part its reason. Any reason set together with HPE_USER should keep that form.
        self->parser.set_error_reason("HPE_HEADER_OVERFLOW:Header overflow");
        return http1::HPE_USER;
    }
    return 0;
}

int count_chunk_extension(http1::Parser& parser, const char*, size_t n)
{
    JSHTTPParser* self = owner(parser);
    // Extension names and values share one total, which on_chunk_header resets. Here exactly 16384
    // bytes still pass, unlike in track_header, and 16385 fail.
    self->chunk_extensions_nread += n;
    if (self->chunk_extensions_nread > max_chunk_extensions_size) {
        parser.set_error_reason("HPE_CHUNK_EXTENSIONS_OVERFLOW:Chunk extensions overflow");
        return http1::HPE_USER;
    }
    return 0;
}

JSC::JSValue create_headers(JSC::JSGlobalObject* global, JSHTTPParser* self)
{
    JSC::VM& vm = global->vm();
    // Made contiguous at once: an empty array filled index by index is converted on its first store.
    JSC::JSValue texts[2 * max_header_pairs];
    unsigned count = 0;
    // Counting by num_values leaves out a name that has no value yet. At a flush with 32 names and
    // 31 values, 31 pairs give 62 entries: name, value, name, value and so on.
    for (uint64_t i = 0; i < self->num_values; ++i) {
        texts[count++] = self->fields[i].to_key_string(vm);
        // Trimmed only here because a value can come in several pieces, and a space at the end of
        // one piece may turn out to be in the middle of the value.
        self->values[i].trim_trailing_space();
        texts[count++] = self->values[i].to_string(vm);
    }
    return JSC::constructArray(global, global->arrayStructureForIndexingTypeDuringAllocation(JSC::ArrayWithContiguous), texts, count);
}

// Hands the batch of pairs and the URL collected so far to kOnHeaders.
void flush_headers(JSC::JSGlobalObject* global, JSHTTPParser* self)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Without a callback the function returns early: the URL is kept, have_flushed stays as it
    // was, and on_header_field still starts a new batch over the old one.
    JSC::JSValue function = callback_at(global, self, kOnHeaders);
    RETURN_IF_EXCEPTION(scope, );
    if (!function)
        return;
    JSC::JSValue headers = create_headers(global, self);
    RETURN_IF_EXCEPTION(scope, );
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(headers);
    arguments.append(self->url.to_string(vm));
    call(global, function, self, arguments);
    RETURN_IF_EXCEPTION(scope, );
    // The URL goes to script with the first batch only; later batches of the same message pass an
    // empty string.
    self->url.reset();
    self->have_flushed = true;
}

void list_leave(JSHTTPParser* self, bool active_too)
{
    // The list reference itself is kept. A later message start on this parser therefore puts it
    // back in both sets through move_to_end.
    if (JSConnectionsList* list = self->connections_list.get()) {
        list->remove(JSConnectionsList::all_set, self);
        if (active_too)
            list->remove(JSConnectionsList::active_set, self);
    }
}

int on_message_begin(http1::Parser& parser)
{
    JSHTTPParser* self = owner(parser);
    JSC::JSGlobalObject* global = self->globalObject();
    JSC::VM& vm = global->vm();
    // Returning 0 lets the parser carry on; the pending exception is reported by parse when
    // execute returns.
    if (exception_pending(vm))
        return 0;
    // State of the previous message on the same connection is dropped here, so a kept-alive parser
    // needs no new initialize between messages.
    self->headers_completed = false;
    self->chunk_extensions_nread = 0;
    self->num_fields = self->num_values = 0;
    self->last_message_start = now_ns();
    self->url.reset();
    self->status_message.reset();
    // Done before script runs, so a callback that asks the list already finds this parser among
    // the active ones.
    if (JSConnectionsList* list = self->connections_list.get())
        list->move_to_end(vm, self, true);
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue function = callback_at(global, self, kOnMessageBegin);
    RETURN_IF_EXCEPTION(scope, 0);
    if (function) {
        JSC::MarkedArgumentBuffer none;
        call(global, function, self, none);
    }
    return 0;
}

int on_url(http1::Parser& parser, const char* at, size_t length)
{
    JSHTTPParser* self = owner(parser);
    // The size check comes before the append, so text over the limit is never collected.
    if (int error = track_header(self, length))
        return error;
    // A URL split over two inputs arrives in two calls. The part from the first input was saved
    // when that parse ended, and this append joins the second part to it.
    self->url.append(at, length);
    return 0;
}

int on_status(http1::Parser& parser, const char* at, size_t length)
{
    JSHTTPParser* self = owner(parser);
    if (int error = track_header(self, length))
        return error;
    self->status_message.append(at, length);
    return 0;
}

int on_header_field(http1::Parser& parser, const char* at, size_t length)
{
    JSHTTPParser* self = owner(parser);
    if (int error = track_header(self, length))
        return error;
    // Equal counts mean the previous pair is finished and a new name begins. Otherwise this is a
    // further piece of the same name and goes to the same slot.
    if (self->num_fields == self->num_values) {
        // When the 32nd name starts, num_values is 31, so 31 full pairs are flushed and the new
        // name takes slot 0. The last slot of both arrays is therefore never filled.
        if (++self->num_fields == max_header_pairs) {
            JSC::JSGlobalObject* global = self->globalObject();
            flush_headers(global, self);
            // flush_headers returns nothing, so a throwing kOnHeaders is noticed through the VM
            // and turned into a parser error that stops execute.
            if (exception_pending(global->vm())) {
                parser.set_error_reason("HPE_USER:JS Exception");
                return http1::HPE_USER;
            }
            // The name being read becomes the first of the new batch, and with no values yet the
            // next value piece will open value slot 0.
            self->num_fields = 1;
            self->num_values = 0;
        }
        self->fields[self->num_fields - 1].reset();
    }
    self->fields[self->num_fields - 1].append(at, length);
    return 0;
}

int on_header_value(http1::Parser& parser, const char* at, size_t length)
{
    JSHTTPParser* self = owner(parser);
    if (int error = track_header(self, length))
        return error;
    // The first piece of a value makes the counts equal and clears its slot. Later pieces find
    // them equal and append to the same slot.
    if (self->num_values != self->num_fields) {
        ++self->num_values;
        self->values[self->num_values - 1].reset();
    }
    self->values[self->num_values - 1].append(at, length);
    return 0;
}

int on_headers_complete(http1::Parser& parser)
{
    JSHTTPParser* self = owner(parser);
    // Both are set before any exit below, so the headers timeout stops and trailers get a fresh
    // size budget even when no callback is installed.
    self->headers_completed = true;
    self->header_nread = 0;
    JSC::JSGlobalObject* global = self->globalObject();
    JSC::VM& vm = global->vm();
    // Unlike on_message_begin, this returns -1 to stop the parser, because its result decides how
    // parsing goes on.
    if (exception_pending(vm))
        return -1;
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue function = callback_at(global, self, kOnHeadersComplete);
    RETURN_IF_EXCEPTION(scope, -1);
    if (!function)
        return 0;
    JSC::JSValue arguments[9];
    // Slots that do not apply stay undefined: a request leaves 5 and 6 unset, a response leaves 3
    // and 4. Script reads the arguments by position, so their order is fixed.
    for (auto& argument : arguments)
        argument = JSC::jsUndefined();
    bool request = parser.type == http1::Kind::request;
    // If nothing was flushed, the headers travel as an argument, plus the URL for a request, which
    // saves a call. Otherwise the remainder goes through kOnHeaders first, so script has
    // everything before this callback runs.
    if (!self->have_flushed) {
        arguments[2] = create_headers(global, self);
        RETURN_IF_EXCEPTION(scope, -1);
        if (request)
            arguments[4] = self->url.to_string(vm);
    } else {
        flush_headers(global, self);
        RETURN_IF_EXCEPTION(scope, -1);
    }
    // The pairs have been delivered. Names collected after this point are trailers, which
    // on_message_complete flushes when num_fields is not zero.
    self->num_fields = self->num_values = 0;
    if (request) {
        arguments[3] = JSC::jsNumber(parser.method);
    } else {
        arguments[5] = JSC::jsNumber(parser.status_code);
        arguments[6] = self->status_message.to_string(vm);
    }
    arguments[0] = JSC::jsNumber(parser.http_major);
    arguments[1] = JSC::jsNumber(parser.http_minor);
    arguments[7] = JSC::jsBoolean(parser.upgrade);
    arguments[8] = JSC::jsBoolean(parser.should_keep_alive());
    JSC::MarkedArgumentBuffer list;
    for (auto& argument : arguments)
        list.append(argument);
    JSC::JSValue result = call(global, function, self, list);
    RETURN_IF_EXCEPTION(scope, -1);
    // The script's answer is handed to the parser as this callback's result. Undefined converts to
    // 0, and an object's conversion can run script, hence the second exception check.
    int32_t number = result.toInt32(global);
    RETURN_IF_EXCEPTION(scope, -1);
    return number;
}

int on_body(http1::Parser& parser, const char* at, size_t length)
{
    // An empty piece carries nothing, so script is not called with an empty Buffer.
    if (length == 0)
        return 0;
    JSHTTPParser* self = owner(parser);
    JSC::JSGlobalObject* global = self->globalObject();
    JSC::VM& vm = global->vm();
    // An exception left by an earlier callback stops the parser here, before another Buffer is
    // made or more script runs.
    if (exception_pending(vm)) {
        parser.set_error_reason("HPE_USER:JS Exception");
        return http1::HPE_USER;
    }
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue function = callback_at(global, self, kOnBody);
    RETURN_IF_EXCEPTION(scope, 0);
    if (!function)
        return 0;
    JSC::JSUint8Array* chunk = buffer::create_buffer(global, reinterpret_cast<const uint8_t*>(at), length);
    RETURN_IF_EXCEPTION(scope, 0);
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(chunk);
    call(global, function, self, arguments);
    // Returning an error ends execute at once. parse then sees the exception first and throws it,
    // so the reason set here is not what script receives.
    if (scope.exception()) {
        parser.set_error_reason("HPE_USER:JS Exception");
        return http1::HPE_USER;
    }
    return 0;
}

int on_message_complete(http1::Parser& parser)
{
    JSHTTPParser* self = owner(parser);
    JSC::JSGlobalObject* global = self->globalObject();
    JSC::VM& vm = global->vm();
    if (exception_pending(vm))
        return -1;
    // A finished message leaves the connection idle: in `all` only.
    self->last_message_start = 0;
    // Moved before the callbacks, so script that runs on completion already sees the connection as
    // idle.
    if (JSConnectionsList* list = self->connections_list.get())
        list->move_to_end(vm, self, false);
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The flush comes before kOnMessageComplete so that trailers are in script's hands when it
    // learns that the message has ended.
    if (self->num_fields) {
        flush_headers(global, self);
        RETURN_IF_EXCEPTION(scope, 0);
    }
    JSC::JSValue function = callback_at(global, self, kOnMessageComplete);
    RETURN_IF_EXCEPTION(scope, 0);
    if (!function)
        return 0;
    JSC::MarkedArgumentBuffer none;
    call(global, function, self, none);
    RETURN_IF_EXCEPTION(scope, -1);
    return 0;
}

int on_chunk_header(http1::Parser& parser)
{
    JSHTTPParser* self = owner(parser);
    // Bytes counted so far do not carry over to the next chunk. A body of many chunks, each with a
    // small extension, stays within the limits.
    self->header_nread = 0;
    self->chunk_extensions_nread = 0;
    return 0;
}

int on_chunk_complete(http1::Parser& parser)
{
    owner(parser)->header_nread = 0;
    return 0;
}

// Each parser is given the address of this table by initialize, so it needs static storage. Name
// and value of a chunk extension share one function and one total.
const http1::Callbacks parser_callbacks = [] {
    http1::Callbacks c;
    c.on_message_begin = on_message_begin;
    c.on_url = on_url;
    c.on_status = on_status;
    c.on_header_field = on_header_field;
    c.on_header_value = on_header_value;
    c.on_headers_complete = on_headers_complete;
    c.on_body = on_body;
    c.on_message_complete = on_message_complete;
    c.on_chunk_extension_name = count_chunk_extension;
    c.on_chunk_extension_value = count_chunk_extension;
    c.on_chunk_header = on_chunk_header;
    c.on_chunk_complete = on_chunk_complete;
    return c;
}();

// The receiver check of every HTTPParser method.
JSHTTPParser* parser_receiver(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame, ASCIILiteral method)
{
    JSC::JSValue self = frame->thisValue();
    // On failure the error is already thrown and null is returned, so callers just return an empty
    // value.
    if (auto* parser = self.isCell() ? JSC::jsDynamicCast<JSHTTPParser*>(self.asCell()) : nullptr)
        return parser;
    Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_THIS,
        makeString("Can only call HTTPParser."_s, method, " on instances of HTTPParser"_s));
    return nullptr;
}

// Runs the parser over `bytes` (or finishes it when null) and turns its result into the method's
// value: the byte count, a "Parse Error" object, or nothing for a finish without error.
JSC::JSValue parse(JSC::JSGlobalObject* global, JSHTTPParser* self, const char* bytes, size_t length)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    http1::Parser& parser = self->parser;
    // Only feeding can nest this way; a finish from inside a callback has null bytes and goes
    // straight to parser.finish below.
    if (bytes && self->executing) {
        // Fed again from one of its own callbacks: the new bytes are parsed at once, from where the
        // running call started, and the running call then goes on as it was.
        http1::Parser running = parser;
        // Say a 100-byte input is at byte 40 when its callback feeds 20 new bytes. The state goes
        // back to that of byte 0, the 20 bytes are parsed, and the state of byte 40 is put back.
        const char* running_data = self->current_buffer_data;
        size_t running_length = self->current_buffer_len;
        parser = self->entry_state;
        // Cleared so that the inner parse takes the ordinary path instead of entering this branch
        // again.
        self->executing = false;
        JSC::JSValue result = parse(global, self, bytes, length);
        // Everything is restored before the exception check, because the outer execute continues
        // with this state even if the inner call threw.
        parser = running;
        self->executing = true;
        self->current_buffer_data = running_data;
        self->current_buffer_len = running_length;
        RETURN_IF_EXCEPTION(scope, {});
        return result;
    }
    int32_t error;
    uint64_t nread = 0;
    if (bytes) {
        self->executing = true;
        // Taken before execute changes anything; a nested call starts from this copy.
        self->entry_state = parser;
        self->current_buffer_data = bytes;
        self->current_buffer_len = length;
        // An error kept from an earlier call points into bytes that are gone.
        bool fresh = parser.error == http1::HPE_OK;
        error = parser.execute(bytes, length);
        // Nothing may point into the input once the call returns.
        self->url.save();
        self->status_message.save();
        for (uint64_t i = 0; i < self->num_fields; ++i)
            self->fields[i].save();
        for (uint64_t i = 0; i < self->num_values; ++i)
            self->values[i].save();
        // The whole input counts as parsed unless the parser stopped inside it. If it stops at
        // offset 45 of 120 bytes, nread is 45; a position outside the input is ignored.
        nread = length;
        if (error != http1::HPE_OK && fresh && parser.error_pos >= bytes && parser.error_pos <= bytes + length)
            nread = static_cast<uint64_t>(parser.error_pos - bytes);
        // An upgrade stops the parser on purpose, so it is no error. nread was computed above, so
        // the caller can tell where the bytes of the new protocol begin.
        if (error == http1::HPE_PAUSED_UPGRADE) {
            error = http1::HPE_OK;
            parser.resume_after_upgrade();
        }
        self->executing = false;
        self->current_buffer_data = nullptr;
        self->current_buffer_len = 0;
    } else {
        error = parser.finish();
    }
    // An exception thrown by a callback wins over a parse error, which is often just its
    // consequence.
    RETURN_IF_EXCEPTION(scope, {});
    // Once the message is an upgrade, a later error is not reported. A finish returns the empty
    // value here, which the host functions turn into undefined.
    if (error == http1::HPE_OK || parser.upgrade)
        return bytes ? JSC::jsNumber(static_cast<double>(nread)) : JSC::JSValue();

    JSC::JSObject* object = JSC::createError(global, "Parse Error"_s);
    RETURN_IF_EXCEPTION(scope, {});
    WTF::String code;
    WTF::String reason;
    const char* text = parser.reason ? parser.reason : "";
    // HPE_USER marks errors raised by the callbacks in this file. "HPE_HEADER_OVERFLOW:Header
    // overflow" gives the code HPE_HEADER_OVERFLOW and the reason "Header overflow"; text without
    // a colon becomes the code alone.
    if (error == http1::HPE_USER) {
        const char* colon = std::strchr(text, ':');
        if (colon) {
            code = WTF::String::fromUTF8(std::span(text, static_cast<size_t>(colon - text)));
            reason = WTF::String::fromUTF8(colon + 1);
        } else {
            code = WTF::String::fromUTF8(text);
            reason = emptyString();
        }
    } else {
        // Errors of the parser itself take their code from its error table, and the whole text is
        // the reason.
        code = WTF::String::fromUTF8(http1::errno_name(error));
        reason = WTF::String::fromUTF8(text);
    }
    // The error object is returned, not thrown, so script tells success from failure by looking at
    // the result's type.
    object->putDirect(vm, JSC::Identifier::fromString(vm, "bytesParsed"_s), JSC::jsNumber(static_cast<double>(nread)));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "code"_s), JSC::jsString(vm, code));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "reason"_s), JSC::jsString(vm, reason));
    return object;
}

JSC_DEFINE_HOST_FUNCTION(parserInitialize, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    size_t count = frame->argumentCount();
    JSConnectionsList* list = nullptr;
    // A fifth argument that is neither empty nor a ConnectionsList ends the call quietly, before
    // the receiver is checked and before anything is changed.
    if (count >= 5) {
        JSC::JSValue value = frame->uncheckedArgument(4);
        if (!value.isUndefinedOrNull()) {
            list = value.isCell() ? JSC::jsDynamicCast<JSConnectionsList*>(value.asCell()) : nullptr;
            if (!list)
                return JSC::JSValue::encode(JSC::jsUndefined());
        }
    }
    int32_t type = frame->argument(0).toInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    JSHTTPParser* self = parser_receiver(global, scope, frame, "initialize"_s);
    if (!self)
        return {};
    if (self->closed)
        return JSC::JSValue::encode(JSC::jsUndefined());

    // Zero stands for "use the process setting". A missing or non-numeric argument, a negative
    // number, NaN and a fraction such as 0.5 all end up there.
    uint64_t max_header_size = 0;
    if (count >= 3 && frame->uncheckedArgument(2).isNumber()) {
        double number = frame->uncheckedArgument(2).asNumber();
        // The constant rounds to 2 to the power 64 as a double. Converting a double that large to
        // uint64_t is undefined in C++, so it is capped first.
        if (number >= 18446744073709551615.0)
            max_header_size = UINT64_MAX;
        else if (number > 0)
            max_header_size = static_cast<uint64_t>(number);
    }
    // The setting is read now and kept on the parser, so a later setMaxHTTPHeaderSize affects only
    // parsers initialized after it.
    if (max_header_size == 0)
        max_header_size = process_settings::max_http_header_size.load();

    uint16_t lenient = 0;
    // The mask drops bits that are no lenient flag of the parser. A value not stored as an int32
    // counts as no flags.
    if (count >= 4 && frame->uncheckedArgument(3).isInt32())
        lenient = static_cast<uint16_t>(frame->uncheckedArgument(3).asInt32() & http1::LENIENT_ALL);

    uint8_t kind = static_cast<uint8_t>(type);
    // 1 and 2 match REQUEST and RESPONSE on the constructor; other values let the parser accept
    // both kinds.
    self->parser.init(kind == 1 ? http1::Kind::request : kind == 2 ? http1::Kind::response : http1::Kind::both, &parser_callbacks);
    self->parser.lenient_flags = lenient;
    self->header_nread = 0;
    self->url.reset();
    self->status_message.reset();
    self->headers_completed = false;
    self->num_fields = self->num_values = 0;
    // A parser object can be initialized again for another connection, so what the last one
    // collected, counted or flushed must not show up in the new one.
    self->have_flushed = false;
    self->max_header_size = max_header_size;
    if (!list) {
        self->connections_list.clear();
        return JSC::JSValue::encode(JSC::jsUndefined());
    }
    self->connections_list.set(vm, self, list);
    // The clock starts with the connection, not with its first byte. A client that connects and
    // sends nothing is therefore in `active` with a start time and can be found by expired().
    self->last_message_start = now_ns();
    list->add(vm, JSConnectionsList::all_set, self);
    list->add(vm, JSConnectionsList::active_set, self);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// socket.bytesRead += length, as node:net counts a read it hands on.
void add_bytes_read(JSC::JSGlobalObject* global, JSC::JSObject* socket, const JSC::Identifier& name, size_t length)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    unsigned attributes = 0;
    JSC::PropertyOffset offset = socket->getDirectOffset(vm, name, attributes);
    // The fast path takes an own property with no attributes, that is a plain writable data
    // property, and adds to it without running script. A stored 1000 and a read of 512 give 1512.
    if (JSC::isValidOffset(offset) && !attributes) {
        JSC::JSValue count = socket->getDirect(offset);
        if (count.isNumber()) {
            socket->putDirect(vm, name, JSC::jsNumber(count.asNumber() + static_cast<double>(length)));
            return;
        }
    }
    // A getter, an inherited or restricted property, or a value that is not a number takes the
    // general path, which may run script and throw.
    JSC::JSValue count = socket->get(global, name);
    RETURN_IF_EXCEPTION(scope, );
    double total = count.toNumber(global);
    RETURN_IF_EXCEPTION(scope, );
    // The second argument asks for strict mode, so a refused write throws instead of being lost
    // silently.
    JSC::PutPropertySlot slot(socket, true);
    socket->methodTable()->put(socket, global, name, JSC::jsNumber(total + static_cast<double>(length)), slot);
}

// A read of the consumed socket, straight from the socket layer's buffer, which stays in place
// until this returns: parsed, then handed with the result to kOnExecute, as node's parser does.
void consume_read(JSC::JSObject* consumer, const uint8_t* bytes, size_t length)
{
    auto* self = JSC::jsCast<JSHTTPParser*>(consumer);
    if (self->closed || self->executing)
        return;
    JSC::JSGlobalObject* global = self->globalObject();
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Counted before parsing, so callbacks that look at bytesRead during the parse already see
    // this read included.
    if (JSC::JSObject* socket = self->consumed_socket.get()) {
        add_bytes_read(global, socket, self->bytes_read_name, length);
        RETURN_IF_EXCEPTION(scope, );
    }
    // The read comes from the socket layer, outside the context in which the connection was set
    // up. The context is switched only when it differs, and the same test decides about restoring
    // it below.
    EncodedJSValue previous = Host::async_context_if_made(global);
    EncodedJSValue own = bridge::encode(self->consumed_context.get());
    if (own != previous)
        Host::set_async_context(global, own);
    // parse takes a null pointer to mean finish, so an empty read needs some valid address.
    static const char nothing = 0;
    const char* data = length ? reinterpret_cast<const char*>(bytes) : &nothing;
    JSC::JSValue result = parse(global, self, data, length);
    // The result may be a byte count or a "Parse Error" object; both go to kOnExecute. A script
    // exception skips the callback.
    if (!scope.exception() && result) {
        JSC::JSValue function = callback_at(global, self, kOnExecute);
        if (!scope.exception() && function) {
            // getCurrentBuffer answers the read while kOnExecute runs (an upgrade's head).
            self->current_buffer_data = data;
            self->current_buffer_len = length;
            JSC::MarkedArgumentBuffer arguments;
            arguments.append(result);
            call(global, function, self, arguments);
            // The socket layer's buffer is only good until this function returns, so the pointer
            // is dropped even if the callback threw.
            self->current_buffer_data = nullptr;
            self->current_buffer_len = 0;
        }
    }
    // Runs after an exception as well; otherwise the parser's context would leak into whatever the
    // caller does next.
    if (own != previous)
        Host::set_async_context(global, previous);
}

void stop_consuming(JSHTTPParser* self)
{
    // Without a handle this changes nothing, so it can be called at any time, also twice in a row.
    if (JSC::JSObject* handle = self->consumed_handle.get())
        script_sockets::clear_read_consumer(handle, self);
    self->consumed_handle.clear();
    self->consumed_socket.clear();
    self->consumed_context.clear();
}

// consume(handle): the socket's reads come to the parser in native code instead of 'data'
// events; false when the handle is not a native socket (the caller then feeds the parser itself).
JSC_DEFINE_HOST_FUNCTION(parserConsume, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSHTTPParser* self = parser_receiver(global, scope, frame, "consume"_s);
    if (!self)
        return {};
    JSC::JSValue handle = frame->argument(0);
    if (self->closed || !handle.isObject())
        return JSC::JSValue::encode(JSC::jsBoolean(false));
    // The lookup can run script and throw, so it is done before the current consumer is given up.
    JSC::JSValue socket = JSC::asObject(handle)->get(global, JSC::Identifier::fromString(vm, "data"_s));
    RETURN_IF_EXCEPTION(scope, {});
    if (!socket.isObject())
        return JSC::JSValue::encode(JSC::jsBoolean(false));
    // An earlier socket is let go first, so a parser consumes one socket at a time. If the new
    // handle is refused, the parser is left consuming none.
    stop_consuming(self);
    if (!script_sockets::set_read_consumer(handle, self, consume_read))
        return JSC::JSValue::encode(JSC::jsBoolean(false));
    self->consumed_handle.set(vm, self, JSC::asObject(handle));
    self->consumed_socket.set(vm, self, JSC::asObject(socket));
    // Captured at the time of this call; consume_read switches to it for each read.
    self->consumed_context.set(vm, self, bridge::decode(Host::async_context(global)));
    if (self->bytes_read_name.isNull())
        self->bytes_read_name = JSC::Identifier::fromString(vm, "bytesRead"_s);
    return JSC::JSValue::encode(JSC::jsBoolean(true));
}

JSC_DEFINE_HOST_FUNCTION(parserUnconsume, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSHTTPParser* self = parser_receiver(global, scope, frame, "unconsume"_s);
    if (!self)
        return {};
    stop_consuming(self);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// The largest chunk parsed from a copy; larger ones are pinned in place.
constexpr size_t copied_chunk_limit = 64 * 1024;

JSC_DEFINE_HOST_FUNCTION(parserExecute, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSHTTPParser* self = parser_receiver(global, scope, frame, "execute"_s);
    if (!self)
        return {};
    // A closed parser, a missing argument or one that is not a typed array or DataView gives
    // undefined, not an error.
    if (self->closed || frame->argumentCount() == 0)
        return JSC::JSValue::encode(JSC::jsUndefined());
    JSC::JSValue argument = frame->uncheckedArgument(0);
    auto* view = argument.isCell() ? JSC::jsDynamicCast<JSC::JSArrayBufferView*>(argument.asCell()) : nullptr;
    if (!view)
        return JSC::JSValue::encode(JSC::jsUndefined());
    if (view->isDetached()) {
        JSC::throwTypeError(global, scope, "Buffer is detached"_s);
        return {};
    }
    // Callbacks run script, which could move or detach the bytes. A view without a buffer of its own
    // (every chunk a socket reads) is parsed from a copy, which is cheaper than giving it a buffer to
    // pin: that buffer would be new memory for the collector on every request over 1000 bytes.
    // A call from inside a callback keeps its own copy: the running call still reads the other.
    if (!view->hasArrayBuffer() && view->byteLength() <= copied_chunk_limit) {
        // scratch keeps its capacity between calls, so steady small reads need no new allocation.
        // The nested string lives until this function returns, which is after its parse has ended.
        size_t length = view->byteLength();
        std::string nested_copy;
        std::string& copy = self->executing ? nested_copy : self->scratch;
        copy.assign(static_cast<const char*>(view->vector()), length);
        static const char nothing = 0;
        JSC::JSValue result = parse(global, self, length ? copy.data() : &nothing, length);
        RETURN_IF_EXCEPTION(scope, {});
        return JSC::JSValue::encode(result ? result : JSC::jsUndefined());
    }
    // Asking for the buffer can create one and move the view's bytes into it. The data pointer is
    // therefore read only afterwards.
    RefPtr<JSC::ArrayBuffer> buffer = view->possiblySharedBuffer();
    if (!buffer) {
        JSC::throwOutOfMemoryError(global, scope);
        return {};
    }
    // A shared buffer cannot be detached, so only an unshared one needs pinning.
    bool pinned = !buffer->isShared();
    if (pinned)
        buffer->pin();
    const char* bytes = static_cast<const char*>(view->vector());
    // A view on a resizable buffer can end up outside it after the buffer shrinks; it is then
    // parsed as empty.
    size_t length = view->isOutOfBounds() ? 0 : view->byteLength();
    static const char nothing = 0;
    JSC::JSValue result = parse(global, self, bytes ? bytes : &nothing, length);
    // Unpinned before the exception check, so that a throwing callback does not leave the buffer
    // pinned for good.
    if (pinned)
        buffer->unpin();
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(result ? result : JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(parserFinish, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSHTTPParser* self = parser_receiver(global, scope, frame, "finish"_s);
    if (!self)
        return {};
    if (self->closed)
        return JSC::JSValue::encode(JSC::jsUndefined());
    // Null bytes select the finish branch of parse, which signals the end of input. An unfinished
    // message then yields an error object, a clean end gives undefined.
    JSC::JSValue result = parse(global, self, nullptr, 0);
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(result ? result : JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(parserPause, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSHTTPParser* self = parser_receiver(global, scope, frame, "pause"_s);
    if (!self)
        return {};
    // Pause and resume act on the parser state alone. They do not stop a consumed socket from
    // delivering its reads.
    if (!self->closed)
        self->parser.pause();
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(parserResume, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSHTTPParser* self = parser_receiver(global, scope, frame, "resume"_s);
    if (!self)
        return {};
    if (!self->closed)
        self->parser.resume();
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(parserRemove, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSHTTPParser* self = parser_receiver(global, scope, frame, "remove"_s);
    if (!self)
        return {};
    // Takes the parser out of both sets. Once the parser is closed this does nothing, so a parser
    // meant to leave its list has to be removed before close.
    if (!self->closed)
        list_leave(self, true);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(parserClose, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSHTTPParser* self = parser_receiver(global, scope, frame, "close"_s);
    if (!self)
        return {};
    // The flag is set first, so a read arriving from here on is ignored by consume_read. The list
    // membership is not changed.
    self->closed = true;
    stop_consuming(self);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// free: the parser never owns a socket here, so there is nothing to do.
template<ASCIILiteral (*name)()>
JSC::EncodedJSValue JSC_HOST_CALL_ATTRIBUTES parserNothing(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    // The name comes as a function because it is a template argument; it is used only for the
    // receiver check's message.
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (!parser_receiver(global, scope, frame, name()))
        return {};
    return JSC::JSValue::encode(JSC::jsUndefined());
}
ASCIILiteral free_name() { return "free"_s; }

JSC_DEFINE_HOST_FUNCTION(parserGetCurrentBuffer, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSHTTPParser* self = parser_receiver(global, scope, frame, "getCurrentBuffer"_s);
    if (!self)
        return {};
    if (self->closed)
        return JSC::JSValue::encode(JSC::jsUndefined());
    // Inside a callback this is the whole current input, not just the part still unread. Outside a
    // parse the length is 0.
    JSC::JSUint8Array* copy = buffer::create_buffer(global, reinterpret_cast<const uint8_t*>(self->current_buffer_data),
        static_cast<size_t>(self->current_buffer_len));
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(copy);
}

JSC_DEFINE_HOST_FUNCTION(parserDuration, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSHTTPParser* self = parser_receiver(global, scope, frame, "duration"_s);
    if (!self)
        return {};
    if (self->closed)
        return JSC::JSValue::encode(JSC::jsUndefined());
    // An idle parser reports 0, not the time since its last message.
    if (self->last_message_start == 0)
        return JSC::JSValue::encode(JSC::jsNumber(0));
    // In milliseconds with a fraction: 2500000 ns since the start gives 2.5.
    double elapsed = static_cast<double>(now_ns() - self->last_message_start) / 1e6;
    return JSC::JSValue::encode(JSC::jsNumber(elapsed));
}

JSC_DEFINE_HOST_FUNCTION(parserHeadersCompleted, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSHTTPParser* self = parser_receiver(global, scope, frame, "headersCompleted"_s);
    if (!self)
        return {};
    if (self->closed)
        return JSC::JSValue::encode(JSC::jsUndefined());
    return JSC::JSValue::encode(JSC::jsBoolean(self->headers_completed));
}

JSC_DEFINE_HOST_FUNCTION(callHTTPParser, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    // Calling the class without `new` gives undefined instead of throwing.
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(constructHTTPParser, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    Host::GlobalObject* own = runtime_global(global);
    // Constructor arguments are not read. The new parser has no callbacks table or header limit
    // until initialize sets them.
    return JSC::JSValue::encode(JSHTTPParser::create(global->vm(), kept_structure(own, parser_structure)));
}

JSConnectionsList* list_receiver(JSC::CallFrame* frame)
{
    JSC::JSValue self = frame->thisValue();
    // A wrong receiver is not an error here, unlike for HTTPParser: the list methods return
    // undefined when this gives null.
    return self.isCell() ? JSC::jsDynamicCast<JSConnectionsList*>(self.asCell()) : nullptr;
}

JSC::JSValue parser_array(JSC::JSGlobalObject* global, const WTF::Vector<JSHTTPParser*>& parsers)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The vector does not protect the parsers from the collector, while this buffer does. Until
    // they are in it, they are kept alive by the list they came from.
    JSC::MarkedArgumentBuffer items;
    for (JSHTTPParser* parser : parsers)
        items.append(parser);
    if (items.hasOverflowed()) {
        JSC::throwOutOfMemoryError(global, scope);
        return {};
    }
    RELEASE_AND_RETURN(scope, JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), items));
}

WTF::Vector<JSHTTPParser*> members(JSConnectionsList* list, JSConnectionsList::Which which, bool idle_only)
{
    // Copied out under the lock and turned into an array after it is released. Allocating the
    // array may start a collection, whose markers need this same lock.
    Locker locker { list->cellLock() };
    WTF::Vector<JSHTTPParser*> result;
    for (JSHTTPParser* parser : which == JSConnectionsList::all_set ? list->all : list->active) {
        if (!idle_only || parser->last_message_start == 0)
            result.append(parser);
    }
    return result;
}

JSC_DEFINE_HOST_FUNCTION(listAll, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSConnectionsList* list = list_receiver(frame);
    if (!list)
        return JSC::JSValue::encode(JSC::jsUndefined());
    return JSC::JSValue::encode(parser_array(global, members(list, JSConnectionsList::all_set, false)));
}

JSC_DEFINE_HOST_FUNCTION(listIdle, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSConnectionsList* list = list_receiver(frame);
    if (!list)
        return JSC::JSValue::encode(JSC::jsUndefined());
    // Idle parsers are searched in `all`, because completing a message takes a parser out of
    // `active`.
    return JSC::JSValue::encode(parser_array(global, members(list, JSConnectionsList::all_set, true)));
}

JSC_DEFINE_HOST_FUNCTION(listActive, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSConnectionsList* list = list_receiver(frame);
    if (!list)
        return JSC::JSValue::encode(JSC::jsUndefined());
    return JSC::JSValue::encode(parser_array(global, members(list, JSConnectionsList::active_set, false)));
}

JSC_DEFINE_HOST_FUNCTION(listExpired, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSConnectionsList* list = list_receiver(frame);
    if (!list)
        return JSC::JSValue::encode(JSC::jsUndefined());
    // Milliseconds become nanoseconds. Going through uint32_t keeps the value at most 4294967295,
    // so the product fits easily in 64 bits.
    uint64_t headers_timeout = static_cast<uint64_t>(static_cast<uint32_t>(frame->argument(0).toInt32(global))) * 1000000;
    RETURN_IF_EXCEPTION(scope, {});
    uint64_t request_timeout = static_cast<uint64_t>(static_cast<uint32_t>(frame->argument(1).toInt32(global))) * 1000000;
    RETURN_IF_EXCEPTION(scope, {});
    WTF::Vector<JSHTTPParser*> expired;
    if (headers_timeout || request_timeout) {
        // The headers limit is never the longer of the two: headers 60 s and request 30 s are used
        // as 30 s and 60 s. A request timeout of 0 means none and causes no exchange.
        if (request_timeout > 0 && headers_timeout > request_timeout)
            std::swap(headers_timeout, request_timeout);
        uint64_t now = now_ns();
        // A deadline is the latest start time that is already too old, and 0 switches the test
        // off. The comparison with now also prevents an unsigned wrap just after the clock's
        // start.
        uint64_t headers_deadline = headers_timeout > 0 && now > headers_timeout ? now - headers_timeout : 0;
        uint64_t request_deadline = request_timeout > 0 && now > request_timeout ? now - request_timeout : 0;
        if (headers_deadline || request_deadline) {
            Locker locker { list->cellLock() };
            for (JSHTTPParser* parser : list->active) {
                // At 100 s with a headers timeout of 60 s the deadline is 40 s. A message begun at
                // 30 s is late if its headers are still incomplete; with complete headers only the
                // request deadline counts.
                bool late = (headers_deadline > 0 && !parser->headers_completed && parser->last_message_start < headers_deadline)
                    || (request_deadline > 0 && parser->last_message_start < request_deadline);
                if (late)
                    expired.append(parser);
            }
            // Removed in a second loop, since removing during the walk would break the iteration.
            // Each late parser is reported once and remains in `all`, which keeps it alive for the
            // array below.
            for (JSHTTPParser* parser : expired)
                list->active.remove(parser);
        }
    }
    RELEASE_AND_RETURN(scope, JSC::JSValue::encode(parser_array(global, expired)));
}

JSC_DEFINE_HOST_FUNCTION(callConnectionsList, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(constructConnectionsList, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    Host::GlobalObject* own = runtime_global(global);
    // Starts empty; parsers join through the fifth argument of initialize.
    return JSC::JSValue::encode(JSConnectionsList::create(global->vm(), kept_structure(own, list_structure)));
}

void put_method(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* prototype, ASCIILiteral name, unsigned length, JSC::NativeFunction function)
{
    // DontEnum matches the methods of a script class, which do not show up when the prototype is
    // enumerated.
    prototype->putDirect(vm, JSC::Identifier::fromString(vm, name),
        JSC::JSFunction::create(vm, global, length, name, function, JSC::ImplementationVisibility::Public), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
}

// A constructor function with its prototype (the class's methods and tag).
JSC::JSObject* make_class(JSC::VM& vm, JSC::JSGlobalObject* global, ASCIILiteral name, unsigned length, JSC::NativeFunction call_function,
    JSC::NativeFunction construct_function, JSC::JSObject* prototype)
{
    prototype->putDirect(vm, vm.propertyNames->toStringTagSymbol, JSC::jsNontrivialString(vm, name),
        static_cast<unsigned>(JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::ReadOnly));
    // One function object serves both uses: call_function runs for a plain call and
    // construct_function for `new`.
    auto* constructor = JSC::JSFunction::create(vm, global, length, name, call_function, JSC::ImplementationVisibility::Public,
        JSC::NoIntrinsic, construct_function);
    constructor->putDirect(vm, vm.propertyNames->prototype, prototype,
        static_cast<unsigned>(JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::DontDelete | JSC::PropertyAttribute::ReadOnly));
    // The link back from the prototype lets script find the class through an instance's
    // constructor property.
    prototype->putDirect(vm, vm.propertyNames->constructor, constructor, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    return constructor;
}

JSC::JSObject* make_parser_class(JSC::VM& vm, Host::GlobalObject* global, BindingCells* record)
{
    JSC::JSObject* prototype = JSC::constructEmptyObject(global);
    put_method(vm, global, prototype, "close"_s, 0, parserClose);
    put_method(vm, global, prototype, "free"_s, 0, parserNothing<free_name>);
    put_method(vm, global, prototype, "remove"_s, 0, parserRemove);
    put_method(vm, global, prototype, "execute"_s, 0, parserExecute);
    put_method(vm, global, prototype, "finish"_s, 0, parserFinish);
    put_method(vm, global, prototype, "initialize"_s, 0, parserInitialize);
    put_method(vm, global, prototype, "pause"_s, 0, parserPause);
    put_method(vm, global, prototype, "resume"_s, 0, parserResume);
    put_method(vm, global, prototype, "consume"_s, 0, parserConsume);
    put_method(vm, global, prototype, "unconsume"_s, 0, parserUnconsume);
    put_method(vm, global, prototype, "getCurrentBuffer"_s, 0, parserGetCurrentBuffer);
    put_method(vm, global, prototype, "duration"_s, 0, parserDuration);
    put_method(vm, global, prototype, "headersCompleted"_s, 0, parserHeadersCompleted);
    JSC::JSObject* constructor = make_class(vm, global, "HTTPParser"_s, 0, callHTTPParser, constructHTTPParser, prototype);
    // The callback indexes come from the same enum that callback_at uses, so script storing a
    // function under HTTPParser.kOnBody reaches on_body. Changing the enum changes both sides
    // together.
    static constexpr std::pair<ASCIILiteral, int> constants[] = {
        { "REQUEST"_s, 1 },
        { "RESPONSE"_s, 2 },
        { "kOnMessageBegin"_s, kOnMessageBegin },
        { "kOnHeaders"_s, kOnHeaders },
        { "kOnHeadersComplete"_s, kOnHeadersComplete },
        { "kOnBody"_s, kOnBody },
        { "kOnMessageComplete"_s, kOnMessageComplete },
        { "kOnExecute"_s, kOnExecute },
        { "kOnTimeout"_s, kOnTimeout },
        { "kLenientNone"_s, 0 },
        { "kLenientHeaders"_s, http1::LENIENT_HEADERS },
        { "kLenientChunkedLength"_s, http1::LENIENT_CHUNKED_LENGTH },
        { "kLenientKeepAlive"_s, http1::LENIENT_KEEP_ALIVE },
        { "kLenientTransferEncoding"_s, http1::LENIENT_TRANSFER_ENCODING },
        { "kLenientVersion"_s, http1::LENIENT_VERSION },
        { "kLenientDataAfterClose"_s, http1::LENIENT_DATA_AFTER_CLOSE },
        { "kLenientOptionalLFAfterCR"_s, http1::LENIENT_OPTIONAL_LF_AFTER_CR },
        { "kLenientOptionalCRLFAfterChunk"_s, http1::LENIENT_OPTIONAL_CRLF_AFTER_CHUNK },
        { "kLenientOptionalCRBeforeLF"_s, http1::LENIENT_OPTIONAL_CR_BEFORE_LF },
        { "kLenientSpacesAfterChunkSize"_s, http1::LENIENT_SPACES_AFTER_CHUNK_SIZE },
        { "kLenientAll"_s, http1::LENIENT_ALL },
    };
    for (auto& [name, value] : constants)
        constructor->putDirect(vm, JSC::Identifier::fromString(vm, name), JSC::jsNumber(value), 0);
    // The structure ties new instances to this prototype. constructHTTPParser reads it from the
    // record, so it must be stored before script can reach the class.
    record->set(vm, parser_structure, JSHTTPParser::createStructure(vm, global, prototype));
    return constructor;
}

JSC::JSObject* make_list_class(JSC::VM& vm, Host::GlobalObject* global, BindingCells* record)
{
    JSC::JSObject* prototype = JSC::constructEmptyObject(global);
    put_method(vm, global, prototype, "all"_s, 0, listAll);
    put_method(vm, global, prototype, "idle"_s, 0, listIdle);
    put_method(vm, global, prototype, "active"_s, 0, listActive);
    put_method(vm, global, prototype, "expired"_s, 2, listExpired);
    JSC::JSObject* constructor = make_class(vm, global, "ConnectionsList"_s, 2, callConnectionsList, constructConnectionsList, prototype);
    // constructConnectionsList depends on this slot in the same way as the parser class does on
    // its own.
    record->set(vm, list_structure, JSConnectionsList::createStructure(vm, global, prototype));
    return constructor;
}

JSC::JSValue name_array(JSC::JSGlobalObject* global, bool all)
{
    JSC::VM& vm = global->vm();
    JSC::MarkedArgumentBuffer names;
    // With all false the result holds the names at indexes 0 to 33 and then the last one, so a
    // position in it equals the method's index only up to 33.
    for (uint8_t i = 0; i < http1::method_count; ++i) {
        // `methods` skips the RTSP names and PRI but keeps QUERY last.
        if (!all && i >= 34 && i != http1::method_count - 1)
            continue;
        names.append(JSC::jsNontrivialString(vm, WTF::String::fromLatin1(http1::method_names[i])));
    }
    return JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), names);
}

JSC_DEFINE_HOST_FUNCTION(getMaxHTTPHeaderSize, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    return JSC::JSValue::encode(JSC::jsNumber(static_cast<double>(process_settings::max_http_header_size.load())));
}

JSC_DEFINE_HOST_FUNCTION(setMaxHTTPHeaderSize, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    // One setting for the whole process, not for one global object, stored atomically. Parsers
    // already initialized keep their own limit.
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (frame->argumentCount() < 1)
        return Host::throwMissingArgs(scope, global, "Not enough arguments to 'setMaxHTTPHeaderSize'. Expected 1, got 0."_s);
    JSC::JSValue argument = frame->uncheckedArgument(0);
    int32_t size = argument.toInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    if (size < 1) {
        JSGlobalObject::throw_invalid_arg_type_received(global, "maxHeaderSize", "non-negative integer", JSC::JSValue::encode(argument));
        return {};
    }
    process_settings::max_http_header_size.store(static_cast<uint64_t>(size));
    return JSC::JSValue::encode(JSC::jsNumber(size));
}

}  // namespace

JSC::JSObject* http_parser_binding(Host::GlobalObject* global)
{
    // Returns the same object on each call for one global, because it is built once and kept in
    // the record.
    return JSC::jsCast<JSC::JSObject*>(kept(global)->get(binding_object));
}

void register_http_parser_binding()
{
    static std::once_flag once;
    // The registration happens once per process, however many global objects are created. The
    // lambda inside runs for a global and builds that global's own record.
    std::call_once(once, [] {
        Host::register_lazy_value(holder_slot, [](Host::GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
            BindingCells* record = BindingCells::create(vm, global);
            // The two classes are built first because this also fills the structure slots, and
            // because the binding object below exposes their constructors.
            JSC::JSObject* parser_class = make_parser_class(vm, global, record);
            JSC::JSObject* list_class = make_list_class(vm, global, record);
            record->set(vm, parser_constructor, parser_class);
            record->set(vm, list_constructor, list_class);
            // A null prototype keeps names inherited from Object.prototype off the binding, so
            // only the four properties put here are found on it.
            JSC::JSObject* binding = JSC::constructEmptyObject(vm, global->nullPrototypeObjectStructure());
            binding->putDirect(vm, JSC::Identifier::fromString(vm, "methods"_s), name_array(global, false), 0);
            binding->putDirect(vm, JSC::Identifier::fromString(vm, "allMethods"_s), name_array(global, true), 0);
            binding->putDirect(vm, JSC::Identifier::fromString(vm, "HTTPParser"_s), parser_class, 0);
            binding->putDirect(vm, JSC::Identifier::fromString(vm, "ConnectionsList"_s), list_class, 0);
            record->set(vm, binding_object, binding);
            return record;
        });
    });
}

JSC::JSValue create_get_max_http_header_size(Host::GlobalObject* global)
{
    // Makes a new function object on each call; the limit it reads is the shared process setting.
    return JSC::JSFunction::create(global->vm(), global, 0, "getMaxHTTPHeaderSize"_s, getMaxHTTPHeaderSize, JSC::ImplementationVisibility::Public);
}

JSC::JSValue create_set_max_http_header_size(Host::GlobalObject* global)
{
    return JSC::JSFunction::create(global->vm(), global, 1, "setMaxHTTPHeaderSize"_s, setMaxHTTPHeaderSize, JSC::ImplementationVisibility::Public);
}

}  // namespace kiv::node
