/*
 * Turns script values into YAML or JSON5 text and decides when YAML text or keys need special
 * care. Both `stringify` functions share one template, which reads the indentation, runs a writer
 * over the value and lets `finish` make the string or throw. The writers recurse through the
 * value, appending to one buffer, and pass a `Status` up; once it is not `done`, the buffer is
 * abandoned half written. JSON5 refuses cycles, while YAML first walks the whole value to find
 * objects met more than once and then writes these as anchors and aliases. Reading members can run
 * script, so exceptions are checked after each read.
 */
#include "vm/format_bindings/format_writers.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/identifier.h"
#include "base/text_convert.h"
#include "engine/bridge_internal.h"
#include "sys/stack_check.h"

#include <JavaScriptCore/ArgList.h>
#include <JavaScriptCore/BigIntObject.h>
#include <JavaScriptCore/BooleanObject.h>
#include <JavaScriptCore/NumberObject.h>
#include <JavaScriptCore/PropertyNameArray.h>
#include <JavaScriptCore/StringObject.h>

namespace kiv::format_bindings {

namespace {

using JSC::JSValue;

// Both writers stop before the stack has 128 KiB or less left.
constexpr uintptr_t stack_margin = 0x20001;

// The first test also protects the subtraction: the values are unsigned, and a position below the
// limit would wrap round to a huge remainder.
bool stack_exhausted()
{
    uintptr_t here = StackCheck::current_position();
    uintptr_t limit = StackCheck::stack_limit();
    return here <= limit || here - limit < stack_margin;
}

// Appends the code unit at `i` (with its low surrogate, which moves `i`); lone surrogates as U+FFFD.
void append_unit(std::string& out, std::u16string_view text, size_t& i)
{
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of `i`
        // comes on top of the caller's own `i++`, so the low surrogate is not written a second
        // time.
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        i++;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
        // UTF-8 has no encoding for a surrogate on its own, and the result is decoded as UTF-8 in
        // `finish`.
        c = 0xFFFD;
    }
    char bytes[4];
    out.append(bytes, strings::encode_utf8(c, bytes));
}

// Writes exactly two digits, so `c` must be below 0x100; 0x1F becomes "\x1f". The callers pass
// only control characters and 0x7F.
void append_hex_escape(std::string& out, uint32_t c)
{
    static constexpr char digits[] = "0123456789abcdef";
    out += "\\x";
    out.push_back(digits[(c >> 4) & 0xF]);
    out.push_back(digits[c & 0xF]);
}

// Copies unit by unit, so that the quoting code handles 8-bit and 16-bit engine strings alike.
std::u16string units_of(const WTF::String& text)
{
    std::u16string units(text.length(), u'\0');
    for (unsigned i = 0; i < text.length(); i++)
        units[i] = text[i];
    return units;
}

// The language's number-to-text conversion.
std::string number_text(JSC::JSGlobalObject* global, double number)
{
    return bridge::utf8_from_string(JSC::jsNumber(number).toWTFString(global));
}

// The values that have no text form. The YAML writer leaves them out everywhere and JSON5 leaves
// them out of objects, but a JSON5 array writes null to keep the later elements at their index.
bool skipped_kind(JSValue value)
{
    return value.isUndefined() || value.isSymbol() || value.isCallable();
}

enum class Mode : uint8_t { compact, spaces, text };

// The indentation chosen by `space`: at least 1 gives that many spaces (at most 10), a non-empty
// text is used per level (its first 10 code units); anything else gives none.
struct Indent {
    Mode mode = Mode::compact;
    unsigned count = 0;
    std::string text;
};

bool read_indent(JSC::JSGlobalObject* global, JSValue space, Indent& indent)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Number and String objects count as the value they wrap. The conversion can call script
    // overrides of `valueOf` or `toString`, hence the exception checks.
    if (space.isObject()) {
        JSC::JSObject* object = space.getObject();
        if (object->inherits<JSC::NumberObject>()) {
            space = JSC::jsNumber(space.toNumber(global));
            RETURN_IF_EXCEPTION(scope, false);
        } else if (object->inherits<JSC::StringObject>()) {
            space = space.toString(global);
            RETURN_IF_EXCEPTION(scope, false);
        }
    }
    if (space.isNumber()) {
        double number = space.asNumber();
        if (number >= 1) {
            indent.mode = Mode::spaces;
            // 2.7 gives 2 spaces, 25 and Infinity give 10. The limit is applied before the cast,
            // which has no defined result for a double out of range. NaN and 0.5 fail the test
            // above and leave the output compact.
            indent.count = static_cast<unsigned>(std::min(std::floor(number), 10.0));
        }
        return true;
    }
    if (space.isString()) {
        WTF::String text = asString(space)->value(global);
        RETURN_IF_EXCEPTION(scope, false);
        if (!text.isEmpty()) {
            indent.mode = Mode::text;
            indent.text = bridge::utf8_from_string(text.left(10));
        }
    }
    return true;
}

