/*
 * Gives scripts an HTMLRewriter class whose registered handlers run while a native rewriter passes
 * over HTML. Calls to `on` and `onDocument` collect handlers in a shared RewriterState;
 * `transform` then rewrites strings and buffers at once, or wraps a Response so that its body goes
 * through a StreamObject chunk by chunk. For each matched item the native rewriter calls a
 * trampoline, which hands script a short-lived wrapper and turns the outcome into a Directive. A
 * wrapper's `item` pointer is valid during that one callback and is null afterwards, so its
 * methods test it first. A handler's failure travels beside the rewriter in the thread-local
 * `handler_error`, which whoever drives the rewriter must set up and restore.
 */
#include "html/script/html_rewriter_objects.h"

#include <optional>

#include <JavaScriptCore/Exception.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSGenericTypedArrayViewInlines.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/StrongInlines.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/lazy_values.h"
#include "engine/promises.h"
#include "html/script/html_rewriter.generated.h"
#include "vm/event_loop.h"
#include "vm/virtual_machine.h"

namespace kiv {
// Declared in the outer namespace so that the unqualified call in register_classes, made from the
// nested namespace, finds it.
void register_html_classes();
}

namespace kiv::html::script {

namespace {

using JSC::JSValue;

// The handlers of one `on` or `onDocument` call, kept alive while any transform may call them.
struct HandlerRecord {
    // The object passed to `on` or `onDocument`; it becomes `this` in each handler call, so
    // handlers can keep state on it.
    JSC::Strong<JSC::Unknown> object;
    // A slot stays empty when script gave no such handler, and `on` and `onDocument` then register
    // a null callback for it.
    JSC::Strong<JSC::Unknown> element, comments, text, doctype, end;
    // The global object that registered the handlers; the trampolines have no other source for
    // one, as the rewriter passes them just a context pointer.
    JSC::JSGlobalObject* global = nullptr;
};

// The one script value a failing handler leaves for the transform that drives it.
thread_local JSC::Strong<JSC::Unknown>* handler_error = nullptr;

// Raises an error unless one is already pending, in which case the earlier exception is kept. The
// empty value it returns is the engine's marker for a call that threw; callers with another return
// type ignore it and report failure in their own way.
EncodedJSValue throw_error(JSC::JSGlobalObject* global, const char* message)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!scope.exception())
        JSC::throwException(global, scope, JSC::createError(global, WTF::String::fromUTF8(message)));
    return JSC::JSValue::encode(JSC::JSValue());
}

// The same for methods that answer with a HostCallResult, so a failed check can be a single return
// statement.
HostCallResult thrown(JSC::JSGlobalObject* global, const char* message)
{
    throw_error(global, message);
    return HostCallResult::thrown();
}

// An error for a failed rewriter operation: a pending exception, else what a handler left, else
// an HTMLRewriterError with the rewriter's message.
JSValue create_error(JSC::JSGlobalObject* global, std::string_view message)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    // The caller throws or returns the value itself, so the pending exception is cleared here and
    // just its value is passed on.
    if (JSC::Exception* exception = scope.exception()) {
        scope.clearException();
        return exception->value();
    }
    // The slot is emptied as it is read, so one handler's failure is reported once and does not
    // stand in for a later, unrelated error.
    if (handler_error && *handler_error) {
        JSValue value = handler_error->get();
        handler_error->clear();
        return value;
    }
    JSC::JSObject* error = JSC::createError(global, WTF::String::fromUTF8ReplacingInvalidSequences(std::span(reinterpret_cast<const char8_t*>(message.data()), message.size())));
    // Set as an own property on an ordinary Error: `instanceof Error` still holds, while
    // `error.name` reads "HTMLRewriterError".
    error->putDirect(vm, vm.propertyNames->name, JSC::jsString(vm, WTF::String("HTMLRewriterError"_s)));
    return error;
}

// Document bytes need not be valid UTF-8. Replacing bad sequences means a stray 0xFF byte reads as
// U+FFFD, where a strict conversion would give a null string for the whole text.
JSValue string_value(JSC::JSGlobalObject* global, std::string_view text)
{
    return JSC::jsString(global->vm(), WTF::String::fromUTF8ReplacingInvalidSequences(std::span(reinterpret_cast<const char8_t*>(text.data()), text.size())));
}

// A text argument as UTF-8; false with an exception pending.
bool utf8_of(JSC::JSGlobalObject* global, JSValue value, std::string& out)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The conversion may run a script's own toString, which can throw, so the exception check must
    // come before the text is used.
    WTF::String text = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, false);
    WTF::CString utf8 = text.utf8();
    // Copies by length and not up to a terminator, so text with an embedded NUL keeps what follows
    // it: "a", NUL, "b" gives three bytes.
    out.assign(utf8.data(), utf8.length());
    return true;
}

// (content, options) of the content methods.
bool read_content(JSC::JSGlobalObject* global, JSC::CallFrame* frame, std::string& content, bool& html)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // A missing argument and an explicit null or undefined are both refused, with different
    // messages. Without the second check, null would be inserted as the word "null". Other values
    // go through ordinary string conversion, so 5 becomes "5".
    if (frame->argumentCount() == 0) {
        throw_error(global, "Missing argument");
        return false;
    }
    JSValue value = frame->argument(0);
    if (value.isUndefinedOrNull()) {
        throw_error(global, "Expected string");
        return false;
    }
    if (!utf8_of(global, value, content))
        return false;
    // Content counts as plain text unless the options ask for HTML. Options that are not an object
    // are ignored, and the flag is read by truthiness, so {html: 1} turns it on.
    html = false;
    JSValue options = frame->argument(1);
    if (options.isObject()) {
        JSValue flag = options.getObject()->get(global, JSC::Identifier::fromString(vm, "html"_s));
        // `html` may be a getter that throws; its exception is passed on before the flag is looked
        // at.
        RETURN_IF_EXCEPTION(scope, false);
        html = flag.toBoolean(global);
    }
    return true;
}

