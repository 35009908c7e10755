#include "node/inspector_binding.h"

#include <memory>
#include <string>
#include <vector>

#include <JavaScriptCore/DeferGC.h>
#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSGlobalLexicalEnvironment.h>
#include <JavaScriptCore/JSLock.h>
#include <JavaScriptCore/JSONObject.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/SourceProvider.h>
#include <JavaScriptCore/Strong.h>
#include <openssl/sha.h>
#include <wtf/URL.h>
#include <wtf/text/StringToIntegerConversion.h>

#include "engine/global_object.h"
#include "node/binding_functions.h"
#include "vm/debugger/debugger_settings.h"
#include "vm/services/code_coverage.h"
#include "vm/services/cpu_profiler.h"
#include "sys/file_helpers.h"
#include "vm/services/heap_capture.h"
#include "vm/services/heap_sampling.h"
#include "vm/errors/saved_source_maps.h"
#include "vm/services/script_watch.h"
#include "vm/virtual_machine.h"

namespace kiv::node_inspector {

namespace {

using JSC::JSValue;

// The session's start on the profile's clock, which its stop takes back.
JSC_DEFINE_HOST_FUNCTION(inspectorStartProfiler, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    if (!CPUProfiler::is_running())
        CPUProfiler::start(global->vm());
    return JSValue::encode(JSC::jsNumber(CPUProfiler::now_micros()));
}

// stopProfiler(since): the profile document as parsed JSON; undefined when this thread's engine
// never sampled. While the command line's profile samples this thread, the session gets the
// samples since its start and the sampling goes on, so the profile written at exit stays whole.
JSC_DEFINE_HOST_FUNCTION(inspectorStopProfiler, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::string document;
    JSValue since = frame->argument(0);
    bool shared = cpu_profile_samples(vm) && since.isNumber();
    if (shared ? !CPUProfiler::profile_since(vm, global, since.asNumber(), &document) : !CPUProfiler::stop(vm, global, &document, nullptr))
        return JSValue::encode(JSC::jsUndefined());
    JSValue parsed = JSC::JSONParse(global, WTF::String::fromUTF8(document.c_str()));
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(parsed);
}

JSC_DEFINE_HOST_FUNCTION(inspectorIsProfilerRunning, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    return JSValue::encode(JSC::jsBoolean(CPUProfiler::is_running()));
}

// The caller has checked that the interval is a positive number of microseconds.
JSC_DEFINE_HOST_FUNCTION(inspectorSetSamplingInterval, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    double micros = frame->argument(0).toNumber(global);
    CPUProfiler::set_sampling_interval(int32_t(std::clamp(micros, 1.0, 1e9)));
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(inspectorStartCoverage, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    coverage::start_session(global->vm());
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(inspectorStopCoverage, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    coverage::stop_session();
    return JSValue::encode(JSC::jsUndefined());
}

JSC::JSObject* range_object(JSC::JSGlobalObject* global, const coverage::CountedRange& range)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global, global->objectPrototype(), 3);
    object->putDirect(vm, JSC::Identifier::fromString(vm, "startOffset"_s), JSC::jsNumber(range.start));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "endOffset"_s), JSC::jsNumber(range.end));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "count"_s), JSC::jsNumber(double(range.count)));
    return object;
}

