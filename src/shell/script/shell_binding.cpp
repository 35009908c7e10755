// The natives of the script-facing shell: template conversion and parsing into a ParsedShellScript,
// its setters, brace expansion, escaping, the testing module's token and tree dumps, and the
// script source of `$` and its classes.

#include "shell/script/shell_interface.h"

#include <string>
#include <vector>

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/PropertyNameArray.h>

#include "engine/argument_errors.h"
#include "engine/error_codes.h"
#include "engine/global_object.h"
#include "engine/kiv_string.h"
#include "shell/script/parsed_shell_script.generated.h"
#include "shell/script/parsed_shell_script.h"
#include "shell/shell_script_builder.h"
#include "shell/syntax/braces.h"
#include "shell/syntax/parse.h"
#include "web/blob.h"
#include "web/blob.generated.h"

namespace kiv {
void register_shell_classes();
}

namespace kiv::shell {

using JSC::JSValue;
namespace Global = kiv::JSGlobalObject;

std::atomic<uint64_t> ParsedShellScript::live_count { 0 };

namespace {

NativeShellFunction create_interpreter_native = nullptr;

JSC::EncodedJSValue throw_text(JSC::JSGlobalObject* global, std::string_view message)
{
    Global::throw_message(global, message);
    return {};
}

JSValue string_from_utf8(JSC::VM& vm, std::string_view bytes)
{
    return JSC::jsString(vm, WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(bytes.data()), bytes.size())));
}

// The value's text as UTF-8; false with an exception pending when the conversion throws.
bool utf8_of(JSC::JSGlobalObject* global, JSValue value, std::string& out)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    WTF::String text = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, false);
    CString utf8 = text.utf8();
    out.assign(utf8.data(), utf8.length());
    return true;
}

// A `length` read as the template's arrays have it: NaN, negatives and the largest double are 0,
// huge values are clamped to 2^51-1, fractions truncated.
bool length_of(JSC::JSGlobalObject* global, JSValue value, uint64_t& length)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    length = 0;
    if (auto* array = JSC::jsDynamicCast<JSC::JSArray*>(value)) {
        length = array->length();
        return true;
    }
    if (!value.isObject())
        return true;
    JSValue property = value.get(global, global->vm().propertyNames->length);
    RETURN_IF_EXCEPTION(scope, false);
    double number = property.toNumber(global);
    RETURN_IF_EXCEPTION(scope, false);
    if (!(number > 0) || number == std::numeric_limits<double>::max())
        return true;
    constexpr double most = 2251799813685247.0;
    length = static_cast<uint64_t>(number > most ? most : number);
    return true;
}

// Template strings and values as one script text: raw strings are shell syntax; each value is
// plain text, a string kept aside behind a placeholder, or a value kept aside (buffers, blobs,
// streams, responses) behind an object placeholder.
class TemplateConversion {
public:
    TemplateConversion(JSC::JSGlobalObject* global, JSC::JSArray* held)
        : global_(global)
        , vm_(global->vm())
        , held_(held)
    {
    }

    ShellScript script;

    bool run(JSValue strings, JSValue values)
    {
        auto scope = DECLARE_THROW_SCOPE(vm_);
        uint64_t count, value_count;
        if (!length_of(global_, strings, count) || !length_of(global_, values, value_count))
            return false;
        for (uint64_t i = 0; i < count; ++i) {
            JSValue raw = strings.get(global_, static_cast<unsigned>(i));
            RETURN_IF_EXCEPTION(scope, false);
            if (!append_raw(raw))
                return false;
            if (i + 1 < count) {
                if (i >= value_count) {
                    throw_text(global_, "Shell script is missing JSValue arg");
                    return false;
                }
                JSValue value = values.get(global_, static_cast<unsigned>(i));
                RETURN_IF_EXCEPTION(scope, false);
                if (!append_value(value))
                    return false;
            }
        }
        return true;
    }

private:
    bool nul_error(std::string_view text, bool quoted)
    {
        std::string message = "The shell argument must be a string without null bytes. Received ";
        if (quoted)
            message += '"';
        message.append(text);
        if (quoted)
            message += '"';
        Global::throw_value(global_, Global::create_error_with_code(global_, ErrorCode::ERR_INVALID_ARG_VALUE, message));
        return false;
    }

