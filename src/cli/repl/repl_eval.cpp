// The engine side of the REPL: the command's runner, the start of the script thread, the REPL
// transpile step, evaluation with promise waits that Ctrl+C interrupts, `_` and `_error`, the
// printing of values and errors, name completion and the clipboard copy.

#include "cli/repl/repl.h"
#include "cli/repl/repl_interrupt.h"

#if KIV_HAVE_ENGINE

// The engine's configuration comes first, before any engine header.
#include "engine/engine_pch.h"

#include <csignal>
#include <unistd.h>

#include <atomic>
#include <unordered_set>

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/JSGlobalLexicalEnvironment.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/PropertyNameArray.h>
#include <wtf/URL.h>

#include "base/base64.h"
#include "base/panic.h"
#include "base/terminal_text.h"
#include "cli/config/kivfig.h"
#include "cli/options/command_context.h"
#include "cli/runtime_options.h"
#include "console/formatter.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/strong.h"
#include "engine/vm_services.h"
#include "engine/vm_setup.h"
#include "module/builtins/eval_globals.h"
#include "module/module_loader.h"
#include "module/run_settings.h"
#include "module/transpile_settings.h"
#include "node/repl_input.h"
#include "sys/build_facts.h"
#include "sys/env_map.h"
#include "sys/env_switches.h"
#include "sys/global.h"
#include "sys/output.h"
#include "sys/path.h"
#include "toolchain/ast_stores.h"
#include "toolchain/logger.h"
#include "toolchain/parser/parser.h"
#include "toolchain/printer/printer_module.h"
#include "toolchain/printer/printer_variants.h"
#include "vm/event_loop.h"
#include "vm/run_entry.h"
#include "vm/virtual_machine.h"