// takeCoverage(): [{ scriptId, url, functions: [{ functionName, ranges, isBlockCoverage }] }] of
// the sources compiled since the session's start.
JSC_DEFINE_HOST_FUNCTION(inspectorTakeCoverage, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::vector<coverage::ScriptRanges> scripts = coverage::collect_ranges(vm);
    JSC::JSArray* list = JSC::constructEmptyArray(global, nullptr, scripts.size());
    RETURN_IF_EXCEPTION(scope, {});
    auto name = [&](ASCIILiteral text) { return JSC::Identifier::fromString(vm, text); };
    for (size_t i = 0; i < scripts.size(); ++i) {
        const coverage::ScriptRanges& script = scripts[i];
        JSC::JSArray* functions = JSC::constructEmptyArray(global, nullptr, script.functions.size());
        RETURN_IF_EXCEPTION(scope, {});
        for (size_t f = 0; f < script.functions.size(); ++f) {
            const coverage::FunctionRanges& function = script.functions[f];
            JSC::JSArray* ranges = JSC::constructEmptyArray(global, nullptr, function.ranges.size());
            RETURN_IF_EXCEPTION(scope, {});
            for (size_t r = 0; r < function.ranges.size(); ++r) {
                ranges->putDirectIndex(global, r, range_object(global, function.ranges[r]));
                RETURN_IF_EXCEPTION(scope, {});
            }
            JSC::JSObject* entry = JSC::constructEmptyObject(global, global->objectPrototype(), 3);
            entry->putDirect(vm, name("functionName"_s), JSC::jsString(vm, WTF::String::fromUTF8(function.name.c_str())));
            entry->putDirect(vm, name("ranges"_s), ranges);
            entry->putDirect(vm, name("isBlockCoverage"_s), JSC::jsBoolean(function.block_coverage));
            functions->putDirectIndex(global, f, entry);
            RETURN_IF_EXCEPTION(scope, {});
        }
        JSC::JSObject* entry = JSC::constructEmptyObject(global, global->objectPrototype(), 3);
        entry->putDirect(vm, name("scriptId"_s), JSC::jsString(vm, WTF::String::number(script.script_id)));
        entry->putDirect(vm, name("url"_s), JSC::jsString(vm, WTF::String::fromUTF8(script.url.c_str())));
        entry->putDirect(vm, name("functions"_s), functions);
        list->putDirectIndex(global, i, entry);
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSValue::encode(list);
}

JSC_DEFINE_HOST_FUNCTION(inspectorCollectGarbage, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    JSC::JSLockHolder lock(vm);
    vm.heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
    return JSValue::encode(JSC::jsUndefined());
}

// heapObjectId(value): the heap object id of an object, function or symbol (a number).
JSC_DEFINE_HOST_FUNCTION(inspectorHeapObjectId, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    JSValue value = frame->argument(0);
    if (!value.isCell())
        return JSValue::encode(JSC::jsNumber(0));
    JSC::JSLockHolder lock(vm);
    return JSValue::encode(JSC::jsNumber(static_cast<double>(heap::heap_object_id(vm, value.asCell()))));
}

// objectByHeapObjectId(id): the live object or function with that heap object id, else undefined
// (the engine's own cells and the other values are not handed to script).
JSC_DEFINE_HOST_FUNCTION(inspectorObjectByHeapObjectId, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    JSValue id = frame->argument(0);
    if (!id.isNumber() || id.asNumber() < 0 || id.asNumber() > 9007199254740991.0)
        return JSValue::encode(JSC::jsUndefined());
    JSC::JSLockHolder lock(vm);
    JSC::JSCell* cell = heap::cell_with_heap_object_id(vm, static_cast<uint64_t>(id.asNumber()));
    if (!cell || !cell->isObject())
        return JSValue::encode(JSC::jsUndefined());
    JSC::JSObject* object = JSC::asObject(cell);
    // Scopes and the global's proxy are no program's objects, as for queryObjects.
    if (object->type() == JSC::GlobalProxyType || object->isEnvironment())
        return JSValue::encode(JSC::jsUndefined());
    return JSValue::encode(object);
}

// heapObjectStats(bounds): numbers the heap and counts its live cells in the id ranges that
// `bounds` ends (ascending ids; each range runs from the bound before it), the cells past the last
// bound in one more range: [last id seen, count, bytes, count, bytes, ...].
JSC_DEFINE_HOST_FUNCTION(inspectorHeapObjectStats, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSArray* bounds = JSC::jsDynamicCast<JSC::JSArray*>(frame->argument(0));
    if (!bounds)
        return JSValue::encode(JSC::throwTypeError(global, scope, "bounds must be an array"_s));
    std::vector<double> ends;
    for (unsigned i = 0, length = bounds->length(); i < length; i++) {
        JSValue bound = bounds->getIndex(global, i);
        RETURN_IF_EXCEPTION(scope, {});
        if (!bound.isNumber() || (!ends.empty() && bound.asNumber() < ends.back()))
            return JSValue::encode(JSC::throwTypeError(global, scope, "bounds must be ascending numbers"_s));
        ends.push_back(bound.asNumber());
    }
    std::vector<heap::NumberedCell> cells;
    {
        JSC::JSLockHolder lock(vm);
        cells = heap::numbered_live_cells(vm);
    }
    std::vector<std::pair<double, double>> ranges(ends.size() + 1, { 0, 0 });
    size_t range = 0;
    for (const heap::NumberedCell& cell : cells) {
        while (range < ends.size() && static_cast<double>(cell.id) >= ends[range])
            range++;
        ranges[range].first += 1;
        ranges[range].second += static_cast<double>(cell.size);
    }
    JSC::JSArray* result = JSC::constructEmptyArray(global, nullptr, 1 + 2 * ranges.size());
    RETURN_IF_EXCEPTION(scope, {});
    result->putDirectIndex(global, 0, JSC::jsNumber(cells.empty() ? 0.0 : static_cast<double>(cells.back().id)));
    RETURN_IF_EXCEPTION(scope, {});
    for (size_t i = 0; i < ranges.size(); i++) {
        result->putDirectIndex(global, 1 + 2 * i, JSC::jsNumber(ranges[i].first));
        RETURN_IF_EXCEPTION(scope, {});
        result->putDirectIndex(global, 2 + 2 * i, JSC::jsNumber(ranges[i].second));
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSValue::encode(result);
}

// startHeapSampling(interval, keepCollected): samples this thread's allocations (a start while it
// samples changes nothing).
JSC_DEFINE_HOST_FUNCTION(inspectorStartHeapSampling, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    heap_sampling::start(global->vm(), frame->argument(0).asNumber(), frame->argument(1).toBoolean(global));
    return JSValue::encode(JSC::jsUndefined());
}

// heapSamplingProfile(): the profile's JSON text, or undefined when nothing samples.
JSC_DEFINE_HOST_FUNCTION(inspectorHeapSamplingProfile, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    std::optional<std::string> text = heap_sampling::profile(vm, global);
    if (!text)
        return JSValue::encode(JSC::jsUndefined());
    return JSValue::encode(JSC::jsString(vm, WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(text->data()), text->size()))));
}

