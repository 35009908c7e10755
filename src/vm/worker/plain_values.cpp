/*
 * Copies a JavaScript value made of primitives, strings, flat objects and arrays of these into a
 * C++ record that refers to no engine cell, and builds an equal value from that record in a given
 * global. The taking side reads object and array storage directly and gives null for a value it
 * does not cover. Strings, objects and property names sit in flat lists and refer to one another
 * by index, so objects of one layout share a single list of names. An object that appears twice in
 * an array is recorded once and comes back as one object.
 */
#include "vm/worker/plain_values.h"

#include <algorithm>
#include <vector>

#include "engine/bridge_internal.h"

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <wtf/HashMap.h>

namespace kiv::message_clone {

namespace {

// A value of an array or a property: a primitive (its bits name no cell, so any VM reads them),
// a string of the value's list, or an object of its list.
struct Item {
    enum Kind : uint8_t { primitive, string, object };
    Kind kind = primitive;
    // Position in the value's `strings` or `objects`, depending on `kind`; a primitive leaves it 0
    // and uses `bits` instead.
    uint32_t index = 0;
    int64_t bits = 0;
};

// A string's characters in one of the value's two character lists.
struct Text {
    // Counted in characters, not bytes. After "ab" is kept in an empty list, "cde" becomes offset
    // 2, length 3.
    uint32_t offset = 0;
    uint32_t length = 0;
    bool wide = false;
};

// The property names of flat objects that shared one engine shape, in property order.
struct Shape {
    std::vector<Text> names;
};

// Two objects of a two-name shape, recorded one after the other from the start, have `first` 0 and
// 2; the length of the run comes from the shape and is not stored here.
struct ObjectRecord {
    uint32_t shape = 0;
    // Its values are values[first] and on, one per name of its shape.
    uint32_t first = 0;
};

}  // namespace

struct PlainValue {
    // Tells which members are filled: `root` for a primitive, string or object, `ints` or
    // `doubles` for arrays with that storage, and `elements` for other arrays.
    enum class Kind : uint8_t { primitive, string, object, int32_array, double_array, array };
    Kind kind = Kind::primitive;
    Item root;
    // Characters only, no string objects: nothing here is counted by either thread.
    std::vector<LChar> latin1;
    std::vector<char16_t> wide;
    // What string items index. Property names are not listed here: a shape's texts point straight
    // into the character lists.
    std::vector<Text> strings;
    std::vector<int32_t> ints;
    std::vector<double> doubles;
    std::vector<Item> elements;
    std::vector<Shape> shapes;
    std::vector<ObjectRecord> objects;
    std::vector<Item> values;
};

// Gives the length of an array whose content is its indexed elements alone, or -1. It rejects a
// prototype other than this global's Array.prototype, dictionary structures and other storage
// shapes, which includes an array whose element type is still undecided. Holes are not looked for
// here; `take_array` finds them while reading.
int64_t plain_array_length(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSArray* array)
{
    JSC::Structure* structure = array->structure();
    JSC::IndexingType shape = array->indexingType() & JSC::IndexingShapeMask;
    if (structure->storedPrototype(array) != global->arrayPrototype() || structure->isDictionary()
        || (shape != JSC::Int32Shape && shape != JSC::DoubleShape && shape != JSC::ContiguousShape))
        return -1;
    bool named = false;
    // An array's own `length` is not in the property table, so one entry is enough to show an
    // extra named property, and returning false ends the walk there. Such a property would be lost
    // in the copy.
    structure->forEachProperty(vm, [&](const JSC::PropertyTableEntry&) -> bool {
        named = true;
        return false;
    });
    if (named)
        return -1;
    // Read only after the shape test above, since the butterfly has this layout just for the
    // accepted shapes.
    unsigned length = array->butterfly()->publicLength();
    return length == array->length() ? int64_t(length) : -1;
}

namespace {

class Taker {
public:
    Taker(JSC::JSGlobalObject* global, PlainValue& out) : m_global(global), m_vm(global->vm()), m_out(out) {}