    // Shell syntax, copied as it is.
    bool append_raw(JSValue raw)
    {
        KivString string;
        if (!KivString__fromJS(global_, JSValue::encode(raw), &string)) {
            string.deref();
            return false;
        }
        ByteList text;
        bool valid = ShellScript::append_string_utf8(text, string);
        string.deref();
        if (!valid) {
            throw_text(global_, "Shell script string contains invalid UTF-16");
            return false;
        }
        if (text.view().find('\0') != std::string_view::npos)
            return nul_error(text.view(), true);
        script.script.append(text.view());
        return true;
    }

    bool append_string(JSValue value)
    {
        switch (script.append_value(global_, JSValue::encode(value))) {
        case ShellScript::Append::ok: return true;
        case ShellScript::Append::thrown: return false;
        case ShellScript::Append::invalid_text: throw_text(global_, "Shell script string contains invalid UTF-16"); return false;
        }
        return false;
    }

    void hold(JSValue value)
    {
        char placeholder[32];
        int n = std::snprintf(placeholder, sizeof placeholder, "\x08__kiv_%u", held_->length());
        held_->push(global_, value);
        script.script.append(std::string_view(placeholder, static_cast<size_t>(n)));
    }

    bool is_instance_of_global(JSValue value, ASCIILiteral name)
    {
        auto scope = DECLARE_THROW_SCOPE(vm_);
        JSValue constructor = global_->get(global_, JSC::Identifier::fromString(vm_, name));
        RETURN_IF_EXCEPTION(scope, false);
        if (!constructor.isObject() || !value.isObject())
            return false;
        JSValue prototype = constructor.get(global_, vm_.propertyNames->prototype);
        RETURN_IF_EXCEPTION(scope, false);
        if (!prototype.isObject())
            return false;
        bool found = JSC::JSObject::defaultHasInstance(global_, value, prototype);
        RETURN_IF_EXCEPTION(scope, false);
        return found;
    }

    bool append_value(JSValue value)
    {
        auto scope = DECLARE_THROW_SCOPE(vm_);
        if (!value)
            return true;
        if (JSC::jsDynamicCast<JSC::JSArrayBufferView*>(value) || JSC::jsDynamicCast<JSC::JSArrayBuffer*>(value)) {
            hold(value);
            return true;
        }
        if (!value.isCell())
            return append_string(value);
        if (!value.isObject() || JSC::jsDynamicCast<JSC::StringObject*>(value))
            return append_string(value);
        if (web::Blob* blob = Blob__fromJS(JSValue::encode(value)); blob && blob->store && blob->store->is_path()) {
            // A file made from a path stands for its path, as text.
            const std::string& path = blob->store->path;
            if (path.find('\0') != std::string::npos)
                return nul_error(path, false);
            if (!script.append_text_piece(path)) {
                throw_text(global_, "Shell script string contains invalid UTF-16");
                return false;
            }
            return true;
        }
        if (is_instance_of_global(value, "Blob"_s) || is_instance_of_global(value, "ReadableStream"_s)
            || is_instance_of_global(value, "Response"_s)) {
            hold(value);
            return true;
        }
        RETURN_IF_EXCEPTION(scope, false);
        if (JSC::isArray(global_, value)) {
            RETURN_IF_EXCEPTION(scope, false);
            uint64_t length;
            if (!length_of(global_, value, length))
                return false;
            for (uint64_t i = 0; i < length; ++i) {
                JSValue element = value.get(global_, static_cast<unsigned>(i));
                RETURN_IF_EXCEPTION(scope, false);
                if (!append_value(element))
                    return false;
                if (i + 1 < length)
                    script.script.append_byte(' ');
            }
            return true;
        }
        JSC::JSObject* object = value.getObject();
        JSValue raw = object->get(global_, JSC::Identifier::fromString(vm_, "raw"_s));
        RETURN_IF_EXCEPTION(scope, false);
        if (!raw.isUndefined())
            return append_raw(raw);
        JSValue to_string = object->get(global_, vm_.propertyNames->toString);
        RETURN_IF_EXCEPTION(scope, false);
        if (to_string.isCallable())
            return append_string(value);
        std::string shown = "[object Object]";
        std::string message = "Invalid JS object used in shell: " + shown + ", you might need to call `.toString()` on it";
        throw_text(global_, message);
        return false;
    }

    JSC::JSGlobalObject* global_;
    JSC::VM& vm_;
    JSC::JSArray* held_;
};