// Calls a handler with a fresh wrapper of `item`, waits for a promise it returns, and detaches
// the wrapper afterwards.
template<class Record, class Item>
Directive call_handler(JSC::JSGlobalObject* global, const JSC::Strong<JSC::Unknown>& callback, JSValue this_value, Item& item,
                       EncodedJSValue (*create)(JSC::JSGlobalObject*, Record*))
{
    JSC::VM& vm = global->vm();
    // Script exceptions are caught here because the native rewriter sits between this call and the
    // method that started it. Past this point a failure travels as Directive::stop plus the parked
    // value, and the driving method throws it again.
    auto scope = DECLARE_CATCH_SCOPE(vm);
    auto* record = new Record;
    record->item = &item;
    JSValue wrapper = bridge::decode(create(global, record));
    Directive directive = Directive::proceed;
    // Stores the failure for the driving transform and stops the rewriter. With no transform
    // listening the value is dropped, but the stop still takes effect.
    const auto park = [&](JSValue failure) {
        if (handler_error)
            handler_error->set(vm, failure);
        directive = Directive::stop;
    };
    // The engine's garbage collector sees the values in this buffer, which keeps the wrapper alive
    // for the length of the call.
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(wrapper);
    JSValue function = callback.get();
    JSValue result = JSC::call(global, function, JSC::getCallData(function), this_value, arguments);
    if (JSC::Exception* exception = scope.exception()) {
        // A termination exception is not an ordinary script error: it is neither cleared nor
        // parked, and just the directive changes.
        if (!vm.isTerminationException(exception)) {
            scope.clearException();
            park(exception->value());
        } else {
            directive = Directive::stop;
        }
    } else if (auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(result)) {
        // Marked before waiting, since the rejection is dealt with below and must not also be
        // reported as an unhandled one.
        JSPromise__markHandled(promise);
        // The rewriter needs its answer before it can go on, so an async handler is waited for in
        // place by running the event loop. Other script, timers included, can therefore run in the
        // middle of a transform.
        if (promise->status(vm) == JSC::JSPromise::Status::Pending) {
            VirtualMachine* machine = VirtualMachine::get();
            if (machine && machine->loop())
                machine->loop()->wait_for_promise(bridge::encode(result));
        }
        // The status is read afresh, because the wait may have settled the promise. A rejection is
        // treated like a thrown exception, with its reason as the error; a fulfilled value is
        // ignored.
        if (promise->status(vm) == JSC::JSPromise::Status::Rejected)
            park(promise->result(vm));
    } else if (result.isObject() && JSC::jsDynamicCast<JSC::ErrorInstance*>(result)) {
        // Returning an Error object, as opposed to throwing it, also stops the rewriter, but the
        // returned object is not parked as the failure.
        directive = Directive::stop;
    }
    // Attribute iterators hold their own pointer to the element, so they have to be cut off
    // together with the wrapper.
    if constexpr (std::is_same_v<Record, ElementObject>)
        record->detach();
    // Script may keep the wrapper, but the item belongs to the rewriter and is good for this
    // callback alone. Once the pointer is null, a saved element answers undefined for `tagName`
    // instead of reading a stale item. It must be cleared before the release, after which the
    // record may no longer exist.
    record->item = nullptr;
    record->release();
    return directive;
}

// Trampolines match the rewriter's plain function-pointer callbacks. `context` must be the
// HandlerRecord that `on` or `onDocument` stored in the same entry, as the cast is unchecked.
Directive element_trampoline(void* context, html::Element& element)
{
    auto* handlers = static_cast<HandlerRecord*>(context);
    return call_handler<ElementObject>(handlers->global, handlers->element, handlers->object.get(), element, Element__create);
}
// Shared by `on` and `onDocument`: the record behind `context` decides whose callback runs, so one
// function serves both scopes.
Directive comment_trampoline(void* context, html::Comment& comment)
{
    auto* handlers = static_cast<HandlerRecord*>(context);
    return call_handler<CommentObject>(handlers->global, handlers->comments, handlers->object.get(), comment, Comment__create);
}
// Also used for both scopes, like the comment trampoline.
Directive text_trampoline(void* context, html::TextChunk& chunk)
{
    auto* handlers = static_cast<HandlerRecord*>(context);
    return call_handler<TextChunkObject>(handlers->global, handlers->text, handlers->object.get(), chunk, TextChunk__create);
}
// Installed by `onDocument` alone, as is the document end trampoline; element entries have no such
// slots filled.
Directive doctype_trampoline(void* context, html::Doctype& doctype)
{
    auto* handlers = static_cast<HandlerRecord*>(context);
    return call_handler<DoctypeObject>(handlers->global, handlers->doctype, handlers->object.get(), doctype, DocType__create);
}
Directive end_trampoline(void* context, html::DocumentEnd& end)
{
    auto* handlers = static_cast<HandlerRecord*>(context);
    return call_handler<DocEndObject>(handlers->global, handlers->end, handlers->object.get(), end, DocEnd__create);
}

// End tag callbacks are added by a running element handler and belong to one element, so they live
// in an allocation of their own and not in RewriterState. The strong reference keeps the function
// alive until the end tag is reached, by which time the element's wrapper is already detached.
struct EndTagHandler {
    JSC::Strong<JSC::Unknown> callback;
    JSC::JSGlobalObject* global;
};
// Unlike the other handlers, an end tag callback is a bare function with no handler object around
// it, so `this` is undefined.
Directive end_tag_trampoline(void* context, html::EndTag& end_tag)
{
    auto* handler = static_cast<EndTagHandler*>(context);
    return call_handler<EndTagObject>(handler->global, handler->callback, JSC::jsUndefined(), end_tag, EndTag__create);
}
// Given to the rewriter along with the handler, so that it can free a context whose type it does
// not know.
void release_end_tag_handler(void* context) { delete static_cast<EndTagHandler*>(context); }

}  // namespace

