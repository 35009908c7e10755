// Printers of values with members: arrays and arguments objects, typed arrays and buffers, objects
// with their property lines, maps, sets and their iterators, custom inspect methods, and the
// JSON-text forms (dates, objects with toJSON).

#include <JavaScriptCore/DateInstance.h>
#include <JavaScriptCore/GetterSetter.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSMapIterator.h>
#include <JavaScriptCore/JSONObject.h>
#include <JavaScriptCore/JSSetIterator.h>
#include <JavaScriptCore/JSTypedArrays.h>
#include <JavaScriptCore/PropertyNameArray.h>
#include <JavaScriptCore/SparseArrayValueMap.h>
#include <wtf/dtoa.h>
#include <wtf/text/StringBuilder.h>

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "base/simdutf.h"
#include "console/format_internal.h"
#include "engine/custom_inspect.h"
#include "engine/formatter_walks.h"
#include "engine/global_object.h"

namespace kiv::format {

using namespace JSC;

namespace {

// Counts present elements only, since a run of holes is written as a single note and does not add
// to the total.
constexpr size_t array_element_limit = 100;
// Counts elements rather than bytes: 600 elements print 513 of them and then "... 87 more".
constexpr size_t typed_array_element_limit = 513;

// Saves formatter fields and puts them back on every exit.
struct SavedFlags {
    // Held by reference, so the formatter must outlive this object. Indent, depth and line width
    // are not saved here; printers that raise them have to lower them themselves.
    Formatter& f;
    bool quote_strings;
    bool always_multiline;
    explicit SavedFlags(Formatter& formatter)
        : f(formatter)
        , quote_strings(formatter.quote_strings)
        , always_multiline(formatter.always_multiline)
    {
    }
    ~SavedFlags()
    {
        f.quote_strings = quote_strings;
        f.always_multiline = always_multiline;
    }
};

// Writes the separator without touching the line width; callers that track the width add its one
// column themselves.
void comma(Out& out)
{
    out.mark(KIV_ANSI_R KIV_ANSI_D);
    out.text(",");
    out.mark(KIV_ANSI_R);
}

// Stops at zero, because an unsigned wrap would turn a missed increment into an indentation of
// 4294967295 levels.
void decrement(uint32_t& value)
{
    if (value > 0)
        value--;
}

void decrement(uint16_t& value)
{
    if (value > 0)
        value--;
}

// Stops at 65535, because wrapping to 0 would make a very deep value look shallow and pass the
// max_depth test again.
void increment(uint16_t& value)
{
    if (value < UINT16_MAX)
        value++;
}

// An own property's value as the printers show it: accessors as their accessor cell (printed as
// [Getter] or [Setter]) so that printing runs no getter; an empty value when there is none.
JSValue own_property_value(JSGlobalObject* global, JSObject* object, PropertyName name)
{
    // The GetOwnProperty lookup stays on the object itself, so inherited members are not reported
    // as its own.
    PropertySlot slot(object, PropertySlot::InternalMethodType::GetOwnProperty);
    if (!object->methodTable()->getOwnPropertySlot(object, global, name, slot))
        return JSValue();
    // The accessor pair itself is returned as the value; calling getValue on this slot would run
    // the script's getter.
    if (slot.isAccessor())
        return JSValue(slot.getterSetter());
    return slot.getValue(global, name);
}

// Element i of an array-like, or the empty value for a hole; getters are not run.
JSValue element_at(JSGlobalObject* global, JSObject* object, uint64_t index)
{
    if (index <= UINT32_MAX) {
        // Reads straight from indexed storage when it can. An empty answer does not yet mean a
        // hole, since the element may be an accessor or live in sparse storage, so the full lookup
        // below decides.
        if (JSValue quick = object->tryGetIndexQuickly(static_cast<uint32_t>(index)))
            return quick;
        PropertySlot slot(object, PropertySlot::InternalMethodType::GetOwnProperty);
        if (!object->methodTable()->getOwnPropertySlotByIndex(object, global, static_cast<uint32_t>(index), slot))
            return JSValue();
        if (slot.isAccessor())
            return JSValue(slot.getterSetter());
        return slot.getValue(global, static_cast<uint32_t>(index));
    }
    // An index above 4294967295 does not fit the engine's 32-bit indexed lookup, so it is looked
    // up as an ordinary property under its decimal name.
    VM& vm = global->vm();
    return own_property_value(global, object, Identifier::from(vm, static_cast<double>(index)));
}

// Finds the next present element after a hole, at the cost of the holes skipped: an array's
// elements are its storage vector and, for sparse arrays, the map of the indexes beyond it, which
// is read for the few smallest keys at a time (no index is turned into a name).
class HoleSkipper {
public:
    // Returns the first present index at or after index, or length when only holes remain. One
    // skipper serves one object and must be asked with rising indexes, because sparse keys already
    // passed are dropped and not revisited.
    uint64_t next_present(JSGlobalObject* global, JSObject* object, uint64_t index, uint64_t length)
    {
        if (!isJSArray(object))
            return next_present_by_name(global, object, index, length);
        Butterfly* butterfly = object->butterfly();
        IndexingType shape = object->indexingType();
        // Stays 0 when the array has no indexed storage, which makes the dense scan below empty.
        uint64_t vector = 0;
        // Array storage keeps its vector length in its own header, so the shape has to be tested
        // before choosing which field to read.
        if (butterfly && hasIndexedProperties(shape))
            vector = hasAnyArrayStorage(shape) ? butterfly->arrayStorage()->vectorLength() : butterfly->vectorLength();
        // The dense scan is bounded by the allocated vector, not by the array's length: with
        // length 1000000 and a vector of 8, at most 8 slots are tested.
        for (uint64_t end = std::min(vector, length); index < end; index++) {
            if (element_at(global, object, index))
                return index;
        }
        // Only the array-storage shapes have a sparse map. For other shapes nothing can lie beyond
        // the vector, so the rest of the array is holes.
        SparseArrayValueMap* map = hasAnyArrayStorage(shape) && butterfly ? butterfly->arrayStorage()->m_sparseMap.get() : nullptr;
        if (!map)
            return length;
        while (true) {
            // A used-up batch is replaced by the next one. When refill finds no more keys, the
            // remainder up to length is one run of holes.
            if (next_key_ == sparse_keys_.size() && !refill(map, index))
                return length;
            uint64_t key = sparse_keys_[next_key_];
            // Keys below the index were already printed or scanned, so they are consumed without a
            // lookup.
            if (key < index) {
                next_key_++;
                continue;
            }
            // The batch is sorted and later batches hold larger keys, so one key at or past length
            // ends the search.
            if (key >= length)
                return length;
            // The key is not consumed when it is returned; the next call drops it through the key
            // < index test once the caller has moved on.
            if (element_at(global, object, key))
                return key;
            next_key_++;
        }
    }

private:
    // Bounds the keys kept and sorted at a time. The map is walked in full for each refill, so a
    // smaller batch means more walks and a larger one more sorting up front.
    static constexpr size_t batch = 256;