JSC_DEFINE_HOST_FUNCTION(inspectorIsHeapSampling, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    return JSValue::encode(JSC::jsBoolean(heap_sampling::is_running(global->vm())));
}

JSC_DEFINE_HOST_FUNCTION(inspectorStopHeapSampling, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    heap_sampling::stop(global->vm());
    return JSValue::encode(JSC::jsUndefined());
}

// The running debugger's address, or undefined while none listens.
JSC_DEFINE_HOST_FUNCTION(inspectorUrl, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    std::string address = debugger_listening_address();
    if (address.empty())
        return JSValue::encode(JSC::jsUndefined());
    return JSValue::encode(JSC::jsString(global->vm(), WTF::String::fromUTF8(address.c_str())));
}

// Where a script ends, in the protocol's terms: its last line (from `start_line`) and that line's
// length; a line ends at LF, CR, CRLF, LINE SEPARATOR or PARAGRAPH SEPARATOR.
struct ScriptEnd {
    int line = 0;
    int column = 0;
};

ScriptEnd end_of(WTF::StringView text, int start_line, int start_column)
{
    int breaks = 0;
    unsigned last_line_start = 0;
    for (unsigned i = 0; i < text.length(); ++i) {
        UChar c = text[i];
        if (c == '\r' && i + 1 < text.length() && text[i + 1] == '\n')
            ++i;
        else if (c != '\n' && c != '\r' && c != 0x2028 && c != 0x2029)
            continue;
        ++breaks;
        last_line_start = i + 1;
    }
    if (!breaks)
        return { start_line, start_column + int(text.length()) };
    return { start_line + breaks, int(text.length() - last_line_start) };
}

// The protocol's script hash: SHA-256 of the text's UTF-8, in lowercase hex.
WTF::String hash_of(WTF::StringView text)
{
    WTF::CString bytes = text.utf8();
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.length(), digest);
    constexpr char hex[] = "0123456789abcdef";
    char out[SHA256_DIGEST_LENGTH * 2];
    for (size_t i = 0; i < SHA256_DIGEST_LENGTH; ++i) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    return WTF::String(std::span<const char>(out, sizeof out));
}

// A path as the file URL the protocol names it by; other names stay as they are.
WTF::String url_of(const WTF::String& name)
{
    if (name.startsWith('/'))
        return WTF::URL::fileURLWithFileSystemPath(name).string();
    return name;
}