namespace kiv::repl {

namespace {

// Starts the engine for the REPL and carries each input from text to a printed or copied result.
// An input is rewritten by repl_transpile, run by evaluate_script, awaited if it gives a promise,
// unwrapped from `{ value }`, and then recorded as the last value before printing or copying. Text
// that cannot be rewritten is run unchanged through evaluate_raw. The Repl record is the shared
// state: its vm and global must be set before evaluation, and the last value and error are held
// protected from collection. A text given at the start takes a separate path that reports errors
// on standard error and ends the process.
constexpr std::string_view dim_undefined = "\x1b[2mundefined\x1b[0m\n";

// Removes one trailing slash, except from the root itself, so "/work/" becomes "/work" and "/"
// stays. Callers that append a name test for "/" to avoid a double slash.
std::string script_directory()
{
    std::string directory = top_level_directory();
    if (directory.size() > 1 && directory.back() == '/')
        directory.pop_back();
    return directory;
}

// Runs text as a script in the global scope. A thrown value goes to `exception` and to the global
// `_error`, and the result is then undefined.
JSC::JSValue evaluate_script(Host::GlobalObject* global, std::string_view text, std::string_view name, EncodedJSValue& exception)
{
    JSC::VM& engine = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(engine);
    std::string directory = script_directory();
    // Builds a path for a file that need not exist: "/work" and "[repl]" give "/work/[repl]", the
    // root gives "/[repl]". The source origin carries this full path, while the source's own name
    // stays the short one.
    std::string path = directory == "/" ? "/" : directory + "/";
    path += name.empty() ? std::string_view("[repl]") : name;
    WTF::String path_text = bridge::string_from_utf8(path);
    JSC::SourceCode source = JSC::makeSource(bridge::string_from_utf8(text),
        JSC::SourceOrigin(WTF::URL::fileURLWithFileSystemPath(path_text)), JSC::SourceTaintedOrigin::Untainted,
        bridge::string_from_utf8(name.empty() ? std::string_view("[repl]") : name));
    NakedPtr<JSC::Exception> thrown;
    JSC::JSValue result = JSC::evaluate(global, source, global, thrown);
    if (thrown) {
        JSC::JSValue value = thrown->value();
        scope.clearException();
        exception = bridge::encode(value);
        // A termination is the engine stopping the script, not something the script threw, so it
        // does not become `_error`. The caller's `exception` is still set, which is why run_input
        // asks about an interruption before it looks there.
        if (!engine.isTerminationException(thrown.get())) {
            // Defined directly on the global, so no setter runs, unlike the assignment in
            // set_global.
            global->putDirect(engine, JSC::Identifier::fromString(engine, "_error"_s), value);
        }
        return JSC::jsUndefined();
    }
    // Nothing may stay pending on return, because the callers go straight on to further engine
    // calls.
    if (scope.exception())
        scope.clearException();
    return result;
}

// Puts a global property; a throwing setter is ignored.
void set_global(Host::GlobalObject* global, const char* name, JSC::JSValue value)
{
    JSC::VM& engine = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(engine);
    JSC::PutPropertySlot slot(global);
    // An ordinary assignment through the object's own put, so a setter the session has defined
    // under this name runs. That is why an exception has to be checked for afterwards.
    global->methodTable()->put(global, global, JSC::Identifier::fromString(engine, WTF::String::fromUTF8(name)), value, slot);
    if (scope.exception())
        scope.clearException();
}

bool formatting_failed(FormatStatus status) { return status != FormatStatus::done; }

// Formats a thrown value as the error printer does and writes it.
void print_error_value(Host::GlobalObject* global, EncodedJSValue value, BufferedFdWriter& writer, bool use_colour)
{
    JSC::VM& engine = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(engine);
    StringFormatWriter text;
    ConsoleFormatOptions options;
    options.colors = use_colour;
    options.add_newline = true;
    FormatStatus status = format_values(2, global, &value, 1, text, options);
    // Formatting can run script code, such as a getter on the thrown value. An error raised there
    // is dropped and a fixed line printed, so that reporting one error never leaves a second one
    // pending.
    if (formatting_failed(status) || scope.exception()) {
        if (scope.exception())
            scope.clearException();
        writer.write_all("error: [failed to format error]\n");
        return;
    }
    writer.write_all(text.text);
}

// A pending exception after a failed format, taken from the VM.
EncodedJSValue take_exception(Host::GlobalObject* global, FormatStatus status)
{
    // Running out of memory may be reported by status alone. Raising the error here gives the code
    // below an exception to take.
    if (status == FormatStatus::out_of_memory && !JSGlobalObject__hasException(global))
        JSGlobalObject__throwOutOfMemoryError(global);
    JSC::Exception* exception = JSGlobalObject__tryTakeException(global);
    if (!exception)
        panic_with_message("A JavaScript exception was thrown, but it was cleared before it could be read.");
    return bridge::encode(exception->value());
}

// Runs the loop until the promise settles or Ctrl+C sets the VM's interrupt flag. The caller has
// armed Ctrl+C.
void wait_interruptibly(VirtualMachine* vm, JSC::JSPromise* promise)
{
    JSC::VM& engine = vm->global->vm();
    EventLoop* loop = vm->event_loop;
    while (promise->status(engine) == JSC::JSPromise::Status::Pending) {
        if (VM__isInterrupted(&engine) || engine.hasPendingTerminationException() || engine.hasTerminationRequest())
            return;
        // Ready work is run without blocking first. The state is then tested again, since going on
        // to a waiting turn after that work settled the promise could sleep for no reason.
        loop->run_turn(TurnMode::no_wait);
        if (promise->status(engine) != JSC::JSPromise::Status::Pending || VM__isInterrupted(&engine))
            return;
        // Nothing else may wake the loop: a long keep-alive timer lets the poll sleep until a
        // signal or a settlement arrives instead of spinning.
        if (vm->is_event_loop_alive() || vm->has_pending_immediates())
            loop->run_turn(TurnMode::wait_settling);
        else
            loop->run_turn(TurnMode::keep_alive);
    }
}

// Tells run_input what the result is for. With `copy`, a rejected promise does not set the global
// `_error`, and a promise left pending prints no newline.
enum class InputUse : uint8_t { print, copy };

// A result the REPL transform wrapped as `{ value }` gives that value; any other result stands as it
// is. Reading the property can throw (a getter, a proxy): then `thrown` holds the error.
JSC::JSValue unwrap_result(JSC::JSGlobalObject* global, JSC::JSValue value, JSC::JSValue& thrown)
{
    // Primitives cannot be wrappers: 5 is returned as 5.
    if (!value.isObject())
        return value;
    JSC::VM& engine = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(engine);
    JSC::JSObject* object = JSC::asObject(value);
    JSC::Identifier name = JSC::Identifier::fromString(engine, "value"_s);
    bool has = object->hasProperty(global, name);
    JSC::JSValue inner;
    // The lookup itself can throw, through a proxy trap, so the property is read only when the
    // lookup left no exception.
    if (!scope.exception() && has)
        inner = object->get(global, name);
    if (JSC::Exception* exception = scope.exception()) {
        thrown = exception->value();
        scope.clearException();
        // The empty value is only a filler; callers test `thrown` before using the result.
        return {};
    }
    // `{ value: 2 }` gives 2, and an array, which has no `value` property, is returned itself.
    return has ? inner : value;
}

}  // namespace

void Repl::set_last_value(EncodedJSValue value)
{
    // The new value is protected before the old one is released. If both are the same object, the
    // other order would leave it unprotected in between.
    JSValue__protect(value);
    JSValue__unprotect(last_value);
    last_value = value;
}

// Keeps the error for the session record only. The global `_error` is set separately, by
// evaluate_script or run_input.
void Repl::set_last_error(EncodedJSValue value)
{
    JSValue__protect(value);
    JSValue__unprotect(last_error);
    last_error = value;
}

void Repl::print_value(EncodedJSValue value)
{
    // Handled without the formatter, so it also works when `global` is null.
    if (value == js_value::undefined) {
        repl_print(use_colour ? dim_undefined : "undefined\n");
        return;
    }
    JSC::VM& engine = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(engine);
    StringFormatWriter text;
    ConsoleFormatOptions options;
    options.colors = use_colour;
    options.add_newline = true;
    // Strings are shown quoted, so the text "1" can be told from the number 1.
    options.quote_strings = true;
    FormatStatus status = format_values(0, global, &value, 1, text, options);
    if (formatting_failed(status)) {
        // Formatting stopped by Ctrl+C prints nothing here; the evaluation that armed the
        // interrupt writes the newline when it disarms.
        if (InterruptScope::requested(engine)) {
            if (scope.exception())
                scope.clearException();
            return;
        }
        // The value's own code failed while it was being shown, for example in a getter. That
        // error is printed in place of the value and becomes the last error.
        EncodedJSValue error = take_exception(global, status);
        set_last_error(error);
        print_error_value(global, error, Output::raw_stdout_writer(), use_colour);
        return;
    }
    repl_print(text.text);
}

namespace {

// One input through the transpile step and the evaluation. True with `result` set when there is a
// value to print or copy; false when the outcome was already reported.
bool run_input(Repl& repl, std::string_view text, InputUse use, EncodedJSValue& result)
{
    Host::GlobalObject* global = repl.global;
    VirtualMachine* vm = repl.vm;
    JSC::VM& engine = global->vm();
    std::optional<std::string> code = repl_transpile(vm, text);
    if (!code) {
        // Blank text or text the transpiler cannot parse goes to the engine unchanged, so a syntax
        // error is worded by the engine. evaluate_raw reports the outcome itself, hence false.
        repl.evaluate_raw(text);
        return false;
    }
    EncodedJSValue exception = js_value::undefined;
    JSC::JSValue value = evaluate_script(global, *code, "[repl]", exception);
    // A stopped input reports nothing but the interruption.
    if (InterruptScope::requested(engine))
        return false;
    if (!js_value::is_undefined_or_null(exception)) {
        // evaluate_script has already set the global `_error`; this adds the protected copy in the
        // session record.
        repl.set_last_error(exception);
        print_error_value(global, exception, Output::raw_stdout_writer(), repl.use_colour);
        return false;
    }
    if (auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(value)) {
        // A rejection is reported a few lines below, so the promise is marked as handled to keep
        // it from also counting as an unhandled rejection.
        promise->markAsHandled(global);
        wait_interruptibly(vm, promise);
        if (InterruptScope::requested(engine))
            return false;
        switch (promise->status(engine)) {
        case JSC::JSPromise::Status::Rejected: {
            EncodedJSValue reason = bridge::encode(promise->result(engine));
            repl.set_last_error(reason);
            if (use == InputUse::print)
                set_global(global, "_error", promise->result(engine));
            print_error_value(global, reason, Output::raw_stdout_writer(), repl.use_colour);
            return false;
        }
        // The wait can also end on a termination of the engine, leaving the promise unsettled and
        // no value to give.
        case JSC::JSPromise::Status::Pending:
            if (use == InputUse::print)
                repl_print("\n");
            return false;
        case JSC::JSPromise::Status::Fulfilled:
            value = promise->result(engine);
            break;
        default:
            panic_fmt("internal error: entered unreachable code: invalid JSPromise status %u", unsigned(promise->status(engine)));
        }
    }
    JSC::JSValue error;
    value = unwrap_result(global, value, error);
    if (InterruptScope::requested(engine))
        return false;
    if (error) {
        repl.set_last_error(bridge::encode(error));
        print_error_value(global, bridge::encode(error), Output::raw_stdout_writer(), repl.use_colour);
        // The callers run a loop turn only after a true result, so this failing path runs its own.
        vm->event_loop->run_turn(TurnMode::no_wait);
        return false;
    }
    result = bridge::encode(value);
    repl.set_last_value(result);
    // An undefined result leaves `_` alone: after `5` and then `undefined`, `_` is still 5. The
    // last value does become undefined, and that is what a bare .copy takes.
    if (!value.isUndefined())
        set_global(global, "_", value);
    return true;
}

}  // namespace

// Printing happens inside the interrupt scope, so Ctrl+C can also stop the formatting of a large
// value.
void Repl::evaluate(std::string_view text)
{
    if (!global || !vm)
        return;
    JSC::VM& engine = global->vm();
    InterruptScope interrupt(engine, vm->event_loop);
    EncodedJSValue result = js_value::undefined;
    if (run_input(*this, text, InputUse::print, result)) {
        print_value(result);
        // One turn without waiting lets work that is already due run before the next prompt. After
        // an interruption it is skipped.
        if (!InterruptScope::requested(engine))
            vm->event_loop->run_turn(TurnMode::no_wait);
    }
    // When disarming reports an interruption, the newline moves the output off the line where the
    // input was stopped.
    if (interrupt.disarm())
        repl_print("\n");
}

// Runs text exactly as typed, with no rewriting, no promise wait and no unwrapping. It does not
// test `vm` and `global`; evaluate and copy_expression do that before run_input gets here. The
// interrupt scope then nests inside theirs.
void Repl::evaluate_raw(std::string_view text)
{
    JSC::VM& engine = global->vm();
    InterruptScope interrupt(engine, vm->event_loop);
    EncodedJSValue exception = js_value::undefined;
    JSC::JSValue value = evaluate_script(global, text, "[repl]", exception);
    // An interrupted script falls through this empty branch, so neither its termination nor a
    // value is reported.
    if (InterruptScope::requested(engine)) {
    } else if (!js_value::is_undefined_or_null(exception)) {
        set_last_error(exception);
        print_error_value(global, exception, Output::raw_stdout_writer(), use_colour);
    } else {
        EncodedJSValue result = bridge::encode(value);
        set_last_value(result);
        print_value(result);
        if (!InterruptScope::requested(engine))
            vm->event_loop->run_turn(TurnMode::no_wait);
    }
    if (interrupt.disarm())
        repl_print("\n");
}

// Follows the same steps as evaluate, but hands the result to the clipboard instead of printing
// it. The expression still becomes the last value and, unless undefined, `_`.
void Repl::copy_expression(std::string_view text)
{
    if (!global || !vm)
        return;
    JSC::VM& engine = global->vm();
    InterruptScope interrupt(engine, vm->event_loop);
    EncodedJSValue result = js_value::undefined;
    if (run_input(*this, text, InputUse::copy, result)) {
        copy_to_clipboard(result);
        if (!InterruptScope::requested(engine))
            vm->event_loop->run_turn(TurnMode::no_wait);
    }
    if (interrupt.disarm())
        repl_print("\n");
}

void Repl::copy_to_clipboard(EncodedJSValue encoded)
{
    if (!global) {
        repl_print_red(use_colour, "Failed to format value for clipboard\n");
        return;
    }
    JSC::VM& engine = global->vm();
    JSC::JSValue value = bridge::decode(encoded);
    std::string text;
    if (value.isNull()) {
        text = "null";
    } else if (value.isUndefined()) {
        // A string is copied as its bare characters, without the quotes print_value shows.
        text = "undefined";
    } else if (value.isString()) {
        auto scope = DECLARE_CATCH_SCOPE(engine);
        WTF::String string = value.toWTFString(global);
        // Turning a string into text can itself throw, for instance when memory runs out while a
        // joined string is flattened.
        if (JSC::Exception* thrown = scope.exception()) {
            scope.clearException();
            set_last_error(bridge::encode(thrown->value()));
            print_error_value(global, last_error, Output::raw_stdout_writer(), use_colour);
            return;
        }
        WTF::CString bytes = string.utf8();
        text.assign(bytes.data(), bytes.length());
    } else {
        StringFormatWriter writer;
        // Default options are used here, not the session's colour and quoting choices, so the
        // copied text does not follow how the value was printed.
        ConsoleFormatOptions options;
        auto scope = DECLARE_CATCH_SCOPE(engine);
        FormatStatus status = format_values(0, global, &encoded, 1, writer, options);
        if (formatting_failed(status)) {
            if (InterruptScope::requested(engine)) {
                if (scope.exception())
                    scope.clearException();
                return;
            }
            EncodedJSValue error = take_exception(global, status);
            set_last_error(error);
            print_error_value(global, error, Output::raw_stdout_writer(), use_colour);
            return;
        }
        text = std::move(writer.text);
    }

    // Stripping only removes bytes, so a buffer of the original length is large enough.
    std::string visible(text.size(), '\0');
    size_t kept = ANSI::stripEscapeSequences(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
        reinterpret_cast<uint8_t*>(visible.data()));
    // This result is a marker, not a length: the text had nothing to strip, so it is taken from
    // the original and not from the buffer.
    if (kept == ANSI::nothing_removed)
        visible = text;
    else
        visible.resize(kept);
    if (!visible.empty()) {
        std::string encoded_text(base64::encoded_len(base64::standard, visible.size()), '\0');
        std::string_view written = base64::encode(base64::standard, encoded_text, visible);
        // The OSC 52 control sequence asks the terminal to set its clipboard from base64, so "abc"
        // is sent as "YWJj" and ended by BEL. This goes through the terminal itself, so no
        // clipboard program is needed.
        std::string sequence = "\x1b]52;c;";
        sequence += written;
        sequence += '\x07';
        repl_print(sequence);
    }
    std::string message = "Copied " + std::to_string(text.size()) + " characters to clipboard";
    repl_print(use_colour ? "\x1b[2m" + message + "\x1b[0m\n" : message + "\n");
}

namespace {

// An identifier a member access can name after a dot (letters, digits, "_" and "$", not starting
// with a digit), as the completed word is read.
bool is_plain_name(std::string_view name)
{
    // Index names go here: an array offers `length` but not `0`, which could not follow a dot.
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$'))
            return false;
    return true;
}

// Appends the own string-keyed names of `object` (enumerable or not) that begin with `word` and
// were not seen before.
bool add_own_names(Host::GlobalObject* global, JSC::JSObject* object, std::string_view word,
    std::vector<std::optional<std::string>>& names, std::unordered_set<std::string>& seen)
{
    JSC::VM& engine = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(engine);
    JSC::PropertyNameArray keys(engine, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
    object->methodTable()->getOwnPropertyNames(object, global, keys, JSC::DontEnumPropertiesMode::Include);
    // A proxy's trap can throw while listing its keys. The exception is cleared and false makes
    // the whole completion fail.
    if (scope.exception()) {
        scope.clearException();
        return false;
    }
    for (const JSC::Identifier& key : keys) {
        WTF::CString bytes = key.string().string().utf8();
        std::string name(bytes.data(), bytes.length());
        // The insertion comes last, so `seen` holds only names that were really listed. A name
        // found on an object and again on its prototype is listed once, at the nearer place.
        if (name.starts_with(word) && is_plain_name(name) && seen.insert(name).second)
            names.emplace_back(std::move(name));
    }
    return true;
}

}  // namespace

std::optional<std::vector<std::optional<std::string>>> Repl::completions(std::string_view target, std::string_view word)
{
    if (!global)
        return std::nullopt;
    JSC::VM& engine = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(engine);
    std::vector<std::optional<std::string>> names;
    std::unordered_set<std::string> seen;
    JSC::JSObject* object = global;
    if (!target.empty()) {
        // The member chain before the dot, read as the script would read it (getters run, as they
        // would for the access being typed). A chain that throws completes to nothing.
        std::string code(target);
        JSC::SourceCode source = JSC::makeSource(bridge::string_from_utf8(code), JSC::SourceOrigin(),
            JSC::SourceTaintedOrigin::Untainted, "[repl]"_s);
        NakedPtr<JSC::Exception> thrown;
        JSC::JSValue value = JSC::evaluate(global, source, global, thrown);
        if (thrown || scope.exception()) {
            scope.clearException();
            return std::nullopt;
        }
        // Null and undefined have no members, which is an empty list and not a failure.
        if (value.isUndefinedOrNull())
            return names;
        // A primitive is wrapped in its object, so a string target offers the methods of
        // String.prototype.
        object = value.toObject(global);
        if (scope.exception() || !object) {
            scope.clearException();
            return std::nullopt;
        }
    } else if (!add_own_names(global, global->globalLexicalEnvironment(), word, names, seen)) {
        // The global scope's `let`, `const` and `class` names live apart from its properties.
        return std::nullopt;
    }
    // Walks from the object up its prototype chain, so own names come before inherited ones. The
    // chain ends at a prototype that is not an object.
    while (object) {
        if (!add_own_names(global, object, word, names, seen))
            return std::nullopt;
        JSC::JSValue prototype = object->getPrototype(global);
        if (scope.exception()) {
            scope.clearException();
            return std::nullopt;
        }
        object = prototype.isObject() ? JSC::asObject(prototype) : nullptr;
    }
    return names;
}

std::optional<std::string> repl_transpile(VirtualMachine*, std::string_view text)
{
    std::string_view trimmed = text;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!trimmed.empty() && blank(trimmed.front()))
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && blank(trimmed.back()))
        trimmed.remove_suffix(1);
    // None sends the caller to its own handling of blank text or to running the text as it stands.
    if (trimmed.empty())
        return std::nullopt;
    std::string source_text;
    // `{a: 1}` would parse as a block with a label, so it becomes `({a: 1})`. A closing semicolon,
    // as in `{ f(); };`, keeps it a block. A block such as `{ let x = 1 }` is wrapped too and
    // fails to parse, and the callers then run their original text, where it is a block again.
    if (trimmed.front() == '{' && trimmed.back() != ';') {
        // An object literal, not a block.
        source_text = "(";
        source_text += text;
        source_text += ")";
    } else {
        source_text.assign(text);
    }

