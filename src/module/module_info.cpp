/*
 * Turns a module's import and export summary into the engine's module record. A ModuleInfoView is
 * made either from serialized bytes or from the transpiler's own summary, and in both cases
 * exposes the same spans and flag bits. create_module_source_provider puts the view into a source
 * provider; when the engine asks that provider for its record, settle_module_record runs
 * to_module_record and settles the promise with the outcome. Reading the bytes checks only that
 * the parts fit, so the conversion validates ids, kinds and lengths before it creates the record.
 */
#include "module/module_info.h"

#include <bit>
#include <cstring>
#include <limits>

#include <JavaScriptCore/JSInternalPromise.h>
#include <JavaScriptCore/JSModuleRecord.h>
#include <JavaScriptCore/SourceProvider.h>
#include <JavaScriptCore/VariableEnvironment.h>
#include <wtf/DataLog.h>

#include "base/panic.h"
#include "module/bytecode_cache.h"
#include "engine/bridge_internal.h"
#include "module/isolation_cache.h"
#include "module/module_loader.h"
#include "module/module_record_bridge.h"
#include "module/module_record_provider.h"
#include "module/typescript_reexports.h"
#include "vm/services/code_coverage.h"

namespace kiv::module_loader {

namespace {

static_assert(std::endian::native == std::endian::little, "the serialized module summary is read in place as little-endian words");

// Rounds up to a multiple of 4: 5 gives 8, while 8 and 0 stay as they are.
constexpr size_t padded4(size_t size) { return (size + 3) & ~size_t(3); }

// The provider of a printed ES module that carries its summary.
class TranspiledModuleSourceProvider final : public ModuleRecordSourceProvider {
public:
    static WTF::Ref<TranspiledModuleSourceProvider> create(const WTF::String& text, const JSC::SourceOrigin& origin, const WTF::String& source_url, std::unique_ptr<ModuleInfoView> info)
    {
        return WTF::adoptRef(*new TranspiledModuleSourceProvider(text, origin, source_url, std::move(info)));
    }

    // Can free module_info_, so a later call on the same provider may find no summary and reject.
    void settle_module_record(JSC::JSGlobalObject* global, const JSC::Identifier& key, const JSC::SourceCode& code, JSC::JSInternalPromise* promise) final;
    bool from_typescript() const final { return from_typescript_; }

private:
    TranspiledModuleSourceProvider(const WTF::String& text, const JSC::SourceOrigin& origin, const WTF::String& source_url, std::unique_ptr<ModuleInfoView> info)
        : ModuleRecordSourceProvider(text, origin, WTF::String(source_url))
        , module_info_(std::move(info))
        , from_typescript_(module_info_ && (module_info_->flags & ModuleInfoView::typescript_flag))
    {
    }

