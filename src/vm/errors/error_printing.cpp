// The layout of a printed error: source preview with caret, header, extra properties, stack frames
// and causes. Every template is written once in its coloured form; the plain output is the same
// template with the colour tags dropped.
#include "vm/errors/error_printing.h"

#include <JavaScriptCore/GetterSetter.h>
#include <JavaScriptCore/Interpreter.h>
#include <JavaScriptCore/PropertyNameArray.h>
#include <JavaScriptCore/StackFrame.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "base/format_sink.h"
#include "console/console_dispatch.h"
#include "console/formatter.h"
#include "engine/bridge_internal.h"
#include "engine/caller_positions.h"
#include "engine/global_object.h"
#include "engine/value_descriptions.h"
#include "sys/env_switches.h"
#include "sys/fd_sinks.h"
#include "sys/output.h"
#include "sys/path.h"
#include "sys/process_facts.h"
#include "sys/stack_check.h"
#include "toolchain/highlighter.h"
#include "vm/debugger/debugger_settings.h"
#include "vm/errors/dom_exception_printing.h"
#include "vm/errors/error_text.h"
#include "vm/errors/message_objects.h"
#include "vm/errors/saved_source_maps.h"
#include "vm/services/crypto_library.h"
#include "vm/virtual_machine.h"
#include "web/web_globals.h"