    logger::Source source("[repl]", "file", source_text);
    // The tsx loader lets an input use TypeScript and JSX syntax.
    parser::ParserOptions options = parser::ParserOptions::init(parser::JSXPragma {}, ast::Loader::tsx);
    // The run's defines and JSX settings, with the working directory's tsconfig over them, as a
    // file there would get.
    std::string directory = script_directory();
    // Settings are looked up by file path, so the input is given the path of an imagined file in
    // the working directory.
    std::string here = directory == "/" ? "/[repl]" : directory + "/[repl]";
    module_loader::apply_run_settings(options, module_loader::file_settings(here).tsconfig);
    return node_repl::print_repl_input(source, std::move(options), false);
}

namespace {

// What the start needs to know. `eval_text` is a view into the command's context, which must
// outlive the run.
struct ReplStart {
    std::string_view eval_text;
    bool print = false;
    Repl* repl = nullptr;
};

// Buffered output is flushed and the shutdown mark set before the exit handlers run, so those
// handlers already see the VM as shutting down.
[[noreturn]] void finish(VirtualMachine* vm)
{
    if (Output::is_buffering_enabled())
        Output::flush();
    vm->is_shutting_down = true;
    vm->on_exit();
    vm->global_exit();
}

// Blocks until no timers, immediates or other live work remain; a repeating timer that is not
// cleared keeps it here. The first turn lets work already queued run before liveness is tested.
void run_until_idle(VirtualMachine* vm)
{
    EventLoop* loop = vm->event_loop;
    loop->run_turn(TurnMode::no_wait);
    while (vm->is_event_loop_alive() || vm->has_pending_immediates()) {
        loop->run_turn(TurnMode::wait_settling);
        loop->run_turn(TurnMode::no_wait);
    }
}

// Runs one given text and exits. Unlike the session it arms no Ctrl+C handling, sets no `_`,
// writes errors to standard error and makes a failure show in the exit code.
[[noreturn]] void run_non_interactive(const ReplStart& start)
{
    Repl& repl = *start.repl;
    VirtualMachine* vm = repl.vm;
    Host::GlobalObject* global = repl.global;
    JSC::VM& engine = global->vm();
    bool no_color = env_var::NO_COLOR();
    // The two streams are judged apart, since one may be a terminal while the other is redirected;
    // NO_COLOR turns off both.
    repl.use_colour = Output::stdout_colors && !no_color;
    bool error_colour = Output::stderr_colors && !no_color;
    BufferedFdWriter& err = Output::raw_stderr_writer();

    std::string_view trimmed = start.eval_text;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!trimmed.empty() && blank(trimmed.front()))
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && blank(trimmed.back()))
        trimmed.remove_suffix(1);
    if (trimmed.empty()) {
        // Blank text counts as an undefined result, shown only when printing was asked for.
        if (start.print)
            repl_print(repl.use_colour ? dim_undefined : "undefined\n");
        if (Output::is_buffering_enabled())
            Output::flush();
        run_until_idle(vm);
        vm->on_exit();
        vm->global_exit();
    }

    std::optional<std::string> code = repl_transpile(vm, start.eval_text);
    EncodedJSValue exception = js_value::undefined;
    if (!code) {
        evaluate_script(global, start.eval_text, "[eval]", exception);
        if (!js_value::is_undefined_or_null(exception)) {
            print_error_value(global, exception, err, error_colour);
            if (!vm->exit_code)
                vm->exit_code = 1;
        }
        finish(vm);
    }
    JSC::JSValue value = evaluate_script(global, *code, "[eval]", exception);
    // Never returns, because finish ends the process. The code after each call can therefore rely
    // on there being no error. An exit code that is already nonzero is kept.
    auto fail = [&](EncodedJSValue error) {
        print_error_value(global, error, err, error_colour);
        if (!vm->exit_code)
            vm->exit_code = 1;
        finish(vm);
    };
    if (!js_value::is_undefined_or_null(exception))
        fail(exception);
    if (auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(value)) {
        promise->markAsHandled(global);
        vm->event_loop->wait_for_promise(bridge::encode(promise));
        // The first two cases need no break, since finish and fail do not return.
        switch (promise->status(engine)) {
        case JSC::JSPromise::Status::Pending: finish(vm);
        case JSC::JSPromise::Status::Rejected: fail(bridge::encode(promise->result(engine)));
        default: value = promise->result(engine); break;
        }
    }
    JSC::JSValue error;
    value = unwrap_result(global, value, error);
    if (error)
        fail(bridge::encode(error));
    EncodedJSValue result = bridge::encode(value);
    // The loop can run for a long time before the value is printed, so it is protected from
    // collection until then.
    JSValue__protect(result);
    // Runs before printing, so output from timers comes first, and an object they change is shown
    // in its final state.
    run_until_idle(vm);
    if (start.print)
        repl.print_value(result);
    JSValue__unprotect(result);
    finish(vm);
}