// What a transform needs from its HTMLRewriter, held by shared pointer so that a running transform
// or an unread response body can outlive the script object.
struct RewriterState {
    // Its entries carry raw `context` pointers to the records below, so the two must be kept and
    // dropped together.
    html::Builder builder;
    // Each record is allocated separately so that its address stays the same when the vector
    // grows; the builder's context pointers depend on that.
    std::vector<std::unique_ptr<HandlerRecord>> records;
};

// HTMLRewriter

HostCallResult RewriterObject::constructor(JSC::JSGlobalObject*, JSC::CallFrame*)
{
    auto* object = new RewriterObject;
    object->state = std::make_shared<RewriterState>();
    return HostCallResult::ok_pointer(object);
}

// Drops this object's share of the state. The handlers go with it unless a transform or a
// StreamObject still holds the state.
void RewriterObject::finalize() { delete this; }

namespace {

// Reads the named handler functions of `handlers`; false with an exception pending.
bool read_handlers(JSC::JSGlobalObject* global, JSValue handlers, HandlerRecord& record,
                   std::initializer_list<std::pair<const char*, JSC::Strong<JSC::Unknown> HandlerRecord::*>> names)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!handlers.isObject()) {
        throw_error(global, "Expected object");
        return false;
    }
    for (const auto& [name, field] : names) {
        // Handlers are looked up once, at registration. Assigning a new function to the object
        // later does not change what runs, although changes to its other properties are visible
        // through `this`.
        JSValue value = handlers.getObject()->get(global, JSC::Identifier::fromString(vm, WTF::String::fromLatin1(name)));
        RETURN_IF_EXCEPTION(scope, false);
        // Undefined means no handler was given. Null is not skipped: {element: null} fails the
        // next test and throws "element must be a function".
        if (value.isUndefined())
            continue;
        if (!value.isCallable()) {
            std::string message = std::string(name) + " must be a function";
            throw_error(global, message.c_str());
            return false;
        }
        (record.*field).set(vm, value);
    }
    // Set after the loop, so a record is completed just when all the named properties were
    // acceptable. On failure the caller discards the partly filled record.
    record.object.set(vm, handlers);
    record.global = global;
    return true;
}

}  // namespace

// Registers handlers for the elements a selector matches and returns the rewriter itself for
// chaining. The selector is converted and parsed before the handlers are read, so a bad selector
// is the error reported when both are wrong. Nothing is added to the state until every check has
// passed.
HostCallResult RewriterObject::on(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self)
{
    if (frame->argumentCount() == 0)
        return thrown(global, "Missing argument");
    JSValue selector_value = frame->argument(0);
    if (selector_value.isUndefinedOrNull())
        return thrown(global, "Expected string");
    std::string text;
    if (!utf8_of(global, selector_value, text))
        return HostCallResult::thrown();
    if (frame->argumentCount() < 2)
        return thrown(global, "Missing argument");
    auto selector = std::make_shared<html::Selector>();
    std::string error;
    // The parser fills `error` with its message, which becomes the text of the HTMLRewriterError
    // thrown here.
    if (!html::parse_selector(text, *selector, error)) {
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        JSC::throwException(global, scope, create_error(global, error));
        return HostCallResult::thrown();
    }
    auto record = std::make_unique<HandlerRecord>();
    if (!read_handlers(global, frame->argument(1), *record,
                       {{"element", &HandlerRecord::element}, {"comments", &HandlerRecord::comments}, {"text", &HandlerRecord::text}}))
        return HostCallResult::thrown();
    html::ElementHandlers entry;
    entry.selector = std::move(selector);
    // A null callback means no handler of that kind, so the rewriter never calls a trampoline
    // whose slot in the record is empty.
    entry.element = record->element ? element_trampoline : nullptr;
    entry.comments = record->comments ? comment_trampoline : nullptr;
    entry.text = record->text ? text_trampoline : nullptr;
    // The raw pointer stays valid when the record moves into the state below, because moving a
    // unique_ptr does not move the object it owns.
    entry.context = record.get();
    state->builder.elements.push_back(std::move(entry));
    state->records.push_back(std::move(record));
    return HostCallResult::ok(self);
}

// The document-wide counterpart of `on`: no selector, and the handler object is the first
// argument. It too returns the rewriter for chaining.
HostCallResult RewriterObject::onDocument(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self)
{
    if (frame->argumentCount() == 0)
        return thrown(global, "Missing argument");
    auto record = std::make_unique<HandlerRecord>();
    if (!read_handlers(global, frame->argument(0), *record,
                       {{"doctype", &HandlerRecord::doctype}, {"comments", &HandlerRecord::comments}, {"text", &HandlerRecord::text}, {"end", &HandlerRecord::end}}))
        return HostCallResult::thrown();
    html::DocumentHandlers entry;
    entry.doctype = record->doctype ? doctype_trampoline : nullptr;
    entry.comments = record->comments ? comment_trampoline : nullptr;
    entry.text = record->text ? text_trampoline : nullptr;
    entry.end = record->end ? end_trampoline : nullptr;
    entry.context = record.get();
    state->builder.documents.push_back(entry);
    state->records.push_back(std::move(record));
    return HostCallResult::ok(self);
}

namespace {

// The script half of transforming a Response: the body streams through a native rewriter, and
// what comes out of each chunk is the output body's next chunk.
constexpr const char* response_transform_source = R"JS((function (stream, input) {
  "use strict";
  if (!(input instanceof Response)) throw new Error("Expected Response or Body");
  if (input.bodyUsed) throw new Error("Response body already used");
  const init = { status: input.status, statusText: input.statusText, headers: input.headers };
  const reader = input.body === null ? null : input.body.getReader();
  return new Response(new ReadableStream({
    async pull(controller) {
      for (;;) {
        const chunk = reader === null ? { done: true } : await reader.read();
        const bytes = chunk.done ? stream.end() : stream.write(chunk.value);
        if (bytes !== undefined) controller.enqueue(bytes);
        if (chunk.done) return controller.close();
        if (bytes !== undefined) return;
      }
    },
    cancel(reason) {
      if (reader !== null) return reader.cancel(reason);
    },
  }), init);
}))JS";

