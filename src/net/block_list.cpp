/*
 * Keeps lists of address ranges in one table shared by the whole process and gives scripts a
 * binding object whose functions reach a list by its numeric id. Adding stores a rule as two
 * bounds plus its text; checking compares an address's digits with those bounds. The table's lock
 * guards the map, the counts and the posted marks, while a list's own lock guards its rules, and
 * the two are taken one after the other, not nested. A list stays in the table until its count of
 * holders reaches zero, so create and retain need a matching release.
 */
#include "net/block_list.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <wtf/ThreadSafeRefCounted.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"

namespace kiv::block_list {

namespace {

// An IPv6 address has 128 bits, which at four bits a digit makes 32 digits.
constexpr size_t bound_length = 32;

// Both bounds are inclusive and have passed is_bound before a rule is stored.
struct Rule {
    std::string text;
    std::string low;
    std::string high;
};

// Counted across threads, so a call that has looked a list up can finish with it even if another
// thread's release takes it out of the table meanwhile.
struct List : ThreadSafeRefCounted<List> {
    std::mutex lock;
    // Set under the table's lock.
    bool posted = false;
    // Oldest first; `rules` lists them newest first, as node does.
    std::vector<Rule> rules;
};

// Every list by its id, with the number of script objects (in any thread) over it. A list that
// went into a message keeps one more count for good: the message may be read in any thread, at
// any time, or never.
struct Table {
    std::mutex lock;
    // Ids start at 1 and are not reused, so the id of a list that is gone finds nothing rather
    // than a newer list.
    uint64_t next_id = 1;
    std::unordered_map<uint64_t, std::pair<RefPtr<List>, uint64_t>> lists;
};

Table& table()
{
    // Allocated once and not destroyed at exit, so a thread that still calls in then finds the
    // lock and the map intact.
    static Table* instance = new Table();
    return *instance;
}

// Copies the RefPtr under the table's lock and lets the lock go on return; callers lock the list
// itself afterwards. Null for a value that is not a number and for an id without a list.
RefPtr<List> find(JSC::JSValue id)
{
    if (!id.isNumber())
        return nullptr;
    Table& all = table();
    std::lock_guard<std::mutex> guard(all.lock);
    auto found = all.lists.find(uint64_t(id.asNumber()));
    return found == all.lists.end() ? nullptr : found->second.first;
}

// Text order equals numeric order only for equal lengths and a single letter case, hence both
// tests. In ASCII '9' (57) sorts before 'a' (97), as their digit values do, but 'B' (66) would
// sort before 'a'.
bool is_bound(const std::string& text)
{
    if (text.size() != bound_length)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

std::string utf8_of(JSC::JSGlobalObject* global, JSC::JSValue value)
{
    // The conversion can run script, such as an object's toString, and can throw, so callers check
    // for an exception before using the text.
    return bridge::utf8_from_string(value.toWTFString(global));
}

JSC_DEFINE_HOST_FUNCTION(blockListCreate, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    Table& all = table();
    std::lock_guard<std::mutex> guard(all.lock);
    uint64_t id = all.next_id++;
    // The count of 1 stands for the script object that create is called for.
    all.lists.emplace(id, std::make_pair(adoptRef(*new List()), uint64_t(1)));
    return JSC::JSValue::encode(JSC::jsNumber(double(id)));
}

// retain(id): one more script object over the list; false when there is no such list.
JSC_DEFINE_HOST_FUNCTION(blockListRetain, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    JSC::JSValue id = frame->argument(0);
    if (!id.isNumber())
        return JSC::JSValue::encode(JSC::jsBoolean(false));
    Table& all = table();
    std::lock_guard<std::mutex> guard(all.lock);
    auto found = all.lists.find(uint64_t(id.asNumber()));
    if (found == all.lists.end())
        return JSC::JSValue::encode(JSC::jsBoolean(false));
    found->second.second++;
    return JSC::JSValue::encode(JSC::jsBoolean(true));
}

JSC_DEFINE_HOST_FUNCTION(blockListRelease, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    JSC::JSValue id = frame->argument(0);
    if (!id.isNumber())
        return JSC::JSValue::encode(JSC::jsUndefined());
    Table& all = table();
    std::lock_guard<std::mutex> guard(all.lock);
    auto found = all.lists.find(uint64_t(id.asNumber()));
    // A count of 2 drops to 1 and the list stays; a count of 1 drops to 0 and the entry goes. An
    // id without a list is ignored.
    if (found != all.lists.end() && --found->second.second == 0)
        all.lists.erase(found);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// add(id, text, low, high)
JSC_DEFINE_HOST_FUNCTION(blockListAdd, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // No lock is held once find returns, so script run by the conversions below can call this
    // binding again without a deadlock.
    RefPtr<List> list = find(frame->argument(0));
    Rule rule { utf8_of(global, frame->argument(1)), utf8_of(global, frame->argument(2)), utf8_of(global, frame->argument(3)) };
    RETURN_IF_EXCEPTION(scope, {});
    if (!list || !is_bound(rule.low) || !is_bound(rule.high)) {
        JSC::throwTypeError(global, scope, "Invalid block list rule"_s);
        return {};
    }
    std::lock_guard<std::mutex> guard(list->lock);
    list->rules.push_back(WTFMove(rule));
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// check(id, address as 32 hexadecimal digits)
JSC_DEFINE_HOST_FUNCTION(blockListCheck, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    RefPtr<List> list = find(frame->argument(0));
    std::string address = utf8_of(global, frame->argument(1));
    RETURN_IF_EXCEPTION(scope, {});
    // Unlike add, a malformed address or an unknown list is no error here but simply no match.
    if (!list || !is_bound(address))
        return JSC::JSValue::encode(JSC::jsBoolean(false));
    std::lock_guard<std::mutex> guard(list->lock);
    for (const Rule& rule : list->rules) {
        if (rule.low <= address && address <= rule.high)
            return JSC::JSValue::encode(JSC::jsBoolean(true));
    }
    return JSC::JSValue::encode(JSC::jsBoolean(false));
}

// rules(id): the rules' texts, newest first.
JSC_DEFINE_HOST_FUNCTION(blockListRules, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    RefPtr<List> list = find(frame->argument(0));
    std::vector<std::string> texts;
    if (list) {
        // Texts are copied under the lock and the array is built after it is released, since
        // making script values can allocate and throw.
        std::lock_guard<std::mutex> guard(list->lock);
        for (auto rule = list->rules.rbegin(); rule != list->rules.rend(); ++rule)
            texts.push_back(rule->text);
    }
    JSC::JSArray* array = JSC::constructEmptyArray(global, nullptr, unsigned(texts.size()));
    RETURN_IF_EXCEPTION(scope, {});
    for (unsigned i = 0; i < texts.size(); ++i) {
        array->putDirectIndex(global, i, JSC::jsString(vm, bridge::string_from_utf8(texts[i])));
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSC::JSValue::encode(array);
}

// posted(id): the list went into a message, which holds it from now on.
JSC_DEFINE_HOST_FUNCTION(blockListPosted, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    JSC::JSValue id = frame->argument(0);
    if (id.isNumber()) {
        Table& all = table();
        std::lock_guard<std::mutex> guard(all.lock);
        auto found = all.lists.find(uint64_t(id.asNumber()));
        // The mark lets the extra count be added once: posting a list of count 1 twice gives 2,
        // not 3.
        if (found != all.lists.end() && !found->second.first->posted) {
            found->second.first->posted = true;
            found->second.second++;
        }
    }
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// Makes the binding object for one global; an entry's `length` is the argument count script sees
// on the function.
JSC::JSValue create(Host::GlobalObject* global)
{
    struct Entry {
        ASCIILiteral name;
        JSC::NativeFunction function;
        unsigned length;
    };
    static const Entry entries[] = {
        { "create"_s, blockListCreate, 0 }, { "retain"_s, blockListRetain, 1 }, { "release"_s, blockListRelease, 1 },
        { "add"_s, blockListAdd, 4 }, { "check"_s, blockListCheck, 2 }, { "rules"_s, blockListRules, 1 },
        { "posted"_s, blockListPosted, 1 },
    };
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global, global->objectPrototype(), std::size(entries));
    for (const Entry& entry : entries) {
        WTF::String name(entry.name);
        object->putDirect(vm, JSC::Identifier::fromString(vm, name),
            JSC::JSFunction::create(vm, global, entry.length, name, entry.function, JSC::ImplementationVisibility::Public));
    }
    return object;
}

}  // namespace

void register_block_list(void (*registrar)(unsigned id, BindingCreator creator), unsigned id)
{
    // Only hands the function over; the object is made when `create` is called.
    registrar(id, &create);
}

}  // namespace kiv::block_list