    bool take(JSC::JSValue value)
    {
        // Offsets are narrowed to 32 bits as they are stored, but the list sizes are not, so this
        // check at the end still catches a list that grew past the limit and refuses the value.
        return take_value(value) && !too_long();
    }

private:
    bool take_value(JSC::JSValue value)
    {
        // `kind` is set before the content is read, so a false return can leave the record half
        // filled; it must then be dropped, as `take_plain_value` does.
        if (!value.isCell()) {
            m_out.kind = PlainValue::Kind::primitive;
            m_out.root = Item { Item::primitive, 0, JSC::JSValue::encode(value) };
            return true;
        }
        if (value.isString()) {
            m_out.kind = PlainValue::Kind::string;
            return item(value, m_out.root);
        }
        // Cells that are neither strings nor objects, such as symbols, are refused.
        if (!value.isObject())
            return false;
        JSC::JSObject* object = JSC::asObject(value);
        if (object->type() == JSC::FinalObjectType) {
            m_out.kind = PlainValue::Kind::object;
            return take_object(object, m_out.root.index);
        }
        if (auto* array = JSC::jsDynamicCast<JSC::JSArray*>(object))
            return take_array(array);
        return false;
    }

    // Records a primitive or a string, and returns false for an object. As property values go
    // through here, an object holding another object or array is refused: {a: 1} is taken, {a: {}}
    // is not.
    bool item(JSC::JSValue value, Item& out)
    {
        if (!value.isCell()) {
            out = Item { Item::primitive, 0, JSC::JSValue::encode(value) };
            return true;
        }
        if (!value.isString())
            return false;
        auto scope = DECLARE_THROW_SCOPE(m_vm);
        // Joins a rope string into one buffer, which can fail for lack of memory; false then comes
        // with an exception pending.
        auto text = JSC::asString(value)->value(m_global);
        RETURN_IF_EXCEPTION(scope, false);
        // The index is the list's size before the push, hence the place the text is about to get.
        // Equal strings are stored again each time, as strings have no identity to preserve.
        out = Item { Item::string, static_cast<uint32_t>(m_out.strings.size()), 0 };
        m_out.strings.push_back(keep(text));
        return true;
    }

    Text keep(const WTF::String& text)
    {
        if (text.is8Bit()) {
            auto characters = text.span8();
            Text kept { static_cast<uint32_t>(m_out.latin1.size()), static_cast<uint32_t>(characters.size()), false };
            m_out.latin1.insert(m_out.latin1.end(), characters.begin(), characters.end());
            return kept;
        }
        auto characters = text.span16();
        Text kept { static_cast<uint32_t>(m_out.wide.size()), static_cast<uint32_t>(characters.size()), true };
        m_out.wide.insert(m_out.wide.end(), characters.begin(), characters.end());
        return kept;
    }

    // The character lists count in 32 bits.
    bool too_long() const { return m_out.latin1.size() > 0x7fffffffu || m_out.wide.size() > 0x7fffffffu; }

    // A shape of plain data properties on Object.prototype, as the byte form would list them.
    bool shape_of(JSC::Structure* structure, JSC::JSObject* object, uint32_t& index)
    {
        // A structure gets here only after passing the tests below, so a thousand objects made
        // alike are checked and have their names copied once.
        auto found = m_shape_index.find(structure);
        if (found != m_shape_index.end()) {
            index = found->value;
            return true;
        }
        // Indexed properties live outside the property table and would be missed by the walk
        // below. A dictionary structure can change in place, so it could not serve as a key for
        // remembered names and offsets.
        if (JSC::hasIndexedProperties(object->indexingType()) || structure->storedPrototype(object) != m_global->objectPrototype()
            || structure->typeInfo().overridesGetOwnPropertySlot() || structure->isDictionary())
            return false;
        Shape shape;
        std::vector<JSC::PropertyOffset> offsets;
        bool plain = true;
        structure->forEachProperty(m_vm, [&](const JSC::PropertyTableEntry& entry) -> bool {
            // Refuses the object instead of skipping the property. Read-only properties pass, and
            // their copies are writable.
            if (entry.key()->isSymbol() || (entry.attributes() & (JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::Accessor | JSC::PropertyAttribute::CustomAccessorOrValue))) {
                plain = false;
                return false;
            }
            shape.names.push_back(keep(WTF::String(entry.key())));
            offsets.push_back(entry.offset());
            return true;
        });
        if (!plain)
            return false;
        // `shapes` and `m_offsets` grow together, so one index serves both.
        index = static_cast<uint32_t>(m_out.shapes.size());
        m_out.shapes.push_back(std::move(shape));
        m_offsets.push_back(std::move(offsets));
        m_shape_index.add(structure, index);
        return true;
    }