// The globals and the time zone are set up before any input runs, whichever path follows.
[[noreturn]] void repl_start(const ReplStart& start)
{
    Repl& repl = *start.repl;
    VirtualMachine* vm = repl.vm;
    Host::GlobalObject* global = repl.global;
    JSC::VM& engine = global->vm();

    // 1, 2. The module globals and the CommonJS names of the session.
    builtins::install_builtin_module_globals(global);
    {
        auto scope = DECLARE_CATCH_SCOPE(engine);
        builtins::install_eval_commonjs_globals(global, script_directory());
        if (JSC::Exception* exception = scope.exception()) {
            scope.clearException();
            // A failure to set up the CommonJS names is reported as an uncaught exception and ends
            // the run, with code 1 unless a nonzero one is already set.
            vm->uncaught_exception(global, bridge::encode(exception->value()), false);
            if (!vm->exit_code)
                vm->exit_code = 1;
            finish(vm);
        }
    }

    // 3. The time zone.
    std::optional<std::string_view> zone = vm->env ? vm->env->get("TZ") : std::nullopt;
    // An empty TZ counts as unset and leaves the engine's zone alone.
    if (zone && !zone->empty())
        JSGlobalObject__setTimeZone(global, zone->data(), zone->size());

    // Asking to print is enough to take this path, even with no text; run_non_interactive then
    // prints undefined.
    if (!start.eval_text.empty() || start.print)
        run_non_interactive(start);
    repl.run();
    // The session printed the errors it met (an input's, a timer's, a rejection nobody handled)
    // and went on: they do not fail it. An exit code the session set itself stands.
    if (!vm->exit_code_set)
        vm->exit_code = 0;
    vm->on_exit();
    vm->global_exit();
}

}  // namespace