// The held strings as UTF-8, which the lexer splices.
struct SplicedStrings {
    std::vector<ByteList> storage;
    std::vector<std::string_view> views;

    explicit SplicedStrings(const ShellScript& script)
    {
        storage.reserve(script.strings.size());
        for (const KivString& string : script.strings) {
            storage.emplace_back();
            ShellScript::append_string_utf8(storage.back(), string);
        }
        for (const ByteList& bytes : storage)
            views.push_back(bytes.view());
    }
};

JSC::EncodedJSValue throw_parse_failure(JSC::JSGlobalObject* global, const ParseResult& result, const char* what)
{
    if (result.error == ParseError::SubshellDepthExceeded) {
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        JSC::JSObject* error = JSC::createError(global, WTF::String::fromLatin1(what));
        error->putDirect(vm, JSC::Identifier::fromString(vm, "code"_s), JSC::jsString(vm, WTF::String("SubshellDepthExceeded"_s)));
        JSC::throwException(global, scope, error);
        return {};
    }
    return throw_text(global, result.message);
}

JSC_DEFINE_HOST_FUNCTION(createParsedShellScript, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() < 2) {
        Global::throw_not_enough_arguments(global, "Kiv.$", 2, frame->argumentCount());
        return {};
    }
    JSC::JSArray* held = JSC::constructEmptyArray(global, nullptr);
    RETURN_IF_EXCEPTION(scope, {});
    TemplateConversion conversion(global, held);
    if (!conversion.run(frame->argument(0), frame->argument(1)))
        return {};
    if (conversion.script.script.size() >= UINT32_MAX)
        return throw_text(global, "Shell script is too long");
    SplicedStrings strings(conversion.script);
    auto args = std::make_unique<ParsedScriptArgs>();
    ScriptInput input {conversion.script.script.view(), strings.views.data(), static_cast<uint32_t>(strings.views.size()), held->length()};
    ParseResult result = parse_script({args->arena.allocator()}, input);
    if (result.error != ParseError::none)
        return throw_parse_failure(global, result, "failed to lex/parse shell");
    args->script = result.script;
    auto* record = new ParsedShellScript();
    record->value_count = held->length();
    record->arena_bytes = args->arena.used_bytes();
    record->args = std::move(args);
    ParsedShellScript::live_count.fetch_add(1, std::memory_order_relaxed);
    EncodedJSValue wrapper = ParsedShellScript__create(global, record);
    ParsedShellScript__valuesSetCachedValue(wrapper, global, JSValue::encode(held));
    return static_cast<JSC::EncodedJSValue>(wrapper);
}

// The values a parsed script holds, for the interface script: a Response among them is
// read there before the run starts.
JSC_DEFINE_HOST_FUNCTION(shellHeldValues, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    EncodedJSValue wrapper = JSValue::encode(frame->argument(0));
    if (!ParsedShellScript__fromJS(wrapper))
        return JSValue::encode(JSC::jsUndefined());
    return static_cast<JSC::EncodedJSValue>(ParsedShellScript__valuesGetCachedValue(wrapper));
}

JSC_DEFINE_HOST_FUNCTION(createShellInterpreterMissing, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    return throw_text(global, "shell: the interpreter is not built into this kiv");
}

enum class Dump : uint8_t { tokens, tree };

JSC::EncodedJSValue dump(JSC::JSGlobalObject* global, JSC::CallFrame* frame, Dump what)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() < 2) {
        std::string message = "shell_parse: expected 2 arguments, got " + std::to_string(frame->argumentCount());
        return throw_text(global, message);
    }
    JSC::JSArray* held = JSC::constructEmptyArray(global, nullptr);
    RETURN_IF_EXCEPTION(scope, {});
    TemplateConversion conversion(global, held);
    if (!conversion.run(frame->argument(0), frame->argument(1)))
        return {};
    if (conversion.script.script.size() >= UINT32_MAX)
        return throw_text(global, "Shell script is too long");
    SplicedStrings strings(conversion.script);
    Arena arena;
    ScriptInput input {conversion.script.script.view(), strings.views.data(), static_cast<uint32_t>(strings.views.size()), held->length()};
    ByteList json;
    if (what == Dump::tokens) {
        std::string_view error;
        bool deep = false;
        if (!lex_to_json({arena.allocator()}, input, json, error, deep)) {
            ParseResult failed;
            failed.error = deep ? ParseError::SubshellDepthExceeded : ParseError::Lex;
            failed.message = error;
            return throw_parse_failure(global, failed, "failed to lex shell");
        }
    } else {
        ParseResult result = parse_script({arena.allocator()}, input);
        if (result.error != ParseError::none)
            return throw_parse_failure(global, result, "failed to lex/parse shell");
        write_json(result.script, json);
    }
    return JSValue::encode(string_from_utf8(vm, json.view()));
}