    bool take_object(JSC::JSObject* object, uint32_t& index)
    {
        // One lookup that also claims the object's index: a flat object takes no other object
        // before it is listed. A failure drops the whole value, so a claim left behind is harmless.
        auto seen = m_seen.add(object, static_cast<uint32_t>(m_out.objects.size()));
        // For [o, o] the second visit ends here with index 0, and both elements refer to the same
        // record.
        if (!seen.isNewEntry) {
            index = seen.iterator->value;
            return true;
        }
        JSC::Structure* structure = object->structure();
        uint32_t shape = 0;
        if (!shape_of(structure, object, shape))
            return false;
        // `first` is taken before any value of this object is pushed. With {a: 1, b: 2} and then
        // {a: 3, b: 4}, the records are {0, 0} and {0, 2} over the values 1, 2, 3, 4.
        ObjectRecord record { shape, static_cast<uint32_t>(m_out.values.size()) };
        for (JSC::PropertyOffset offset : m_offsets[shape]) {
            Item value;
            // Reads the slot itself; no getter can be involved because `shape_of` turned accessors
            // away.
            if (!item(object->getDirect(offset), value))
                return false;
            m_out.values.push_back(value);
        }
        // Reading a string resolves it and runs no script: the shape is the one that was tested.
        if (object->structure() != structure)
            return false;
        index = static_cast<uint32_t>(m_out.objects.size());
        m_out.objects.push_back(record);
        return true;
    }

    // Copies the elements according to the array's storage shape. A hole makes it return false in
    // each of the three forms, since the record has no way to tell a hole from undefined.
    bool take_array(JSC::JSArray* array)
    {
        int64_t plain_length = message_clone::plain_array_length(m_vm, m_global, array);
        if (plain_length < 0)
            return false;
        unsigned length = unsigned(plain_length);
        JSC::IndexingType shape = array->indexingType() & JSC::IndexingShapeMask;
        JSC::Butterfly* butterfly = array->butterfly();
        if (shape == JSC::Int32Shape) {
            m_out.kind = PlainValue::Kind::int32_array;
            m_out.ints.resize(length);
            for (unsigned i = 0; i < length; ++i) {
                // An empty value in the slot is a hole and must be caught before `asInt32`.
                JSC::JSValue element = butterfly->contiguousInt32().at(array, i).get();
                if (!element)
                    return false;
                m_out.ints[i] = element.asInt32();
            }
            return true;
        }
        if (shape == JSC::DoubleShape) {
            m_out.kind = PlainValue::Kind::double_array;
            m_out.doubles.resize(length);
            for (unsigned i = 0; i < length; ++i) {
                double number = butterfly->contiguousDouble().at(array, i);
                // NaN is a hole in double storage.
                if (number != number)
                    return false;
                m_out.doubles[i] = number;
            }
            return true;
        }
        m_out.kind = PlainValue::Kind::array;
        m_out.elements.resize(length);
        // Only a guess at capacity, for the case that every element is a string.
        m_out.strings.reserve(length);
        for (unsigned i = 0; i < length; ++i) {
            JSC::JSValue element = butterfly->contiguous().at(array, i).get();
            if (!element)
                return false;
            // The reference stays valid through the iteration because `elements` got its full size
            // above and does not grow.
            Item& out = m_out.elements[i];
            if (element.isObject()) {
                JSC::JSObject* object = JSC::asObject(element);
                // Only plain objects may be elements, so a nested array such as [[1]] is refused.
                if (object->type() != JSC::FinalObjectType || !take_object(object, out.index))
                    return false;
                out.kind = Item::object;
            } else if (!item(element, out)) {
                return false;
            }
            // Nothing above runs script, but the array must still be the one being read.
            if (array->butterfly() != butterfly || too_long())
                return false;
        }
        return true;
    }