// Starts a new line and indents it for `level`; in compact mode it writes nothing, so callers may
// use it without testing the mode.
void write_indentation(std::string& out, const Indent& indent, size_t level)
{
    if (indent.mode == Mode::compact)
        return;
    out.push_back('\n');
    for (size_t i = 0; i < level; i++) {
        if (indent.mode == Mode::spaces)
            out.append(indent.count, ' ');
        else
            out += indent.text;
    }
}

// The own enumerable string-keyed properties of `object`, in property order.
bool own_names(JSC::JSGlobalObject* global, JSC::JSObject* object, JSC::PropertyNameArray& names)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    object->methodTable()->getOwnPropertyNames(object, global, names, JSC::DontEnumPropertiesMode::Exclude);
    RETURN_IF_EXCEPTION(scope, false);
    return true;
}

// How a writing step ended. `thrown` means that an exception is already pending; `stack_exhausted`
// means that none is yet, and `finish` throws it once the recursion has unwound and there is stack
// to do so.
enum class Status : uint8_t { done, thrown, stack_exhausted };

// Calls `visit(value, name)` for each member that is written: the elements of a true array (name
// null), else the own enumerable string-keyed properties; members of a skipped kind are passed
// over. Stops at the first status other than done.
template<typename Visit>
Status for_each_kept_member(JSC::JSGlobalObject* global, JSC::JSObject* object, Visit&& visit)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (JSC::isJSArray(object)) {
        // The length is read once. A getter or a nested visit may change the array: elements added
        // beyond this length are not visited, and removed ones normally read as undefined and are
        // passed over, just as holes are.
        unsigned length = JSC::jsCast<JSC::JSArray*>(object)->length();
        for (unsigned i = 0; i < length; i++) {
            JSValue element = object->get(global, i);
            RETURN_IF_EXCEPTION(scope, Status::thrown);
            if (skipped_kind(element))
                continue;
            Status status = visit(element, static_cast<const WTF::String*>(nullptr));
            if (status != Status::done)
                return status;
        }
        return Status::done;
    }
    JSC::PropertyNameArray names(vm, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
    if (!own_names(global, object, names))
        return Status::thrown;
    // The names are a snapshot as well. A property deleted by an earlier getter reads as
    // undefined, unless the prototype chain has one, and is then skipped.
    for (const auto& name : names) {
        JSValue property = object->get(global, name);
        RETURN_IF_EXCEPTION(scope, Status::thrown);
        if (skipped_kind(property))
            continue;
        const WTF::String& text = name.string();
        Status status = visit(property, &text);
        if (status != Status::done)
            return status;
    }
    return Status::done;
}

// The one way out of a writer. Only a `done` status with no pending exception turns the buffer
// into a string; a null string from the decoder is reported as out of memory.
JSC::EncodedJSValue finish(JSC::JSGlobalObject* global, Status status, const std::string& out)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (status == Status::stack_exhausted) {
        JSC::throwStackOverflowError(global, scope);
        return {};
    }
    if (status == Status::thrown || scope.exception())
        return {};
    WTF::String text = bridge::string_from_utf8(out);
    if (text.isNull()) {
        JSC::throwOutOfMemoryError(global, scope);
        return {};
    }
    return JSValue::encode(JSC::jsString(vm, text));
}

// Returns `Status::thrown` so that a caller can throw and leave in a single return statement.
Status throw_message(JSC::JSGlobalObject* global, ASCIILiteral message)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSC::throwException(global, scope, JSC::createError(global, message));
    return Status::thrown;
}

// ---- JSON5 ----

struct Json5Writer {
    JSC::JSGlobalObject* global = nullptr;
    Indent indent;
    size_t depth = 0;
    std::string out;
    std::unordered_set<JSC::JSObject*> visited;