JSC_DEFINE_HOST_FUNCTION(shellLex, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return dump(global, frame, Dump::tokens); }
JSC_DEFINE_HOST_FUNCTION(shellParse, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return dump(global, frame, Dump::tree); }

// Kiv.$.braces(pattern, { tokenize, parse })
JSC_DEFINE_HOST_FUNCTION(shellBraces, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::string pattern;
    if (!utf8_of(global, frame->argument(0), pattern))
        return {};
    bool want_tokens = false, want_tree = false;
    JSValue options = frame->argument(1);
    if (!options.isUndefinedOrNull()) {
        if (!options.isObject())
            return throw_text(global, "Type error");
        JSValue tokenize_option = options.get(global, JSC::Identifier::fromString(vm, "tokenize"_s));
        RETURN_IF_EXCEPTION(scope, {});
        JSValue parse_option = options.get(global, JSC::Identifier::fromString(vm, "parse"_s));
        RETURN_IF_EXCEPTION(scope, {});
        want_tokens = tokenize_option.toBoolean(global);
        want_tree = parse_option.toBoolean(global);
    }
    braces::Tokens tokens = braces::tokenize(pattern);
    if (want_tokens) {
        ByteList json;
        braces::tokens_to_json(tokens, json);
        return JSValue::encode(string_from_utf8(vm, json.view()));
    }
    if (want_tree) {
        ByteList json;
        braces::Status status = braces::parse_to_json(tokens, json);
        if (status != braces::Status::success)
            return throw_text(global, std::string(braces::status_name(status)) + " failed to parse braces");
        return JSValue::encode(string_from_utf8(vm, json.view()));
    }
    uint32_t oversize = braces::expand_sequences(tokens);
    uint32_t count = oversize ? oversize : braces::count_expansions(tokens);
    JSC::MarkedArgumentBuffer results;
    if (count == 0) {
        results.append(string_from_utf8(vm, pattern));
    } else {
        if (count > braces::max_expansions)
            return throw_text(global, "Too many brace expansions (" + std::to_string(count) + " > " + std::to_string(braces::max_expansions) + ")");
        std::vector<std::string> outputs;
        braces::Status status = braces::expand(tokens, outputs);
        if (status == braces::Status::TooManyBraces)
            return throw_text(global, "Too many braces in brace expansion");
        if (status == braces::Status::UnexpectedToken)
            return throw_text(global, "Unexpected token while expanding braces");
        for (const std::string& output : outputs)
            results.append(string_from_utf8(vm, output));
    }
    JSC::JSArray* array = JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), results);
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(array);
}

// Kiv.$.escape(text): unchanged without special characters, else in double quotes with `"`, `$`,
// `\` and the backquote escaped.
JSC_DEFINE_HOST_FUNCTION(shellEscape, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() < 1)
        return throw_text(global, "shell escape expected at least 1 argument");
    WTF::String text = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    bool special = false;
    for (unsigned i = 0; i < text.length() && !special; ++i)
        special = ShellScript::is_special(text.characterAt(i));
    if (!special)
        return JSValue::encode(JSC::jsString(vm, text));
    WTF::StringBuilder quoted;
    quoted.append('"');
    for (unsigned i = 0; i < text.length(); ++i) {
        char16_t c = text.characterAt(i);
        if (c == '"' || c == '$' || c == '\\' || c == '`')
            quoted.append('\\');
        quoted.append(c);
    }
    quoted.append('"');
    return JSValue::encode(JSC::jsString(vm, quoted.toString()));
}