    JSC::JSGlobalObject* m_global;
    JSC::VM& m_vm;
    PlainValue& m_out;
    WTF::HashMap<JSC::Structure*, uint32_t> m_shape_index;
    // Where each shape's values sit in the source objects, in the order of its names. It stays out
    // of the record because the receiver's objects have offsets of their own.
    std::vector<std::vector<JSC::PropertyOffset>> m_offsets;
    WTF::HashMap<JSC::JSObject*, uint32_t> m_seen;
};

// Builds one value from a record it only reads. The objects, names and structures it remembers
// belong to one global and one run, so each value needs a new Maker.
class Maker {
public:
    Maker(JSC::JSGlobalObject* global, PlainValue& plain) : m_global(global), m_vm(global->vm()), m_plain(plain) {}

    // Returns an empty value with an exception pending when an array cannot be allocated or
    // filled.
    JSC::JSValue make()
    {
        auto scope = DECLARE_THROW_SCOPE(m_vm);
        switch (m_plain.kind) {
        case PlainValue::Kind::primitive:
        case PlainValue::Kind::string:
            return item(m_plain.root);
        case PlainValue::Kind::object:
            return object(m_plain.root.index);
        case PlainValue::Kind::int32_array: {
            unsigned length = static_cast<unsigned>(m_plain.ints.size());
            JSC::JSArray* array = JSC::constructEmptyArray(m_global, nullptr, length);
            RETURN_IF_EXCEPTION(scope, {});
            for (unsigned i = 0; i < length; ++i) {
                // Defines the element on the array itself, so an indexed setter on the prototype
                // chain is not run.
                array->putDirectIndex(m_global, i, JSC::jsNumber(m_plain.ints[i]));
                RETURN_IF_EXCEPTION(scope, {});
            }
            return array;
        }
        case PlainValue::Kind::double_array: {
            unsigned length = static_cast<unsigned>(m_plain.doubles.size());
            JSC::JSArray* array = JSC::constructEmptyArray(m_global, nullptr, length);
            RETURN_IF_EXCEPTION(scope, {});
            for (unsigned i = 0; i < length; ++i) {
                // Keeps the number in double form; `jsNumber` would turn 2.0 into an int32 value.
                array->putDirectIndex(m_global, i, JSC::jsDoubleNumber(m_plain.doubles[i]));
                RETURN_IF_EXCEPTION(scope, {});
            }
            return array;
        }
        case PlainValue::Kind::array: {
            unsigned length = static_cast<unsigned>(m_plain.elements.size());
            JSC::JSArray* array = JSC::constructEmptyArray(m_global, nullptr, length);
            RETURN_IF_EXCEPTION(scope, {});
            for (unsigned i = 0; i < length; ++i) {
                const Item& element = m_plain.elements[i];
                // Object items must go to `object`: `item` would decode their zero `bits` as an
                // empty value.
                JSC::JSValue value = element.kind == Item::object ? object(element.index) : item(element);
                RETURN_IF_EXCEPTION(scope, {});
                array->putDirectIndex(m_global, i, value);
                RETURN_IF_EXCEPTION(scope, {});
            }
            return array;
        }
        }
        return {};
    }

private:
    // Copies the characters into a new string, so its reference count is not shared with the
    // record or another thread.
    WTF::String text(const Text& text)
    {
        if (text.wide)
            return WTF::String(std::span<const char16_t>(m_plain.wide.data() + text.offset, text.length));
        return WTF::String(std::span<const LChar>(m_plain.latin1.data() + text.offset, text.length));
    }

    JSC::JSValue item(const Item& item)
    {
        if (item.kind != Item::string)
            return JSC::JSValue::decode(item.bits);
        const Text& kept = m_plain.strings[item.index];
        if (!kept.length)
            return JSC::jsEmptyString(m_vm);
        // One-character strings in the engine's small range come from its shared set, even when
        // the character was kept in the wide list; a character above that range gets a new string.
        if (kept.length == 1) {
            char16_t character = kept.wide ? m_plain.wide[kept.offset] : m_plain.latin1[kept.offset];
            if (character <= JSC::maxSingleCharacterString)
                return JSC::jsSingleCharacterString(m_vm, static_cast<LChar>(character));
        }
        return JSC::jsString(m_vm, text(kept));
    }

