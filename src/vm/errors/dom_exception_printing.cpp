/*
 * Gives DOMException values their own error output. The registered printer fills an exception
 * record from the value and hands it to the shared error printer, with the output passing through
 * a small adapter. The other two exported functions supply what such a record needs: frames read
 * from the text of the value's stack, and a heading made from its class and name.
 */
#include "vm/errors/dom_exception_printing.h"

#include <mutex>

#include <wtf/text/StringBuilder.h>

#include "console/formatter.h"
#include "engine/bridge_internal.h"
#include "engine/stack_traces.h"
#include "vm/errors/error_printing.h"
#include "web/web_globals.h"

namespace kiv::errors {

namespace {

// Lets code that writes to a fmt::Sink write to a FormatWriter. It holds only a reference, so the
// writer must outlive it.
class WriterSink final : public fmt::Sink {
public:
    explicit WriterSink(FormatWriter& writer) : m_writer(writer) {}
    bool write(std::string_view bytes) override { return m_writer.write(bytes); }

private:
    FormatWriter& m_writer;
};

// The frame reader takes "at name (place)" lines only: a frame without a name ("at place", top-level
// code) becomes "at <anonymous> (place)", which it reads as a frame without a name.
WTF::String with_named_frames(const WTF::String& text)
{
    if (text.isNull())
        return text;
    WTF::StringBuilder out;
    bool first = true;
    for (WTF::StringView line : WTF::StringView(text).split('\n')) {
        if (!first)
            out.append('\n');
        first = false;
        // The prefix is 7 characters long, so "    at a.js:3:1" becomes "    at <anonymous>
        // (a.js:3:1)". A line that already ends in ')' is copied unchanged.
        if (line.startsWith("    at "_s) && !line.endsWith(')')) {
            out.append("    at <anonymous> ("_s, line.substring(7), ')');
            continue;
        }
        out.append(line);
    }
    return out.toString();
}

// With the name AbortError, a plain DOMException gives "DOMException [AbortError]" and a subclass
// Foo gives "Foo [DOMException] [AbortError]". Reading the constructor can run script: an ordinary
// exception is cleared and the heading still built, but a termination stays pending and a null
// string is returned.
WTF::String header_name(JSC::JSGlobalObject* global, JSC::JSObject* object, const WTF::String& name)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    WTF::String class_name = "DOMException"_s;
    JSC::JSValue constructor = object->get(global, vm.propertyNames->constructor);
    if (!scope.exception() && constructor.isObject()) {
        JSC::JSValue text = JSC::asObject(constructor)->get(global, vm.propertyNames->name);
        if (!scope.exception() && text.isString())
            class_name = JSC::asString(text)->value(global);
    }
    if (scope.exception()) {
        if (vm.isTerminationException(scope.exception()))
            return { };
        scope.clearException();
    }
    const WTF::String shown = name.isEmpty() ? WTF::String("Error"_s) : name;
    if (class_name == "DOMException"_s)
        return makeString("DOMException ["_s, shown, ']');
    return makeString(class_name, " [DOMException] ["_s, shown, ']');
}

NativePrintResult print_dom_exception(Formatter& formatter, FormatWriter& writer, EncodedJSValue value, bool colors)
{
    if (!web::is_dom_exception(value))
        return NativePrintResult::not_recognised;
    JSC::JSGlobalObject* global = formatter.global;
    OwnedHostException owned;
    exceptionRecordFromValue(value, global, &owned.record);
    WriterSink sink(writer);
    ErrorPrinter printer;
    printer.indent = formatter.indent;
    printer.throw_on_stack_overflow = formatter.throw_on_stack_overflow;
    if (!print_exception_record(global, owned.record, value, printer, sink, colors, false))
        formatter.failed = true;
    // An exception left pending counts as failure too, even when the record itself was printed.
    return formatter.failed || JSGlobalObject__hasException(formatter.global) ? NativePrintResult::failed : NativePrintResult::printed;
}

}  // namespace

void fill_dom_exception_frames(JSC::JSGlobalObject* global, EncodedJSValue value, HostException& record)
{
    // A DOMException keeps no engine frames: they come from the text of its own `stack`.
    JSC::VM& vm = global->vm();
    // Reads the object's own property without calling a getter, so no script runs here. The value
    // must be an object, as asObject does not convert.
    JSC::JSValue stack = JSC::asObject(bridge::decode(value))->getDirect(vm, vm.propertyNames->stack);
    if (!stack || !stack.isString())
        return;
    WTF::String text = with_named_frames(JSC::asString(stack)->tryGetValue());
    if (text.isNull())
        return;
    // The string holds either 8-bit or 16-bit characters, and the view must match the width. Both
    // views point into `text`, which stays alive through the call.
    if (text.is8Bit())
        parseStackText(std::string_view(reinterpret_cast<const char*>(text.span8().data()), text.length()), &record.stack);
    else
        parseStackText(std::u16string_view(reinterpret_cast<const char16_t*>(text.span16().data()), text.length()), &record.stack);
}

std::string dom_exception_header(JSC::JSGlobalObject* global, EncodedJSValue value, std::string_view name)
{
    WTF::String header = header_name(global, JSC::asObject(bridge::decode(value)), WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(name.data()), name.size())));
    // Null means a termination is pending; the plain name serves as the heading then.
    if (header.isNull())
        return std::string(name);
    WTF::CString utf8 = header.utf8();
    return std::string(utf8.data(), utf8.length());
}

void register_dom_exception_printer()
{
    static std::once_flag once;
    // Repeated calls, from several threads too, register the printer once.
    std::call_once(once, [] { register_native_object_printer(print_dom_exception); });
}

}  // namespace kiv::errors