// `$` and its classes, evaluated once per global object; called with the two natives.
constexpr ASCIILiteral shell_interface_source = R"JS((function (createShellInterpreter, createParsedShellScript, heldValues) {
  "use strict";
  const cwdSymbol = Symbol("cwd"), envSymbol = Symbol("env"), throwsSymbol = Symbol("throws");
  let defaultEnv = process.env || {};
  const originalDefaultEnv = defaultEnv;
  let defaultCwd = undefined;
  const ObjectAssign = Object.assign, ObjectDefineProperty = Object.defineProperty, ObjectSetPrototypeOf = Object.setPrototypeOf;
  const JSONParse = JSON.parse, BlobConstructor = Blob, PromiseConstructor = Promise, Uint8ArrayConstructor = Uint8Array;
  const ResponseConstructor = Response, responseBlob = ResponseConstructor.prototype.blob;
  const PromiseAll = PromiseConstructor.all.bind(PromiseConstructor), FunctionCall = Function.prototype.call;
  const processCwd = () => process.cwd();
  const sameDirectory = path => path === undefined || path === "." || path === "" || path === "./";
  function bufferToJSON() { return this.toString(); }

  class ShellOutput {
    stdout;
    stderr;
    exitCode;
    constructor(stdout, stderr, exitCode) {
      this.stdout = stdout;
      this.stderr = stderr;
      this.exitCode = exitCode;
    }
    text(encoding) { return this.stdout.toString(encoding); }
    json() { return JSONParse(this.stdout.toString()); }
    arrayBuffer() { return this.stdout.buffer; }
    bytes() { return new Uint8ArrayConstructor(this.arrayBuffer()); }
    blob() { return new BlobConstructor([this.stdout]); }
  }

  const outputs = new WeakMap();
  class ShellError extends Error {
    info;
    exitCode;
    stdout;
    stderr;
    constructor() { super(""); }
    text(encoding) { return outputs.get(this).text(encoding); }
    json() { return outputs.get(this).json(); }
    arrayBuffer() { return outputs.get(this).arrayBuffer(); }
    bytes() { return outputs.get(this).bytes(); }
    blob() { return outputs.get(this).blob(); }
  }
  function initShellError(error, output, code) {
    error.message = "Failed with exit code " + code;
    outputs.set(error, output);
    error.name = "ShellError";
    ObjectDefineProperty(error, "info", { value: { exitCode: code, stderr: output.stderr, stdout: output.stdout }, writable: true, enumerable: false, configurable: true });
    error.info.stdout.toJSON = bufferToJSON;
    error.info.stderr.toJSON = bufferToJSON;
    error.stdout = output.stdout;
    error.stderr = output.stderr;
    error.exitCode = code;
  }

  class ShellPromise extends PromiseConstructor {
    #args = undefined;
    #hasRun = false;
    #throws = true;
    #resolve;
    #reject;
    #fail;
    constructor(args, throws) {
      let resolve, reject;
      super((res, rej) => { resolve = res; reject = rej; });
      this.#fail = reject;
      this.#throws = throws;
      this.#args = args;
      const potentialError = new ShellError();
      this.#resolve = (code, stdout, stderr) => {
        const output = new ShellOutput(stdout, stderr, code);
        if (this.#throws && code !== 0) {
          initShellError(potentialError, output, code);
          reject(potentialError);
        } else {
          resolve(output);
        }
      };
      this.#reject = (code, stdout, stderr) => {
        initShellError(potentialError, new ShellOutput(stdout, stderr, code), code);
        reject(potentialError);
      };
    }
    static get [Symbol.species]() { return PromiseConstructor; }
    #throwIfRunning() {
      if (this.#hasRun) throw new Error("Shell is already running");
    }
    cwd(newCwd) {
      this.#throwIfRunning();
      if (sameDirectory(newCwd)) newCwd = defaultCwd ?? processCwd();
      this.#args.setCwd(newCwd);
      return this;
    }
    env(newEnv) {
      this.#throwIfRunning();
      if (newEnv === undefined) newEnv = defaultEnv;
      this.#args.setEnv(newEnv);
      return this;
    }
    quiet(isQuiet) {
      this.#throwIfRunning();
      this.#args.setQuiet(isQuiet ?? true);
      return this;
    }
    nothrow() {
      this.#throws = false;
      return this;
    }
    throws(doThrow) {
      this.#throws = !!doThrow;
      return this;
    }
    async text(encoding) {
      const { stdout } = await this.#quiet();
      return stdout.toString(encoding);
    }
    async json() {
      const { stdout } = await this.#quiet();
      return JSONParse(stdout.toString());
    }
    async *lines() {
      const { stdout } = await this.#quiet();
      yield* stdout.toString().split("\n");
    }
    async arrayBuffer() {
      const { stdout } = await this.#quiet();
      return stdout.buffer;
    }
    async bytes() {
      const { stdout } = await this.#quiet();
      return new Uint8ArrayConstructor(stdout.buffer);
    }
    async blob() {
      const { stdout } = await this.#quiet();
      return new BlobConstructor([stdout]);
    }
    #quiet() {
      this.#throwIfRunning();
      this.#args.setQuiet(true);
      return this;
    }
    run() {
      this.#run();
      return this;
    }
    #run() {
      if (this.#hasRun) return;
      this.#hasRun = true;
      const args = this.#args;
      this.#args = undefined;
      // A Response body lives on the script side: it is read whole before the
      // commands start and stands in as a Blob, so `cmd < ${response}` reads it and an
      // output redirection to it fails as one to any in-memory Blob does.
      const held = heldValues(args);
      const reads = [];
      for (let i = 0; held && i < held.length; i++) {
        const value = held[i];
        if (value instanceof ResponseConstructor) reads.push(FunctionCall.call(responseBlob, value).then(blob => { held[i] = blob; }));
      }
      if (reads.length === 0) return this.#start(args);
      PromiseAll(reads).then(() => this.#start(args)).then(undefined, this.#fail);
    }
    #start(args) {
      const interpreter = createShellInterpreter(this.#resolve, this.#reject, args);
      interpreter.run();
    }
    then(onFulfilled, onRejected) {
      // Handlers first: a script of builtins can settle the promise before run() returns.
      const derived = super.then(onFulfilled, onRejected);
      this.#run();
      return derived;
    }
  }

  function ShellPrototype() {}
  ShellPrototype.prototype[cwdSymbol] = undefined;
  ShellPrototype.prototype[envSymbol] = undefined;
  ShellPrototype.prototype[throwsSymbol] = true;
  const methods = {
    env(newEnv) {
      if (newEnv === undefined || newEnv === originalDefaultEnv) this[envSymbol] = originalDefaultEnv;
      else if (newEnv) this[envSymbol] = ObjectAssign({}, newEnv);
      else throw new TypeError("env must be an object or undefined");
      return this;
    },
    cwd(newCwd) {
      if (newCwd !== undefined && typeof newCwd !== "string") throw new TypeError("cwd must be a string or undefined");
      if (newCwd === "." || newCwd === "" || newCwd === "./") newCwd = defaultCwd ?? processCwd();
      this[cwdSymbol] = newCwd;
      return this;
    },
    nothrow() {
      this[throwsSymbol] = false;
      return this;
    },
    throws(doThrow) {
      this[throwsSymbol] = !!doThrow;
      return this;
    },
  };
  for (const name of ["env", "cwd", "nothrow", "throws"])
    ObjectDefineProperty(ShellPrototype.prototype, name, { value: methods[name], writable: true, enumerable: false, configurable: true });

  function makeTag(name) {
    const tag = {
      [name](first, ...values) {
        if (first?.raw === undefined) throw new Error("Please use '$' as a tagged template function: $`cmd arg1 arg2`");
        const parsed = createParsedShellScript(first.raw, values);
        const cwd = tag[cwdSymbol], env = tag[envSymbol];
        if (cwd) parsed.setCwd(cwd);
        if (env) parsed.setEnv(env);
        return new ShellPromise(parsed, tag[throwsSymbol]);
      },
    }[name];
    ObjectSetPrototypeOf(tag, ShellPrototype.prototype);
    return tag;
  }

  function Shell() {
    if (new.target === undefined) throw new TypeError("Class constructor Shell cannot be invoked without 'new'");
    const tag = makeTag("Shell");
    ObjectDefineProperty(tag, "name", { value: "Shell", configurable: true, enumerable: true, writable: false });
    return tag;
  }
  ObjectSetPrototypeOf(Shell, ShellPrototype);
  ObjectDefineProperty(Shell, "prototype", { value: ShellPrototype.prototype, writable: false, enumerable: false, configurable: false });

  const KivShell = makeTag("KivShell");
  KivShell[cwdSymbol] = defaultCwd;
  KivShell[envSymbol] = defaultEnv;
  KivShell[throwsSymbol] = true;
  for (const [key, value] of [["Shell", Shell], ["ShellPromise", ShellPromise], ["ShellError", ShellError]])
    ObjectDefineProperty(KivShell, key, { value, writable: false, enumerable: true, configurable: false });
  return KivShell;
}))JS"_s;