// Made once per global object, on the first transform of a Response.
JSC::JSCell* make_response_transform(Host::GlobalObject* global, JSC::VM& vm)
{
    // Evaluates the script half above and returns its function. The source is one parenthesised
    // function expression, so the result of the evaluation is the function itself. Its pull loop
    // keeps reading until a step yields bytes or the input ends, because a pull that enqueues
    // nothing would not be followed by another on its own.
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The text is taken as Latin-1, so the script source has to stay ASCII for its characters to
    // come through unchanged.
    JSC::SourceCode source = JSC::makeSource(WTF::String::fromLatin1(response_transform_source), JSC::SourceOrigin(WTF::URL({}, "builtin://kiv/html-rewriter"_s)),
                                             JSC::SourceTaintedOrigin::Untainted, "builtin://kiv/html-rewriter"_s);
    NakedPtr<JSC::Exception> exception;
    JSValue function = JSC::evaluate(global, source, global, exception);
    // The evaluation reports its exception through the out parameter, so it is thrown again for
    // the caller, which checks for an exception before it uses the cell.
    if (exception) {
        JSC::throwException(global, scope, exception.get());
        return nullptr;
    }
    return function.asCell();
}

// The sink for the rewriter's output; `context` must be the std::string that was handed over with
// it. Bytes are appended by length, so NULs in the document survive.
void append_output(void* context, const char* bytes, size_t size) { static_cast<std::string*>(context)->append(bytes, size); }

}  // namespace

// Picks a path by the type of the input: strings give a string, typed arrays and ArrayBuffers give
// a new ArrayBuffer, and other objects go to the script half, which accepts just a Response.
HostCallResult RewriterObject::transform(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() == 0)
        return thrown(global, "Missing argument");
    JSValue input = frame->argument(0);
    std::span<const uint8_t> bytes;
    std::string text;
    enum { as_string, as_buffer } kind;
    // String objects made with `new String` are taken as text too; without the second test they
    // would count as plain objects and be refused by the script half.
    if (input.isString() || JSC::jsDynamicCast<JSC::StringObject*>(input)) {
        if (!utf8_of(global, input, text))
            return HostCallResult::thrown();
        bytes = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        kind = as_string;
    } else if (auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(input); view && !JSC::jsDynamicCast<JSC::JSDataView*>(input)) {
        // The span covers just the view's own window, not the whole buffer beneath it. DataView is
        // excluded by the condition above, so it falls through to the script half and is refused
        // there with "Expected Response or Body".
        bytes = view->span();
        kind = as_buffer;
    } else if (auto* buffer = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(input)) {
        bytes = buffer->impl()->span();
        kind = as_buffer;
    } else {
        // Primitives such as 5 are refused here with the same message the script half uses for
        // objects that are not a Response.
        if (!input.isObject())
            return thrown(global, "Expected Response or Body");
        // A Response goes through its script half.
        JSC::JSCell* function_cell = JSC::jsCast<Host::GlobalObject*>(global)->lazyValue(lazy_value::html_rewriter_response_transform);
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        JSValue function = function_cell;
        auto* stream = new StreamObject;
        // The body may be read long after this call, when the HTMLRewriter may have been
        // collected, so the stream takes its own share of the handlers.
        stream->state = state;
        // The rewriter writes through a pointer to the stream's own `output`, so that string must
        // stay in place for as long as the rewriter is in use.
        stream->rewriter = std::make_unique<html::Rewriter>(state->builder, append_output, &stream->output);
        JSC::MarkedArgumentBuffer arguments;
        arguments.append(bridge::decode(HTMLRewriterStream__create(global, stream)));
        arguments.append(input);
        // Returns a new Response; rewriting then follows its body's pulls. A handler failure in a
        // later chunk makes the pull reject, which puts the output body into an error state
        // instead of throwing from `transform`.
        JSValue result = JSC::call(global, function, JSC::getCallData(function), JSC::jsUndefined(), arguments);
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        return HostCallResult::ok(JSValue::encode(result));
    }

    // Strings and buffers are rewritten now. The handlers stay alive through the state even if
    // one of them drops the last reference to this object.
    std::shared_ptr<RewriterState> held = state;
    std::string output;
    // Starts the output at the size of the input, which avoids repeated growth when the handlers
    // change little.
    output.reserve(bytes.size());
    JSC::Strong<JSC::Unknown> failure;
    // A handler may itself start another transform, so the previous slot is saved and each
    // transform collects its own failure.
    JSC::Strong<JSC::Unknown>* outer = handler_error;
    handler_error = &failure;
    bool ok;
    std::string message;
    JSValue lost;
    {
        // What a handler leaves unhandled while the transform waits on it (a promise it dropped, a
        // timer that threw) is this transform's failure, not the run's.
        std::optional<UnhandledErrorCapture> capture;
        if (VirtualMachine* machine = VirtualMachine::get())
            capture.emplace(machine);
        html::Rewriter rewriter(held->builder, append_output, &output);
        // The rewriter copies the input before any handler runs (a handler may change a buffer).
        ok = rewriter.write(reinterpret_cast<const char*>(bytes.data()), bytes.size()) && rewriter.end();
        if (!ok)
            message = rewriter.last_error();
        if (capture && capture->count()) {
            lost = bridge::decode(capture->error());
            capture->forget_count();
        }
    }
    // Must happen before this function returns, because `failure` is a local and the thread-local
    // pointer would otherwise outlive it.
    handler_error = outer;
    // A lost error fails the transform even when the rewriter itself finished, so no partly
    // handled output is returned as a success.
    if (!ok || lost) {
        // The most direct cause wins: what a handler threw or rejected with, then an error
        // captured while waiting, and last the rewriter's own message.
        JSValue error = failure ? failure.get() : lost ? lost : create_error(global, message);
        if (scope.exception())
            return HostCallResult::thrown();
        JSC::throwException(global, scope, error);
        return HostCallResult::thrown();
    }
    if (kind == as_string) {
        // A leading UTF-8 byte order mark is an encoding detail and not text, so it is dropped
        // from string results: EF BB BF followed by "<p>" gives "<p>". Buffer results keep the
        // bytes as they are.
        std::string_view result = output;
        if (result.starts_with("\xEF\xBB\xBF"))
            result.remove_prefix(3);
        return HostCallResult::ok(JSValue::encode(string_value(global, result)));
    }
    // Copies the output, since `output` ends with this call. Whatever kind of view came in, the
    // result is a plain ArrayBuffer.
    auto buffer = JSC::ArrayBuffer::tryCreate(std::span(reinterpret_cast<const uint8_t*>(output.data()), output.size()));
    if (!buffer)
        return HostCallResult::out_of_memory();
    return HostCallResult::ok(JSValue::encode(JSC::JSArrayBuffer::create(vm, global->arrayBufferStructure(JSC::ArrayBufferSharingMode::Default), WTFMove(buffer))));
}