    void line_break() { write_indentation(out, indent, depth); }

    Status run(JSValue root) { return value(root); }

    void string(std::u16string_view text)
    {
        out.push_back('\'');
        for (size_t i = 0; i < text.size(); i++) {
            char16_t c = text[i];
            switch (c) {
            case 0:
                // "\0" before a digit would read back as an octal escape.
                if (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9')
                    append_hex_escape(out, 0);
                else
                    out += "\\0";
                break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\v': out += "\\v"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            case '\'': out += "\\'"; break;
            case '\\': out += "\\\\"; break;
            case 0x2028: out += "\\u2028"; break;
            case 0x2029: out += "\\u2029"; break;
            // Printable text is copied as it is, double quotes included, as the string is
            // delimited by single ones. `append_unit` takes `i` by reference to step over a
            // surrogate pair.
            default:
                if (c < 0x20 || c == 0x7F)
                    append_hex_escape(out, c);
                else
                    append_unit(out, text, i);
            }
        }
        out.push_back('\'');
    }

    // A name that is an identifier goes out bare; others, such as `a-b` or the empty name, are
    // quoted with the same escapes as a string value.
    void key(const WTF::String& name)
    {
        std::u16string units = units_of(name);
        if (is_identifier_utf16(units))
            out += bridge::utf8_from_string(name);
        else
            string(units);
    }

    Status value(JSValue value)
    {
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        if (stack_exhausted())
            return Status::stack_exhausted;
        if (value.isNull()) {
            out += "null";
        } else if (value.isBoolean()) {
            out += value.asBoolean() ? "true" : "false";
        } else if (value.isInt32()) {
            out += std::to_string(value.asInt32());
        } else if (value.isNumber()) {
            // JSON5 has literals for NaN and the infinities, so they are written out where JSON
            // would have null.
            double number = value.asNumber();
            if (std::isnan(number))
                out += "NaN";
            else if (std::isinf(number))
                out += number > 0 ? "Infinity" : "-Infinity";
            else
                out += number_text(global, number);
        } else if (value.isBigInt()) {
            // Thrown rather than written as digits, which would read back as an ordinary number
            // and could lose precision.
            return throw_message(global, "JSON5.stringify cannot serialize BigInt"_s);
        } else if (value.isString() || (value.isObject() && value.getObject()->inherits<JSC::StringObject>())) {
            WTF::String text = value.toWTFString(global);
            RETURN_IF_EXCEPTION(scope, Status::thrown);
            string(units_of(text));
        } else if (value.isObject()) {
            JSC::JSObject* object = value.getObject();
            // The insertion fails only while the same object is still open further up. The erase
            // after its members are written lets `[a, a]` print `a` twice without being taken for
            // a cycle.
            if (!visited.insert(object).second)
                return throw_message(global, "Converting circular structure to JSON5"_s);
            // This test also accepts a proxy for an array, which `for_each_kept_member` does not
            // treat as one. Every true array goes to `array`, so `plain_object` can count on being
            // given a name for each member.
            bool is_array = JSC::isArray(global, object);
            RETURN_IF_EXCEPTION(scope, Status::thrown);
            Status status = is_array ? array(object) : plain_object(object);
            RETURN_IF_EXCEPTION(scope, Status::thrown);
            visited.erase(object);
            return status;
        } else {
            // Undefined, symbols and functions never reach here: their places write null or skip.
            out += "null";
        }
        return Status::done;
    }

    Status array(JSC::JSObject* object)
    {
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        // The length is read as a property and converted, because the object may be a proxy: it
        // can be any number, and either step may run script.
        double length = object->get(global, vm.propertyNames->length).toNumber(global);
        RETURN_IF_EXCEPTION(scope, Status::thrown);
        if (std::isnan(length) || length <= 0 || std::isinf(length)) {
            out += "[]";
            return Status::done;
        }
        // A fractional length is rounded down, 2.5 to 2, and a huge one is capped so that the cast
        // to an integer is defined.
        uint64_t count = static_cast<uint64_t>(std::min(std::floor(length), 2251799813685247.0));
        out.push_back('[');
        depth++;
        for (uint64_t i = 0; i < count; i++) {
            if (i > 0)
                out.push_back(',');
            line_break();
            // The integer overload of `get` takes 32 bits. For a count above that range the index
            // goes in as a property name instead, as the cast would wrap to an earlier element.
            JSValue element = count <= UINT32_MAX ? object->get(global, static_cast<unsigned>(i)) : object->get(global, JSC::Identifier::from(vm, static_cast<double>(i)));
            RETURN_IF_EXCEPTION(scope, Status::thrown);
            if (skipped_kind(element)) {
                out += "null";
                continue;
            }
            Status status = value(element);
            if (status != Status::done)
                return status;
        }
        depth--;
        // Indented output has a comma after the last element too. With two spaces, `[1, 2]`
        // becomes `[`, `  1,`, `  2,` and `]` on four lines. The depth is lowered first, so that
        // the bracket lines up with the line that opened it.
        if (indent.mode != Mode::compact) {
            out.push_back(',');
            line_break();
        }
        out.push_back(']');
        return Status::done;
    }

    Status plain_object(JSC::JSObject* object)
    {
        bool any = false;
        depth++;
        Status status = for_each_kept_member(global, object, [&](JSValue property, const WTF::String* name) {
            // The opening brace waits for the first member that is kept. An object whose members
            // are all skipped therefore never opens one and ends up as `{}` below.
            out.push_back(any ? ',' : '{');
            any = true;
            line_break();
            key(*name);
            out += indent.mode == Mode::compact ? ":" : ": ";
            return value(property);
        });
        if (status != Status::done)
            return status;
        depth--;
        if (!any) {
            out += "{}";
            return Status::done;
        }
        if (indent.mode != Mode::compact) {
            out.push_back(',');
            line_break();
        }
        out.push_back('}');
        return Status::done;
    }
};

// ---- YAML ----

enum class Position : uint8_t { root, element, property };

// What the first pass learns about one object. `position` and `name` come from the first place it
// was met; the numbers are given out only when it is met again. `emitted` belongs to the second
// pass and separates the anchor from later aliases.
struct AnchorEntry {
    Position position = Position::root;
    std::string name;
    size_t item_number = 0;
    size_t counter = 0;
    // The property's name cannot name an anchor: "value" and the counter, also when it is 0.
    bool fallback = false;
    bool repeated = false;
    bool emitted = false;
};

bool is_space_unit(char16_t c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Writes YAML in two passes over the same value. `prepare` enters every object in `anchors` and
// marks those met again; `write` then puts `&name` at the first occurrence and `*name` at later
// ones, which also lets cycles end. Both walk through `for_each_kept_member`, so getters run once
// in each pass. Without indentation the output is flow style with brackets, otherwise block style,
// where `level` gives the column of the entries.
struct YamlWriter {
    JSC::JSGlobalObject* global = nullptr;
    Indent indent;
    size_t level = 0;
    std::string out;
    std::unordered_map<JSC::JSObject*, AnchorEntry> anchors;
    // The anchors are keyed by address: a getter's fresh object is held by nothing else once the
    // first pass has left it, and a collection could give its address to a later object, which
    // would then be written as an alias. Every object in the map is kept alive here.
    JSC::MarkedArgumentBuffer kept;
    // The name of the root's anchor is taken from the start, so a repeated object under a property
    // called `root` finds the counter and becomes `root1`.
    std::unordered_map<std::string, size_t> name_counters { { "root", 0 } };
    size_t next_item_number = 0;

    // Number, String, Boolean and BigInt objects stand for the value they wrap.
    bool unwrap(JSValue& value)
    {
        if (!value.isObject())
            return true;
        auto scope = DECLARE_THROW_SCOPE(global->vm());
        JSC::JSObject* object = value.getObject();
        if (object->inherits<JSC::NumberObject>()) {
            double number = value.toNumber(global);
            RETURN_IF_EXCEPTION(scope, false);
            value = JSC::jsNumber(number);
        } else if (object->inherits<JSC::StringObject>()) {
            JSC::JSString* text = value.toString(global);
            RETURN_IF_EXCEPTION(scope, false);
            value = text;
        } else if (object->inherits<JSC::BooleanObject>() || object->inherits<JSC::BigIntObject>()) {
            value = JSC::jsCast<JSC::JSWrapperObject*>(object)->internalValue();
        }
        return true;
    }

    // Examples: a second repeated object under the property `a` has counter 1 and is named `a1`,
    // while the first stays `a`. A fallback keeps its 0 and gives `value0`. Elements are named
    // `item0`, `item1` and so on.
    std::string anchor_name(const AnchorEntry& entry) const
    {
        switch (entry.position) {
        case Position::root:
            return "root";
        case Position::element:
            return "item" + std::to_string(entry.item_number);
        case Position::property:
            break;
        }
        if (entry.fallback || entry.counter != 0)
            return entry.name + std::to_string(entry.counter);
        return entry.name;
    }

    // The first pass. It writes no text; it records each object and where it was first found, and
    // raises the BigInt error before any output is built.
    Status prepare(JSValue value, Position position, const WTF::String& property)
    {
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        if (stack_exhausted())
            return Status::stack_exhausted;
        if (!unwrap(value))
            return Status::thrown;
        if (value.isBigInt())
            return throw_message(global, "YAML.stringify cannot serialize BigInt"_s);
        if (!value.isObject())
            return Status::done;
        JSC::JSObject* object = value.getObject();
        // The entry is made before the members are walked, so an object that contains itself finds
        // its own entry. The branch below then returns without descending, which ends the
        // recursion on cycles.
        auto [it, inserted] = anchors.try_emplace(object);
        AnchorEntry& entry = it->second;
        if (!inserted) {
            // The name is settled at the second meeting; a third or later one must not use up
            // another number.
            if (entry.repeated)
                return Status::done;
            entry.repeated = true;
            if (entry.position == Position::element) {
                entry.item_number = next_item_number++;
            } else if (entry.position == Position::property) {
                if (entry.fallback)
                    entry.name = "value";
                // The first use of a name leaves its counter at 0, each further use adds one.
                // Fallbacks share the counter of `value`: a repeated object under the key `my key`
                // takes `value0`, and the next fallback `value1`.
                auto [counter, fresh] = name_counters.try_emplace(entry.name, 0);
                if (!fresh)
                    counter->second++;
                entry.counter = counter->second;
            }
            return Status::done;
        }
        kept.append(object);
        if (kept.hasOverflowed()) [[unlikely]] {
            JSC::throwOutOfMemoryError(global, scope);
            return Status::thrown;
        }
        entry.position = position;
        // `property` refers to a name owned by the caller's loop, so a copy is stored for the
        // second pass.
        if (position == Position::property) {
            entry.fallback = !yaml_is_anchor_name(units_of(property));
            entry.name = bridge::utf8_from_string(property);
        }
        return for_each_kept_member(global, object, [&](JSValue member, const WTF::String* name) {
            return name ? prepare(member, Position::property, *name) : prepare(member, Position::element, {});
        });
    }

    void newline_indent() { write_indentation(out, indent, level); }

    // Writes "- " before a block sequence item. A mapping or sequence item continues on the lines
    // below at the next level, so its first entry must start at that level's column too: spaces are
    // added after "- " for widths over 2, and with width 1 the item starts on the next line (true
    // when the return is). Indent texts other than spaces are written as given.
    bool sequence_item_prefix(JSValue element)
    {
        out += "- ";
        if (!element.isObject() || element.getObject()->inherits<JSC::StringObject>())
            return false;
        // Example with four spaces: `[[1, 2]]` gives "- " plus two spaces and then "- 1", and the
        // next line is indented by four, so both inner items start in the same column. A text with
        // tabs or other characters keeps the width 2 and gets no padding.
        size_t width = 2;
        if (indent.mode == Mode::spaces)
            width = indent.count;
        else if (indent.mode == Mode::text && std::all_of(indent.text.begin(), indent.text.end(), [](char c) { return c == ' '; }))
            width = indent.text.size();
        if (width == 1)
            return true;
        if (width > 2)
            out.append(width - 2, ' ');
        return false;
    }

    // Two passes: objects met more than once get their names, then the text is written.
    Status run(JSValue root)
    {
        Status status = prepare(root, Position::root, {});
        return status == Status::done ? write(root) : status;
    }

    // Decides whether a text may stand as a plain scalar and still read back as the same string.
    // Flow and block output use the same rules, and in doubt the answer is true, because quotes do
    // not change the meaning.
    static bool needs_quotes(std::u16string_view text)
    {
        if (text.empty())
            return true;
        char16_t last = text.back();
        // Readers strip blanks at the end of a plain scalar, and a final colon would make the text
        // look like a mapping key.
        if (is_space_unit(last) || last == ':')
            return true;
        char16_t first = text.front();
        // A leading byte order mark would be taken for the stream's own and dropped by readers.
        if (first == 0xFEFF)
            return true;
        // Characters that open another construct at the start of a scalar, such as `&` for an
        // anchor or `#` for a comment. The test is stricter than YAML needs: `-x` would be valid
        // bare but is quoted too.
        static constexpr std::u16string_view leading = u"!\"#%&'*,-:<>?@[]`{|}";
        if (is_space_unit(first) || leading.find(first) != std::u16string_view::npos)
            return true;
        // Plain scalars that readers may take for a boolean, null, infinity or NaN; `yes`, `on`,
        // `y` and the like are booleans for YAML 1.1 readers. The comparison is exact, so `tRUE`
        // stays bare.
        static constexpr std::u16string_view words[] = { u"true", u"True", u"TRUE", u"false", u"False", u"FALSE", u"yes", u"Yes", u"YES", u"no", u"No", u"NO", u"on", u"On", u"ON", u"off", u"Off", u"OFF", u"n", u"N", u"y", u"Y", u"null", u"Null", u"NULL", u"~", u".inf", u".Inf", u".INF", u".nan", u".NaN", u".NAN" };
        for (std::u16string_view word : words) {
            if (text == word)
                return true;
        }
        // A leading minus has already returned true above, so only plus, digits and the dot need
        // the number test.
        if ((first == '+' || (first >= '0' && first <= '9') || first == '.') && yaml_looks_like_number(text))
            return true;
        for (char16_t c : text) {
            // Control characters need escapes, which only double quotes offer. Commas and brackets
            // would end a plain scalar in flow style, and `#` after a blank starts a comment; they
            // are quoted wherever they occur.
            if (c < 0x20 || c == '"' || c == '#' || c == '\'' || c == ',' || c == '[' || c == ']' || c == '`' || c == '{' || c == '}' || c == 0x7F || c == 0x85 || c == 0xA0 || c == 0x2028 || c == 0x2029)
                return true;
        }
        auto ends_run = [&](size_t after) {
            if (after >= text.size())
                return true;
            char16_t c = text[after];
            return is_space_unit(c) || c == ',' || c == '[' || c == ']' || c == '{' || c == '}';
        };
        for (size_t i = 0; i < text.size(); i++) {
            char16_t c = text[i];
            // A colon followed by a blank separates a key from its value. `a:b` has no blank and
            // stays bare, `a: b` is quoted.
            if (i >= 1 && c == ':' && i + 1 < text.size() && is_space_unit(text[i + 1]))
                return true;
            // Three dashes or dots that end a word resemble document markers. In `a---` the run
            // starts at 1 and reaches the end of the text, so it is quoted; `a---b` is not. For
            // `....` the run at 0 fails, but the one at 1 matches.
            if ((c == '-' && i >= 1) || c == '.') {
                if (i + 2 < text.size() && text[i + 1] == c && text[i + 2] == c && ends_run(i + 3))
                    return true;
            }
        }
        return false;
    }

    // Writes keys as well as values. The escapes in the quoted branch are those of YAML's
    // double-quoted style, and characters without a short form are copied as UTF-8.
    void string(std::u16string_view text)
    {
        if (!needs_quotes(text)) {
            for (size_t i = 0; i < text.size(); i++)
                append_unit(out, text, i);
            return;
        }
        out.push_back('"');
        for (size_t i = 0; i < text.size(); i++) {
            char16_t c = text[i];
            switch (c) {
            case 0: out += "\\0"; break;
            case 7: out += "\\a"; break;
            case 8: out += "\\b"; break;
            case 9: out += "\\t"; break;
            case 10: out += "\\n"; break;
            case 11: out += "\\v"; break;
            case 12: out += "\\f"; break;
            case 13: out += "\\r"; break;
            case 27: out += "\\e"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case 0x85: out += "\\N"; break;
            case 0xA0: out += "\\_"; break;
            case 0x2028: out += "\\L"; break;
            case 0x2029: out += "\\P"; break;
            default:
                if (c < 0x20 || c == 0x7F)
                    append_hex_escape(out, c);
                else
                    append_unit(out, text, i);
            }
        }
        out.push_back('"');
    }

    // The second pass. It relies on `prepare` having marked the repeated objects: without those
    // marks a cycle would recurse until the stack check stops it.
    Status write(JSValue value)
    {
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        if (stack_exhausted())
            return Status::stack_exhausted;
        if (!unwrap(value))
            return Status::thrown;
        if (value.isNull()) {
            out += "null";
            return Status::done;
        }
        if (value.isBoolean()) {
            out += value.asBoolean() ? "true" : "false";
            return Status::done;
        }
        if (value.isInt32()) {
            out += std::to_string(value.asInt32());
            return Status::done;
        }
        if (value.isNumber()) {
            double number = value.asNumber();
            if (std::isnan(number))
                out += ".nan";
            else if (std::isinf(number))
                out += number > 0 ? ".inf" : "-.inf";
            else if (number == 0)
                out += std::signbit(number) ? "-0" : "+0";
            else
                out += number_text(global, number);
            return Status::done;
        }
        if (value.isBigInt())
            return throw_message(global, "YAML.stringify cannot serialize BigInt"_s);
        if (value.isString()) {
            WTF::String text = asString(value)->value(global);
            RETURN_IF_EXCEPTION(scope, Status::thrown);
            string(units_of(text));
            return Status::done;
        }
        if (!value.isObject()) {
            out += "null";
            return Status::done;
        }
        JSC::JSObject* object = value.getObject();
        auto found = anchors.find(object);
        // An object met once has an entry but no mark and gets no anchor. The first time a marked
        // one is written it gets `&name` and its content, afterwards `*name` alone.
        if (found != anchors.end() && found->second.repeated) {
            AnchorEntry& entry = found->second;
            out.push_back(entry.emitted ? '*' : '&');
            out += anchor_name(entry);
            if (entry.emitted)
                return Status::done;
            // Set before the members are written, so that a reference back to this object from
            // inside it becomes an alias.
            entry.emitted = true;
            if (indent.mode == Mode::compact)
                out.push_back(' ');
            else
                newline_indent();
        }
        bool flow = indent.mode == Mode::compact;
        bool any = false;
        if (JSC::isJSArray(object)) {
            Status status = for_each_kept_member(global, object, [&](JSValue element, const WTF::String*) {
                bool own_block = false;
                if (flow) {
                    out.push_back(any ? ',' : '[');
                } else {
                    // The first item of a block sequence stays on the current line, because the
                    // caller has already moved to the right column; later items start a new line.
                    if (any)
                        newline_indent();
                    own_block = sequence_item_prefix(element);
                }
                any = true;
                // The level is raised before the optional line break, so that with a width of 1
                // the item's content begins at its own column and not at the dash.
                level++;
                if (own_block)
                    newline_indent();
                Status written = write(element);
                level--;
                return written;
            });
            if (status != Status::done)
                return status;
            if (!any)
                out += "[]";
            else if (flow)
                out.push_back(']');
            return Status::done;
        }
        Status status = for_each_kept_member(global, object, [&](JSValue property, const WTF::String* name) {
            if (flow)
                out.push_back(any ? ',' : '{');
            else if (any)
                newline_indent();
            any = true;
            string(units_of(*name));
            // The space is written in flow style too: YAML needs a blank after the colon, without
            // which `a:1` would be a single scalar.
            out += ": ";
            level++;
            // Mappings and sequences (any object but a String object) start on their own line.
            if (!flow && property.isObject() && !property.getObject()->inherits<JSC::StringObject>())
                newline_indent();
            Status written = write(property);
            level--;
            return written;
        });
        if (status != Status::done)
            return status;
        // Block style has nothing to close, but it cannot show an empty collection by layout, so
        // `{}` is written in either style.
        if (!any)
            out += "{}";
        else if (flow)
            out.push_back('}');
        return Status::done;
    }
};

// Undefined, symbols and functions give undefined; a replacer is refused; `space` picks the layout.
template<typename Writer>
JSC::EncodedJSValue stringify(JSC::JSGlobalObject* global, JSC::CallFrame* frame, ASCIILiteral replacer_message)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue value = frame->argument(0);
    // This comes before the replacer test: for an undefined value the result is undefined even
    // when a replacer is given.
    if (skipped_kind(value))
        return JSValue::encode(JSC::jsUndefined());
    if (!frame->argument(1).isUndefinedOrNull()) {
        JSC::throwException(global, scope, JSC::createError(global, replacer_message));
        return {};
    }
    Writer writer;
    writer.global = global;
    if (!read_indent(global, frame->argument(2), writer.indent))
        return {};
    Status status = writer.run(value);
    // A writer that fails returns here as well; `finish` throws what is still to be thrown and
    // drops the text.
    RELEASE_AND_RETURN(scope, finish(global, status, writer.out));
}

JSC_DEFINE_HOST_FUNCTION(yamlStringify, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return stringify<YamlWriter>(global, frame, "YAML.stringify does not support the replacer argument"_s);
}

JSC_DEFINE_HOST_FUNCTION(json5Stringify, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return stringify<Json5Writer>(global, frame, "JSON5.stringify does not support the replacer argument"_s);
}

}  // namespace