JSValue make_shell(Host::GlobalObject* global, JSC::JSObject*)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::SourceCode source = JSC::makeSource(WTF::String(shell_interface_source), JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted,
        WTF::String("kiv:shell"_s));
    NakedPtr<JSC::Exception> exception;
    JSValue factory = JSC::evaluate(global, source, JSC::jsUndefined(), exception);
    if (exception) {
        JSC::throwException(global, scope, exception->value());
        return {};
    }
    JSC::MarkedArgumentBuffer natives;
    NativeShellFunction interpreter = create_interpreter_native ? create_interpreter_native : createShellInterpreterMissing;
    natives.append(JSC::JSFunction::create(vm, global, 3, "createShellInterpreter"_s, interpreter, JSC::ImplementationVisibility::Private));
    natives.append(JSC::JSFunction::create(vm, global, 2, "createParsedShellScript"_s, createParsedShellScript, JSC::ImplementationVisibility::Private));
    natives.append(JSC::JSFunction::create(vm, global, 1, "heldValues"_s, shellHeldValues, JSC::ImplementationVisibility::Private));
    JSValue tag = JSC::call(global, factory, JSC::getCallData(factory), JSC::jsUndefined(), natives);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSObject* object = tag.getObject();
    object->putDirect(vm, JSC::Identifier::fromString(vm, "braces"_s),
        JSC::JSFunction::create(vm, global, 2, "braces"_s, shellBraces, JSC::ImplementationVisibility::Public), 0);
    object->putDirect(vm, JSC::Identifier::fromString(vm, "escape"_s),
        JSC::JSFunction::create(vm, global, 1, "escape"_s, shellEscape, JSC::ImplementationVisibility::Public), 0);
    return tag;
}

} // namespace