    // The smallest keys of the map from `from` on, sorted; false when there are none.
    bool refill(SparseArrayValueMap* map, uint64_t from)
    {
        // Continues just past the largest key of the previous batch, so no key is delivered twice:
        // after a batch ending in 700 the next starts at 701 or later.
        if (!sparse_keys_.isEmpty())
            from = std::max<uint64_t>(from, sparse_keys_.last() + 1);
        sparse_keys_.clear();
        next_key_ = 0;
        // Set when the previous batch already took all the remaining keys, which saves a walk over
        // the map that could find nothing.
        if (exhausted_)
            return false;
        // The map is a hash table in no useful order, so all its keys have to be looked at to find
        // the smallest ones.
        for (auto& entry : *map) {
            if (entry.key >= from)
                sparse_keys_.append(entry.key);
        }
        if (sparse_keys_.size() > batch) {
            // Moves the 256 smallest keys to the front without sorting the rest. The keys cut off
            // by shrink are not lost: a later refill collects them again from the map.
            std::nth_element(sparse_keys_.begin(), sparse_keys_.begin() + batch, sparse_keys_.end());
            sparse_keys_.shrink(batch);
        } else {
            exhausted_ = true;
        }
        // next_present depends on ascending order both to skip passed keys and to stop at the
        // first key beyond length.
        std::sort(sparse_keys_.begin(), sparse_keys_.end());
        return !sparse_keys_.isEmpty();
    }

    // Other array-likes (arguments objects): scanned index by index while the run is short, else
    // asked once for their index names.
    uint64_t next_present_by_name(JSGlobalObject* global, JSObject* object, uint64_t index, uint64_t length)
    {
        // A remainder of up to 4096 indexes is probed one at a time; beyond that, listing the
        // names once costs less than probing a length that a script can set to any size.
        if (length - index <= scan_limit) {
            while (index < length && !element_at(global, object, index))
                index++;
            return index;
        }
        // The list is built once and reused for later holes of the same object. The flag is set
        // first, so an object with no index names is not listed again either.
        if (!collected_) {
            collected_ = true;
            VM& vm = global->vm();
            auto scope = DECLARE_CATCH_SCOPE(vm);
            PropertyNameArray names(vm, PropertyNameMode::Strings, PrivateSymbolMode::Exclude);
            // Non-enumerable names are included because element_at finds such elements too;
            // leaving them out would report a present element as a hole.
            object->methodTable()->getOwnPropertyNames(object, global, names, DontEnumPropertiesMode::Include);
            // A failed listing does not end the printing: the exception is dropped and the names
            // gathered so far are used. A termination request stays pending.
            if (scope.exception())
                scope.clearExceptionExceptTermination();
            for (const auto& name : names) {
                // Names that are not array indexes, such as length, are dropped here.
                if (auto parsed = parseIndex(name))
                    indexes_.append(*parsed);
            }
            // The binary search below needs ascending order, and the names may come in another
            // one.
            std::sort(indexes_.begin(), indexes_.end());
        }
        auto found = std::lower_bound(indexes_.begin(), indexes_.end(), index);
        while (found != indexes_.end() && !element_at(global, object, *found))
            ++found;
        // Index names can lie at or beyond the stated length, so the result is clamped: a found
        // index of 50 with length 10 returns 10, which ends the caller's loop.
        return found == indexes_.end() ? length : std::min<uint64_t>(*found, length);
    }