namespace kiv::errors {

namespace {

// Set while print_exception_record runs on this thread and put back on each way out, so nested
// prints for causes keep it true until the outermost print ends. print_error_value hands it to
// print_message_object, and run_error_handler_nested clears it for the length of its own print.
thread_local bool t_is_printing_error = false;

// A tag's name without its angle brackets, and the ANSI escape sequence it stands for in coloured
// output.
struct ColourTag {
    std::string_view name;
    std::string_view sequence;
};
// Out::emit matches these names exactly and prints anything else in angle brackets as text. A new
// entry therefore turns every template that already holds that word in brackets into markup.
constexpr ColourTag colour_tags[] = {
    {"r", "\x1b[0m"}, {"b", "\x1b[1m"}, {"d", "\x1b[2m"}, {"i", "\x1b[3m"}, {"red", "\x1b[31m"}, {"green", "\x1b[32m"},
    {"yellow", "\x1b[33m"}, {"blue", "\x1b[34m"}, {"magenta", "\x1b[35m"}, {"cyan", "\x1b[36m"},
};

}  // namespace

// The ok flag is sticky: after one failed write the sink is not called again from here. Callers
// can thus chain several writes and test the result once at the end. An empty piece never reaches
// the sink and leaves ok as it was.
bool Out::raw(std::string_view bytes)
{
    if (ok && !bytes.empty())
        ok = sink.write(bytes);
    return ok;
}

// Writes the padding in pieces no longer than the constant, so a large count needs no allocation.
// The loop ends early once a write fails.
bool Out::spaces(size_t count)
{
    static constexpr std::string_view blank = "                                                                ";
    while (ok && count) {
        size_t step = std::min(count, blank.size());
        raw(blank.substr(0, step));
        count -= step;
    }
    return ok;
}

// Copies the template in runs: literal marks the start of the text not yet written, and each
// placeholder or colour tag flushes that run first. With the argument "x", "<b>{}<r>" gives the
// bold sequence, x and the reset sequence in colour, and just x in plain form. Arguments go out
// through raw and are not scanned, so a message holding "<red>" or "{}" prints as it is. A
// placeholder without an argument prints nothing.
bool Out::emit(std::string_view markup, std::initializer_list<std::string_view> args)
{
    auto arg = args.begin();
    size_t i = 0;
    size_t literal = 0;
    while (i < markup.size() && ok) {
        char c = markup[i];
        if (c == '{' && i + 1 < markup.size() && markup[i + 1] == '}') {
            raw(markup.substr(literal, i - literal));
            if (arg != args.end())
                raw(*arg++);
            i += 2;
            literal = i;
            continue;
        }
        if (c == '<') {
            size_t end = markup.find('>', i);
            if (end != std::string_view::npos) {
                std::string_view name = markup.substr(i + 1, end - i - 1);
                // Only colour tags are markup; "<anonymous>" and the like are text.
                for (const auto& tag : colour_tags) {
                    if (tag.name == name) {
                        raw(markup.substr(literal, i - literal));
                        if (colors)
                            raw(tag.sequence);
                        i = end + 1;
                        literal = i;
                        // A continue here would only go on with the loop over the tags. The jump
                        // leaves that loop and also skips the ++i below, because i already stands
                        // behind the closing bracket.
                        goto next;
                    }
                }
            }
        }
        ++i;
    next:;
    }
    // Flushes the text after the last placeholder or tag. When the loop stopped on a failed write,
    // raw does nothing here.
    raw(markup.substr(literal, i - literal));
    return ok;
}

// Gives the finished text of one template. The result can be passed as an argument to another
// emit, which does not scan arguments, so colour sequences made here survive unchanged.
std::string render(bool colors, std::string_view markup, std::initializer_list<std::string_view> args)
{
    fmt::StringSink sink;
    Out out {sink, colors};
    out.emit(markup, args);
    return std::move(sink.text);
}

// Gives a copy that no longer depends on the string's owner, so callers may deref or replace the
// original afterwards. Host strings already in UTF-8 are copied byte for byte; other host strings
// and engine strings are converted through WTF::String. Empty, dead and unknown tags give an empty
// result.
std::string utf8_of(const KivString& string)
{
    switch (string.tag) {
    case KivStringTag::HostString:
    case KivStringTag::StaticHostString: {
        const HostString& host = string.payload.host;
        if (host.is_empty())
            return {};
        if (host.is_utf8())
            return std::string(static_cast<const char*>(host.address()), host.len);
        break;
    }
    case KivStringTag::EngineString:
        break;
    default:
        return {};
    }
    WTF::String text = string.toWTFString();
    if (text.isEmpty())
        return {};
    auto utf8 = text.utf8();
    return std::string(utf8.data(), utf8.length());
}

// Looks at the tag alone, not at the length: a string of another kind with no characters still
// counts as text. print_stack_frames therefore tests the length of a source URL as well.
bool has_text(const KivString& string) { return string.tag != KivStringTag::Empty && string.tag != KivStringTag::Dead; }

// One object for the whole process, built on the first call. Callers get a reference to it, so a
// change made through it affects each later print.
PrintSettings& print_settings()
{
    static PrintSettings settings = [] {
        PrintSettings made;
        // The project's top-level directory is the one the runtime started in.
        made.top_level_directory = top_level_directory();
        return made;
    }();
    return settings;
}

bool hide_internal_frames()
{
    // The VM's switch (its environment includes .env files); without a VM the process's own:
    // present at all, whatever its value, KIV_SHOW_KIV_STACKFRAMES shows the runtime's frames.
    if (VirtualMachine* vm = VirtualMachine::get())
        return vm->hide_internal_frames;
    return std::getenv("KIV_SHOW_KIV_STACKFRAMES") == nullptr;
}

bool is_printing_error() { return t_is_printing_error; }

namespace {

// Counts at least one digit, so 0 gives 1 and 105 gives 3. A negative value also gives 1, as the
// loop does not run for it.
size_t decimal_digits(int64_t value)
{
    size_t digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

// Leading line feeds and trailing spaces, tabs and line feeds go; the engine's lines start at the
// break before them.
std::string_view trim_source_line(std::string_view text)
{
    // Only line breaks go from the front. Leading spaces and tabs must stay, because
    // write_source_preview places the caret by a column counted from the start of the line.
    while (!text.empty() && (text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Counted in UTF-8 bytes, not characters. A source line longer than this is cut, and no caret is
// drawn under it.
constexpr size_t max_line_bytes = 1024;

bool write_source_text(Out& out, std::string_view text)
{
    // The highlighter writes straight to the sink and not through Out::raw, so its failure has to
    // be copied into ok by hand; otherwise the writes that follow would carry on. Plain output and
    // unsuitable text take the ordinary path.
    if (out.colors && fmt::highlight_js::is_suitable(text, true)) {
        fmt::highlight_js highlighted {.text = text, .colors = true, .only_if_suitable = true};
        if (!highlighted.write(out.sink))
            out.ok = false;
        return out.ok;
    }
    return out.raw(text);
}

// One numbered line: the number right-aligned in the gutter, " | " and the text.
bool write_numbered_line(Out& out, size_t gutter, int32_t zero_based_line, std::string_view text, bool failing)
{
    // Widened to 64 bits before the addition, so the largest 32-bit line index cannot overflow.
    // With a gutter of 3, index 8 is shown as 9 behind two spaces.
    std::string number = std::to_string(int64_t(zero_based_line) + 1);
    if (number.size() < gutter)
        out.spaces(gutter - number.size());
    bool cut = text.size() > max_line_bytes;
    std::string_view shown = cut ? text.substr(0, max_line_bytes) : text;
    out.emit("<r><b>{} |<r> ", {number});
    write_source_text(out, shown);
    if (cut && out.colors)
        out.emit("<r><d> | ... truncated <r>", {});
    // A failing line that was cut gets a second line break here, in place of the caret line that
    // write_source_preview leaves out for it.
    out.raw(cut && failing ? "\n\n" : "\n");
    return out.ok;
}

// The runtime's own loader and task names count as internal only when the URL says nothing about a
// file. A program's function called "link" in a real source file keeps its frame.
bool is_internal_frame(const std::string& url, const std::string& name)
{
    if (url == "kiv:wrap" || name == "::kivternal::")
        return true;
    if (url.empty() || url == "[unknown]" || url.starts_with("[source:")) {
        static constexpr std::string_view names[] = {"asyncModuleEvaluation", "link", "linkAndEvaluateModule", "moduleEvaluation",
            "processTicksAndRejections"};
        for (auto known : names) {
            if (name == known)
                return true;
        }
    }
    return false;
}

// Works by exclusion: whatever is not known to belong to the runtime or to lack a place counts as
// the user's. "[repl]" passes too, which is why remap_exception tests for it separately.
bool is_user_url(const std::string& url)
{
    return !url.empty() && !url.starts_with("kiv:") && !url.starts_with("node:") && url != "native" && url != "unknown"
        && url != "[unknown]" && !url.starts_with("[source:");
}

// The frame the failing line belongs to.
const HostStackFrame* failing_frame(const HostException& record)
{
    // With internal frames hidden, this is the first frame that has a position and a URL outside
    // "kiv:" and "node:". Otherwise, or when no frame qualifies, it is the first frame, which may
    // lack a position, so the caller has to check. The result is null only for an empty stack.
    const HostStackTrace& stack = record.stack;
    if (!stack.frames_len)
        return nullptr;
    if (hide_internal_frames()) {
        for (uint8_t i = 0; i < stack.frames_len; ++i) {
            const HostStackFrame& frame = stack.frames[i];
            if (!frame.has_position())
                continue;
            std::string url = utf8_of(frame.source_url);
            if (!url.starts_with("kiv:") && !url.starts_with("node:"))
                return &frame;
        }
    }
    return &stack.frames[0];
}

bool write_source_preview(Out& out, const HostException& record)
{
    const HostStackTrace& stack = record.stack;
    uint8_t count = stack.source_lines ? stack.source_lines_len : 0;
    int32_t largest = 0;
    for (uint8_t i = 0; i < count; ++i)
        largest = std::max(largest, stack.source_line_numbers[i] + 1);
    size_t gutter = count ? decimal_digits(largest) : 1;

    // Slots whose number is negative are unused, and those at the end are skipped. The stay at -1
    // when no slot is used keeps the loop below from running.
    int highest = -1;
    for (int i = int(count) - 1; i >= 0; --i) {
        if (stack.source_line_numbers[i] >= 0) {
            highest = i;
            break;
        }
    }
    for (int i = highest; i >= 1; --i) {
        // The first slot without text ends the context lines. The failing line in slot 0 is still
        // printed after that.
        if (!has_text(stack.source_lines[i]))
            break;
        std::string text = utf8_of(stack.source_lines[i]);
        if (!write_numbered_line(out, gutter, stack.source_line_numbers[i], trim_source_line(text), false))
            return false;
    }
    if (!count || !has_text(stack.source_lines[0]))
        return out.ok;
    std::string text_storage = utf8_of(stack.source_lines[0]);
    std::string_view text = trim_source_line(text_storage);
    const HostStackFrame* frame = failing_frame(record);
    if (frame && frame->has_position()) {
        write_numbered_line(out, gutter, stack.source_line_numbers[0], text, true);
        if (text.size() <= max_line_bytes) {
            int32_t column = std::max(frame->position.column, 0);
            // The text starts behind the gutter and the three characters of " | ". With a gutter
            // of 2 and a zero-based column of 4, the caret follows 2 + 4 + 3 = 9 spaces. For a
            // line of 512 bytes or more whose column is at most 512, an empty line is written
            // instead of the caret: 600 bytes with column 100 is such a case.
            if (text.size() < 512 || column > 512) {
                out.spaces(gutter + size_t(column) + 3);
                out.emit("<red><b>^<r>\n", {});
            } else {
                out.raw("\n");
            }
        }
        return out.ok;
    }
    // Without a position there is neither a line number to trust nor a column to point at, so the
    // line gets a dash in place of its number and no caret.
    bool cut = text.size() > max_line_bytes;
    std::string_view shown = cut ? text.substr(0, max_line_bytes) : text;
    out.emit(cut ? "<r><b>- |<r> " : "<r><d>- |<r> ", {});
    write_source_text(out, shown);
    if (cut && out.colors)
        out.emit("<r><d> | ... truncated <r>", {});
    return out.raw("\n");
}

}  // namespace

bool print_error_header(std::string_view name, std::string_view message, bool from_browser, std::string_view code, fmt::Sink& writer,
    bool colors, ErrorLevel level)
{
    Out out {writer, colors};
    if (from_browser)
        out.emit("<red>frontend<r> ", {});
    std::string_view shown_name = name;
    std::string_view shown_message = message;
    if (!name.empty() && !message.empty() && name == "Error") {
        // The plain name "Error" says little, so a code that the message already opens with takes
        // its place. Code "ENOENT" with message "ENOENT: no such file" has the code split off as
        // the name and prints "ENOENT: no such file". At least two characters must follow the ":
        // ". In the other cases the name is dropped and the label stands in, as in "error: boom".
        // Names such as TypeError, and "Error" without a message, are kept.
        bool code_is_ascii = std::all_of(code.begin(), code.end(), [](char c) { return uint8_t(c) < 0x80; });
        if (!code.empty() && code_is_ascii && message.size() > code.size() + 3 && message.starts_with(code)
            && message.substr(code.size(), 2) == ": ") {
            shown_name = code;
            shown_message = message.substr(code.size() + 2);
        } else {
            shown_name = {};
        }
    }
    std::string_view label = level == ErrorLevel::Warning ? "warn" : "error";
    std::string_view open = level == ErrorLevel::Error ? "<r>" : level == ErrorLevel::Warning ? "<r><yellow>" : "<r><red>";
    // With neither name nor message only the label is printed, without the colon that otherwise
    // separates the two.
    if (shown_name.empty() && shown_message.empty()) {
        out.emit(open, {});
        out.raw(label);
        return out.raw("\n");
    }
    out.emit(open, {});
    out.raw(shown_name.empty() ? label : shown_name);
    out.emit("<r><d>:<r> ", {});
    if (shown_message.empty())
        return out.raw("\n");
    return out.emit("<b>{}<r>\n", {shown_message});
}

std::string frame_name_display(const HostStackFrame& frame, bool colors)
{
    // The result already holds its colour sequences, and print_stack_frames inserts it as an
    // argument. An empty result, as global code gives, tells that function to print the location
    // alone. "<anonymous>" comes through the templates untouched because it is no colour tag.
    std::string name = utf8_of(frame.function_name);
    switch (frame.code_type) {
    case HostStackFrameCode::Eval:
        if (name.empty())
            return render(colors, "<r><d>eval<r>", {});
        return render(colors, "<r><d>eval<r> <r><b><i>{}<r>", {name});
    case HostStackFrameCode::Function:
        if (name.empty())
            return render(colors, frame.is_async ? "<r><d>async <anonymous><r>" : "<r><d><anonymous><r>", {});
        return render(colors, frame.is_async ? "<r><b><i>async {}<r>" : "<r><b><i>{}<r>", {name});
    case HostStackFrameCode::Global:
        return {};
    case HostStackFrameCode::Wasm:
        return name.empty() ? std::string("WASM") : name;
    case HostStackFrameCode::Constructor:
        return "new " + name;
    default:
        return name;
    }
}

std::string frame_location_display(const HostStackFrame& frame, bool colors)
{
    std::string url = utf8_of(frame.source_url);
    std::string text;
    if (colors) {
        const std::string& top = print_settings().top_level_directory;
        std::string_view dir = top;
        while (dir.size() > 1 && dir.back() == '/')
            dir.remove_suffix(1);
        // Dims the project directory so that the path inside it stands out. For the directory
        // "/app", "/app/src/a.ts" splits into a dim "/app/" and a cyan "src/a.ts". The test for
        // the slash keeps "/app2/a.ts" from matching. Frames that were not remapped show their
        // whole URL in one colour.
        if (frame.remapped && !dir.empty() && url.size() > dir.size() && url.starts_with(dir) && url[dir.size()] == '/')
            text = render(true, "<d>{}/<r><cyan>{}", {dir, std::string_view(url).substr(dir.size() + 1)});
        else
            text = render(true, "<r><cyan>{}", {url});
    } else {
        text = url;
    }
    if (frame.position.line != -1) {
        std::string line = std::to_string(int64_t(frame.position.line) + 1);
        if (frame.position.column != -1) {
            std::string column = std::to_string(int64_t(frame.position.column) + 1);
            text += render(colors, "<r><d>:<yellow>{}<r><d>:<yellow>{}<r>", {line, column});
        } else {
            text += render(colors, "<r><d>:<yellow>{}<r>", {line});
        }
    }
    return text;
}

bool print_stack_frames(fmt::Sink& writer, const HostStackFrame* frames, size_t count, bool colors)
{
    // A frame with neither a name nor a URL is skipped. A named frame prints as "at f (/a.js:5:3)"
    // when it has a position and as "at f" when it has none, even if its URL is known. An unnamed
    // one prints its location without brackets.
    Out out {writer, colors};
    for (size_t i = 0; i < count && out.ok; ++i) {
        const HostStackFrame& frame = frames[i];
        std::string name = frame_name_display(frame, colors);
        bool has_url = has_text(frame.source_url) && frame.source_url.length();
        if (name.empty() && !has_url)
            continue;
        if (!name.empty()) {
            if (frame.has_position())
                out.emit("<r>      <d>at <r>{}<d> (<r>{}<d>)<r>\n", {name, frame_location_display(frame, colors)});
            else
                out.emit("<r>      <d>at <r>{}<d>\n", {name});
        } else {
            std::string location = frame_location_display(frame, colors);
            // A module waiting at a top-level await has no name: "async" and its place.
            if (frame.is_async)
                location = render(colors, "<r><d>async<r> ", {}) + location;
            out.emit(frame.has_position() ? "<r>      <d>at <r>{}\n" : "<r>      <d>at <r>{}<d>\n", {location});
        }
    }
    return out.ok;
}

namespace {

// The engine's own position properties of an error instance, and the ones the stack formatter adds,
// are bookkeeping, not properties the program gave the error.
bool is_position_bookkeeping(JSC::VM& vm, JSC::JSObject* object, const JSC::Identifier& name)
{
    static constexpr std::string_view names[] = {"line", "column", "sourceURL", "originalLine", "originalColumn"};
    // On other objects a property called "line" or "column" is the program's own data, so the test
    // applies only to error instances and DOMExceptions.
    if (!object->isErrorInstance() && !web::is_dom_exception(bridge::encode(object)))
        return false;
    WTF::String text = name.string();
    bool listed = false;
    for (auto known : names) {
        if (text == WTF::StringView(std::span(reinterpret_cast<const LChar*>(known.data()), known.size())))
            listed = true;
    }
    if (!listed)
        return false;
    unsigned attributes = 0;
    JSC::PropertyOffset offset = object->getDirectOffset(vm, name, attributes);
    // The name alone does not decide: the property must be stored on the object itself and be
    // non-enumerable. An enumerable "line" on an error is printed like any other property.
    return JSC::isValidOffset(offset) && (attributes & JSC::PropertyAttribute::DontEnum);
}

bool print_properties(JSC::JSGlobalObject* global, JSC::JSObject* error, const std::string& code, ErrorPrinter& printer, Out& out,
    std::vector<JSC::JSObject*>& causes)
{
    // Collects the names first, because the padding depends on all of them, and then prints the
    // values. Causes are only gathered here, since print_exception_record writes them after the
    // stack frames. When a script exception is raised the method stops but still returns out.ok,
    // leaving the exception pending for the caller; false means only that writing failed.
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::PropertyNameArray names(vm, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
    error->methodTable()->getOwnPropertyNames(error, global, names, JSC::DontEnumPropertiesMode::Include);
    if (scope.exception())
        return out.ok;

    bool met_cause = false;
    std::vector<std::pair<JSC::Identifier, std::string>> shown;
    size_t width = 0;
    for (const auto& name : names) {
        WTF::String text = name.string();
        if (text == "message"_s || text == "name"_s || text == "stack"_s)
            continue;
        // The record's code is printed by itself after the other properties. Without this test an
        // error with its own "code" would show it twice.
        if (text == "code"_s && !code.empty())
            continue;
        // A cause never appears in the property list. An object is queued to be printed as an
        // error of its own; a cause of another kind, such as a string, is not printed.
        if (text == "cause"_s) {
            met_cause = true;
            JSC::JSValue cause = error->getIfPropertyExists(global, name);
            if (scope.exception())
                return out.ok;
            if (cause && cause.isObject())
                causes.push_back(asObject(cause));
            continue;
        }
        if (is_position_bookkeeping(vm, error, name))
            continue;
        auto utf8 = text.utf8();
        std::string key(utf8.data(), utf8.length());
        // Keys are right-aligned to the longest one, counting at most 10 bytes of each. With
        // "errno" and "syscall" the width is 7, so "errno" gets two spaces of padding. A longer
        // key simply sticks out instead of pushing the others to the right.
        width = std::max(width, std::min<size_t>(key.size(), 10));
        shown.emplace_back(name, std::move(key));
    }
    for (const auto& [name, key] : shown) {
        // An accessor is shown as the formatter shows getters ("[Getter]"), without running it.
        JSC::PropertySlot slot(error, JSC::PropertySlot::InternalMethodType::VMInquiry, &vm);
        bool found = JSC::JSObject::getOwnPropertySlot(error, global, name, slot);
        if (scope.exception())
            return out.ok;
        // Formatting an earlier value can change the object, so a name collected above may be gone
        // by now.
        if (!found)
            continue;
        JSC::JSValue value;
        // For an accessor the getter-setter cell itself goes to the formatter. An ordinary value
        // comes straight from the slot, and only what is neither of the two needs a real get.
        if (slot.isAccessor())
            value = JSC::JSValue(static_cast<JSC::JSCell*>(slot.getterSetter()));
        else
            value = slot.isValue() ? slot.getValue(global, name) : error->get(global, name);
        if (scope.exception())
            return out.ok;
        if (key.size() < width)
            out.spaces(width - key.size());
        out.emit(" {}<r><d>:<r> ", {key});
        ++printer.indent;
        std::string formatted = format_value_for_error(global, bridge::encode(value), out.colors, printer.indent);
        --printer.indent;
        if (scope.exception())
            return out.ok;
        out.raw(formatted);
        out.emit("<r><d>,<r>\n", {});
    }
    if (!code.empty()) {
        // The width counts the keys above but not this one, so the padding is taken from the four
        // letters of "code". A width of 7 gives three extra spaces in front of it.
        if (width > 4)
            out.spaces(width - 4);
        out.emit(" code<r><d>:<r> <green>{}<r>\n", {code});
    }
    // This lookup also follows the prototype chain and so finds a cause the error inherits. It is
    // skipped when an own "cause" was met, which would otherwise be queued twice.
    if (!met_cause) {
        JSC::JSValue cause = error->getIfPropertyExists(global, vm.propertyNames->cause);
        if (scope.exception())
            return out.ok;
        if (cause && cause.isObject())
            causes.push_back(asObject(cause));
    }
    return out.ok;
}

bool is_visited(const ErrorPrinter& printer, EncodedJSValue value)
{
    // Compares the encoded values bit by bit, which for objects means identity: two errors with
    // equal content are still different.
    return std::find(printer.visited.begin(), printer.visited.end(), value) != printer.visited.end();
}

void append_to_list(ExceptionList* list, const HostException& record)
{
    if (!list)
        return;
    // Copies the texts into strings of the entry's own, so the list stays valid after the record
    // and its strings are released. A null list means that nobody collects.
    ExceptionListEntry entry;
    entry.name = utf8_of(record.name);
    entry.message = utf8_of(record.message);
    for (const HostStackFrame& frame : record.stack.filled_frames()) {
        entry.frames.push_back({utf8_of(frame.function_name), utf8_of(frame.source_url), frame.position.line, frame.position.column,
            frame.code_type, frame.is_async, frame.remapped});
    }
    for (uint8_t i = 0; i < record.stack.source_lines_len; ++i)
        entry.source_lines.emplace_back(record.stack.source_line_numbers[i], utf8_of(record.stack.source_lines[i]));
    list->push_back(std::move(entry));
}

}  // namespace

bool print_exception_record(JSC::JSGlobalObject* global, HostException& record, EncodedJSValue value, ErrorPrinter& printer, fmt::Sink& writer,
    bool colors, bool report)
{
    // The guard below restores the old value rather than false. Causes are printed by a nested
    // call, and the outer print must still count as running when that call returns.
    bool saved = t_is_printing_error;
    t_is_printing_error = true;
    struct Restore {
        bool saved;
        ~Restore() { t_is_printing_error = saved; }
    } restore {saved};

    // Annotations are limited to reported errors on GitHub Actions with no agent detected. Causes
    // pass through print_error_instance, which always reports, so each printed cause is annotated
    // too, before the error that holds it.
    bool annotate = report && env_var::GITHUB_ACTIONS() && !kiv::detect_agent();
    if (report) {
        if (const InspectorEventHooks* inspector = inspector_event_hooks(); inspector && inspector->error_reported)
            inspector->error_reported(record);
    }
    Out out {writer, colors};
    if (!write_source_preview(out, record))
        return false;

    std::string name = utf8_of(record.name);
    // The header name has to be settled before print_error_header runs. Frames are filled in only
    // when the record has none, so frames already collected are never replaced.
    if (web::is_dom_exception(value)) {
        name = dom_exception_header(global, value, name);
        if (!record.stack.frames_len)
            fill_dom_exception_frames(global, value, record);
    }
    std::string message = utf8_of(record.message);
    std::string code = utf8_of(record.code);
    bool from_browser = has_text(record.core_string);
    if (!print_error_header(name, message, from_browser, code, writer, colors, printer.level))
        return false;

    std::vector<JSC::JSObject*> causes;
    JSC::JSValue decoded = bridge::decode(value);
    // A DOMException prints as errors do: its own properties, not the formatted object.
    if (decoded && decoded.isObject() && (asObject(decoded)->isErrorInstance() || web::is_dom_exception(value))) {
        if (!print_properties(global, asObject(decoded), code, printer, out, causes))
            return false;
    } else if (decoded) {
        // Any value can be thrown, for instance a string or a plain object. Such a value has no
        // error properties to list, so the formatter's text of the whole value takes their place.
        std::string formatted = format_value_for_error(global, value, colors, printer.indent, false);
        out.raw(formatted);
        out.raw("\n");
        if (!out.ok)
            return false;
        if (!code.empty())
            out.emit(" code<r><d>:<r> <green>{}<r>\n", {code});
    }

    if (!print_stack_frames(writer, record.stack.frames, record.stack.frames_len, colors))
        return false;
    if (from_browser) {
        std::string tab = utf8_of(record.core_string);
        if (!out.emit("    <d>from <r>browser tab <magenta>{}<r>\n", {tab}))
            return false;
    }

    // The printed value counts as visited while its causes print, so a cause chain back to it ends.
    bool marked_self = decoded && decoded.isObject() && !is_visited(printer, value);
    // If A has cause B and B has cause A, A is marked here and B is pushed in the loop below. The
    // nested print of B finds itself already listed, marks nothing, and writes [Circular] for A
    // instead of going on without end.
    if (marked_self)
        printer.visited.push_back(value);
    for (JSC::JSObject* cause : causes) {
        out.raw("\n");
        EncodedJSValue encoded = bridge::encode(cause);
        if (is_visited(printer, encoded)) {
            out.emit("<r><cyan>[Circular]<r>", {});
            continue;
        }
        printer.visited.push_back(encoded);
        bool printed = print_error_instance(global, encoded, nullptr, printer, writer, colors, true);
        printer.visited.pop_back();
        if (!printed || !out.ok) {
            // The nested call has removed its own entries and the cause was popped above, so the
            // last entry is this value.
            if (marked_self)
                printer.visited.pop_back();
            return false;
        }
    }
    if (marked_self)
        printer.visited.erase(std::find(printer.visited.begin(), printer.visited.end(), value));

    if (annotate)
        print_github_annotation(record);
    return out.ok;
}

bool print_exception_record_with_defaults(JSC::JSGlobalObject* global, HostException& record, EncodedJSValue value, fmt::Sink& writer,
    bool colors)
{
    ErrorPrinter printer;
    return print_exception_record(global, record, value, printer, writer, colors, true);
}

bool print_error_instance(JSC::JSGlobalObject* global, EncodedJSValue value, ExceptionList* list, ErrorPrinter& printer, fmt::Sink& writer,
    bool colors, bool allow_side_effects)
{
    JSC::VM& vm = global->vm();
    // A cause chain can be long without being circular. When the stack runs low this level prints
    // nothing and returns true, so the outer levels still finish their text; printer.failed
    // records the gap. A script error is thrown only if the printer asks for it.
    if (!StackCheck::is_safe_to_recurse()) {
        printer.failed = true;
        if (printer.throw_on_stack_overflow) {
            auto scope = DECLARE_THROW_SCOPE(vm);
            JSC::throwStackOverflowError(global, scope);
        }
        return true;
    }
    // The record and the holder live until the print is over, so the text that remap_exception
    // stores in the holder lasts as long as the record it belongs to. Warnings are remapped
    // without a source preview.
    OwnedHostException owned;
    SourceHolder holder;
    remap_exception(global, &owned.record, value, list, holder, printer.level != ErrorLevel::Warning);
    (void)allow_side_effects;
    bool ok = print_exception_record(global, owned.record, value, printer, writer, colors, true);
    if (!ok)
        printer.failed = true;
    return ok;
}

bool print_error_value(JSC::JSGlobalObject* global, EncodedJSValue value, ExceptionList* list, ErrorPrinter& printer, fmt::Sink& writer,
    bool colors, bool allow_side_effects)
{
    JSC::VM& vm = global->vm();
    // Message objects have a layout of their own and skip remapping. They are told whether an
    // error print is already under way on this thread.
    if (is_message_object(value)) {
        bool ok = print_message_object(global, value, writer, colors, is_printing_error());
        Output::flush();
        return ok;
    }
    bool ok = print_error_instance(global, value, list, printer, writer, colors, allow_side_effects);
    auto scope = DECLARE_CATCH_SCOPE(vm);
    // Printing can run script code that throws. Such an exception is dropped so that it does not
    // surface in the code that asked for the print, while a termination stays pending and still
    // stops the script.
    if (scope.exception() && !vm.isTerminationException(scope.exception()))
        scope.clearException();
    return ok;
}

bool print_error_like_value(JSC::JSGlobalObject* global, EncodedJSValue value, JSC::Exception* exception, ExceptionList* list,
    ErrorPrinter& printer, fmt::Sink& writer, bool colors, bool allow_side_effects)
{
    JSC::JSValue decoded = bridge::decode(value);
    bool ok = true;
    auto* aggregate = decoded && decoded.isCell() ? JSC::jsDynamicCast<JSC::ErrorInstance*>(decoded) : nullptr;
    // An AggregateError gets no header of its own; each entry of its "errors" array is printed as
    // a separate error. The recursion lets aggregates inside aggregates unfold the same way.
    if (aggregate && aggregate->errorType() == JSC::ErrorType::AggregateError) {
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_CATCH_SCOPE(vm);
        JSC::JSValue errors = aggregate->getIfPropertyExists(global, JSC::Identifier::fromString(vm, "errors"_s));
        if (scope.exception()) {
            scope.clearException();
            errors = {};
        }
        if (auto* array = errors ? JSC::jsDynamicCast<JSC::JSArray*>(errors) : nullptr) {
            unsigned length = array->length();
            for (unsigned i = 0; i < length && ok; ++i) {
                JSC::JSValue member = array->getIndex(global, i);
                // A member that cannot be read ends the list without failing the print, as ok
                // keeps its value.
                if (scope.exception()) {
                    scope.clearException();
                    break;
                }
                ok = print_error_like_value(global, bridge::encode(member), nullptr, list, printer, writer, colors, allow_side_effects);
                // A build or resolve message ends at its "at file:line:column": the next member
                // starts on a line of its own.
                if (ok && i + 1 < length && is_message_object(bridge::encode(member)))
                    ok = writer.write("\n");
            }
        }
    } else {
        ok = print_error_value(global, value, list, printer, writer, colors, allow_side_effects);
    }
    if (ok && exception) {
        OwnedHostException owned;
        // These are the frames held by the engine's exception, printed after those of the value.
        // Members of an aggregate are passed a null exception, so the frames come once, at the
        // end.
        stackTraceRecordFromFrames(std::span<const JSC::StackFrame>(exception->stack().span()), global, &owned.record.stack);
        ok = print_stack_frames(writer, owned.record.stack.frames, owned.record.stack.frames_len, colors);
        append_to_list(list, owned.record);
    }
    return ok;
}

bool print_exception(JSC::JSGlobalObject* global, JSC::Exception* exception, ExceptionList* list, fmt::Sink& writer, bool colors)
{
    ErrorPrinter printer;
    // Passes null for the exception on purpose of the layout: the value brings its own frames, and
    // passing it would add a second list of frames below them.
    return print_error_like_value(global, bridge::encode(exception->value()), nullptr, list, printer, writer, colors, true);
}

namespace {

// Remembers whether the text written so far ends a line: a build or resolve message ends at its
// "at file:line:column", and what is printed after the error (the next run of a watched program)
// must not continue that line.
class LineEndingSink final : public fmt::Sink {
public:
    explicit LineEndingSink(fmt::Sink& inner) : m_inner(inner) {}
    bool write(std::string_view bytes) override
    {
        // An empty write does not move the end of the text, so it leaves the flag alone. When
        // nothing was written at all, end_line adds nothing.
        if (!bytes.empty())
            m_open_line = bytes.back() != '\n';
        return m_inner.write(bytes);
    }
    void end_line()
    {
        if (m_open_line)
            write("\n");
    }

private:
    fmt::Sink& m_inner;
    bool m_open_line = false;
};

}  // namespace

void run_error_handler(JSC::JSGlobalObject* global, EncodedJSValue value, ExceptionList* list)
{
    bool colors = Output::stderr_colors;
    fmt::OutputSinkAdapter stderr_sink(Output::raw_stderr_writer());
    LineEndingSink sink(stderr_sink);
    JSC::JSValue decoded = bridge::decode(value);
    // The value may be the engine's exception cell or the thrown value itself. The cell has to be
    // unwrapped first, because the printers below look at the value inside it.
    if (auto* exception = decoded && decoded.isCell() ? JSC::jsDynamicCast<JSC::Exception*>(decoded) : nullptr) {
        print_exception(global, exception, list, sink, colors);
    } else {
        ErrorPrinter printer;
        print_error_like_value(global, value, nullptr, list, printer, sink, colors, true);
    }
    // Has to come before the flush, or the closing line break would stay in the buffer.
    sink.end_line();
    Output::raw_stderr_writer().flush();
}

void run_error_handler_nested(JSC::JSGlobalObject* global, EncodedJSValue value)
{
    bool saved = t_is_printing_error;
    // Makes a print started from within another one behave as an outermost print, so message
    // objects are not told that an error is being printed around them. The old value returns
    // afterwards.
    t_is_printing_error = false;
    run_error_handler(global, value, nullptr);
    t_is_printing_error = saved;
}

namespace {

std::atomic<SourceFetcher> g_source_fetcher {nullptr};

bool fetch_authored_source(JSC::JSGlobalObject* global, const std::string& url, std::string& out)
{
    // The acquire load pairs with the release store in set_source_fetcher, so a thread that sees
    // the fetcher also sees what was written before it was set. If there is none, or it fails,
    // only an absolute path can still be read from disk. The text is appended, so out should start
    // empty.
    if (SourceFetcher fetcher = g_source_fetcher.load(std::memory_order_acquire); fetcher && fetcher(global, url, out))
        return true;
    if (url.empty() || url.front() != '/')
        return false;
    int fd = ::open(url.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[16384];
    while (true) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is tried again. End of file gives true; another error
        // gives false, with out possibly holding part of the file, so out may be used only on
        // success.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ::close(fd);
            return got == 0;
        }
        out.append(buffer, size_t(got));
    }
}

void clear_source_lines(HostStackTrace& stack)
{
    // Each string is released and its slot emptied at once, so a later clean-up does not release
    // it again. The number -1 marks the slot as unused, which write_source_preview relies on.
    for (uint8_t i = 0; i < stack.source_lines_len; ++i) {
        stack.source_lines[i].deref();
        stack.source_lines[i] = KivString::empty();
        stack.source_line_numbers[i] = -1;
    }
    stack.source_lines_len = 0;
    stack.set_referenced_source_provider(nullptr);
}

}  // namespace

void set_source_fetcher(SourceFetcher fetcher) { g_source_fetcher.store(fetcher, std::memory_order_release); }

void remap_exception(JSC::JSGlobalObject* global, HostException* record, EncodedJSValue error, ExceptionList* list, SourceHolder& holder,
    bool allow_preview)
{
    (void)holder;
    // Works in a fixed order: build the record, drop internal frames, choose the top frame, map it
    // and find its source lines, map the other frames, and add the result to the list. The choice
    // must follow the dropping, because top is an index into the frames that remain.
    exceptionRecordFromValue(error, global, record);
    bool preview = allow_preview && !env_var::KIV_DISABLE_SOURCE_CODE_PREVIEW() && !env_var::KIV_DISABLE_TRANSPILED_SOURCE_CODE_PREVIEW();
    HostStackTrace& stack = record->stack;
    bool hide = hide_internal_frames();
    if (hide) {
        // Closes the gaps in place and keeps the order. If frames 1 and 2 of five are internal,
        // frame 3 moves to slot 1 and frame 4 to slot 2, and three remain. The slot a frame leaves
        // is reset so that the frame is held in one place only.
        uint8_t kept = 0;
        for (uint8_t i = 0; i < stack.frames_len; ++i) {
            HostStackFrame& frame = stack.frames[i];
            if (is_internal_frame(utf8_of(frame.source_url), utf8_of(frame.function_name))) {
                frame.clear();
                continue;
            }
            if (kept != i) {
                stack.frames[kept] = frame;
                stack.frames[i] = HostStackFrame();
            }
            ++kept;
        }
        stack.frames_len = kept;
    }
    // Without frames there is no position to map, but the error still has to reach the list.
    if (!stack.frames_len) {
        append_to_list(list, *record);
        return;
    }
    // The top frame is the one the preview describes. With hiding on it is the first frame in user
    // code; if there is none, or hiding is off, it stays the first frame and user_frame_found
    // stays false, which matters for the source lines below.
    uint8_t top = 0;
    bool user_frame_found = false;
    if (hide) {
        for (uint8_t i = 0; i < stack.frames_len; ++i) {
            if (is_user_url(utf8_of(stack.frames[i].source_url))) {
                top = i;
                user_frame_found = true;
                break;
            }
        }
    }
    HostStackFrame& top_frame = stack.frames[top];
    if (utf8_of(top_frame.source_url) == "[repl]")
        preview = false;
    if (top_frame.remapped) {
        top_frame.position.line = std::max(top_frame.position.line, 0);
        top_frame.position.column = std::max(top_frame.position.column, 0);
        // Frames read back from the error's text (a collection dropped the engine's list once the
        // code had run) place the authored file: its lines come from that file.
        if (preview && !stack.source_lines_len && is_user_url(utf8_of(top_frame.source_url)) && fetch_authored_source(global, utf8_of(top_frame.source_url), holder.text))
            attach_source_lines(record, holder.text, top_frame.position.line);
    } else {
        // The engine's copy of the code that ran gives the position and the lines around it; the
        // source-map service maps them back to the authored file when a map is known.
        exceptionRecordFillSourcePositions(error, global, record, top, preview);
        // The lookup needs the position in the code that ran, so it has to follow the call above,
        // which fills that position in.
        if (auto mapped = remap_position(global, utf8_of(top_frame.source_url), top_frame.position.line, top_frame.position.column, preview)) {
            top_frame.position.line = std::max(mapped->line, 0);
            top_frame.position.column = std::max(mapped->column, 0);
            if (!mapped->source_name.empty()) {
                top_frame.source_url.deref();
                top_frame.source_url = KivString__fromUTF8(mapped->source_name.data(), mapped->source_name.size());
            }
            top_frame.remapped = true;
            record->remapped = true;
            // The engine's lines describe the generated code, not the mapped line.
            clear_source_lines(stack);
            if (preview) {
                // The source comes from the map if it carries the text, otherwise from the fetcher
                // or the disk for a user frame. If that fails, a user frame gets no preview. Only
                // when no user frame was found do the engine's own lines come back.
                if (mapped->source_contents) {
                    holder.text = std::move(*mapped->source_contents);
                    attach_source_lines(record, holder.text, top_frame.position.line);
                } else if (user_frame_found && fetch_authored_source(global, utf8_of(top_frame.source_url), holder.text)) {
                    attach_source_lines(record, holder.text, top_frame.position.line);
                } else if (!user_frame_found) {
                    exceptionRecordFillSourcePositions(error, global, record, top, true);
                    // The refill brings back the engine's position together with its lines, so the
                    // mapped one has to be set again.
                    top_frame.position.line = std::max(mapped->line, 0);
                    top_frame.position.column = std::max(mapped->column, 0);
                }
            }
        }
        if (!preview)
            clear_source_lines(stack);
    }
    for (uint8_t i = 0; i < stack.frames_len; ++i) {
        if (i == top)
            continue;
        HostStackFrame& frame = stack.frames[i];
        // A frame that was already mapped holds an authored position. Mapping it again would read
        // that as a place in the generated code.
        if (!frame.has_position() || frame.remapped)
            continue;
        if (auto mapped = remap_position(global, utf8_of(frame.source_url), frame.position.line, frame.position.column, false)) {
            if (!mapped->source_name.empty()) {
                frame.source_url.deref();
                frame.source_url = KivString__fromUTF8(mapped->source_name.data(), mapped->source_name.size());
            }
            frame.position.line = mapped->line;
            frame.position.column = mapped->column;
            frame.remapped = true;
        }
    }
    // Comes last so that the list receives the mapped positions and URLs.
    append_to_list(list, *record);
}

void remap_frame_positions(Host::GlobalObject* global, HostStackFrame* frames, size_t count)
{
    // Held for the whole run over the frames, not taken anew for each one.
    std::lock_guard<std::mutex> lock(remap_mutex());
    for (size_t i = 0; i < count; ++i) {
        HostStackFrame& frame = frames[i];
        if (!frame.has_position() || frame.remapped)
            continue;
        std::string url = utf8_of(frame.source_url);
        if (!url.empty()) {
            if (auto mapped = remap_position(global, url, frame.position.line, frame.position.column, false)) {
                if (!mapped->source_name.empty()) {
                    frame.source_url.deref();
                    frame.source_url = KivString__fromUTF8(mapped->source_name.data(), mapped->source_name.size());
                }
                frame.position.line = mapped->line;
                frame.position.column = mapped->column;
            }
        }
        // Set even when no map was found, so a later call does not look the frame up again.
        // frame_location_display then dims the project directory for these frames too. In
        // remap_exception, by contrast, a frame without a map stays unmarked.
        frame.remapped = true;
    }
}

namespace {

class FormatWriterSink final : public fmt::Sink {
public:
    explicit FormatWriterSink(FormatWriter& writer) : m_writer(writer) {}
    bool write(std::string_view bytes) override { return m_writer.write(bytes); }

private:
    FormatWriter& m_writer;
};

// console.log of an error prints it as an uncaught error would be printed.
FormatStatus print_error_for_formatter(JSC::JSGlobalObject* global, EncodedJSValue error, Formatter& formatter, FormatWriter& writer, bool colors)
{
    FormatWriterSink sink(writer);
    ErrorPrinter printer;
    // The formatter's indent and its choice about stack overflow go in, and a failed write comes
    // back through formatter.failed. print_error_instance is called directly because
    // print_error_value would clear a pending exception, and the formatter has to learn of it
    // through the returned status.
    printer.indent = formatter.indent;
    printer.throw_on_stack_overflow = formatter.throw_on_stack_overflow;
    bool ok = print_error_instance(global, error, nullptr, printer, sink, colors, true);
    if (!ok)
        formatter.failed = true;
    if (JSGlobalObject__hasException(global))
        return FormatStatus::exception;
    return FormatStatus::done;
}

void remap_source_position(JSC::JSGlobalObject* global, SourcePositionRecord* position)
{
    std::string url = utf8_of(position->url);
    // Without a mapping the record stays as it was. The URL changes only if the map names a
    // source, and the old string is released before its place is taken.
    if (auto mapped = remap_position(global, url, position->line, position->column, false)) {
        position->line = mapped->line;
        position->column = mapped->column;
        if (!mapped->source_name.empty()) {
            position->url.deref();
            position->url = KivString__fromUTF8(mapped->source_name.data(), mapped->source_name.size());
        }
    }
}

// console.trace: the frames of the current stack, remapped, in the printer's frame layout.
void write_console_trace(FormatWriter& writer, JSC::JSGlobalObject* global, bool colors)
{
    JSC::VM& vm = global->vm();
    WTF::Vector<JSC::StackFrame> frames;
    // The limit equals the number of frames the record can hold, so the conversion below has room
    // for everything collected here.
    vm.interpreter.getStackTrace(global, frames, 0, OwnedHostException::frame_capacity);
    OwnedHostException owned;
    stackTraceRecordFromFrames(std::span<const JSC::StackFrame>(frames.span()), global, &owned.record.stack);
    // The cast is valid only for the runtime's own global object. With another global the frames
    // are printed with the positions of the code that ran.
    if (Host::is_runtime_global(global))
        remap_frame_positions(static_cast<Host::GlobalObject*>(global), owned.record.stack.frames, owned.record.stack.frames_len);
    FormatWriterSink sink(writer);
    print_stack_frames(sink, owned.record.stack.frames, owned.record.stack.frames_len, colors);
}

// The values named inside Node-style messages ("Received { a: 1 }"), as util.inspect shows them:
// on one line, two levels deep.
KivString describe_value_for_message(JSC::JSGlobalObject* global, EncodedJSValue value)
{
    ConsoleFormatOptions options;
    options.compact = true;
    options.inspect_quotes = true;
    std::string text = inspect_value(global, value, options);
    if (text.empty())
        return KivString::empty();
    return KivString__fromUTF8(text.data(), text.size());
}

}  // namespace

void register_runtime_hooks()
{
    // Once per process: the class registrations and the formatter's printer list take no repeats.
    static std::once_flag once;
    // Four of the functions passed here, remap_source_position, print_error_for_formatter,
    // describe_value_for_message and write_console_trace, have internal linkage, so these
    // registrations are how code elsewhere reaches them.
    std::call_once(once, [] {
        set_stack_frame_remapper(remap_frame_positions);
        set_source_position_remapper(remap_source_position);
        set_error_instance_printer(print_error_for_formatter);
        Host::set_value_formatter(describe_value_for_message);
        register_message_classes();
        register_dom_exception_printer();
        console::set_trace_writer(write_console_trace);
        crypto_library::install_error_text();
    });
}

}  // namespace kiv::errors