// The text of the file a script was printed from (the CommonJS wrapper and the transpiler's output
// are the engine's, not the program's): null when the engine runs a file's text as it is (it has no
// source map), for a script of no file, or when the file cannot be read any more.
WTF::String authored_text(JSC::JSGlobalObject* global, JSC::SourceProvider& provider)
{
    const WTF::String& url = provider.sourceURL();
    if (!url.startsWith('/') || !provider.sourceURLDirective().isEmpty())
        return WTF::String();
    WTF::CString path = url.utf8();
    std::string_view path_view(path.data(), path.length());
    if (!errors::SavedSourceMap::of(global->vm()).has_map(path_view))
        return WTF::String();
    auto contents = sys::read_file_at(AT_FDCWD, path_view);
    if (!contents)
        return WTF::String();
    return WTF::String::fromUTF8ReplacingInvalidSequences(std::span(reinterpret_cast<const char8_t*>(contents->data()), contents->size()));
}

// The facts about one script that a session's Debugger.scriptParsed carries; a script printed from
// a file is told as that file's text, as front ends number its lines.
JSC::JSObject* script_record(JSC::JSGlobalObject* global, JSC::SourceProvider& provider, const WTF::String& authored)
{
    JSC::VM& vm = global->vm();
    auto name = [&](ASCIILiteral text) { return JSC::Identifier::fromString(vm, text); };
    WTF::StringView text = authored.isNull() ? provider.source() : WTF::StringView(authored);
    int start_line = authored.isNull() ? provider.startPosition().m_line.zeroBasedInt() : 0;
    int start_column = authored.isNull() ? provider.startPosition().m_column.zeroBasedInt() : 0;
    ScriptEnd end = end_of(text, start_line, start_column);
    WTF::String embedder = url_of(provider.sourceURL());
    const WTF::String& directive = provider.sourceURLDirective();
    JSC::JSObject* record = JSC::constructEmptyObject(global, global->objectPrototype(), 12);
    record->putDirect(vm, name("scriptId"_s), JSC::jsString(vm, WTF::String::number(provider.asID())));
    record->putDirect(vm, name("url"_s), JSC::jsString(vm, directive.isEmpty() ? embedder : directive));
    record->putDirect(vm, name("startLine"_s), JSC::jsNumber(start_line));
    record->putDirect(vm, name("startColumn"_s), JSC::jsNumber(start_column));
    record->putDirect(vm, name("endLine"_s), JSC::jsNumber(end.line));
    record->putDirect(vm, name("endColumn"_s), JSC::jsNumber(end.column));
    record->putDirect(vm, name("hash"_s), JSC::jsString(vm, hash_of(text)));
    const WTF::String& map_url = provider.sourceMappingURLDirective();
    record->putDirect(vm, name("sourceMapURL"_s), JSC::jsString(vm, map_url.isNull() || !authored.isNull() ? WTF::emptyString() : map_url));
    record->putDirect(vm, name("hasSourceURL"_s), JSC::jsBoolean(!directive.isEmpty()));
    // The runtime's own module records stand for ES modules too.
    JSC::SourceProviderSourceType type = provider.sourceType();
    bool is_module = type == JSC::SourceProviderSourceType::Module || type == JSC::SourceProviderSourceType::KivTranspiledModule;
    record->putDirect(vm, name("isModule"_s), JSC::jsBoolean(is_module));
    record->putDirect(vm, name("length"_s), JSC::jsNumber(text.length()));
    record->putDirect(vm, name("embedderName"_s), JSC::jsString(vm, embedder.isNull() ? WTF::emptyString() : embedder));
    return record;
}

// One session's watch on the scripts: each is handed to its callback as a record.
class ScriptWatcher final : public script_watch::Watcher {
public:
    ScriptWatcher(JSC::JSGlobalObject* global, JSC::JSObject* callback, uint32_t id)
        : m_global(global)
        , m_callback(global->vm(), callback)
        , id(id)
    {
    }

    void script_parsed(JSC::SourceProvider& provider) final
    {
        // The callback may end this watch, which frees this watcher: nothing of it is read after.
        JSC::JSGlobalObject* global = m_global;
        m_scripts.set(provider.asID(), RefPtr { &provider });
        WTF::String authored = authored_text(global, provider);
        if (!authored.isNull())
            m_authored.set(provider.asID(), authored);
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_CATCH_SCOPE(vm);
        JSC::JSObject* callback = m_callback.get();
        JSC::CallData call_data = JSC::getCallData(callback);
        JSC::MarkedArgumentBuffer arguments;
        arguments.append(script_record(global, provider, authored));
        JSC::call(global, callback, call_data, JSC::jsUndefined(), arguments);
        // A listener's throw is the program's uncaught error, as any event listener's would be;
        // the engine's parse goes on.
        if (JSC::Exception* exception = scope.exception()) {
            scope.clearException();
            Host::GlobalObject::reportUncaughtExceptionAtEventLoop(global, exception);
        }
    }