    static constexpr uint64_t scan_limit = 4096;
    // The current batch in ascending order, with next_key_ as the cursor into it.
    Vector<uint64_t> sparse_keys_;
    size_t next_key_ = 0;
    bool exhausted_ = false;
    bool collected_ = false;
    // Index names of an object that is not an array, sorted; filled at most once, guarded by
    // collected_.
    Vector<uint32_t> indexes_;
};

// Decides whether a key is printed bare or in quotes. Only ASCII letters, digits, $ and _ qualify,
// with no digit in front: a1 is bare, while 1a, a-b, an empty key and accented letters are quoted.
bool is_identifier(WTF::StringView key)
{
    unsigned length = key.length();
    if (length == 0)
        return false;
    for (unsigned i = 0; i < length; i++) {
        char16_t c = key[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

// The walk over one object's properties.
struct PropertyWalk {
    JSObject* object;
    // Also decides whether an opening brace is due. print_array starts it above zero so that extra
    // properties continue the list inside the square brackets.
    uint64_t shown = 0;
    bool single_line;
    // Only the starting choice: print_property turns it on when it opens a brace outside
    // single-line mode.
    bool multi_line;
    // Written before the opening brace of a callable's properties (after its summary).
    std::string_view lead = {};
};

// One property line: separator, the object's opening before the first property, the key, then
// the value through the dispatcher.
FormatStatus print_property(Out& out, PropertyWalk& walk, WTF::StringView key, bool is_symbol, JSValue value)
{
    Formatter& f = out.f;
    JSGlobalObject* global = f.global;
    VM& vm = global->vm();
    // A failed formatter is reported through f.failed and not through the status, so done here
    // does not mean that the property was written. Callers test both.
    if (f.failed)
        return FormatStatus::done;
    FormatTagResult tag;
    // The value is classified before anything is written, so a failure or a skipped value leaves
    // no stray separator, brace or key behind.
    if (!Formatter::tag_of_value(bridge::encode(value), global, f.classifier_flags(), tag))
        return exception_status(global);
    // Skipped without being counted. If these are the only properties, shown stays 0 and the
    // object prints as an empty one.
    if (value.isCell() && is_internal_cell_type(value.asCell()->type()))
        return FormatStatus::done;

    if (walk.shown > 0) {
        comma(out);
        f.add_width(1);
        if (f.single_line) {
            out.text(" ");
            f.add_width(1);
        } else if (!f.always_multiline && !walk.multi_line && f.line_width <= 80) {
            out.text(" ");
            f.add_width(1);
        } else {
            out.text("\n");
            f.write_indent(out.w);
            // An indentation level is two columns wide, so indent 3 restarts the line at width 6.
            f.line_width = uint64_t(f.indent) * 2;
        }
    } else {
        out.text(walk.lead);
        // A callable's summary has already been written by its own printer, so only other objects
        // get their class name before the brace.
        if (!walk.object->isCallable()) {
            auto scope = DECLARE_THROW_SCOPE(vm);
            WTF::String class_name = object_class_name(global, walk.object);
            RETURN_IF_EXCEPTION(scope, exception_status(global));
            if (!class_name.isEmpty()) {
                write_string(out, class_name);
                out.text(" ");
            }
        }
        // Outside single-line mode the first property always opens the multi-line form, whatever
        // the caller passed in. The one-line brace below is therefore reached in single-line mode
        // only.
        if (!walk.single_line)
            walk.multi_line = true;
        // Raised only when the first property is printed, and matched by the decrements in
        // print_property_block when shown is above 0. No return may be added between here and
        // walk.shown++, or the levels would stay raised.
        f.indent++;
        f.line_width = uint64_t(f.indent) * 2 + 1;
        increment(f.depth);
        if (walk.multi_line) {
            out.text("{\n");
            f.write_indent(out.w);
        } else {
            out.text("{ ");
        }
    }

    if (is_symbol) {
        out.mark(KIV_ANSI_R KIV_ANSI_D);
        out.text("[");
        out.mark(KIV_ANSI_R KIV_ANSI_BLUE);
        out.text("Symbol(");
        write_string(out, key);
        out.text(")");
        out.mark(KIV_ANSI_R KIV_ANSI_D);
        out.text("]:");
        out.mark(KIV_ANSI_R);
        out.text(" ");
        // The 12 columns are the 8 of "[Symbol(", the 1 of ")", the 2 of "]:" and the space; a
        // description of 3 characters adds 15.
        f.add_width(key.length() + 12);
    } else {
        if (is_identifier(key)) {
            write_string(out, key);
        } else {
            out.mark(KIV_ANSI_R KIV_ANSI_GREEN);
            out.text("\"");
            if (key.is8Bit())
                write_escaped(out, key);
            else
                write_string(out, key);
            out.text("\"");
        }
        out.mark(KIV_ANSI_R KIV_ANSI_D);
        out.text(":");
        out.mark(KIV_ANSI_R);
        out.text(" ");
        // The 2 covers the colon and the space, so the key id adds 4.
        f.add_width(key.length() + 2);
    }
    FormatStatus status = dispatch(out, tag, value);
    // Counted even when dispatch failed, because the brace is open by now and print_property_block
    // must still undo the indent and depth.
    walk.shown++;
    return status;
}

// Carried through the engine's property walk as an opaque pointer. The callback returns nothing,
// so the first failure is kept in status for walk_status to read afterwards.
struct WalkContext {
    Out* out;
    PropertyWalk* walk;
    FormatStatus status = FormatStatus::done;
};

// Borrows the characters without copying, so the view is valid only as long as the host string's
// storage.
WTF::StringView view_of(const HostString& name)
{
    // A zero length is answered before the pointer is looked at.
    if (!name.len)
        return WTF::emptyString();
    // The pointer field carries flag bits beside the address. They must be masked off before use,
    // and one of them tells whether the characters are 16 or 8 bits wide.
    uint64_t address = name.ptr & HostString::address_mask;
    if (name.ptr & HostString::utf16_bit)
        return WTF::StringView(std::span(reinterpret_cast<const char16_t*>(address), name.len));
    return WTF::StringView(std::span(reinterpret_cast<const LChar*>(address), name.len));
}

void property_callback(JSGlobalObject*, void* opaque, const HostString* name, EncodedJSValue value, bool is_symbol, bool is_private)
{
    auto& context = *static_cast<WalkContext*>(opaque);
    // The callback cannot stop the engine's walk, so after a failure the remaining properties
    // arrive here and are ignored. Testing the status also keeps a later success from overwriting
    // the first failure.
    if (is_private || context.status != FormatStatus::done || context.out->f.failed)
        return;
    context.status = print_property(*context.out, *context.walk, view_of(*name), is_symbol, bridge::decode(value));
}

// An array's extra properties when keys are sorted: gathered first (the non-index walk reports
// them in property order), then printed in code-point order.
struct GatheredProperties {
    Vector<WTF::String> names;
    Vector<bool> symbols;
    // Holds the values where the garbage collector can see them. A plain vector's heap storage is
    // not scanned, so values kept there could be collected before they are printed.
    MarkedArgumentBuffer values;
};

// Keeps the three lists in step: entry i of names, symbols and values describes one property.
void gather_callback(JSGlobalObject*, void* opaque, const HostString* name, EncodedJSValue value, bool is_symbol, bool is_private)
{
    auto& gathered = *static_cast<GatheredProperties*>(opaque);
    if (is_private)
        return;
    // The view only borrows its characters, while printing happens after the walk, so an owned
    // string is stored.
    gathered.names.append(view_of(*name).toString());
    gathered.symbols.append(is_symbol);
    gathered.values.append(bridge::decode(value));
}

// Joins the two ways a walk can fail: a status recorded by the callback, which wins, and an
// exception left pending by the walk itself.
FormatStatus walk_status(Formatter& f, FormatStatus status)
{
    if (status != FormatStatus::done)
        return status;
    if (f.global->vm().exceptionForInspection())
        return exception_status(f.global);
    return FormatStatus::done;
}

// The own enumerable properties of an object (all of them), in the engine's order or sorted by key
// when the formatter is `ordered`.
FormatStatus walk_properties(Out& out, PropertyWalk& walk)
{
    Formatter& f = out.f;
    WalkContext context { &out, &walk };
    EncodedJSValue object = bridge::encode(walk.object);
    // Both walks feed the same callback; only the order of the properties differs.
    if (f.ordered)
        JSValue__forEachPropertySorted(object, f.global, &context, property_callback);
    else
        JSValue__forEachPropertyInOrder(object, f.global, &context, property_callback);
    return walk_status(f, context.status);
}

// An array's own enumerable properties that are not elements; the elements themselves are never
// enumerated, so a long array costs only the elements printed.
FormatStatus walk_array_extras(Out& out, PropertyWalk& walk)
{
    Formatter& f = out.f;
    EncodedJSValue object = bridge::encode(walk.object);
    // In the engine's order each property can be printed as it is reported, with no gathering.
    if (!f.ordered) {
        WalkContext context { &out, &walk };
        JSValue__forEachPropertyNonIndexed(object, f.global, &context, property_callback);
        return walk_status(f, context.status);
    }
    GatheredProperties gathered;
    // Nothing is printed during this walk, so there is no callback status to pass on and only a
    // pending exception is checked for.
    JSValue__forEachPropertyNonIndexed(object, f.global, &gathered, gather_callback);
    FormatStatus status = walk_status(f, FormatStatus::done);
    if (status != FormatStatus::done)
        return status;
    // Sorts positions instead of the properties, so the three parallel lists stay aligned and the
    // marked buffer is left as it is.
    Vector<size_t> order;
    for (size_t i = 0; i < gathered.names.size(); i++)
        order.append(i);
    // Compares by code point and not by locale or numeric value: B comes before a, and a10 before
    // a2.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return codePointCompare(gathered.names[a], gathered.names[b]) < 0; });
    for (size_t i : order) {
        status = print_property(out, walk, gathered.names[i], gathered.symbols[i], gathered.values.at(i));
        if (status != FormatStatus::done || f.failed)
            return status;
    }
    return FormatStatus::done;
}

// Ends one array entry and decides whether the next stays on the line. A break is recorded in
// used_breaks, which later sends the closing bracket to a line of its own.
void array_separator(Out& out, bool& used_breaks)
{
    Formatter& f = out.f;
    comma(out);
    f.add_width(1);
    if (f.single_line) {
        out.text(" ");
        // The comma is already counted: at width 78 it makes 79, the next entry stays and the
        // space makes 80. At 80 the comma makes 81 and the line breaks. An ordered formatter
        // breaks after each entry whatever the width.
        f.add_width(1);
    } else if (!f.ordered && f.line_width <= 80) {
        out.text(" ");
        f.add_width(1);
    } else {
        out.text("\n");
        f.write_indent(out.w);
        if (!f.ordered)
            f.line_width = uint64_t(f.indent) * 2;
        used_breaks = true;
    }
}

// Writes a run of holes as one note, so a long run costs no more output than a short one.
void write_holes(Out& out, uint64_t count)
{
    out.mark(KIV_ANSI_R KIV_ANSI_D);
    if (count == 1) {
        out.text("empty item");
        out.f.add_width(10);
    } else {
        out.number(count);
        out.text(" x empty items");
        char digits[24];
        // snprintf is used for its return value, the number of digits. 12 holes add 2 for the
        // digits and 14 for " x empty items", 16 in all.
        out.f.add_width(static_cast<uint64_t>(snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(count))) + 14);
    }
    out.mark(KIV_ANSI_R);
}

// An array of a subclass names its class and length first, "Name(length) ", and one without a
// prototype says so, as node shows them; plain arrays show nothing.
FormatStatus print_array_class(Out& out, JSObject* array, uint64_t length)
{
    Formatter& f = out.f;
    JSGlobalObject* global = f.global;
    // Quick exit for ordinary arrays: the prototype is the realm's own Array.prototype, and
    // comparing the stored one runs no script.
    if (array->structure()->storedPrototype() == global->arrayPrototype())
        return FormatStatus::done;
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSValue prototype = array->getPrototype(global);
    RETURN_IF_EXCEPTION(scope, exception_status(global));
    if (prototype.isNull()) {
        out.text("[Array(");
        out.number(length);
        out.text("): null prototype] ");
        f.add_width(24);
        return FormatStatus::done;
    }
    WTF::String name = JSObject::calculatedClassName(array);
    // An array from another realm has a different prototype but still the name Array, so it prints
    // without a prefix.
    if (name.isEmpty() || name == "Array"_s)
        return FormatStatus::done;
    write_string(out, name);
    out.text("(");
    out.number(length);
    out.text(") ");
    // The 4 covers the parentheses, the space and one digit of the length: "Stack(3) " adds 5 + 4
    // = 9.
    f.add_width(name.length() + 4);
    return FormatStatus::done;
}

}  // namespace

// Prints the class prefix, then the elements with their holes, then the extra properties, and
// closes the bracket in a form that depends on how the entries were laid out. A run of holes is
// kept open until the next element or the end shows how long it is.
FormatStatus print_array(Out& out, JSValue value, uint8_t cell_type)
{
    Formatter& f = out.f;
    JSGlobalObject* global = f.global;
    VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSObject* object = asObject(value);

    double raw_length;
    if (isJSArray(object))
        raw_length = jsCast<JSArray*>(object)->length();
    else {
        // An object that is not an array may have a getter or an odd value as its length, so
        // reading it can run script and throw. Both steps are covered by the check below.
        raw_length = object->get(global, vm.propertyNames->length).toLength(global);
        RETURN_IF_EXCEPTION(scope, exception_status(global));
    }
    bool empty = std::isnan(raw_length) || raw_length <= 0 || raw_length == DBL_MAX;
    // Capping before the cast keeps the double within the integer's range.
    uint64_t length = empty ? 0 : static_cast<uint64_t>(std::min(raw_length, 2251799813685247.0));
    // Runs before the empty case is handled, so an empty instance of a subclass still shows its
    // name, as in "Stack(0) []".
    if (isJSArray(object)) {
        FormatStatus status = print_array_class(out, object, length);
        if (status != FormatStatus::done)
            return status;
    }
    if (empty) {
        out.text("[]");
        f.add_width(2);
        return FormatStatus::done;
    }

    // From here on the level is raised, so a return has to be preceded by finish(). The saved
    // flags restore themselves.
    f.indent++;
    increment(f.depth);
    f.add_width(2);
    SavedFlags saved(f);
    // Strings inside a container are quoted, which tells the text "1" from the number 1; the
    // caller's setting returns when saved goes out of scope.
    f.quote_strings = true;
    auto finish = [&] {
        decrement(f.indent);
        decrement(f.depth);
    };

    uint8_t flags = f.classifier_flags();
    // The first element is read and classified before the bracket is written, because its kind
    // helps choose between the one-line and the multi-line opening.
    JSValue first = element_at(global, object, 0);
    if (scope.exception()) [[unlikely]] {
        finish();
        return exception_status(global);
    }
    FormatTagResult first_tag;
    if (first && !Formatter::tag_of_value(bridge::encode(first), global, flags, first_tag)) {
        finish();
        return exception_status(global);
    }
    // A hole in first place counts as undefined for the layout choice.
    uint8_t tag0 = first ? static_cast<uint8_t>(first_tag.tag) : static_cast<uint8_t>(FormatTag::Undefined);
    // More than ten entries, the always_multiline setting or certain kinds of first element choose
    // the multi-line form. The test compares numeric tag values, so reordering FormatTag would
    // change the layout of arrays.
    bool multi = length > 10 || f.always_multiline || (tag0 >= 7 && tag0 != static_cast<uint8_t>(FormatTag::BigInt) && tag0 != static_cast<uint8_t>(FormatTag::Symbol));
    if (!multi && f.line_width > 80) {
        f.line_width = uint64_t(f.indent) * 2;
        multi = true;
    }
    bool used_breaks = false;
    // Single-line mode overrides all reasons for breaking; otherwise an ordered formatter always
    // breaks.
    if (!f.single_line && (multi || f.ordered)) {
        f.line_width = uint64_t(f.indent) * 2;
        out.text("[\n");
        f.write_indent(out.w);
        f.add_width(1);
        used_breaks = true;
    } else {
        out.text("[ ");
        f.add_width(2);
    }

    // Counts elements printed, not positions visited, so holes do not use up the element limit.
    uint64_t printed = 0;
    // While this is set, hole_start is the first index of a run that has been seen but not written
    // yet.
    bool hole_open = false;
    uint64_t hole_start = 0;
    FormatStatus status = FormatStatus::done;
    if (first) {
        status = dispatch(out, first_tag, first);
        printed++;
    } else {
        hole_open = true;
        hole_start = 0;
    }

    auto close_holes = [&](uint64_t end) {
        // A run starting at 0 follows the opening bracket directly and takes no separator.
        if (hole_start != 0)
            array_separator(out, used_breaks);
        // The end is exclusive: holes at 3 to 6 before an element at 7 give 7 - 3 = 4.
        write_holes(out, end - hole_start);
        hole_open = false;
    };

    uint64_t index = 1;
    bool more_items = false;
    // One skipper lives through the whole loop so that it keeps its place in the sparse keys and
    // its list of index names.
    HoleSkipper holes;
    while (status == FormatStatus::done && index < length && !f.failed) {
        JSValue element = element_at(global, object, index);
        if (scope.exception()) [[unlikely]] {
            status = exception_status(global);
            break;
        }
        if (!element) {
            if (!hole_open) {
                hole_open = true;
                hole_start = index;
            }
            // Jumps over the run and lets the loop look again, either at a present element or at
            // length. For [1, , , 4] the run opens at 1, index becomes 3, and the element there
            // closes it as 2 holes.
            index = holes.next_present(global, object, index, length);
            continue;
        }
        // Tested only when another present element exists, so an array of exactly 100 elements
        // gets no note. With 250 elements index is 100 here and the note says 150.
        if (printed >= array_element_limit) {
            comma(out);
            out.text("\n");
            f.add_width(1);
            f.line_width = 0;
            f.write_indent(out.w);
            out.mark(KIV_ANSI_R KIV_ANSI_D);
            out.text("... ");
            out.number(length - index);
            out.text(" more items");
            out.mark(KIV_ANSI_R);
            f.line_width = 16;
            if (hole_open)
                close_holes(index);
            // Tells the code after the loop that the tail is already accounted for, so it does not
            // write trailing holes.
            more_items = true;
            break;
        }
        if (hole_open)
            close_holes(index);
        array_separator(out, used_breaks);
        FormatTagResult tag;
        if (!Formatter::tag_of_value(bridge::encode(element), global, flags, tag)) {
            status = exception_status(global);
            break;
        }
        status = dispatch(out, tag, element);
        printed++;
        index++;
    }
    // Handles holes that reach the end of the array: new Array(3) arrives here with hole_start 0
    // and writes "3 x empty items".
    if (status == FormatStatus::done && hole_open && !more_items)
        close_holes(length);
    if (status != FormatStatus::done) {
        finish();
        return status;
    }

    // Arguments objects show their elements alone; extra properties are printed for the other
    // array-likes.
    if (cell_type != DirectArgumentsType && cell_type != ScopedArgumentsType && cell_type != ClonedArgumentsType) {
        // The count starts at 1 or more, even for an array of holes only, so print_property writes
        // a separator and not an opening brace.
        PropertyWalk walk { object, printed > 0 ? printed : 1, f.single_line, used_breaks || multi };
        // The elements stand in for the opening; extra properties continue the list.
        uint32_t saved_indent = f.indent;
        // Both levels are restored after the walk, so finish() lowers exactly what this method
        // raised.
        uint16_t saved_depth = f.depth;
        status = walk_array_extras(out, walk);
        f.indent = saved_indent;
        f.depth = saved_depth;
        if (walk.multi_line && walk.shown > (printed > 0 ? printed : 1))
            used_breaks = used_breaks || f.line_width > 80;
        if (status != FormatStatus::done) {
            finish();
            return status;
        }
    }

    // Must come before the closing bracket, which belongs at the outer indentation.
    finish();
    // The bracket stays on the line only if no entry caused a break, the keys are not ordered and
    // the width is still within 80; single-line mode keeps it there regardless.
    if (f.single_line || (!used_breaks && !f.ordered && f.line_width <= 80)) {
        out.text(" ]");
        f.add_width(2);
    } else {
        f.line_width = uint64_t(f.indent) * 2;
        out.text("\n");
        f.write_indent(out.w);
        out.text("]");
        f.line_width = uint64_t(f.indent) * 2 + 1;
    }
    return FormatStatus::done;
}

namespace {

const char* typed_array_kind_name(JSGlobalObject* global, JSObject* object, uint8_t type, bool shared)
{
    switch (type) {
    case ArrayBufferType: return shared ? "SharedArrayBuffer" : "ArrayBuffer";
    case Int8ArrayType: return "Int8Array";
    case Uint8ArrayType: {
        // A Buffer has the same cell type as a plain Uint8Array and is told apart by its
        // prototype. The hook takes the runtime's own global class, so is_runtime_global must hold
        // before the cast.
        auto* hooks_structure = Host::runtime_hooks().buffer_structure;
        if (hooks_structure && Host::is_runtime_global(global)) {
            Structure* buffer = hooks_structure(static_cast<Host::GlobalObject*>(global));
            if (buffer && object->getPrototypeDirect() == buffer->storedPrototype())
                return "Buffer";
        }
        return "Uint8Array";
    }
    case Uint8ClampedArrayType: return "Uint8ClampedArray";
    case Int16ArrayType: return "Int16Array";
    case Uint16ArrayType: return "Uint16Array";
    case Int32ArrayType: return "Int32Array";
    case Uint32ArrayType: return "Uint32Array";
    case Float16ArrayType: return "Float16Array";
    case Float32ArrayType: return "Float32Array";
    case Float64ArrayType: return "Float64Array";
    case BigInt64ArrayType: return "BigInt64Array";
    case BigUint64ArrayType: return "BigUint64Array";
    case DataViewType: return "DataView";
    default: return "TypedArray";
    }
}

// Widens a 16-bit float made of 1 sign bit, 5 exponent bits and 10 fraction bits. 0x3C00 has
// exponent 15 and fraction 0, giving 1024 * 2^-10 = 1; 0xC000 gives -2.
double half_to_double(uint16_t half)
{
    int exponent = (half >> 10) & 0x1F;
    int mantissa = half & 0x3FF;
    double sign = (half & 0x8000) ? -1.0 : 1.0;
    // An exponent with all bits set means infinity when the fraction is 0 and NaN otherwise.
    if (exponent == 31)
        return mantissa ? std::nan("") : sign * INFINITY;
    // Exponent 0 holds zero and the subnormals, which lack the implicit leading bit: 0x0001 is
    // 2^-24. Multiplying by the sign keeps negative zero.
    if (exponent == 0)
        return sign * std::ldexp(mantissa, -24);
    // Adding 1024 restores the implicit leading bit of a normal number.
    return sign * std::ldexp(mantissa + 1024, exponent - 25);
}

void write_element(Out& out, uint8_t type, const uint8_t* data, size_t index)
{
    // The text view points into this buffer or into number_buffer, so both are declared outside
    // the lambdas and live until the text is written.
    char buffer[32];
    std::string_view text;
    NumberToStringBuffer number_buffer;
    auto from_double = [&](double number) {
        if (std::isnan(number))
            return std::string_view("NaN");
        if (std::isinf(number))
            return std::string_view(number > 0 ? "Infinity" : "-Infinity");
        // Needs its own case because the number conversion writes negative zero as plain 0.
        if (number == 0 && std::signbit(number))
            return std::string_view("-0");
        auto span = WTF::numberToStringAndSize(number, number_buffer);
        return std::string_view(span.data(), span.size());
    };
    auto from_int = [&](long long number) {
        // to_chars adds no terminating zero, so the length comes from the returned end pointer.
        char* end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
        return std::string_view(buffer, static_cast<size_t>(end - buffer));
    };
    switch (type) {
    case Int8ArrayType: text = from_int(reinterpret_cast<const int8_t*>(data)[index]); break;
    // Copying the bytes out avoids any assumption about the alignment of data; the wider cases
    // below do the same.
    case Int16ArrayType: { int16_t v; memcpy(&v, data + index * 2, 2); text = from_int(v); break; }
    case Uint16ArrayType: { uint16_t v; memcpy(&v, data + index * 2, 2); text = from_int(v); break; }
    case Int32ArrayType: { int32_t v; memcpy(&v, data + index * 4, 4); text = from_int(v); break; }
    case Uint32ArrayType: { uint32_t v; memcpy(&v, data + index * 4, 4); text = from_int(v); break; }
    case Float16ArrayType: { uint16_t v; memcpy(&v, data + index * 2, 2); text = from_double(half_to_double(v)); break; }
    // The float is widened to a double first, so 0.1 stored as a float prints as
    // 0.10000000149011612.
    case Float32ArrayType: { float v; memcpy(&v, data + index * 4, 4); text = from_double(v); break; }
    case Float64ArrayType: { double v; memcpy(&v, data + index * 8, 8); text = from_double(v); break; }
    case BigInt64ArrayType: {
        int64_t v;
        memcpy(&v, data + index * 8, 8);
        // The n after the conversion is a literal suffix, as in script source: -5 prints as -5n.
        // The longest 64-bit value needs 20 characters, so with the suffix and the terminator it
        // fits the 32 bytes.
        int length = snprintf(buffer, sizeof buffer, "%lldn", static_cast<long long>(v));
        text = std::string_view(buffer, static_cast<size_t>(length));
        break;
    }
    case BigUint64ArrayType: {
        uint64_t v;
        memcpy(&v, data + index * 8, 8);
        int length = snprintf(buffer, sizeof buffer, "%llun", static_cast<unsigned long long>(v));
        text = std::string_view(buffer, static_cast<size_t>(length));
        break;
    }
    // Unsigned bytes, clamped bytes, array buffers and data views are all shown as plain bytes.
    default: text = from_int(data[index]); break;
    }
    out.mark(KIV_ANSI_R KIV_ANSI_YELLOW);
    out.text(text);
    out.mark(KIV_ANSI_R);
}

size_t element_size(uint8_t type)
{
    switch (type) {
    case Int16ArrayType:
    case Uint16ArrayType:
    case Float16ArrayType:
        return 2;
    case Int32ArrayType:
    case Uint32ArrayType:
    case Float32ArrayType:
        return 4;
    case Float64ArrayType:
    case BigInt64ArrayType:
    case BigUint64ArrayType:
        return 8;
    // Eight-bit kinds, array buffers and data views all count in bytes.
    default:
        return 1;
    }
}

}  // namespace

FormatStatus print_typed_array(Out& out, JSValue value, uint8_t cell_type)
{
    Formatter& f = out.f;
    JSObject* object = asObject(value);
    const uint8_t* data = nullptr;
    size_t byte_length = 0;
    bool shared = false;
    if (cell_type == ArrayBufferType) {
        ArrayBuffer* buffer = jsCast<JSArrayBuffer*>(object)->impl();
        // A missing or detached buffer keeps the initial null data and zero length, so it prints
        // as an empty one and its memory is not touched.
        if (buffer && !buffer->isDetached()) {
            data = static_cast<const uint8_t*>(buffer->data());
            byte_length = buffer->byteLength();
            shared = buffer->isShared();
        }
    } else {
        auto* view = jsCast<JSArrayBufferView*>(object);
        // A view can also fall out of bounds when its resizable buffer shrinks; it is then shown
        // as empty.
        if (!view->isDetached() && !view->isOutOfBounds()) {
            data = static_cast<const uint8_t*>(view->vector());
            byte_length = view->byteLength();
        }
    }
    size_t count = byte_length / element_size(cell_type);
    if (cell_type == DataViewType || cell_type == ArrayBufferType)
        count = byte_length;

    // With bytes_as_string set, bytes that form valid UTF-8 print as quoted text. A single invalid
    // byte, such as 0xFF, sends the whole array to the element form.
    if (cell_type == Uint8ArrayType && f.bytes_as_string && simdutf::validate_utf8(reinterpret_cast<const char*>(data), byte_length)) {
        out.mark(KIV_ANSI_R KIV_ANSI_GREEN);
        out.text("\"");
        WTF::String text = WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(data), byte_length));
        write_escaped(out, text);
        out.text("\"");
        out.mark(KIV_ANSI_R);
        return FormatStatus::done;
    }