    // Objects made so far hang from the array being filled (or are the root), so the collector
    // sees them; an object met again is the same object.
    JSC::JSValue object(uint32_t index)
    {
        // Sized at the first object, so values without objects allocate nothing; null marks one
        // not made yet.
        if (m_made.empty())
            m_made.resize(m_plain.objects.size(), nullptr);
        if (JSC::JSObject* made = m_made[index])
            return made;
        const ObjectRecord& record = m_plain.objects[index];
        // Must come before `m_built` is indexed, because `names_of` is what gives that list its
        // size.
        std::vector<JSC::Identifier>& names = names_of(record.shape);
        Built& built = m_built[record.shape];
        if (built.structure) {
            // Straight into the structure the first object of this shape ended with: no
            // transitions. Its slots start empty, which the collector skips.
            JSC::JSFinalObject* result = JSC::JSFinalObject::create(m_vm, built.structure);
            for (size_t i = 0; i < names.size(); ++i)
                result->putDirectOffset(m_vm, built.offsets[i], item(m_plain.values[record.first + i]));
            m_made[index] = result;
            return result;
        }
        // Asks for one inline slot per name, up to the engine's maximum. A shape with more names
        // spills out of line, so each of its objects is built along this slower path.
        JSC::JSObject* result = JSC::constructEmptyObject(m_global, m_global->objectPrototype(), std::min<unsigned>(names.size(), JSC::JSFinalObject::maxInlineCapacity));
        for (size_t i = 0; i < names.size(); ++i)
            result->putDirect(m_vm, names[i], item(m_plain.values[record.first + i]));
        m_made[index] = result;
        // Kept only when every property is inline, so a new object needs no out-of-line storage;
        // the object hangs from the value being made, which keeps the structure alive.
        JSC::Structure* structure = result->structure();
        if (!structure->isDictionary() && structure->outOfLineCapacity() == 0) {
            built.offsets.resize(names.size());
            // Looks the offsets up by name in the finished structure, giving them the order of
            // `names`, which is also the order of the record's values.
            for (size_t i = 0; i < names.size(); ++i)
                built.offsets[i] = structure->get(m_vm, names[i]);
            built.structure = structure;
        }
        return result;
    }

    // The pattern for further objects of a shape; a null `structure` means there is none, and the
    // next object is built property by property.
    struct Built {
        JSC::Structure* structure = nullptr;
        std::vector<JSC::PropertyOffset> offsets;
    };

    // Makes a shape's identifiers in the receiving VM at first use and reuses them for its other
    // objects. `m_names` is sized once, so the returned reference stays valid while further shapes
    // are added.
    std::vector<JSC::Identifier>& names_of(uint32_t shape)
    {
        if (m_names.empty()) {
            m_names.resize(m_plain.shapes.size());
            m_built.resize(m_plain.shapes.size());
        }
        std::vector<JSC::Identifier>& names = m_names[shape];
        if (names.empty()) {
            for (const Text& name : m_plain.shapes[shape].names)
                names.push_back(JSC::Identifier::fromString(m_vm, text(name)));
        }
        return names;
    }

    JSC::JSGlobalObject* m_global;
    JSC::VM& m_vm;
    PlainValue& m_plain;
    std::vector<JSC::JSObject*> m_made;
    std::vector<std::vector<JSC::Identifier>> m_names;
    std::vector<Built> m_built;
};

}  // namespace

// Null means the value is not covered or that reading a string threw; a pending exception tells
// the two apart.
std::shared_ptr<PlainValue> take_plain_value(JSC::JSGlobalObject* global, EncodedJSValue value)
{
    auto plain = std::make_shared<PlainValue>();
    Taker taker(global, *plain);
    if (!taker.take(bridge::decode(value)))
        return nullptr;
    return plain;
}

// Leaves `plain` unchanged, so it can be called again and gives new objects each time.
EncodedJSValue make_plain_value(JSC::JSGlobalObject* global, PlainValue& plain)
{
    JSC::JSValue value = Maker(global, plain).make();
    return value ? bridge::encode(value) : js_value::empty;
}

// The members are numbers and vectors of plain data, so the copy shares no storage with the
// original.
std::shared_ptr<PlainValue> copy_plain_value(const PlainValue& plain)
{
    return std::make_shared<PlainValue>(plain);
}

}  // namespace kiv::message_clone