void repl_command_main(cli::Command::Context& context)
{
    using cli::Command::Tag;
    // The working directory's kivfig.toml, unless the option reader already loaded one.
    if (!context.config_loaded) {
        std::string path = cli::Kivfig::join_path(script_directory(), "kivfig.toml");
        if (AnyErrorCode load_error = cli::Kivfig::load_file(Tag::run, true, path, context))
            cli::Kivfig::fail(cli::Kivfig::log(), load_error);
    }
    static constexpr std::string_view orders[] = { "ipv4first", "ipv6first", "verbatim", "0", "4", "6" };
    bool known_order = false;
    for (std::string_view order : orders)
        known_order = known_order || context.dns_result_order == order;
    // Checked before the VM starts, so a bad setting ends the process without running preloads.
    // The match is exact: other spellings, and an empty value, are refused.
    if (!known_order) {
        Output::write_str(false, Output::pretty_fmt("<r><red>error<r><d>:<r> Invalid DNS result order.\n", Output::stderr_colors));
        Output::flush();
        Global::exit(1);
    }

    vm::RunEntryOptions options = cli::runtime_entry_options(context);
    // The command's own word is among the positionals and is left out. What remains, followed by
    // the passthrough arguments, becomes the script's arguments in that order.
    for (const std::string& argument : context.positionals)
        if (argument != "repl")
            options.script_arguments.push_back(argument);
    for (const std::string& argument : context.passthrough)
        options.script_arguments.push_back(argument);

    VirtualMachine* vm = vm::start_main_vm({}, options);
    // Preloads run before the session's own globals are installed by repl_start.
    vm::run_debugger_and_preloads(vm, options);
    // Static storage keeps the record's address valid through the exit handlers, independent of
    // this function's frame.
    static Repl repl;
    repl.vm = vm;
    repl.global = vm->global;
    // repl_start and evaluate_raw use the global without testing it, so a missing one stops the
    // process here.
    if (!repl.global)
        panic_with_message("opaque_deref: null FFI handle");
    ReplStart start;
    start.eval_text = context.eval_script;
    start.print = context.eval_and_print;
    start.repl = &repl;
    repl_start(start);
}

}  // namespace kiv::repl

#endif