    out.text(typed_array_kind_name(f.global, object, cell_type, shared));
    out.text("(");
    out.number(static_cast<uint64_t>(count));
    // Returns before element 0 is read, since data may be null when there is nothing in the array.
    if (count == 0) {
        out.text(") []");
        return FormatStatus::done;
    }
    out.text(") [ ");
    write_element(out, cell_type, data, 0);
    size_t last = std::min(count, typed_array_element_limit);
    for (size_t i = 1; i < last && !f.failed; i++) {
        out.text(", ");
        f.add_width(2);
        write_element(out, cell_type, data, i);
    }
    if (count > typed_array_element_limit) {
        out.text(", ");
        out.mark(KIV_ANSI_R KIV_ANSI_D);
        out.text("... ");
        out.number(static_cast<uint64_t>(count - typed_array_element_limit));
        out.text(" more");
        out.mark(KIV_ANSI_R);
    }
    out.text(" ]");
    return FormatStatus::done;
}

namespace {

// Whether an object's braces start out multi-line (the width so far decides).
bool object_starts_multi_line(Formatter& f)
{
    if (f.single_line)
        return false;
    if (f.always_multiline)
        return true;
    if (f.line_width > 80) {
        f.line_width = uint64_t(f.indent) * 2;
        return true;
    }
    return false;
}

// The braces with an object's own properties, when it has any (`shown` says how many).
FormatStatus print_property_block(Out& out, JSObject* object, bool multi, std::string_view lead, uint64_t& shown)
{
    Formatter& f = out.f;
    // The walk starts with nothing shown and no brace written; print_property writes the lead and
    // the brace when the first property turns up.
    PropertyWalk walk { object, 0, f.single_line, multi, lead };
    FormatStatus status = walk_properties(out, walk);
    shown = walk.shown;
    // No brace was opened and no level raised, so there is nothing to undo, and the caller can
    // print its own form for an empty object.
    if (walk.shown == 0)
        return status;
    // Undoes what the first print_property raised. It comes before the status test so that a
    // failure leaves the levels balanced too.
    decrement(f.depth);
    decrement(f.indent);
    if (status != FormatStatus::done || f.failed)
        return status;
    if (!walk.multi_line) {
        out.text(" }");
        f.add_width(2);
    } else {
        uint64_t before = f.line_width;
        // The multi-line form ends its last property with a comma as well.
        comma(out);
        out.text("\n");
        f.write_indent(out.w);
        out.text("}");
        f.line_width = before + 2;
    }
    return FormatStatus::done;
}

}  // namespace

FormatStatus print_object(Out& out, JSValue value, uint8_t)
{
    Formatter& f = out.f;
    JSGlobalObject* global = f.global;
    VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSObject* object = asObject(value);
    // Callables are handed over before the depth test, so a function or class past the limit shows
    // its summary and not the abbreviated object form.
    if (object->isCallable()) {
        JSFunction* function = jsDynamicCast<JSFunction*>(object);
        if (function && function->isClassConstructorFunction())
            return print_class(out, value);
        return print_function(out, value);
    }
    SavedFlags saved(f);
    f.quote_strings = true;
    bool multi = object_starts_multi_line(f);

    // Depth counts the containers already open: with max_depth 2, objects at depth 0, 1 and 2 are
    // opened and one at depth 3 is shortened to its name, as in "[Point ...]".
    if (f.max_depth < f.depth) {
        if (f.single_line)
            out.text(" ");
        else if (f.always_multiline || f.line_width > 80) {
            out.text("\n");
            f.write_indent(out.w);
            f.line_width = uint64_t(f.indent) * 2;
        }
        WTF::String name = value_name(global, value);
        RETURN_IF_EXCEPTION(scope, exception_status(global));
        out.mark(KIV_ANSI_R KIV_ANSI_CYAN);
        out.text("[");
        write_string(out, name.isEmpty() ? WTF::String("Object"_s) : name);
        out.text(" ...]");
        out.mark(KIV_ANSI_R);
        return FormatStatus::done;
    }

    uint64_t shown = 0;
    FormatStatus status = print_property_block(out, object, multi, {}, shown);
    // Anything shown means the braces are already complete. Only an object with no printable
    // property goes on to the empty form, such as "Point {}".
    if (status != FormatStatus::done || f.failed || shown > 0)
        return status;
    WTF::String class_name = object_class_name(global, object);
    RETURN_IF_EXCEPTION(scope, exception_status(global));
    if (!class_name.isEmpty()) {
        write_string(out, class_name);
        out.text(" ");
    }
    out.text("{}");
    return FormatStatus::done;
}

FormatStatus print_callable_properties(Out& out, JSValue value)
{
    Formatter& f = out.f;
    // Past the depth limit a function shows its summary alone.
    if (f.max_depth < f.depth || f.failed)
        return FormatStatus::done;
    SavedFlags saved(f);
    f.quote_strings = true;
    uint64_t shown = 0;
    // The leading space is passed as the walk's lead, so a function without properties ends right
    // after its summary with no trailing blank.
    return print_property_block(out, asObject(value), object_starts_multi_line(f), " ", shown);
}

namespace {

// One entry of a map, set or iterator walk.
struct EntryWalk {
    // Separates entries in the single-line form and tells the closing code whether anything was
    // written.
    uint64_t printed = 0;
};

FormatStatus print_entry_value(Out& out, JSValue value)
{
    FormatTagResult tag;
    uint8_t flags = format_flag_show_global | (out.f.no_custom_inspect ? format_flag_no_custom_inspect : 0);
    if (!Formatter::tag_of_value(bridge::encode(value), out.f.global, flags, tag))
        return exception_status(out.f.global);
    return dispatch(out, tag, value);
}

// In the multi-line form an entry owns its whole line, from indentation to comma and newline, and
// relies on the caller having ended the line with the opening brace. In the single-line form the
// separator goes before all entries but the first.
FormatStatus print_map_entry(Out& out, EntryWalk& walk, JSValue key, JSValue value, bool multi)
{
    Formatter& f = out.f;
    if (f.failed)
        return FormatStatus::done;
    if (multi)
        f.write_indent(out.w);
    else if (walk.printed > 0) {
        comma(out);
        out.text(" ");
    }
    FormatStatus status = print_entry_value(out, key);
    if (status != FormatStatus::done)
        return status;
    out.text(": ");
    status = print_entry_value(out, value);
    if (status != FormatStatus::done)
        return status;
    if (multi) {
        comma(out);
        out.text("\n");
    }
    walk.printed++;
    return FormatStatus::done;
}

// Follows the line layout of print_map_entry, with a value alone in place of the key and value.
FormatStatus print_set_entry(Out& out, EntryWalk& walk, JSValue value, bool multi)
{
    Formatter& f = out.f;
    if (f.failed)
        return FormatStatus::done;
    if (multi)
        f.write_indent(out.w);
    else if (walk.printed > 0) {
        comma(out);
        out.text(" ");
    }
    FormatStatus status = print_entry_value(out, value);
    if (status != FormatStatus::done)
        return status;
    if (multi) {
        comma(out);
        out.text("\n");
    }
    walk.printed++;
    return FormatStatus::done;
}

// Differs from the map and set entries in putting the newline before the entry, since the
// iterator's opening brace does not end its line. The caller has to add the newline after the last
// entry.
FormatStatus print_iterator_entry(Out& out, EntryWalk& walk, JSValue value, bool multi)
{
    Formatter& f = out.f;
    if (f.failed)
        return FormatStatus::done;
    if (multi) {
        out.text("\n");
        f.write_indent(out.w);
    } else if (walk.printed > 0) {
        comma(out);
        out.text(" ");
    }
    FormatStatus status = print_entry_value(out, value);
    if (status != FormatStatus::done)
        return status;
    if (multi)
        comma(out);
    walk.printed++;
    return FormatStatus::done;
}

}  // namespace

FormatStatus print_map_or_set(Out& out, JSValue value, uint8_t cell_type, bool is_map)
{
    Formatter& f = out.f;
    JSGlobalObject* global = f.global;
    VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSObject* object = asObject(value);
    // An ordinary property read, so a subclass's getter can run and throw. Weak collections have
    // no size, which reads as undefined and becomes 0.
    JSValue size_value = object->get(global, Identifier::fromString(vm, "size"_s));
    RETURN_IF_EXCEPTION(scope, exception_status(global));
    int32_t size = size_value.isUndefined() ? 0 : size_value.toInt32(global);
    RETURN_IF_EXCEPTION(scope, exception_status(global));
    SavedFlags saved(f);
    f.quote_strings = true;

    const char* name = is_map ? (cell_type == JSWeakMapType ? "WeakMap" : "Map") : (cell_type == JSWeakSetType ? "WeakSet" : "Set");
    // A subclass shows its own name with the kind after it, as node shows it: "Name(size) [Map]".
    WTF::String class_name = JSObject::calculatedClassName(object);
    bool subclass = !class_name.isEmpty() && class_name != StringView::fromLatin1(name);
    bool weak = cell_type == JSWeakMapType || cell_type == JSWeakSetType;
    if (subclass) {
        write_string(out, class_name);
        if (!weak) {
            out.text("(");
            // A script can report a negative size; it is shown as 0.
            out.number(static_cast<int64_t>(std::max(size, 0)));
            out.text(")");
        }
        out.text(" [");
        out.text(name);
        out.text("]");
    } else
        out.text(name);
    // Leaves before the level is raised. The empty forms are "Map {}" and, for a subclass,
    // "Cache(0) [Map] {}"; weak collections without a size end here too.
    if (size <= 0) {
        out.text(" {}");
        return FormatStatus::done;
    }
    if (!subclass) {
        out.text("(");
        out.number(static_cast<int64_t>(size));
        out.text(")");
    }
    out.text(" {");
    // The multi-line entries begin with their indentation, so the line must be ended here.
    out.text(f.single_line ? " " : "\n");
    f.indent++;
    increment(f.depth);

    bool multi = !f.single_line;
    EntryWalk walk;
    FormatStatus status = FormatStatus::done;
    if (cell_type == JSMapType) {
        // A fresh iterator of our own: the script's iterator protocol is not involved.
        JSMapIterator* iterator = JSMapIterator::create(global, global->mapIteratorStructure(), jsCast<JSMap*>(object), IterationKind::Entries);
        JSValue key, entry_value;
        while (status == FormatStatus::done && !f.failed && iterator->nextKeyValue(global, key, entry_value))
            status = print_map_entry(out, walk, key, entry_value, multi);
    } else if (cell_type == JSSetType) {
        JSSetIterator* iterator = JSSetIterator::create(global, global->setIteratorStructure(), jsCast<JSSet*>(object), IterationKind::Keys);
        JSValue entry;
        while (status == FormatStatus::done && !f.failed && iterator->next(global, entry))
            status = print_set_entry(out, walk, entry, multi);
    } else {
        // Weak collections cannot be walked.
    }
    // Lowered before the status test, so a failed entry leaves the levels balanced, and before the
    // closing brace, which is written at the outer indentation.
    decrement(f.depth);
    decrement(f.indent);
    if (status != FormatStatus::done)
        return status;
    if (!multi) {
        if (walk.printed > 0)
            out.text(" ");
    } else {
        f.write_indent(out.w);
    }
    out.text("}");
    return FormatStatus::done;
}

FormatStatus print_collection_iterator(Out& out, JSValue value, bool is_map)
{
    Formatter& f = out.f;
    JSGlobalObject* global = f.global;
    VM& vm = global->vm();
    SavedFlags saved(f);
    f.quote_strings = true;
    out.text(is_map ? "MapIterator { " : "SetIterator { ");
    f.indent++;
    increment(f.depth);
    bool multi = !f.single_line;
    EntryWalk walk;
    FormatStatus status = FormatStatus::done;
    // A copy of the iterator at the same position, so printing does not consume the original.
    if (is_map) {
        auto* original = jsCast<JSMapIterator*>(value.asCell());
        auto* copy = JSMapIterator::create(global, global->mapIteratorStructure(), jsCast<JSMap*>(original->iteratedObject()), original->kind());
        // Storage and entry together are the iterator's position. Without copying them the new
        // iterator would start at the beginning and show entries already consumed.
        copy->setStorage(vm, original->storage());
        copy->setEntry(vm, original->entry());
        JSValue entry;
        while (status == FormatStatus::done && !f.failed && copy->next(global, entry))
            status = print_iterator_entry(out, walk, entry, multi);
    } else {
        auto* original = jsCast<JSSetIterator*>(value.asCell());
        auto* copy = JSSetIterator::create(global, global->setIteratorStructure(), jsCast<JSSet*>(original->iteratedObject()), original->kind());
        copy->setStorage(vm, original->storage());
        copy->setEntry(vm, original->entry());
        JSValue entry;
        while (status == FormatStatus::done && !f.failed && copy->next(global, entry))
            status = print_iterator_entry(out, walk, entry, multi);
    }
    decrement(f.depth);
    decrement(f.indent);
    if (status != FormatStatus::done)
        return status;
    if (!multi) {
        if (walk.printed > 0 && is_map)
            out.text(" ");
    } else {
        // Ends the last entry's line; with no entries the brace's own line is still open and no
        // newline is written.
        if (walk.printed > 0)
            out.text("\n");
        f.write_indent(out.w);
    }
    out.text("}");
    return FormatStatus::done;
}

FormatStatus print_custom_inspect(Out& out, JSValue)
{
    Formatter& f = out.f;
    JSGlobalObject* global = f.global;
    VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The method and its receiver come from the formatter's fields, not from the value passed in,
    // so those fields must be set before this printer is called.
    JSValue function = bridge::decode(f.custom_inspect_fn);
    JSValue receiver = bridge::decode(f.custom_inspect_this);
    int remaining = static_cast<int>(f.max_depth) - static_cast<int>(f.depth);
    // A value past the limit would give a negative budget: max_depth 2 at depth 3 yields -1, which
    // is passed on as 0.
    if (remaining < 0)
        remaining = 0;

    JSValue result;
    if (Host::is_runtime_global(global)) {
        // (remaining depth, { stylize, depth, colors }, inspect), as Node calls it.
        result = Host::callCustomInspect(global, function, receiver, static_cast<uint32_t>(remaining), f.max_depth, out.colors);
    } else {
        // A bare engine global has no stylize functions: the options carry depth and colours only.
        JSObject* options = constructEmptyObject(global);
        options->putDirect(vm, Identifier::fromString(vm, "depth"_s), jsNumber(f.max_depth));
        options->putDirect(vm, Identifier::fromString(vm, "colors"_s), jsBoolean(out.colors));
        // Keeps the options object visible to the garbage collector until the call is made.
        MarkedArgumentBuffer arguments;
        arguments.append(jsNumber(remaining));
        arguments.append(options);
        auto call_data = JSC::getCallData(function);
        result = JSC::call(global, function, call_data, receiver, arguments);
    }
    RETURN_IF_EXCEPTION(scope, exception_status(global));

    // A string result, primitive or wrapped, is the finished text and is written without quotes or
    // escapes.
    if (result.isString() || (result.isCell() && (result.asCell()->type() == StringObjectType || result.asCell()->type() == DerivedStringObjectType))) {
        // Converting a String object can run a script's own toString, so an exception is possible
        // even after the type test.
        WTF::String text = result.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, exception_status(global));
        // Its later lines start at the current indentation, as node indents them.
        WTF::StringView view(text);
        size_t start = 0;
        for (size_t newline = text.find('\n'); newline != WTF::notFound; newline = text.find('\n', start)) {
            // The piece includes its newline, and the indentation follows it: "a\nb" is written as
            // "a\n", the indentation, then "b".
            write_string(out, view.substring(start, newline + 1 - start));
            f.write_indent(out.w);
            start = newline + 1;
        }
        write_string(out, view.substring(start));
        f.add_width(text.length());
        return FormatStatus::done;
    }
    FormatTagResult tag;
    // Results of other types are classified with no flags, so a returned object may use a custom
    // inspect method of its own.
    if (!Formatter::tag_of_value(bridge::encode(result), global, 0, tag))
        return exception_status(global);
    // A method that returns its own receiver would print through itself forever.
    if (tag.tag == FormatTag::CustomInspect && tag.custom_inspect_this == f.custom_inspect_this && tag.custom_inspect_fn == f.custom_inspect_fn) {
        // Classifying again with custom inspection off makes the receiver print as an ordinary
        // object.
        if (!Formatter::tag_of_value(bridge::encode(result), global, format_flag_no_custom_inspect, tag))
            return exception_status(global);
    }
    return dispatch(out, tag, result);
}

