#pragma once
// The engine-facing cells of URL and URLSearchParams. Engine-facing (needs engine_pch.h).

#include <JavaScriptCore/JSDestructibleObject.h>
#include <wtf/KeyValuePair.h>
#include <wtf/URL.h>
#include <wtf/Vector.h>
#include <wtf/text/WTFString.h>

#include <optional>

#include "engine/global_object.h"
#include "engine/lazy_values.h"

namespace kiv::web {

namespace JSCastingHelpers = JSC::JSCastingHelpers;

// Lazy value slots of the global object (engine/lazy_values.def).
namespace url_slots {
inline constexpr unsigned url_structure = lazy_value::url_structure;
inline constexpr unsigned url_constructor = lazy_value::url_constructor;
inline constexpr unsigned search_params_structure = lazy_value::search_params_structure;
inline constexpr unsigned search_params_constructor = lazy_value::search_params_constructor;
inline constexpr unsigned iterator_structure = lazy_value::url_iterator_structure;
}  // namespace url_slots

class JSURLSearchParams;

JSC::GCClient::IsoSubspace* url_space(JSC::VM& vm);

// One parsed URL, always valid: set_href is its only writer and refuses invalid text; the
// component setters change a copy and commit it through set_href.
class JSURL final : public JSC::JSNonFinalObject {
    // The inline property storage of its structure, where @searchParams goes once made: the
    // script getter reads it from the cell's first line, not through an out-of-line butterfly.
    // (An object with inline storage cannot be a JSDestructibleObject, whose class pointer sits
    // there, so URLs have their own heap space that runs their destructor.)
    JSC::WriteBarrier<JSC::Unknown> m_inline_slot;

public:
    using Base = JSC::JSNonFinalObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;
    static constexpr JSC::DestructionMode needsDestruction = JSC::NeedsDestruction;

    template<typename, JSC::SubspaceAccess mode>
    static JSC::GCClient::IsoSubspace* subspaceFor(JSC::VM& vm)
    {
        if constexpr (mode == JSC::SubspaceAccess::Concurrently)
            return nullptr;
        return url_space(vm);
    }

    static JSURL* create(JSC::VM& vm, JSC::Structure* structure, WTF::URL&& url);
    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype);
    static void destroy(JSC::JSCell* cell);
    static size_t estimatedSize(JSC::JSCell* cell, JSC::VM& vm);
    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    // Parses `text` as an absolute URL; false (nothing changed) when it does not parse. The linked
    // search parameters re-read the new query, unless they wrote it themselves.
    enum class ParamsUpdate : uint8_t { Reread, Keep };
    bool set_href(const WTF::String& text, ParamsUpdate = ParamsUpdate::Reread);
    // A changed copy's text through set_href; a refused text changes nothing.
    void commit(const WTF::URL& copy, ParamsUpdate = ParamsUpdate::Reread);

    // The href as a script string, the same one on every read; the constructor's argument when it
    // is already the serialised form. set_href clears it.
    JSC::JSString* href_string(JSC::VM& vm);
    void keep_input_as_href(JSC::VM& vm, JSC::JSValue input);

    WTF::URL url;
    JSC::WriteBarrier<JSURLSearchParams> search_params; // made on the first `searchParams` read
    JSC::WriteBarrier<JSC::JSString> href;

private:
    JSURL(JSC::VM& vm, JSC::Structure* structure, WTF::URL&& parsed) : Base(vm, structure), url(WTFMove(parsed)) {}
};

// Ordered name-value pairs; linked ones write every change into their URL's query.
class JSURLSearchParams final : public JSC::JSDestructibleObject {
public:
    using Base = JSC::JSDestructibleObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;
    static constexpr JSC::DestructionMode needsDestruction = JSC::NeedsDestruction;

    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.destructibleObjectSpace(); }

    static JSURLSearchParams* create(JSC::VM& vm, JSC::Structure* structure);
    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype);
    static void destroy(JSC::JSCell* cell);
    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    // The pairs of a form-urlencoded text (one leading "?" dropped).
    void parse(const WTF::String& text);
    // The linked URL's query changed: its pairs are read from it on the next use.
    void query_changed();
    WTF::String serialize();
    // Writes the pairs into the linked URL's query (an empty list removes the "?").
    void update_url();

    // The list, read from the linked URL's query first when that is still pending.
    using Pairs = WTF::Vector<WTF::KeyValuePair<WTF::String, WTF::String>>;
    // Every change to the list goes through here, so it marks the names kept in the cell stale.
    Pairs& pairs()
    {
        if (state != QueryState::Owned) [[unlikely]]
            read_query();
        m_front_valid = false;
        return m_pairs;
    }
    // get(name)'s lookup: the first value of `name`, or null.
    JSC::JSValue first_value(JSC::VM& vm, const WTF::StringImpl* name);
    // The linked URL's 8-bit query, text[start, end) without its "?", while its pairs are unread:
    // the first lookup scans it in place; a later one (nullopt) reads the pairs.
    struct PendingQuery {
        const WTF::String& text;
        unsigned start;
        unsigned end;
    };
    bool has_pending_query() const { return state == QueryState::Pending; }
    std::optional<PendingQuery> take_pending_query();
    // The same without marking it read (nullopt when it is not 8-bit text in the href).
    std::optional<PendingQuery> pending_query() const;

    // Reading by index (iterators, forEach, size) leaves an unread query split in place: the
    // names and values are handed out as substrings of the href until the list is needed whole.
    size_t pair_count();
    JSC::JSString* name_at(JSC::VM& vm, size_t index);
    JSC::JSString* entry_value_at(JSC::VM& vm, size_t index);
    // text[start, end) of the linked URL's 8-bit href as a decoded form part.
    JSC::JSString* query_part(JSC::VM& vm, unsigned start, unsigned end);

    // The value of pairs[index] as a script string; the first few are kept, so reading the same
    // value again makes no new string.
    JSC::JSString* value_string(JSC::VM& vm, size_t index);

    // What the iterators walk in script: [true, name0, value0, name1, value1, ...], made on first
    // use and kept until the list changes; then its element 0 becomes false, so iterators holding
    // it ask for the new one. Null with an exception.
    JSC::JSArray* script_list(JSC::JSGlobalObject* global);
    void list_changed();