// HTMLRewriterStream

namespace {

// Runs one write or end of a stream's rewriter; the output so far as a Uint8Array, undefined
// when there is none yet.
template<class Step>
HostCallResult run_stream_step(StreamObject* stream, JSC::JSGlobalObject* global, Step step)
{
    // Follows the same capture and error order as the direct path in `transform`, but the rewriter
    // lives on between calls, so its end and its failure have to be remembered in the stream.
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The rewriter is gone after `end` or after any failed step, so later calls end up here.
    if (!stream->rewriter)
        return thrown(global, "The rewriter has already ended.");
    JSC::Strong<JSC::Unknown> failure;
    JSC::Strong<JSC::Unknown>* outer = handler_error;
    handler_error = &failure;
    JSValue lost;
    bool ok;
    {
        std::optional<UnhandledErrorCapture> capture;
        if (VirtualMachine* machine = VirtualMachine::get())
            capture.emplace(machine);
        ok = step(*stream->rewriter);
        if (capture && capture->count()) {
            lost = bridge::decode(capture->error());
            capture->forget_count();
        }
    }
    handler_error = outer;
    if (!ok || lost) {
        // Read before the reset, which destroys the rewriter that holds the message. The message
        // stays empty when just a lost error caused the failure, and it is not used then.
        std::string message = ok ? std::string() : stream->rewriter->last_error();
        stream->rewriter.reset();
        JSValue error = failure ? failure.get() : lost ? lost : create_error(global, message);
        if (!scope.exception())
            JSC::throwException(global, scope, error);
        return HostCallResult::thrown();
    }
    // Tells the pull loop that this step produced no bytes, so it reads on instead of enqueuing an
    // empty chunk.
    if (stream->output.empty())
        return HostCallResult::ok(js_value::undefined);
    auto buffer = JSC::ArrayBuffer::tryCreate(std::span(reinterpret_cast<const uint8_t*>(stream->output.data()), stream->output.size()));
    if (!buffer)
        return HostCallResult::out_of_memory();
    // The size is saved before the clear, since the array below needs it. Clearing after the copy
    // means each step returns just what was produced since the last one: 10 bytes and then 4 give
    // arrays of 10 and 4, not 10 and 14.
    const size_t size = stream->output.size();
    stream->output.clear();
    return HostCallResult::ok(JSValue::encode(JSC::JSUint8Array::create(global, global->typedArrayStructure(JSC::TypeUint8, false), WTFMove(buffer), 0, size)));
}

}  // namespace

// Takes any view, DataView included, or an ArrayBuffer. A text chunk is refused, because the
// rewriter works on bytes and a stream may carry any value.
HostCallResult StreamObject::write(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue)
{
    JSValue chunk = frame->argument(0);
    std::span<const uint8_t> bytes;
    if (auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(chunk))
        bytes = view->span();
    else if (auto* buffer = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(chunk))
        bytes = buffer->impl()->span();
    else
        return thrown(global, "Expected the body's chunks to be bytes");
    // The rewriter copies the chunk before any handler runs, so a handler changing its memory
    // changes nothing.
    return run_stream_step(this, global, [&](html::Rewriter& rewriter) { return rewriter.write(reinterpret_cast<const char*>(bytes.data()), bytes.size()); });
}

HostCallResult StreamObject::end(JSC::JSGlobalObject* global, JSC::CallFrame*, EncodedJSValue)
{
    HostCallResult result = run_stream_step(this, global, [](html::Rewriter& rewriter) { return rewriter.end(); });
    // Ends the stream whatever the outcome, so a second `end` or a late `write` throws. After a
    // failure the pointer is already null and this does nothing.
    rewriter.reset();
    return result;
}

// Element

namespace {

// The shared body of Element's content methods; the member pointer is a template argument, so each
// method just names the native operation it wants.
template<class Record, void (html::Element::*insert)(std::string_view, bool)>
HostCallResult element_content(Record* record, JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self)
{
    std::string content;
    bool html = false;
    if (!read_content(global, frame, content, html))
        return HostCallResult::thrown();
    // Tested after the arguments are read, so a bad argument throws even on a detached element.
    // With good arguments a detached element answers undefined, while a live one returns itself
    // for chaining.
    if (!record->item)
        return HostCallResult::ok(js_value::undefined);
    (record->item->*insert)(content, html);
    return HostCallResult::ok(self);
}

// The three-state answer of a content method on other items: content read, detached, or done.
template<class Record, class Apply>
HostCallResult item_content(Record* record, JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self, EncodedJSValue detached, Apply apply)
{
    // Arguments are read first here as well. `detached` is a parameter because the answer differs
    // by type: null for end tags, comments and the document end, undefined for text chunks.
    std::string content;
    bool html = false;
    if (!read_content(global, frame, content, html))
        return HostCallResult::thrown();
    if (!record->item)
        return HostCallResult::ok(detached);
    apply(*record->item, content, html);
    return HostCallResult::ok(self);
}

}  // namespace