    JSC::JSGlobalObject* global() const { return m_global; }
    JSC::SourceProvider* script(intptr_t id) const { return m_scripts.get(id); }
    // The file's text of a script printed from one (null otherwise).
    WTF::String authored(intptr_t id) const { return m_authored.get(id); }

private:
    JSC::JSGlobalObject* m_global;
    JSC::Strong<JSC::JSObject> m_callback;
    // The scripts told to this watch, kept for their text while the watch lasts, as V8 keeps the
    // scripts of an enabled debugger.
    HashMap<intptr_t, RefPtr<JSC::SourceProvider>> m_scripts;
    HashMap<intptr_t, WTF::String> m_authored;

public:
    const uint32_t id;
};

thread_local std::vector<std::unique_ptr<ScriptWatcher>> script_watchers;
thread_local uint32_t last_script_watcher_id = 0;

// watchScripts(callback): the watch's id; the callback hears the scripts alive now (before this
// returns), then each one the engine parses until unwatchScripts(id).
JSC_DEFINE_HOST_FUNCTION(inspectorWatchScripts, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::JSObject* callback = frame->argument(0).getObject();
    if (!callback || !callback->isCallable())
        return JSValue::encode(JSC::jsUndefined());
    script_watchers.push_back(std::make_unique<ScriptWatcher>(global, callback, ++last_script_watcher_id));
    ScriptWatcher& watcher = *script_watchers.back();
    uint32_t id = watcher.id;
    script_watch::add_watcher(*global, watcher);
    return JSValue::encode(JSC::jsNumber(id));
}

JSC_DEFINE_HOST_FUNCTION(inspectorUnwatchScripts, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    JSValue id = frame->argument(0);
    for (auto it = script_watchers.begin(); it != script_watchers.end(); ++it) {
        if (id.isNumber() && (*it)->id == id.asNumber()) {
            std::unique_ptr<ScriptWatcher> watcher = WTFMove(*it);
            script_watchers.erase(it);
            script_watch::remove_watcher(*watcher->global(), *watcher);
            break;
        }
    }
    return JSValue::encode(JSC::jsUndefined());
}

// scriptSource(watch, scriptId): the text of a script the watch was told of, or undefined.
JSC_DEFINE_HOST_FUNCTION(inspectorScriptSource, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSValue watch = frame->argument(0);
    JSValue script_id = frame->argument(1);
    if (!watch.isNumber() || !script_id.isString())
        return JSValue::encode(JSC::jsUndefined());
    WTF::String text = JSC::asString(script_id)->value(global);
    auto parsed = WTF::parseInteger<intptr_t>(text);
    if (!parsed || *parsed <= 0 || WTF::String::number(*parsed) != text)
        return JSValue::encode(JSC::jsUndefined());
    for (auto& watcher : script_watchers) {
        if (watcher->id != watch.asNumber())
            continue;
        JSC::SourceProvider* provider = watcher->script(*parsed);
        if (!provider)
            break;
        WTF::String authored = watcher->authored(*parsed);
        return JSValue::encode(JSC::jsString(global->vm(), authored.isNull() ? provider->source().toString() : authored));
    }
    return JSValue::encode(JSC::jsUndefined());
}

// The path of a script that the watch `watch` heard of and that was printed from its file.
std::optional<std::string> printed_file_of(JSC::JSGlobalObject* global, JSValue watch, JSValue script_id)
{
    if (!watch.isNumber() || !script_id.isString())
        return std::nullopt;
    // Ids count from 1; 0 is no hash key.
    auto parsed = WTF::parseInteger<intptr_t>(JSC::asString(script_id)->value(global));
    if (!parsed || *parsed <= 0)
        return std::nullopt;
    for (auto& watcher : script_watchers) {
        if (watcher->id != watch.asNumber())
            continue;
        JSC::SourceProvider* provider = watcher->script(*parsed);
        if (!provider || watcher->authored(*parsed).isNull())
            return std::nullopt;
        return std::string(provider->sourceURL().utf8().data());
    }
    return std::nullopt;
}