// A loose test that accepts more than real numbers: `1+2` passes, while `1.2.3` fails at its
// second dot. For `needs_quotes` a false alarm only costs a pair of quotes, but a missed number
// would read back as a different type.
bool yaml_looks_like_number(std::u16string_view text)
{
    if (text.empty())
        return false;
    size_t i = 0;
    if (text[0] == '+' || text[0] == '-')
        i = 1;
    if (i == text.size())
        return false;
    // Catches signed forms like `+.inf`. The prefix is enough, so `.infinity` matches as well. The
    // bare four-character `.inf` is too short for this test and is caught by the word list in
    // `needs_quotes`.
    if (text[i] == '.' && text.size() >= 5) {
        std::u16string_view name = text.substr(i + 1, 3);
        if (name == u"inf" || name == u"Inf" || name == u"INF")
            return true;
    }
    enum { decimal, octal, hexadecimal } form = decimal;
    if (text[i] == '0' && i + 1 < text.size()) {
        char16_t marker = text[i + 1];
        if (marker == 'o' || marker == 'O')
            form = octal;
        else if (marker == 'x' || marker == 'X')
            form = hexadecimal;
        // Skips the marker. `0x` with nothing after it is not a number and can stay bare.
        if (form != decimal) {
            i += 2;
            if (i == text.size())
                return false;
        }
    }
    bool minus = false, dot = false, exponent = false;
    for (; i < text.size(); i++) {
        char16_t c = text[i];
        if (c >= '0' && c <= '9')
            continue;
        if (c == '+' && form != hexadecimal)
            continue;
        // One minus is accepted beyond a leading sign, at whatever position, which lets `1e-5`
        // through; a second one ends the test.
        if (c == '-' && !minus) {
            minus = true;
            continue;
        }
        if (c == '.' && !dot && form == decimal) {
            dot = true;
            continue;
        }
        // In decimal form `e` marks the exponent and may occur once: `1e5` passes, `1e5e` does
        // not. In hexadecimal it is a digit, so this branch must come before the digit test below.
        if (c == 'e' || c == 'E') {
            if (form != decimal)
                continue;
            if (!exponent) {
                exponent = true;
                continue;
            }
            return false;
        }
        if (form == hexadecimal && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            continue;
        return false;
    }
    return true;
}

// Tells whether a property name can serve as an anchor name unchanged. Beyond the limited
// character set it refuses the numbered forms that `anchor_name` builds itself: `item12` is
// refused, `items` and plain `item` are allowed.
bool yaml_is_anchor_name(std::u16string_view key)
{
    if (key.empty())
        return false;
    for (char16_t c : key) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!allowed)
            return false;
    }
    for (std::u16string_view reserved : { std::u16string_view(u"value"), std::u16string_view(u"item"), std::u16string_view(u"root") }) {
        // The length must be strictly greater, because `all_of` is true for an empty rest and
        // would refuse the bare words as well.
        if (key.size() > reserved.size() && key.substr(0, reserved.size()) == reserved) {
            std::u16string_view rest = key.substr(reserved.size());
            if (std::all_of(rest.begin(), rest.end(), [](char16_t c) { return c >= '0' && c <= '9'; }))
                return false;
        }
    }
    return true;
}

// Adds `stringify` to an object that already has `parse`. Any format other than YAML gets the
// JSON5 writer. The 3 is the function's `length`: value, replacer and space.
void put_stringify(JSC::JSGlobalObject* global, JSC::JSObject* object, TextFormat format)
{
    JSC::VM& vm = global->vm();
    JSC::NativeFunction function = format == TextFormat::yaml ? yamlStringify : json5Stringify;
    object->putDirect(vm, JSC::Identifier::fromString(vm, "stringify"_s), JSC::JSFunction::create(vm, global, 3, "stringify"_s, function, JSC::ImplementationVisibility::Public));
}

}  // namespace kiv::format_bindings