// Cuts off the iterators handed out for this element. It runs when the handler is done and also
// before an attribute changes, since an iterator walks the attributes by index and could skip or
// repeat one.
void ElementObject::detach()
{
    for (AttributeIteratorObject* iterator : iterators) {
        // With no element the iterator reports done on its next call, even if script still holds
        // it.
        iterator->element = nullptr;
        iterator->release();
    }
    // Emptied so that a later detach, such as the one at the end of the handler, does not release
    // the same iterators again.
    iterators.clear();
}

HostCallResult ElementObject::after(JSC::JSGlobalObject* g, JSC::CallFrame* f, EncodedJSValue s) { return element_content<ElementObject, &html::Element::after>(this, g, f, s); }
HostCallResult ElementObject::append(JSC::JSGlobalObject* g, JSC::CallFrame* f, EncodedJSValue s) { return element_content<ElementObject, &html::Element::append>(this, g, f, s); }
HostCallResult ElementObject::before(JSC::JSGlobalObject* g, JSC::CallFrame* f, EncodedJSValue s) { return element_content<ElementObject, &html::Element::before>(this, g, f, s); }
HostCallResult ElementObject::prepend(JSC::JSGlobalObject* g, JSC::CallFrame* f, EncodedJSValue s) { return element_content<ElementObject, &html::Element::prepend>(this, g, f, s); }
HostCallResult ElementObject::replace(JSC::JSGlobalObject* g, JSC::CallFrame* f, EncodedJSValue s) { return element_content<ElementObject, &html::Element::replace>(this, g, f, s); }
HostCallResult ElementObject::setInnerContent(JSC::JSGlobalObject* g, JSC::CallFrame* f, EncodedJSValue s) { return element_content<ElementObject, &html::Element::set_inner_content>(this, g, f, s); }

namespace {

// The name argument of the attribute methods.
bool attribute_name(JSC::JSGlobalObject* global, JSC::CallFrame* frame, std::string& name)
{
    if (frame->argumentCount() == 0) {
        throw_error(global, "Missing argument");
        return false;
    }
    if (frame->argument(0).isUndefinedOrNull()) {
        throw_error(global, "Expected string");
        return false;
    }
    return utf8_of(global, frame->argument(0), name);
}

}  // namespace

HostCallResult ElementObject::getAttribute(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue)
{
    std::string name;
    if (!attribute_name(global, frame, name))
        return HostCallResult::thrown();
    // A present attribute with an empty value reads as "", as in the DOM; only a missing one is null.
    std::string_view value;
    // A detached element looks the same to script as one without the attribute: both give null.
    if (!item || !item->get_attribute(name, value))
        return HostCallResult::ok(js_value::null);
    return HostCallResult::ok(JSValue::encode(string_value(global, value)));
}

HostCallResult ElementObject::hasAttribute(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue)
{
    std::string name;
    if (!attribute_name(global, frame, name))
        return HostCallResult::thrown();
    // Always a boolean: a detached element answers false where other getters answer undefined.
    return HostCallResult::ok(JSValue::encode(JSC::jsBoolean(item && item->has_attribute(name))));
}

HostCallResult ElementObject::setAttribute(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self)
{
    std::string name, value;
    if (!attribute_name(global, frame, name))
        return HostCallResult::thrown();
    if (frame->argumentCount() < 2)
        return thrown(global, "Missing argument");
    if (frame->argument(1).isUndefinedOrNull())
        return thrown(global, "Expected string");
    if (!utf8_of(global, frame->argument(1), value))
        return HostCallResult::thrown();
    // The arguments are fully checked before this test, so wrong calls throw whether or not the
    // element is still live.
    if (!item)
        return HostCallResult::ok(js_value::undefined);
    // Ends running iterators before the attributes change. A loop over `attributes` that calls
    // setAttribute therefore stops at its next step.
    detach();
    // A refused name gives an error object as the return value; it is not thrown.
    if (!item->set_attribute(name, value))
        return HostCallResult::ok(JSValue::encode(create_error(global, "Invalid attribute name.")));
    return HostCallResult::ok(self);
}

HostCallResult ElementObject::removeAttribute(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self)
{
    std::string name;
    if (!attribute_name(global, frame, name))
        return HostCallResult::thrown();
    if (!item)
        return HostCallResult::ok(js_value::undefined);
    // As in setAttribute, iterators are ended first, because removing an entry would shift the
    // index of those after it.
    detach();
    if (!item->remove_attribute(name))
        return HostCallResult::ok(JSValue::encode(create_error(global, "Invalid attribute name.")));
    return HostCallResult::ok(self);
}

HostCallResult ElementObject::onEndTag(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self)
{
    if (frame->argumentCount() == 0)
        return thrown(global, "Missing argument");
    // Comes before the check of the callback's type, so a detached element answers null even when
    // the argument is not a function.
    if (!item)
        return HostCallResult::ok(js_value::null);
    JSValue callback = frame->argument(0);
    if (!callback.isCallable())
        return thrown(global, "Expected a function");
    auto* handler = new EndTagHandler{JSC::Strong<JSC::Unknown>(global->vm(), callback), global};
    // On success the rewriter owns the handler and frees it through release_end_tag_handler. On
    // refusal ownership stays here, so the handler is deleted before the error is thrown.
    if (!item->on_end_tag(end_tag_trampoline, handler, release_end_tag_handler)) {
        delete handler;
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        JSC::throwException(global, scope, create_error(global, "No end tag."));
        return HostCallResult::thrown();
    }
    return HostCallResult::ok(self);
}