FormatStatus print_json_text(Out& out, JSValue value, uint8_t cell_type)
{
    Formatter& f = out.f;
    JSGlobalObject* global = f.global;
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    WTF::String text = JSONStringify(global, value, f.indent);
    RETURN_IF_EXCEPTION(scope, exception_status(global));
    // Stringify gives a null string for a value with no JSON form, for instance when toJSON
    // returns undefined.
    if (text.isNull())
        text = "undefined"_s;
    f.add_width(text.length());
    if (cell_type != JSDateType) {
        write_string(out, text);
        return FormatStatus::done;
    }
    out.mark(KIV_ANSI_R KIV_ANSI_MAGENTA);
    // An invalid date's toJSON returns null, so that text marks the invalid case.
    if (text == "null"_s)
        out.text("Invalid Date");
    else if (text.length() >= 2)
        write_string(out, text.substring(1, text.length() - 2));
    out.mark(KIV_ANSI_R);
    return FormatStatus::done;
}

FormatStatus print_to_json(Out& out, JSValue value)
{
    Formatter& f = out.f;
    JSGlobalObject* global = f.global;
    VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSObject* object = asObject(value);
    JSValue method = object->get(global, vm.propertyNames->toJSON);
    RETURN_IF_EXCEPTION(scope, exception_status(global));
    // The property is read afresh here and may no longer be a function, in which case an empty
    // object is shown.
    if (method.isUndefined() || !method.isCallable()) {
        out.text("{}");
        return FormatStatus::done;
    }
    MarkedArgumentBuffer arguments;
    JSValue result = JSC::call(global, method, JSC::getCallData(method), value, arguments);
    // An error thrown by the object's toJSON does not fail the whole print: it is cleared and an
    // empty object stands in. A termination must not be swallowed and is passed up.
    if (scope.exception()) {
        if (exception_status(global) == FormatStatus::terminated)
            return FormatStatus::terminated;
        scope.clearException();
        out.text("{}");
        return FormatStatus::done;
    }
    // The earlier value is saved because a result may itself be printed through toJSON; the inner
    // call then leaves the outer flag as it found it.
    bool saved = f.in_to_json;
    f.in_to_json = true;
    FormatTagResult tag;
    // Classification and printing are joined in one expression so that the flag below is restored
    // on success and failure alike.
    FormatStatus status = Formatter::tag_of_value(bridge::encode(result), global, 0, tag) ? dispatch(out, tag, result) : exception_status(global);
    f.in_to_json = saved;
    return status;
}

FormatStatus print_native_wrapper(Out& out, JSValue value, uint8_t cell_type)
{
    // Timers are tried before the registered printers, and a value that no printer recognises
    // falls through to the ordinary function and object forms.
    if (print_timer_object(out, bridge::encode(value)) == NativePrintResult::printed)
        return FormatStatus::done;
    size_t count = 0;
    NativeObjectPrinter* printers = native_object_printers(count);
    for (size_t i = 0; i < count; i++) {
        // Printers are asked in order and the first to recognise the value settles the outcome, so
        // one that declines must not have written anything.
        switch (printers[i](out.f, out.w, bridge::encode(value), out.colors)) {
        case NativePrintResult::printed:
            return FormatStatus::done;
        case NativePrintResult::failed:
            // Two kinds of failure meet here: one already marked in f.failed is reported as done,
            // since callers test that flag, while otherwise the pending exception becomes the
            // status.
            return out.f.failed ? FormatStatus::done : exception_status(out.f.global);
        case NativePrintResult::not_recognised:
            break;
        }
    }
    if (value.isCallable())
        return print_function(out, value);
    return print_object(out, value, cell_type);
}

}  // namespace kiv::format