JSC::JSObject* place_object(JSC::JSGlobalObject* global, int32_t line, int32_t column)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* place = JSC::constructEmptyObject(global, global->objectPrototype(), 2);
    place->putDirect(vm, JSC::Identifier::fromString(vm, "lineNumber"_s), JSC::jsNumber(line));
    place->putDirect(vm, JSC::Identifier::fromString(vm, "columnNumber"_s), JSC::jsNumber(column));
    return place;
}

// filePlace(watch, scriptId, line, column): where a place of the engine's text of a printed script
// lies in its file, as { lineNumber, columnNumber }; undefined for a script run as its file is (its
// places are the file's), null for a place the map does not name.
JSC_DEFINE_HOST_FUNCTION(inspectorFilePlace, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    std::optional<std::string> path = printed_file_of(global, frame->argument(0), frame->argument(1));
    JSValue line = frame->argument(2);
    JSValue column = frame->argument(3);
    if (!path || !line.isInt32() || !column.isInt32())
        return JSValue::encode(JSC::jsUndefined());
    auto mapped = errors::remap_position(global, *path, line.asInt32(), column.asInt32(), false);
    if (!mapped)
        return JSValue::encode(JSC::jsNull());
    return JSValue::encode(place_object(global, mapped->line, mapped->column));
}

// enginePlace(watch, scriptId, line, column): the place of the engine's text that a place of a
// printed script's file became (the first one the map names at or after it); undefined and null as
// above.
JSC_DEFINE_HOST_FUNCTION(inspectorEnginePlace, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    std::optional<std::string> path = printed_file_of(global, frame->argument(0), frame->argument(1));
    JSValue line = frame->argument(2);
    JSValue column = frame->argument(3);
    if (!path || !line.isInt32() || !column.isInt32())
        return JSValue::encode(JSC::jsUndefined());
    errors::ParsedSourceMap* map = errors::SavedSourceMap::of(global->vm()).get(*path);
    if (!map)
        return JSValue::encode(JSC::jsNull());
    std::optional<errors::GeneratedPlace> place = map->generated_at_or_after(line.asInt32(), column.asInt32());
    map->deref();
    if (!place)
        return JSValue::encode(JSC::jsNull());
    return JSValue::encode(place_object(global, place->line, place->column));
}

// globalLexicalNames(): the names scripts declared with let, const and class at the top level, in
// the order they were declared.
JSC_DEFINE_HOST_FUNCTION(inspectorGlobalLexicalNames, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::SymbolTable* table = global->globalLexicalEnvironment()->symbolTable();
    Vector<std::pair<unsigned, RefPtr<UniquedStringImpl>>> names;
    {
        JSC::ConcurrentJSLocker locker(table->m_lock);
        for (auto it = table->begin(locker), end = table->end(locker); it != end; ++it) {
            if (it->key->isSymbol() || table->hasPrivateName(it->key))
                continue;
            names.append({ it->value.scopeOffset().offset(), it->key });
        }
    }
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    JSC::JSArray* list = JSC::constructEmptyArray(global, nullptr, names.size());
    RETURN_IF_EXCEPTION(scope, {});
    for (size_t i = 0; i < names.size(); ++i) {
        list->putDirectIndex(global, i, JSC::jsString(vm, WTF::String(names[i].second.get())));
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSValue::encode(list);
}

// queryObjects(prototype): the live objects that have `prototype` on their prototype chain, found
// after a full collection, as V8's query gives them.
JSC_DEFINE_HOST_FUNCTION(inspectorQueryObjects, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* prototype = frame->argument(0).getObject();
    if (!prototype)
        return JSValue::encode(JSC::constructEmptyArray(global, nullptr));
    std::vector<JSC::JSCell*> cells = heap::live_cells(vm);
    JSC::DeferGCForAWhile defer(vm);
    JSC::MarkedArgumentBuffer found;
    for (JSC::JSCell* cell : cells) {
        if (!cell->isObject() || cell == prototype)
            continue;
        JSC::JSObject* object = JSC::asObject(cell);
        // Scopes and the engine's own cells are no program's objects.
        if (object->type() == JSC::GlobalProxyType || object->isEnvironment())
            continue;
        unsigned depth = 0;
        for (JSValue link = object->getPrototypeDirect(); link.isObject() && depth < 1024; link = JSC::asObject(link)->getPrototypeDirect(), ++depth) {
            if (link == prototype) {
                found.append(object);
                break;
            }
        }
    }
    if (found.hasOverflowed()) {
        JSC::throwOutOfMemoryError(global, scope);
        return {};
    }
    JSC::JSArray* list = JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), found);
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(list);
}