HostCallResult ElementObject::remove(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self)
{
    if (!item)
        return HostCallResult::ok(js_value::undefined);
    item->remove();
    return HostCallResult::ok(self);
}

HostCallResult ElementObject::removeAndKeepContent(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self)
{
    if (!item)
        return HostCallResult::ok(js_value::undefined);
    item->remove_and_keep_content();
    return HostCallResult::ok(self);
}

// Each read of the property makes a new iterator. It is recorded in `iterators` so that detach can
// reach it, and it refers straight to the native element, not to this wrapper.
EncodedJSValue ElementObject::get_attributes(JSC::JSGlobalObject* global)
{
    if (!item)
        return js_value::undefined;
    auto* iterator = new AttributeIteratorObject;
    iterator->element = item;
    iterators.push_back(iterator);
    return AttributeIterator__create(global, iterator);
}

EncodedJSValue ElementObject::get_can_have_content(JSC::JSGlobalObject*) { return item ? JSValue::encode(JSC::jsBoolean(item->can_have_content())) : js_value::undefined; }
EncodedJSValue ElementObject::get_namespace_uri(JSC::JSGlobalObject* global) { return item ? JSValue::encode(string_value(global, item->namespace_uri())) : js_value::undefined; }
EncodedJSValue ElementObject::get_removed(JSC::JSGlobalObject*) { return item ? JSValue::encode(JSC::jsBoolean(item->removed())) : js_value::undefined; }
EncodedJSValue ElementObject::get_self_closing(JSC::JSGlobalObject*) { return item ? JSValue::encode(JSC::jsBoolean(item->self_closing())) : js_value::undefined; }
EncodedJSValue ElementObject::get_tag_name(JSC::JSGlobalObject* global) { return item ? JSValue::encode(string_value(global, item->tag_name())) : js_value::undefined; }

// Setters return false with an exception pending and true otherwise. The value is converted to a
// string like any other, so 5 becomes "5", and a write to a detached element is accepted and
// ignored.
bool ElementObject::set_tag_name(EncodedJSValue, JSC::JSGlobalObject* global, EncodedJSValue value)
{
    std::string name;
    if (!utf8_of(global, bridge::decode(value), name))
        return false;
    if (!item)
        return true;
    if (!item->set_tag_name(name)) {
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        JSC::throwException(global, scope, create_error(global, "Invalid tag name."));
        return false;
    }
    return true;
}

// AttributeIterator

HostCallResult AttributeIteratorObject::next(JSC::JSGlobalObject* global, JSC::CallFrame*, EncodedJSValue)
{
    JSC::VM& vm = global->vm();
    std::string_view name, value;
    JSC::JSObject* result = JSC::constructEmptyObject(global);
    // These views point into the element's own storage, so they are turned into script strings
    // below before control returns to script.
    if (!element || !element->attribute_at(index, name, value)) {
        // Once the end is reached the iterator drops its element, so every later call reports done
        // too.
        element = nullptr;
        result->putDirect(vm, vm.propertyNames->done, JSC::jsBoolean(true));
        result->putDirect(vm, vm.propertyNames->value, JSC::jsUndefined());
        return HostCallResult::ok(JSValue::encode(result));
    }
    ++index;
    // The yielded value is a two-element array: an attribute written ID="a" comes out as ["id",
    // "a"] with `done` false.
    JSC::MarkedArgumentBuffer pair;
    // Names read lower-cased, as the tree would hold them.
    std::string lowered;
    html::lower_name(name, lowered);
    pair.append(string_value(global, lowered));
    pair.append(string_value(global, value));
    JSC::JSArray* array = JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), pair);
    result->putDirect(vm, vm.propertyNames->done, JSC::jsBoolean(false));
    result->putDirect(vm, vm.propertyNames->value, array);
    return HostCallResult::ok(JSValue::encode(result));
}

// An iterator is its own iterable, so looping over it a second time goes on from the current index
// instead of starting again.
HostCallResult AttributeIteratorObject::iterator(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self) { return HostCallResult::ok(self); }

// EndTag

HostCallResult EndTagObject::after(JSC::JSGlobalObject* g, JSC::CallFrame* f, EncodedJSValue s)
{
    return item_content(this, g, f, s, js_value::null, [](html::EndTag& tag, std::string_view c, bool h) { tag.after(c, h); });
}
HostCallResult EndTagObject::before(JSC::JSGlobalObject* g, JSC::CallFrame* f, EncodedJSValue s)
{
    return item_content(this, g, f, s, js_value::null, [](html::EndTag& tag, std::string_view c, bool h) { tag.before(c, h); });
}
HostCallResult EndTagObject::remove(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self)
{
    // Takes no content and so skips item_content, and its detached answer is undefined where
    // `before` and `after` give null.
    if (!item)
        return HostCallResult::ok(js_value::undefined);
    item->remove();
    return HostCallResult::ok(self);
}
EncodedJSValue EndTagObject::get_name(JSC::JSGlobalObject* global) { return item ? JSValue::encode(string_value(global, item->name())) : js_value::undefined; }
bool EndTagObject::set_name(EncodedJSValue, JSC::JSGlobalObject* global, EncodedJSValue value)
{
    std::string name;
    if (!utf8_of(global, bridge::decode(value), name))
        return false;
    // A detached tag skips the assignment and the setter still succeeds; a live one throws when
    // the rewriter refuses the name.
    if (item && !item->set_name(name)) {
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        JSC::throwException(global, scope, create_error(global, "Invalid tag name."));
        return false;
    }
    return true;
}

// TextChunk