HostCallResult ParsedShellScript::set_cwd(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    std::string path;
    if (!utf8_of(global, frame->argument(0), path))
        return HostCallResult::thrown();
    cwd = std::move(path);
    return HostCallResult::ok(js_value::undefined);
}

HostCallResult ParsedShellScript::set_env(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue value = frame->argument(0);
    if (!value.isObject()) {
        Global::throw_type_error(global, "env must be an object");
        return HostCallResult::thrown();
    }
    JSC::JSObject* object = value.getObject();
    JSC::PropertyNameArray names(vm, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
    object->methodTable()->getOwnPropertyNames(object, global, names, JSC::DontEnumPropertiesMode::Exclude);
    RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
    ShellEnvMap env;
    for (const JSC::Identifier& name : names) {
        JSValue entry = object->get(global, name);
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        if (entry.isUndefined())
            continue;
        std::string text;
        if (!utf8_of(global, entry, text))
            return HostCallResult::thrown();
        CString key = name.string().string().utf8();
        env.put_copy(std::string_view(key.data(), key.length()), text);
    }
    export_env = std::move(env);
    return HostCallResult::ok(js_value::undefined);
}

HostCallResult ParsedShellScript::set_quiet(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    quiet = frame->argument(0).toBoolean(global);
    return HostCallResult::ok(js_value::undefined);
}

void ParsedShellScript::finalize()
{
    live_count.fetch_sub(1, std::memory_order_relaxed);
    delete this;
}

size_t ParsedShellScript::estimated_size() const { return sizeof(*this) + arena_bytes + value_count * sizeof(void*); }

EncodedJSValue parsed_shell_script_values(EncodedJSValue wrapper) { return ParsedShellScript__valuesGetCachedValue(wrapper); }

void set_create_shell_interpreter(NativeShellFunction function) { create_interpreter_native = function; }

void register_script_interface()
{
    register_shell_classes();
    Host::register_kiv_lazy("$", make_shell);
}

JSValue create_shell_lex(Host::GlobalObject* global)
{
    return JSC::JSFunction::create(global->vm(), global, 2, "shellLex"_s, shellLex, JSC::ImplementationVisibility::Public);
}

JSValue create_shell_parse(Host::GlobalObject* global)
{
    return JSC::JSFunction::create(global->vm(), global, 2, "shellParse"_s, shellParse, JSC::ImplementationVisibility::Public);
}

} // namespace kiv::shell
