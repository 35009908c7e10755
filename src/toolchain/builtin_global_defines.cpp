/*
 * Supplies a fixed list of dotted global names and enters them into a define table as marks
 * without a value. add_builtin_global_defines walks the list from builtin_global_define_names and
 * inserts one entry per name, with flags saying that the access stays as written and may go when
 * unused. The names all contain a dot, so DefineTable::insert files them under their last part,
 * Math.PI under PI. Call it before adding other defines for the same names, since a later insert
 * overwrites the value already held.
 */
#include "toolchain/builtin_global_defines.h"

#include "toolchain/defines.h"

namespace kiv {

const std::vector<std::string_view>& builtin_global_define_names()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid; the views point at string literals. List a name only once: a second insert merges
    // flags 24 and 24 into 16, which loses the valueless bit.
    static const std::vector<std::string_view> names {
        "Array.from", "Array.isArray", "Array.of", "JSON.parse", "JSON.stringify",
        "Math.E", "Math.LN10", "Math.LN2", "Math.LOG10E", "Math.LOG2E", "Math.PI", "Math.SQRT1_2",
        "Math.SQRT2", "Math.abs", "Math.acos", "Math.acosh", "Math.asin", "Math.asinh", "Math.atan",
        "Math.atan2", "Math.atanh", "Math.cbrt", "Math.ceil", "Math.clz32", "Math.cos", "Math.cosh",
        "Math.exp", "Math.expm1", "Math.floor", "Math.fround", "Math.hypot", "Math.imul", "Math.log",
        "Math.log10", "Math.log1p", "Math.log2", "Math.max", "Math.min", "Math.pow", "Math.random",
        "Math.round", "Math.sign", "Math.sin", "Math.sinh", "Math.sqrt", "Math.tan", "Math.tanh",
        "Math.trunc",
        "Number.isFinite", "Number.isInteger", "Number.isNaN", "Number.isSafeInteger",
        "Number.parseFloat", "Number.parseInt",
        "Object.assign", "Object.create", "Object.defineProperties", "Object.defineProperty",
        "Object.entries", "Object.freeze", "Object.fromEntries", "Object.getOwnPropertyDescriptor",
        "Object.getOwnPropertyDescriptors", "Object.getOwnPropertyNames",
        "Object.getOwnPropertySymbols", "Object.getPrototypeOf", "Object.groupBy", "Object.hasOwn",
        "Object.is", "Object.isExtensible", "Object.isFrozen", "Object.isSealed", "Object.keys",
        "Object.preventExtensions", "Object.seal", "Object.setPrototypeOf", "Object.values",
        "Object.prototype.__defineGetter__", "Object.prototype.__defineSetter__",
        "Object.prototype.__lookupGetter__", "Object.prototype.__lookupSetter__",
        "Object.prototype.hasOwnProperty", "Object.prototype.isPrototypeOf",
        "Object.prototype.propertyIsEnumerable", "Object.prototype.toLocaleString",
        "Object.prototype.toString", "Object.prototype.unwatch", "Object.prototype.valueOf",
        "Object.prototype.watch",
        "Reflect.apply", "Reflect.construct", "Reflect.defineProperty", "Reflect.deleteProperty",
        "Reflect.get", "Reflect.getOwnPropertyDescriptor", "Reflect.getPrototypeOf", "Reflect.has",
        "Reflect.isExtensible", "Reflect.ownKeys", "Reflect.preventExtensions", "Reflect.set",
        "Reflect.setPrototypeOf",
        "Symbol.asyncDispose", "Symbol.asyncIterator", "Symbol.dispose", "Symbol.hasInstance",
        "Symbol.isConcatSpreadable", "Symbol.iterator", "Symbol.match", "Symbol.matchAll",
        "Symbol.replace", "Symbol.search", "Symbol.species", "Symbol.split", "Symbol.toPrimitive",
        "Symbol.toStringTag", "Symbol.unscopables", "Symbol.keyFor",
        "console.assert", "console.clear", "console.count", "console.countReset", "console.debug",
        "console.dir", "console.dirxml", "console.error", "console.group", "console.groupCollapsed",
        "console.groupEnd", "console.info", "console.log", "console.table", "console.time",
        "console.timeEnd", "console.timeLog", "console.trace", "console.warn",
        "Promise.resolve", "Promise.reject", "Promise.all",
        "crypto.randomUUID",
        "Symbol.for",
    };
    return names;
}

void add_builtin_global_defines(DefineTable& table, bool symbol_for_unwrappable)
{
    // Bits 3 and 4 together make 24. The value in data stays at its default, and the valueless bit
    // is what tells a reader not to substitute it.
    const uint8_t flags = DefineData::valueless | DefineData::can_be_removed_if_unused;
    for (std::string_view name : builtin_global_define_names()) {
        DefineData data;
        data.flags = flags;
        // Bits 5 and 6 hold a small number, here 2: shifted by 5 it is 64, so the flags become 24
        // + 64 = 88. call_can_be_unwrapped_if_unused then reads back 2, and 0 for the other names.
        if (name == "Symbol.for" && symbol_for_unwrappable)
            data.flags |= uint8_t(2 << DefineData::call_unwrap_shift);
        table.insert(name, std::move(data));
    }
}

} // namespace kiv