    // Must stay declared before from_typescript_: members are initialized in declaration order,
    // and that flag is read through this pointer once the constructor argument has been moved
    // away.
    std::unique_ptr<ModuleInfoView> module_info_;
    // Kept apart: the summary goes after its first use.
    bool from_typescript_;
};

// Frees the identifier array on every way out of a conversion.
struct IdentifierArray {
    JSC::Identifier* identifiers = nullptr;
    ~IdentifierArray() { ModuleInfo__destroyIdentifierArray(identifiers); }
};

bool is_fixed_name(uint32_t id)
{
    // One comparison covers both fixed names, because they are the two highest 32-bit values.
    return id >= ModuleInfoView::namespace_name_id;
}

}  // namespace

size_t module_info_record_words(uint8_t kind)
{
    // Kinds 0, 2 and 7 in a row take 1 + 3 + 2 = 6 words and start at words 0, 1 and 4. Both
    // passes of to_module_record advance by these counts, so a count must cover every word its
    // kind reads there. Zero is free to mean an unknown kind because each known kind takes at
    // least one word.
    switch (kind) {
    case 0:
    case 1:
    case 8:
        return 1;
    case 7:
        return 2;
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 9:
        return 3;
    default:
        return 0;
    }
}

std::unique_ptr<ModuleInfoView> ModuleInfoView::deserialize(const uint8_t* bytes, size_t length)
{
    if (!length)
        return nullptr;
    // The bound also keeps padded4 from wrapping around when the copy is sized below.
    if (length > (uint64_t(1) << 63) - 4)
        panic_with_message("module-info buffer too large");
    auto view = std::make_unique<ModuleInfoView>();
    // Words are read in place, so the copy is word-aligned (new[] of uint32_t is).
    view->owned_bytes_.reset(new uint32_t[padded4(length) / 4]);
    auto* base = reinterpret_cast<const uint8_t*>(view->owned_bytes_.get());
    std::memcpy(view->owned_bytes_.get(), bytes, length);
    if (reinterpret_cast<uintptr_t>(base) % 4)
        return nullptr;

    size_t at = 0;
    size_t left = length;
    // Comparing with what is left, before moving on, keeps at + left equal to the length and each
    // read inside the buffer. A request for 0 bytes returns a non-null pointer, so an empty part
    // is not mistaken for a missing one. Each size asked for is a multiple of 4, which keeps the
    // following words aligned.
    auto take = [&](size_t size) -> const uint8_t* {
        if (size > left)
            return nullptr;
        const uint8_t* where = base + at;
        at += size;
        left -= size;
        return where;
    };
    auto take_u32 = [&](uint32_t& value) {
        const uint8_t* where = take(4);
        if (where)
            value = *reinterpret_cast<const uint32_t*>(where);
        return where != nullptr;
    };

    uint32_t record_count = 0;
    if (!take_u32(record_count))
        return nullptr;
    // The kinds are single bytes padded to a whole word: 5 records occupy 8 bytes, but the span
    // covers only the 5.
    const uint8_t* kinds = take(padded4(record_count));
    if (!kinds)
        return nullptr;
    view->record_kinds = std::span(kinds, record_count);

    uint32_t word_count = 0;
    if (!take_u32(word_count))
        return nullptr;
    // The count is widened before it is multiplied. In 32 bits, 0x40000000 words times 4 would
    // wrap to 0 and pass the size check.
    const uint8_t* words = take(size_t(word_count) * 4);
    if (!words)
        return nullptr;
    view->record_words = std::span(reinterpret_cast<const uint32_t*>(words), word_count);

    uint32_t request_count = 0;
    if (!take_u32(request_count))
        return nullptr;
    // The three parts are taken as a chain in which a missing one makes the next null too, so
    // testing the last is enough.
    const uint8_t* specifiers = take(size_t(request_count) * 4);
    const uint8_t* attributes = specifiers ? take(size_t(request_count) * 4) : nullptr;
    const uint8_t* request_flags = attributes ? take(padded4(request_count)) : nullptr;
    if (!request_flags)
        return nullptr;
    view->request_specifiers = std::span(reinterpret_cast<const uint32_t*>(specifiers), request_count);
    view->request_attributes = std::span(reinterpret_cast<const int32_t*>(attributes), request_count);
    view->request_flags = std::span(request_flags, request_count);

    // The flags byte, its padding and the string count.
    if (left < 8)
        return nullptr;
    // With 8 bytes known to be left, neither this read nor the string count after it can fail.
    // Only the first of the four bytes carries flags.
    view->flags = *take(4);
    uint32_t string_count = 0;
    take_u32(string_count);
    const uint8_t* lengths = take(size_t(string_count) * 4);
    if (!lengths)
        return nullptr;
    view->string_lengths = std::span(reinterpret_cast<const uint32_t*>(lengths), string_count);
    // The rest of the buffer holds the string bytes. Whether the lengths fit into it is checked
    // during the conversion, and surplus bytes are ignored.
    view->string_bytes = std::span(base + at, left);
    return view;
}

std::unique_ptr<ModuleInfoView> ModuleInfoView::from_summary(std::shared_ptr<kiv::ModuleInfo> summary)
{
    if (!summary)
        return nullptr;
    if (!summary->finished)
        summary->finish();
    auto view = std::make_unique<ModuleInfoView>();
    const kiv::ModuleInfo& info = *summary;
    // The spans point into the summary's own storage, so the summary must not be changed while the
    // view exists.
    view->string_bytes = std::span(reinterpret_cast<const uint8_t*>(info.string_bytes.data()), info.string_bytes.size());
    view->string_lengths = info.string_lengths;
    view->request_specifiers = info.requested_specifiers;
    view->request_attributes = info.requested_attributes;
    view->request_flags = info.requested_deferred;
    view->record_words = info.operands;
    view->record_kinds = info.record_kinds;
    // Packs the three booleans into bits 1, 2 and 4, the layout to_summary unpacks: import.meta
    // use together with TypeScript gives 3.
    view->flags = uint8_t((info.uses_import_meta ? 1 : 0) | (info.is_typescript ? 2 : 0) | (info.third_flag ? 4 : 0));
    // Moving the pointer does not move the summary it owns, so the spans set above stay valid, now
    // kept alive by the view.
    view->summary_ = std::move(summary);
    return view;
}

std::shared_ptr<kiv::ModuleInfo> ModuleInfoView::to_summary() const
{
    // Everything is copied, so the result does not depend on the view or its buffer afterwards.
    auto summary = std::make_shared<kiv::ModuleInfo>(kiv::ModuleInfo::create((flags & 2) != 0));
    summary->record_kinds.assign(record_kinds.begin(), record_kinds.end());
    summary->operands.assign(record_words.begin(), record_words.end());
    summary->requested_specifiers.assign(request_specifiers.begin(), request_specifiers.end());
    summary->requested_attributes.assign(request_attributes.begin(), request_attributes.end());
    summary->requested_deferred.assign(request_flags.begin(), request_flags.end());
    summary->string_bytes.assign(reinterpret_cast<const char*>(string_bytes.data()), string_bytes.size());
    summary->string_lengths.assign(string_lengths.begin(), string_lengths.end());
    summary->uses_import_meta = flags & 1;
    summary->third_flag = flags & 4;
    // Marks the copy as complete, so that from_summary does not call finish on it again.
    summary->finished = true;
    return summary;
}

JSC::JSModuleRecord* to_module_record(JSC::JSGlobalObject* global, JSC::VM& vm, const JSC::Identifier& key, const JSC::SourceCode& code,
                                      JSC::VariableEnvironment& declared, JSC::VariableEnvironment& lexical, const ModuleInfoView& info,
                                      std::string_view* failure)
{
    auto fail = [&](std::string_view why) -> JSC::JSModuleRecord* {
        if (failure)
            *failure = why;
        return nullptr;
    };
    const size_t string_count = info.string_lengths.size();
    // Every record word is a string id, whatever its kind, so one loop checks them all before any
    // is used as an index. With 3 strings, 0 to 2 and the two fixed names pass and 3 fails.
    for (uint32_t word : info.record_words) {
        if (!is_fixed_name(word) && word >= string_count)
            return fail("InvalidStringId");
    }
    for (uint32_t specifier : info.request_specifiers) {
        if (!is_fixed_name(specifier) && specifier >= string_count)
            return fail("InvalidStringId");
    }
    for (int32_t attribute : info.request_attributes) {
        // Values from -4 to -1 are the built-in kinds, and the rest must be string ids. A lower
        // value such as -5 turns into 4294967291 when cast, and so fails against a table of 3
        // strings.
        if ((attribute < ModuleInfoView::json_type || attribute > ModuleInfoView::no_attributes) && uint32_t(attribute) >= string_count)
            return fail("InvalidStringId");
    }

    IdentifierArray names { ModuleInfo__createIdentifierArray(uint32_t(string_count)) };
    size_t offset = 0;
    for (size_t i = 0; i < string_count; ++i) {
        size_t length = info.string_lengths[i];
        // Subtracting avoids an overflow in offset + length, and offset never exceeds the size
        // because each length was checked before it was added. With 10 bytes and lengths 4 and 7,
        // the second fails because only 6 are left.
        if (length > info.string_bytes.size() - offset)
            return fail("InvalidStringLength");
        if (!ModuleInfo__setIdentifier(names.identifiers, uint32_t(i), &vm, info.string_bytes.data() + offset, length))
            return fail("InvalidUTF8");
        offset += length;
    }

    const std::span<const uint32_t> words = info.record_words;
    size_t at = 0;
    // The first pass checks every kind and its words, and collects the declarations, which have to
    // be complete before the record is created from them. A later failure can therefore leave the
    // two variable sets partly filled.
    for (uint8_t kind : info.record_kinds) {
        size_t count = module_info_record_words(kind);
        if (!count)
            return fail("InvalidRecordKind");
        if (count > words.size() - at)
            return fail("RecordWordsPastTheEnd");
        if (kind == 0)
            ModuleInfo__addVariable(&declared, &vm, names.identifiers, words[at]);
        else if (kind == 1)
            ModuleInfo__addVariable(&lexical, &vm, names.identifiers, words[at]);
        at += count;
    }

    // The loop over the requests indexes all three spans with one counter, so their sizes must
    // agree.
    if (info.request_specifiers.size() != info.request_attributes.size() || info.request_specifiers.size() != info.request_flags.size())
        return fail("RequestCountsDiffer");
    for (uint8_t flag : info.request_flags) {
        if (flag > 1)
            return fail("InvalidRequestFlag");
    }

    JSC::JSModuleRecord* record = JSModuleRecord__create(global, &vm, &key, &code, &declared, &lexical,
        info.flags & 1, info.flags & 2, info.flags & 4);

    // Requests are added in the order of the summary, which matters because the language evaluates
    // a module's dependencies in request order.
    for (size_t i = 0; i < info.request_specifiers.size(); ++i) {
        uint32_t module = info.request_specifiers[i];
        uint8_t flag = info.request_flags[i];
        switch (int32_t attribute = info.request_attributes[i]) {
        case ModuleInfoView::no_attributes:
            JSModuleRecord__addRequestedModuleNoAttributes(record, names.identifiers, module, flag);
            break;
        case ModuleInfoView::javascript_type:
            JSModuleRecord__addRequestedModuleJavaScript(record, names.identifiers, module, flag);
            break;
        case ModuleInfoView::webassembly_type:
            JSModuleRecord__addRequestedModuleWebAssembly(record, names.identifiers, module, flag);
            break;
        case ModuleInfoView::json_type:
            JSModuleRecord__addRequestedModuleJSON(record, names.identifiers, module, flag);
            break;
        // What remains is a string id, already checked against the table, that names a type the
        // engine does not know itself.
        default:
            JSModuleRecord__addRequestedModuleHostDefined(record, names.identifiers, module, uint32_t(attribute), flag);
            break;
        }
    }

    // The second pass needs no bounds checks, since the first one walked the same kinds with the
    // same word counts.
    at = 0;
    for (uint8_t kind : info.record_kinds) {
        const uint32_t* w = words.data() + at;
        switch (kind) {
        case 2:
            // In the import kinds 2, 3, 4 and 9 the first stored word is passed last, unlike in
            // the export kinds, which pass their words in stored order.
            JSModuleRecord__addImportEntrySingle(record, names.identifiers, w[1], w[2], w[0]);
            break;
        case 3:
            JSModuleRecord__addImportEntrySingleTypeScript(record, names.identifiers, w[1], w[2], w[0]);
            break;
        case 4:
            JSModuleRecord__addImportEntryNamespace(record, names.identifiers, w[1], w[2], w[0]);
            break;
        case 9:
            JSModuleRecord__addImportEntryNamespaceFlagged(record, names.identifiers, w[1], w[2], w[0]);
            break;
        case 5:
            // A re-export whose second word is the namespace name stands for the whole module, so
            // it takes the call kind 7 uses, with the first and third words.
            if (w[1] == ModuleInfoView::namespace_name_id)
                JSModuleRecord__addNamespaceExport(record, names.identifiers, w[0], w[2]);
            else
                JSModuleRecord__addIndirectExport(record, names.identifiers, w[0], w[1], w[2]);
            break;
        case 6:
            // This record holds three words but only two are used; the third is still skipped by
            // the step at the end of the loop.
            JSModuleRecord__addLocalExport(record, names.identifiers, w[0], w[1]);
            break;
        case 7:
            JSModuleRecord__addNamespaceExport(record, names.identifiers, w[0], w[1]);
            break;
        case 8:
            JSModuleRecord__addStarExport(record, names.identifiers, w[0]);
            break;
        // Kinds 0 and 1 land here because the first pass already handled them; their words still
        // have to be stepped over.
        default:
            break;
        }
        at += module_info_record_words(kind);
    }
    return record;
}

void TranspiledModuleSourceProvider::settle_module_record(JSC::JSGlobalObject* global, const JSC::Identifier& key, const JSC::SourceCode& code, JSC::JSInternalPromise* promise)
{
    JSC::VM& vm = global->vm();
    // Failures are reported through the promise, so the exception state is cleared on each way out
    // instead of being passed on to the caller.
    auto scope = DECLARE_CATCH_SCOPE(vm);
    if (!module_info_) {
        dataLogLn("[note] module_info is null for module: ", key.string());
        promise->reject(global, JSC::createError(global, "module_info is null"_s));
        scope.clearException();
        return;
    }
    JSC::VariableEnvironment declared;
    JSC::VariableEnvironment lexical;
    JSC::JSModuleRecord* record = to_module_record(global, vm, key, code, declared, lexical, *module_info_);
    // A pending exception is looked at before the record, because it says more than a null record
    // does. It is cleared first, so that rejecting does not start with an exception pending.
    if (JSC::Exception* exception = scope.exception()) {
        scope.clearException();
        promise->reject(global, exception->value());
        scope.clearException();
        return;
    }
    // The provider is not asked again unless the isolation source cache hands it to another global object.
    if (!isolation_cache_applies(false))
        module_info_.reset();
    // A null record without an exception means the summary was malformed. No failure text was
    // asked for above, so the error does not name the reason.
    if (!record) {
        promise->reject(global, JSC::createError(global, "parseFromSourceCode failed"_s));
        scope.clearException();
        return;
    }
    // This and the link step come before the promise is fulfilled, so that whatever continues from
    // the promise finds both in place.
    note_typed_requests(bridge::utf8_from_string(key.string()), *record);
    // The loader's link step of this global: drops TypeScript modules' type re-exports and gives
    // link errors their place.
    install_type_reexport_link(global);
    // A promise that is already settled by now is left as it is.
    if (promise->status(vm) == JSC::JSPromise::Status::Pending)
        fulfill_with_non_thenable(global, promise, record);
    scope.clearException();
}


WTF::Ref<JSC::SourceProvider> create_module_source_provider(const WTF::String& text, const JSC::SourceOrigin& origin, const WTF::String& source_url, std::unique_ptr<ModuleInfoView> info,
                                                            std::shared_ptr<MappedCode> compiled_code)
{
    // Compiled code has no coverage counters: a coverage run compiles the text.
    if (coverage::enabled())
        compiled_code = nullptr;
    // The lambda gives both kinds of provider one return type. The summary is tested before it is
    // moved, as the pointer is null afterwards.
    WTF::Ref<JSC::SourceProvider> provider = [&]() -> WTF::Ref<JSC::SourceProvider> {
        if (!info)
            return create_bytecode_cached_provider(text, origin, source_url, JSC::SourceProviderSourceType::Module, std::move(compiled_code));
        auto transpiled = TranspiledModuleSourceProvider::create(text, origin, source_url, std::move(info));
        transpiled->set_compiled_code(std::move(compiled_code));
        return transpiled;
    }();
    // Both kinds of provider are made known to the coverage service, whether or not a summary came
    // with the text.
    if (coverage::enabled())
        coverage::note_source(provider.get(), source_url.utf8().toStdString(), 0, true);
    return provider;
}

}  // namespace kiv::module_loader