private:
    JSURLSearchParams(JSC::VM& vm, JSC::Structure* structure) : Base(vm, structure) {}
    void read_query();
    void split_query();

    // Most parameters objects of a URL are read once or never: their pairs stay in the URL's
    // query until then, so making and sweeping them costs no string per part. First in the cell,
    // with the header, as every read looks at them.
    enum class QueryState : uint8_t {
        Owned, // m_pairs is the list
        Pending, // the URL's query is unread
        Scanned, // one lookup read it in place; the next one reads the list
        Split, // m_ranges holds where each pair lies in the URL's text
    };
    // The first pairs' names, each packed in one word (front_key), with their kept value strings,
    // next to the header: a lookup among them reads neither the list nor the names' text. Valid
    // until the list changes; while valid, a kept string here is its pair's value.
    void index_front();
    QueryState state = QueryState::Owned;
    bool m_front_valid = false;
    bool m_front_whole = false; // the front is the whole list
    uint8_t m_front_count = 0;
    static constexpr size_t front_pairs = 4;
    struct FrontPair {
        uint64_t name_key;
        JSC::WriteBarrier<JSC::JSString> value;
    };
    FrontPair m_front[front_pairs];
    Pairs m_pairs;
    struct PartRanges {
        unsigned name_start, name_end, value_start, value_end;
    };
    WTF::Vector<PartRanges> m_ranges;

public:
    JSC::WriteBarrier<JSURL> associated_url;
    JSC::WriteBarrier<JSC::JSArray> m_script_list;
    // A kept string is used only while it still holds its pair's own text, so a pair changed in
    // any way (set, sort, a new query) gets a new one without the writers clearing anything.
    static constexpr size_t kept_values = 8;
    JSC::WriteBarrier<JSC::JSString>& kept_value(size_t index) { return index < front_pairs ? m_front[index].value : m_kept_after_front[index - front_pairs]; }

private:
    JSC::WriteBarrier<JSC::JSString> m_kept_after_front[kept_values - front_pairs];
};

// A live iterator over a parameters object: it reads the list by index, so changes show.
// Holds nothing to free, so it is made and swept without a destructor (one a for-of).
// Its state is in the first fields, the inline property storage of its structure, so next()
// (builtins/url_classes.js) steps in script over the parameters' list of strings
// (JSURLSearchParams::script_list) and makes nothing natively.
class JSURLSearchParamsIterator final : public JSC::JSNonFinalObject {
    // In property order: @searchParamsList (null until the first step), @searchParamsIndex (the
    // next pair), @searchParamsKind (Kind).
    JSC::WriteBarrier<JSC::Unknown> m_slots[3];

public:
    using Base = JSC::JSNonFinalObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;

    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.cellSpace(); }

    enum class Kind : uint8_t { Entries, Keys, Values };
    static JSURLSearchParamsIterator* create(JSC::VM& vm, JSC::Structure* structure, JSURLSearchParams* params, Kind kind);
    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype);
    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    enum Slot : unsigned { list_slot, index_slot, kind_slot, slot_count };
    size_t index() const { return m_slots[index_slot].get().asUInt32(); }
    Kind kind() const { return static_cast<Kind>(m_slots[kind_slot].get().asInt32()); }
    void set_list(JSC::VM& vm, JSC::JSArray* list) { m_slots[list_slot].set(vm, this, list); }

    JSC::WriteBarrier<JSURLSearchParams> params;

private:
    JSURLSearchParamsIterator(JSC::VM& vm, JSC::Structure* structure) : Base(vm, structure) {}
};

// A URL object of `global` holding `url` (valid), and the URL object of a value (or null).
JSURL* create_url(JSC::JSGlobalObject* global, WTF::URL&& url);
JSURL* as_url(JSC::JSValue value);

// A script value as the Web's USVString (unpaired surrogates become U+FFFD); null with an exception.
WTF::String usv_argument(JSC::JSGlobalObject* global, JSC::JSValue value);

void install_url_classes();
// URLPattern (web/url_pattern.h).
void install_url_pattern_class();

}  // namespace kiv::web