HostCallResult TextChunkObject::after(JSC::JSGlobalObject* g, JSC::CallFrame* f, EncodedJSValue s)
{
    return item_content(this, g, f, s, js_value::undefined, [](html::TextChunk& chunk, std::string_view c, bool h) { chunk.after(c, h); });
}
HostCallResult TextChunkObject::before(JSC::JSGlobalObject* g, JSC::CallFrame* f, EncodedJSValue s)
{
    return item_content(this, g, f, s, js_value::undefined, [](html::TextChunk& chunk, std::string_view c, bool h) { chunk.before(c, h); });
}
HostCallResult TextChunkObject::replace(JSC::JSGlobalObject* g, JSC::CallFrame* f, EncodedJSValue s)
{
    return item_content(this, g, f, s, js_value::undefined, [](html::TextChunk& chunk, std::string_view c, bool h) { chunk.replace(c, h); });
}
HostCallResult TextChunkObject::remove(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self)
{
    if (!item)
        return HostCallResult::ok(js_value::undefined);
    item->remove();
    return HostCallResult::ok(self);
}
EncodedJSValue TextChunkObject::get_last_in_text_node(JSC::JSGlobalObject*) { return item ? JSValue::encode(JSC::jsBoolean(item->last_in_text_node())) : js_value::undefined; }
EncodedJSValue TextChunkObject::get_removed(JSC::JSGlobalObject*) { return item ? JSValue::encode(JSC::jsBoolean(item->removed())) : js_value::undefined; }
// The text is copied into a script string, so script can collect chunk texts and use them after
// the chunk itself is detached.
EncodedJSValue TextChunkObject::get_text(JSC::JSGlobalObject* global) { return item ? JSValue::encode(string_value(global, item->text())) : js_value::undefined; }

// Comment

HostCallResult CommentObject::after(JSC::JSGlobalObject* g, JSC::CallFrame* f, EncodedJSValue s)
{
    return item_content(this, g, f, s, js_value::null, [](html::Comment& comment, std::string_view c, bool h) { comment.after(c, h); });
}
HostCallResult CommentObject::before(JSC::JSGlobalObject* g, JSC::CallFrame* f, EncodedJSValue s)
{
    return item_content(this, g, f, s, js_value::null, [](html::Comment& comment, std::string_view c, bool h) { comment.before(c, h); });
}
HostCallResult CommentObject::replace(JSC::JSGlobalObject* g, JSC::CallFrame* f, EncodedJSValue s)
{
    return item_content(this, g, f, s, js_value::null, [](html::Comment& comment, std::string_view c, bool h) { comment.replace(c, h); });
}
HostCallResult CommentObject::remove(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self)
{
    // Comments answer null when detached, here and in the content methods and `text`, whereas
    // `removed` answers undefined.
    if (!item)
        return HostCallResult::ok(js_value::null);
    item->remove();
    return HostCallResult::ok(self);
}
EncodedJSValue CommentObject::get_removed(JSC::JSGlobalObject*) { return item ? JSValue::encode(JSC::jsBoolean(item->removed())) : js_value::undefined; }
EncodedJSValue CommentObject::get_text(JSC::JSGlobalObject* global) { return item ? JSValue::encode(string_value(global, item->text())) : js_value::null; }
bool CommentObject::set_text(EncodedJSValue, JSC::JSGlobalObject* global, EncodedJSValue value)
{
    std::string text;
    if (!utf8_of(global, bridge::decode(value), text))
        return false;
    // The rewriter refuses text that would end the comment early; the comment then makes the
    // setter throw, while a detached comment ignores the write.
    if (item && !item->set_text(text)) {
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        JSC::throwException(global, scope, create_error(global, "A comment cannot hold \"-->\"."));
        return false;
    }
    return true;
}

// DocType and DocEnd

HostCallResult DoctypeObject::remove(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self)
{
    if (!item)
        return HostCallResult::ok(js_value::undefined);
    item->remove();
    return HostCallResult::ok(self);
}
// The doctype getters have three answers: undefined when detached, null when the part is absent or
// empty, and otherwise the text. For <!DOCTYPE html> the name is "html" and both identifiers are
// null.
EncodedJSValue DoctypeObject::get_name(JSC::JSGlobalObject* global)
{
    if (!item)
        return js_value::undefined;
    return item->has_name() && !item->name().empty() ? JSValue::encode(string_value(global, item->name())) : js_value::null;
}
EncodedJSValue DoctypeObject::get_public_id(JSC::JSGlobalObject* global)
{
    if (!item)
        return js_value::undefined;
    return item->has_public_id() && !item->public_id().empty() ? JSValue::encode(string_value(global, item->public_id())) : js_value::null;
}
EncodedJSValue DoctypeObject::get_system_id(JSC::JSGlobalObject* global)
{
    if (!item)
        return js_value::undefined;
    return item->has_system_id() && !item->system_id().empty() ? JSValue::encode(string_value(global, item->system_id())) : js_value::null;
}
EncodedJSValue DoctypeObject::get_removed(JSC::JSGlobalObject*) { return item ? JSValue::encode(JSC::jsBoolean(item->removed())) : js_value::undefined; }

// Content added here goes through item_content, so it is plain text unless {html: true} is passed,
// and null is returned once the handler is over.
HostCallResult DocEndObject::append(JSC::JSGlobalObject* g, JSC::CallFrame* f, EncodedJSValue s)
{
    return item_content(this, g, f, s, js_value::null, [](html::DocumentEnd& end, std::string_view c, bool h) { end.append(c, h); });
}

void register_classes()
{
    register_html_classes();
    // Registers just the function that makes the value; the script half is compiled when
    // `transform` first asks for it, so programs that never transform a Response do not pay for
    // it.
    Host::register_lazy_value(lazy_value::html_rewriter_response_transform, &make_response_transform);
    Host::register_lazy_global("HTMLRewriter", Host::LazyGlobalKind::ClassConstructor, HTMLRewriter__lazyClassId);
}

}  // namespace kiv::html::script