VirtualMachine* main_machine_of(JSC::JSGlobalObject* global)
{
    VirtualMachine* vm = Host::is_runtime_global(global) ? static_cast<Host::GlobalObject*>(global)->virtualMachine() : nullptr;
    return vm && vm == VirtualMachine::main() ? vm : nullptr;
}

// open(address): the listening URL, or undefined when the listener could not start (already said
// on stderr) or this build has no inspector. The caller checked the arguments.
JSC_DEFINE_HOST_FUNCTION(inspectorOpen, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String address = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    const DebuggerControls* controls = debugger_controls();
    VirtualMachine* machine = main_machine_of(global);
    if (!controls || !machine)
        return JSValue::encode(JSC::jsUndefined());
    std::string url;
    {
        // The debugger thread starts its listener while this one waits; it never needs this lock.
        JSC::JSLock::DropAllLocks drop_locks(&vm);
        url = controls->open(*machine, address.utf8().toStdString());
    }
    if (url.empty())
        return JSValue::encode(JSC::jsUndefined());
    return JSValue::encode(JSC::jsString(vm, WTF::String::fromUTF8(url.c_str())));
}

JSC_DEFINE_HOST_FUNCTION(inspectorClose, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    const DebuggerControls* controls = debugger_controls();
    VirtualMachine* machine = main_machine_of(global);
    if (controls && machine)
        controls->close(*machine);
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(inspectorWaitForDebugger, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    const DebuggerControls* controls = debugger_controls();
    VirtualMachine* machine = main_machine_of(global);
    if (controls && machine)
        controls->wait_for_front_end(*machine);
    return JSValue::encode(JSC::jsUndefined());
}

constexpr node::BindingFunction functions[] = {
    {"url"_s, 0, inspectorUrl},
    {"startProfiler"_s, 0, inspectorStartProfiler},
    {"stopProfiler"_s, 1, inspectorStopProfiler},
    {"isProfilerRunning"_s, 0, inspectorIsProfilerRunning},
    {"setSamplingInterval"_s, 1, inspectorSetSamplingInterval},
    {"startCoverage"_s, 0, inspectorStartCoverage},
    {"stopCoverage"_s, 0, inspectorStopCoverage},
    {"takeCoverage"_s, 0, inspectorTakeCoverage},
    {"collectGarbage"_s, 0, inspectorCollectGarbage},
    {"open"_s, 1, inspectorOpen},
    {"close"_s, 0, inspectorClose},
    {"waitForDebugger"_s, 0, inspectorWaitForDebugger},
    {"watchScripts"_s, 1, inspectorWatchScripts},
    {"unwatchScripts"_s, 1, inspectorUnwatchScripts},
    {"scriptSource"_s, 2, inspectorScriptSource},
    {"filePlace"_s, 4, inspectorFilePlace},
    {"enginePlace"_s, 4, inspectorEnginePlace},
    {"globalLexicalNames"_s, 0, inspectorGlobalLexicalNames},
    {"queryObjects"_s, 1, inspectorQueryObjects},
    {"heapObjectId"_s, 1, inspectorHeapObjectId},
    {"objectByHeapObjectId"_s, 1, inspectorObjectByHeapObjectId},
    {"heapObjectStats"_s, 1, inspectorHeapObjectStats},
    {"startHeapSampling"_s, 2, inspectorStartHeapSampling},
    {"heapSamplingProfile"_s, 0, inspectorHeapSamplingProfile},
    {"stopHeapSampling"_s, 0, inspectorStopHeapSampling},
    {"isHeapSampling"_s, 0, inspectorIsHeapSampling},
};

}  // namespace

JSC::JSValue create_inspector_binding(Host::GlobalObject* global)
{
    JSC::JSObject* binding = JSC::constructEmptyObject(global);
    node::put_binding_functions(global->vm(), global, binding, functions);
    return binding;
}

}  // namespace kiv::node_inspector
