#!/usr/bin/env python3
"""Writes the engine bindings of native classes from their definition files.

One definition file (`<stem>.classes.json`) holds one class or a few twin classes:

    {
      "header": "engine/testing/counter.h",      # declares the native types
      "classes": [{
        "name": "Counter",                         # script class name
        "native": "kiv::testing::Counter",         # native type (default kiv::<name>)
        "lazyClassId": 248,                        # slot in the global object's lazy classes
        "construct": true,                         # a constructor object exists
        "constructorMode": "nativeFirst",          # or "wrapperFirst", "infallible", "refuse"
        "call": false,                             # the constructor called without new runs Native::call
        "final": true,                             # receiver test by identity of the class-info
        "lenientThis": false,                      # methods on another receiver return undefined
        "cellType": "wrapper",                     # 238, or "object" for the engine's plain object type
        "noNativeData": false,                     # the pointer is a marker: no finalize, no size
        "finalize": true, "estimatedSize": true, "reportsExtraMemory": false,
        "proto": {                                 # prototype rows, in table order
          "add":   {"fn": "add", "length": 1},                 # fallible unless "infallible"
          "count": {"getter": true},                           # Native::get_count
          "label": {"getter": true, "cache": true},            # cached slot
          "step":  {"getter": true, "setter": true},           # Native::set_step
          "data":  {"slot": true, "writable": true}            # slot-backed accessor
        },
        "statics": {"zero": {"fn": "zero", "length": 0}},      # rows of the constructor
        "extras": {"Symbol.dispose": {"fn": "dispose", "length": 0},   # or "Symbol.for(key)": a registry symbol
        "values": ["pendingPromise"],              # slots only native code reads and writes
        "parent": "parent_constructor"             # Native::parent_constructor(global): the class
                                                   # extends that constructor and its prototype
      }]
    }

Native operations are members of the native type (see the generated header for each signature).
Usage: generate_classes.py --out-dir DIR --rel-dir engine/testing DEFINITION
       generate_classes.py --aggregate NAME --output FILE DEFINITION...
Outputs are written only when their text changes, so an unchanged definition rebuilds nothing.
"""

import argparse
import json
import os
import re
import sys

# The shared helper sits beside this script; no bytecode cache in the source tree.
sys.dont_write_bytecode = True
from generated_files import write_if_changed  # noqa: E402

CACHED_SLOT_CAPACITY = 18
LAZY_CLASS_CAPACITY = 256

CLASS_KEYS = {
    "name", "native", "lazyClassId", "construct", "constructorMode", "call", "final", "cellType",
    "noNativeData", "finalize", "estimatedSize", "reportsExtraMemory", "proto", "statics", "extras",
    "values", "hasPendingActivity", "protoStrings", "lenientThis", "parent",
}
ROW_KEYS = {"fn", "length", "infallible", "passThis", "getter", "setter", "cache", "fallible",
            "setterFallible", "slot", "writable", "attributes"}


class DefinitionError(Exception):
    pass


def fail(path, message):
    raise DefinitionError(f"{path}: {message}")


def snake(name):
    return re.sub(r"(?<=[a-z0-9])([A-Z])", r"_\1", name).lower()


def cpp_ident(name):
    return re.sub(r"[^A-Za-z0-9_]", "_", name)


def cpp_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


class Row:
    def __init__(self, path, owner, key, spec, static=False):
        where = f"{owner}.{key}"
        if not isinstance(spec, dict):
            fail(path, f"{where}: a row is an object")
        unknown = set(spec) - ROW_KEYS
        if unknown:
            fail(path, f"{where}: unknown row keys {sorted(unknown)}")
        self.key = key
        self.ident = cpp_ident(key)
        self.static = static
        self.slot = None  # cached slot number
        if "fn" in spec:
            if "getter" in spec or "setter" in spec or "slot" in spec:
                fail(path, f"{where}: a row is a method or an accessor, not both")
            self.kind = "method"
            self.native = key if spec["fn"] is True else spec["fn"]
            self.length = spec.get("length", 0)
            if not isinstance(self.length, int) or self.length < 0:
                fail(path, f"{where}: length must be a non-negative integer")
            self.infallible = bool(spec.get("infallible", False))
            self.pass_this = bool(spec.get("passThis", False))
            if static and self.pass_this:
                fail(path, f"{where}: static functions have no wrapper to pass")
        elif spec.get("slot"):
            self.kind = "slot"
            self.writable = bool(spec.get("writable", False))
            self.cache = True
        elif "getter" in spec:
            self.kind = "accessor"
            g = spec["getter"]
            self.getter = f"get_{snake(key)}" if g is True else g
            s = spec.get("setter")
            self.setter = None if not s else (f"set_{snake(key)}" if s is True else s)
            self.cache = bool(spec.get("cache", False))
            self.pass_this = bool(spec.get("passThis", False))
            if static and self.pass_this:
                fail(path, f"{where}: static getters have no wrapper to pass")
            self.fallible = bool(spec.get("fallible", False))
            self.setter_fallible = bool(spec.get("setterFallible", False))
            if static and self.cache:
                fail(path, f"{where}: a constructor has no cached slots")
        else:
            fail(path, f"{where}: a row needs \"fn\", \"getter\" or \"slot\"")
        if static and self.kind == "slot":
            fail(path, f"{where}: a constructor has no cached slots")
        self.attributes = spec.get("attributes")

    @property
    def cached(self):
        return self.kind == "slot" or (self.kind == "accessor" and self.cache)


class ClassDef:
    def __init__(self, path, spec):
        if not isinstance(spec, dict):
            fail(path, "each class is an object")
        unknown = set(spec) - CLASS_KEYS
        if unknown:
            fail(path, f"unknown class keys {sorted(unknown)}")
        self.name = spec.get("name")
        if not isinstance(self.name, str) or not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", self.name):
            fail(path, "a class needs a \"name\" that is an identifier")
        n = self.name
        self.native = spec.get("native", f"kiv::{n}")
        if not self.native.startswith("kiv::"):
            fail(path, f"{n}: the native type lives in namespace kiv (\"kiv::...\")")
        self.id = spec.get("lazyClassId")
        if not isinstance(self.id, int) or not 0 <= self.id < LAZY_CLASS_CAPACITY:
            fail(path, f"{n}: \"lazyClassId\" must be an integer from 0 to {LAZY_CLASS_CAPACITY - 1}")
        self.pending = bool(spec.get("hasPendingActivity", False))
        if self.pending and spec.get("noNativeData"):
            fail(path, f"{n}: pending activity is asked of the native object, which it does not have")
        self.construct = bool(spec.get("construct", False))
        self.ctor_mode = spec.get("constructorMode", "nativeFirst")
        if self.ctor_mode not in ("nativeFirst", "wrapperFirst", "infallible", "refuse"):
            fail(path, f"{n}: unknown constructorMode {self.ctor_mode!r}")
        self.call = bool(spec.get("call", False))
        if self.call and not self.construct:
            fail(path, f"{n}: \"call\" needs a constructor")
        self.final = bool(spec.get("final", True))
        self.lenient_this = bool(spec.get("lenientThis", False))
        cell = spec.get("cellType", "wrapper")
        if cell not in ("wrapper", "object"):
            fail(path, f"{n}: cellType is \"wrapper\" (238) or \"object\"")
        self.cell_type = "static_cast<JSC::JSType>(generated_class_cell_type)" if cell == "wrapper" else "JSC::ObjectType"
        self.no_native = bool(spec.get("noNativeData", False))
        self.finalize = bool(spec.get("finalize", not self.no_native))
        self.estimated_size = bool(spec.get("estimatedSize", not self.no_native))
        self.extra_memory = bool(spec.get("reportsExtraMemory", False))
        if self.extra_memory and not self.estimated_size:
            fail(path, f"{n}: reportsExtraMemory reports the estimated size, so it needs estimatedSize")
        self.proto = [Row(path, n, k, v) for k, v in (spec.get("proto") or {}).items()]
        self.statics = [Row(path, n, k, v, static=True) for k, v in (spec.get("statics") or {}).items()]
        self.extras = []
        for k, v in (spec.get("extras") or {}).items():
            if not k.startswith("Symbol."):
                fail(path, f"{n}.{k}: extras are keyed by symbols (\"Symbol.dispose\", \"Symbol.for(key)\")")
            row = Row(path, n, k, v)
            if row.kind != "method":
                fail(path, f"{n}.{k}: extras are functions")
            row.registry_key = None
            if k.startswith("Symbol.for(") and k.endswith(")"):
                row.registry_key = k[len("Symbol.for("):-1]
                row.symbol = v["fn"]
            else:
                row.symbol = k[len("Symbol."):]
            self.extras.append(row)
        # Plain string data properties of the prototype (ReadOnly), put after the extras.
        self.proto_strings = list((spec.get("protoStrings") or {}).items())
        for k, v in self.proto_strings:
            if not isinstance(v, str) or not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", k):
                fail(path, f"{n}.{k}: protoStrings map identifiers to strings")
        if self.statics and not self.construct:
            fail(path, f"{n}: statics need a constructor")
        self.values = list(spec.get("values") or [])
        self.parent = spec.get("parent")
        if self.parent is not None and not (isinstance(self.parent, str) and re.fullmatch(r"[a-z_][a-z0-9_]*", self.parent)):
            fail(path, f"{n}: \"parent\" names a static member function of the native type")
        if self.parent and not self.construct:
            fail(path, f"{n}: \"parent\" needs a constructor")
        # The weak self-reference takes the first word after the native pointer.
        slot = 1 if self.pending else 0
        names = set()
        for row in self.proto:
            if row.cached:
                slot += 1
                row.slot = slot
                names.add(row.key)
        self.value_slots = []
        for value in self.values:
            if not isinstance(value, str) or not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", value):
                fail(path, f"{n}: each of \"values\" is an identifier")
            if value in names:
                fail(path, f"{n}: cached value {value!r} is named twice")
            names.add(value)
            slot += 1
            self.value_slots.append((value, slot))
        if slot > CACHED_SLOT_CAPACITY:
            fail(path, f"{n}: cached slots reach word {slot}; the shared accessors serve {CACHED_SLOT_CAPACITY}")
        self.first_slot = 2 if self.pending else 1
        self.slot_count = slot - (1 if self.pending else 0)
        self.js = f"JS{n}"
        ns, _, short = self.native.rpartition("::")
        self.native_ns = ns
        self.native_short = short
        # The native type as written inside namespace kiv.
        self.native_in_kiv = self.native[len("kiv::"):]

    def slots(self):
        """(name, slot) of every cached slot, in slot order."""
        out = [(row.key, row.slot) for row in self.proto if row.cached]
        return out + self.value_slots


def load(path):
    try:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
    except (OSError, ValueError) as error:
        fail(path, f"cannot read the definition: {error}")
    if not isinstance(data, dict) or not isinstance(data.get("classes"), list) or not data["classes"]:
        fail(path, "a definition is an object with a non-empty \"classes\" list")
    unknown = set(data) - {"header", "classes"}
    if unknown:
        fail(path, f"unknown keys {sorted(unknown)}")
    classes = [ClassDef(path, c) for c in data["classes"]]
    seen = {}
    for c in classes:
        for other in (seen.get(c.name), seen.get(("id", c.id))):
            if other:
                fail(path, f"{c.name} and {other.name} share a name or a lazy class slot")
        seen[c.name] = c
        seen[("id", c.id)] = c
    header = data.get("header")
    if any(not c.no_native for c in classes) and not header:
        fail(path, "\"header\" names the header that declares the native types")
    return header, classes


# ---------------------------------------------------------------------------------------------
# The engine-free header.

def write_header(stem, classes):
    out = [f"#pragma once",
           f"// Generated from {stem}.classes.json by cmake/generate_classes.py; edit the definition instead.",
           "",
           "#include \"engine/generated/generated_class.h\"",
           ""]
    namespaces = {}
    for c in classes:
        namespaces.setdefault(c.native_ns, []).append(c.native_short)
    for ns, names in namespaces.items():
        out.append(f"namespace {ns} {{")
        for name in dict.fromkeys(names):
            out.append(f"class {name};")
        out.append("}")
    out.append("")
    out.append("namespace kiv {")
    for c in classes:
        n, native = c.name, c.native_in_kiv
        out.append("")
        out.append(f"// {n}: lazy class {c.id} of the global object.")
        out.append(f"inline constexpr unsigned {n}__lazyClassId = {c.id};")
        out.append(f"// Wraps `native` in a new {n} wrapper, which owns it from then on.")
        out.append(f"EncodedJSValue {n}__create(JSC::JSGlobalObject* global, {native}* native);")
        out.append(f"// The native object of a {n} wrapper; null for any other value.")
        out.append(f"{native}* {n}__fromJS(EncodedJSValue value);")
        if c.construct:
            out.append(f"EncodedJSValue {n}__getConstructor(JSC::JSGlobalObject* global);")
        out.append(f"// Puts {n} into its lazy class slot (once, at start-up).")
        out.append(f"void {n}__registerClass();")
        for name, slot in c.slots():
            out.append(f"inline constexpr unsigned {n}__{name}Slot = {slot};")
            out.append(f"inline EncodedJSValue {n}__{name}GetCachedValue(EncodedJSValue wrapper) {{ return GeneratedClass__getCachedSlot{slot}(wrapper); }}")
            out.append(f"inline void {n}__{name}SetCachedValue(EncodedJSValue wrapper, JSC::JSGlobalObject* global, EncodedJSValue value) {{ GeneratedClass__setCachedSlot{slot}(wrapper, global, value); }}")
    out.append("")
    out.append("}  // namespace kiv")
    out.append("")
    return "\n".join(out)


# ---------------------------------------------------------------------------------------------
# The engine-facing bindings.

METHOD_ATTRS = "JSC::PropertyAttribute::DontDelete | JSC::PropertyAttribute::Function"
GETTER_ATTRS = "JSC::PropertyAttribute::ReadOnly | JSC::PropertyAttribute::DontDelete | JSC::PropertyAttribute::CustomAccessor | JSC::PropertyAttribute::DOMAttribute"
ACCESSOR_ATTRS = "JSC::PropertyAttribute::DontDelete | JSC::PropertyAttribute::CustomAccessor | JSC::PropertyAttribute::DOMAttribute"
STATIC_GETTER_ATTRS = "JSC::PropertyAttribute::ReadOnly | JSC::PropertyAttribute::DontDelete | JSC::PropertyAttribute::CustomAccessor"
STATIC_ACCESSOR_ATTRS = "JSC::PropertyAttribute::DontDelete | JSC::PropertyAttribute::CustomAccessor"


def row_attributes(row, default):
    if row.attributes is None:
        return default
    return " | ".join(f"JSC::PropertyAttribute::{a}" for a in row.attributes) or "JSC::PropertyAttribute::None"


def receiver_test(c, value):
    helper = "has_class_exactly" if c.final else "has_class_or_parent"
    return f"{helper}({value}, {c.js}::info())"


def gen_method(c, row, out):
    n = c.name
    fn = f"{n}Prototype__{row.ident}"
    call_args = "global, callFrame" + (", bridge::encode(thisValue)" if row.pass_this else "")
    out.append(f"JSC_DEFINE_HOST_FUNCTION({fn}, (JSC::JSGlobalObject* global, JSC::CallFrame* callFrame))")
    out.append("{")
    out.append("    JSC::JSValue thisValue = callFrame->thisValue();")
    out.append(f"    if (!{receiver_test(c, 'thisValue')}) [[unlikely]]")
    if c.lenient_this:
        out.append("        return JSC::JSValue::encode(JSC::jsUndefined());")
    else:
        out.append(f"        return throw_invalid_this(global, thisValue, {cpp_string(n)}_s);")
    out.append(f"    auto* native = static_cast<{c.native}*>(JSC::jsCast<{c.js}*>(thisValue)->m_ptr);")
    if row.infallible:
        out.append(f"    return static_cast<JSC::EncodedJSValue>(native->{row.native}({call_args}));")
    else:
        out.append(f"    return finish_host_call(global, native->{row.native}({call_args}));")
    out.append("}")
    out.append("")
    return fn


def gen_extra(c, row, out):
    return gen_method(c, row, out)


def gen_getter(c, row, out):
    n = c.name
    fn = f"{n}Prototype__{row.ident}Getter"
    out.append(f"JSC_DEFINE_CUSTOM_GETTER({fn}, (JSC::JSGlobalObject* global, JSC::EncodedJSValue encodedThis, JSC::PropertyName name))")
    out.append("{")
    out.append("    JSC::VM& vm = global->vm();")
    out.append("    auto scope = DECLARE_THROW_SCOPE(vm);")
    out.append("    JSC::JSValue thisValue = JSC::JSValue::decode(encodedThis);")
    # The engine tests the receiver of a DOM attribute before it calls us; this test only keeps a
    # foreign cell from ever being read as a wrapper.
    out.append(f"    if (!{receiver_test(c, 'thisValue')}) [[unlikely]]")
    out.append(f"        return JSC::throwVMDOMAttributeGetterTypeError(global, scope, {c.js}::info(), name);")
    out.append(f"    auto* thisObject = JSC::jsCast<{c.js}*>(thisValue);")
    if row.kind == "slot":
        out.append(f"    JSC::JSValue value = thisObject->m_cached[{row.slot - c.first_slot}].get();")
        out.append("    return JSC::JSValue::encode(value ? value : JSC::jsUndefined());")
        out.append("}")
        out.append("")
        return fn
    if row.cache:
        out.append(f"    if (JSC::JSValue cached = thisObject->m_cached[{row.slot - c.first_slot}].get())")
        out.append("        return JSC::JSValue::encode(cached);")
    out.append(f"    auto* native = static_cast<{c.native}*>(thisObject->m_ptr);")
    getter_args = "global" + (", bridge::encode(thisValue)" if row.pass_this else "")
    if row.fallible:
        out.append(f"    JSC::EncodedJSValue result = finish_host_call(global, native->{row.getter}({getter_args}));")
    else:
        out.append(f"    JSC::EncodedJSValue result = static_cast<JSC::EncodedJSValue>(native->{row.getter}({getter_args}));")
    out.append("    RETURN_IF_EXCEPTION(scope, JSC::EncodedJSValue());")
    if row.cache:
        out.append("    if (JSC::JSValue value = JSC::JSValue::decode(result))")
        out.append(f"        thisObject->m_cached[{row.slot - c.first_slot}].set(vm, thisObject, value);")
    out.append("    return result;")
    out.append("}")
    out.append("")
    return fn


def gen_setter(c, row, out):
    n = c.name
    fn = f"{n}Prototype__{row.ident}Setter"
    out.append(f"JSC_DEFINE_CUSTOM_SETTER({fn}, (JSC::JSGlobalObject* global, JSC::EncodedJSValue encodedThis, JSC::EncodedJSValue encodedValue, JSC::PropertyName name))")
    out.append("{")
    out.append("    JSC::VM& vm = global->vm();")
    out.append("    auto scope = DECLARE_THROW_SCOPE(vm);")
    out.append("    JSC::JSValue thisValue = JSC::JSValue::decode(encodedThis);")
    out.append(f"    if (!{receiver_test(c, 'thisValue')}) [[unlikely]] {{")
    out.append(f"        JSC::throwDOMAttributeSetterTypeError(global, scope, {c.js}::info(), name);")
    out.append("        return false;")
    out.append("    }")
    out.append(f"    auto* thisObject = JSC::jsCast<{c.js}*>(thisValue);")
    if row.kind == "slot":
        out.append(f"    thisObject->m_cached[{row.slot - c.first_slot}].set(vm, thisObject, JSC::JSValue::decode(encodedValue));")
        out.append("    return true;")
    else:
        out.append(f"    auto* native = static_cast<{c.native}*>(thisObject->m_ptr);")
        out.append("    scope.release();")
        call = f"native->{row.setter}(static_cast<EncodedJSValue>(encodedThis), global, static_cast<EncodedJSValue>(encodedValue))"
        if row.setter_fallible:
            out.append(f"    return finish_setter(global, {call});")
        else:
            out.append(f"    return {call};")
    out.append("}")
    out.append("")
    return fn


def gen_static_method(c, row, out):
    fn = f"{c.name}Constructor__{row.ident}"
    out.append(f"JSC_DEFINE_HOST_FUNCTION({fn}, (JSC::JSGlobalObject* global, JSC::CallFrame* callFrame))")
    out.append("{")
    if row.infallible:
        out.append(f"    return static_cast<JSC::EncodedJSValue>({c.native}::{row.native}(global, callFrame));")
    else:
        out.append(f"    return finish_host_call(global, {c.native}::{row.native}(global, callFrame));")
    out.append("}")
    out.append("")
    return fn


def gen_static_getter(c, row, out):
    fn = f"{c.name}Constructor__{row.ident}Getter"
    out.append(f"JSC_DEFINE_CUSTOM_GETTER({fn}, (JSC::JSGlobalObject* global, JSC::EncodedJSValue, JSC::PropertyName))")
    out.append("{")
    if row.fallible:
        out.append(f"    return finish_host_call(global, {c.native}::{row.getter}(global));")
    else:
        out.append(f"    return static_cast<JSC::EncodedJSValue>({c.native}::{row.getter}(global));")
    out.append("}")
    out.append("")
    return fn


def gen_static_setter(c, row, out):
    fn = f"{c.name}Constructor__{row.ident}Setter"
    out.append(f"JSC_DEFINE_CUSTOM_SETTER({fn}, (JSC::JSGlobalObject* global, JSC::EncodedJSValue, JSC::EncodedJSValue encodedValue, JSC::PropertyName))")
    out.append("{")
    call = f"{c.native}::{row.setter}(global, static_cast<EncodedJSValue>(encodedValue))"
    out.append(f"    return {'finish_setter(global, ' + call + ')' if row.setter_fallible else call};")
    out.append("}")
    out.append("")
    return fn


def table_rows(c, rows, static, out):
    """Host functions of the rows, then the table's entries."""
    entries = []
    for row in rows:
        if row.kind == "method":
            fn = gen_static_method(c, row, out) if static else gen_method(c, row, out)
            entries.append(f"    {{ {cpp_string(row.key)}_s, static_cast<unsigned>({row_attributes(row, METHOD_ATTRS)}), JSC::NoIntrinsic, {{ JSC::HashTableValue::NativeFunctionType, {fn}, {row.length} }} }},")
            continue
        writable = row.writable if row.kind == "slot" else bool(row.setter)
        if static:
            getter = gen_static_getter(c, row, out)
            setter = gen_static_setter(c, row, out) if writable else "nullptr"
            default = STATIC_ACCESSOR_ATTRS if writable else STATIC_GETTER_ATTRS
        else:
            getter = gen_getter(c, row, out)
            setter = gen_setter(c, row, out) if writable else "nullptr"
            default = ACCESSOR_ATTRS if writable else GETTER_ATTRS
        entries.append(f"    {{ {cpp_string(row.key)}_s, static_cast<unsigned>({row_attributes(row, default)}), JSC::NoIntrinsic, {{ JSC::HashTableValue::GetterSetterType, {getter}, {setter} }} }},")
    return entries


def gen_class(c, out):
    n, js, native = c.name, c.js, c.native
    slots = c.slots()
    visits = c.slot_count > 0 or c.extra_memory

    out.append(f"// ---- {n} " + "-" * max(0, 92 - len(n)))
    out.append("")
    out.append(f"class {js} final : public GeneratedClassBase {{")
    out.append("public:")
    out.append("    using Base = GeneratedClassBase;")
    out.append("    static constexpr unsigned StructureFlags = Base::StructureFlags;")
    out.append("")
    out.append(f"    static {js}* create(JSC::VM& vm, JSC::Structure* structure, void* ptr)")
    out.append("    {")
    out.append(f"        auto* cell = new (NotNull, JSC::allocateCell<{js}>(vm)) {js}(vm, structure, ptr);")
    out.append("        cell->finishCreation(vm);")
    if c.pending:
        out.append("        cell->m_weakThis = JSC::Weak<JSC::JSObject>(cell, &weakOwner());")
    out.append("        // The collector must never see a half-made wrapper.")
    out.append("        vm.mutatorFence();")
    out.append("        return cell;")
    out.append("    }")
    out.append("")
    out.append("    static void destroy(JSC::JSCell* cell);")
    out.append("    static size_t estimatedSize(JSC::JSCell* cell, JSC::VM& vm);")
    out.append("    static void analyzeHeap(JSC::JSCell* cell, JSC::HeapAnalyzer& analyzer);")
    if visits:
        out.append("    DECLARE_VISIT_CHILDREN;")
    out.append("    DECLARE_INFO;")
    out.append("")
    if c.pending:
        out.append("    // Keeps the wrapper alive while the native object has work in flight (weakOwner).")
        out.append("    JSC::Weak<JSC::JSObject> m_weakThis;")
    if c.slot_count:
        out.append(f"    JSC::WriteBarrier<JSC::Unknown> m_cached[{c.slot_count}];")
    out.append("")
    if c.pending:
        out.append("    class WeakOwner final : public JSC::WeakHandleOwner {")
        out.append("    public:")
        out.append("        bool isReachableFromOpaqueRoots(JSC::Handle<JSC::Unknown> handle, void*, JSC::AbstractSlotVisitor&, ASCIILiteral* reason) final")
        out.append("        {")
        out.append("            // Runs on the collector's threads: the native test reads an atomic count only.")
        out.append(f"            void* ptr = static_cast<{js}*>(handle.slot()->asCell())->m_ptr;")
        out.append(f"            if (!ptr || !static_cast<{native}*>(ptr)->has_pending_activity())")
        out.append("                return false;")
        out.append("            if (reason)")
        out.append("                *reason = \"has pending activity\"_s;")
        out.append("            return true;")
        out.append("        }")
        out.append("        void finalize(JSC::Handle<JSC::Unknown>, void*) final { }")
        out.append("    };")
        out.append("    static WeakOwner& weakOwner()")
        out.append("    {")
        out.append("        static NeverDestroyed<WeakOwner> owner;")
        out.append("        return owner;")
        out.append("    }")
        out.append("")
    out.append("private:")
    out.append(f"    {js}(JSC::VM& vm, JSC::Structure* structure, void* ptr)")
    out.append("        : Base(vm, structure, ptr)")
    out.append("    {")
    out.append("    }")
    out.append("};")
    if c.pending:
        out.append(f"static_assert(OBJECT_OFFSETOF({js}, m_weakThis) == OBJECT_OFFSETOF(GeneratedClassBase, m_ptr) + sizeof(void*) && sizeof(JSC::Weak<JSC::JSObject>) == sizeof(void*));")
    if c.slot_count:
        out.append(f"// Cached slot N is the N-th word after the native pointer, as the shared accessors read it.")
        out.append(f"static_assert(OBJECT_OFFSETOF({js}, m_cached) == OBJECT_OFFSETOF(GeneratedClassBase, m_ptr) + {c.first_slot} * sizeof(void*));")
    out.append("")
    out.append(f"const JSC::ClassInfo {js}::s_info = {{ {cpp_string(n)}_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE({js}) }};")
    out.append("")
    out.append(f"void {js}::destroy(JSC::JSCell* cell)")
    out.append("{")
    out.append(f"    auto* thisObject = static_cast<{js}*>(cell);")
    if c.finalize:
        out.append("    if (void* ptr = thisObject->m_ptr)")
        out.append(f"        static_cast<{native}*>(ptr)->finalize();")
    out.append("    // The destructor releases the weak self-reference, when there is one.")
    out.append(f"    thisObject->{js}::~{js}();")
    out.append("}")
    out.append("")
    out.append(f"size_t {js}::estimatedSize(JSC::JSCell* cell, JSC::VM& vm)")
    out.append("{")
    out.append("    size_t size = Base::estimatedSize(cell, vm);")
    if c.estimated_size:
        out.append(f"    if (void* ptr = static_cast<{js}*>(cell)->m_ptr)")
        out.append(f"        size += static_cast<{native}*>(ptr)->estimated_size();")
    out.append("    return size;")
    out.append("}")
    out.append("")
    if slots:
        out.append("// Edge names of the cached slots in heap snapshots. The snapshot keeps bare pointers, so the")
        out.append("// names are made once, on the VM's thread when the class is first created, and never freed.")
        out.append(f"static UniquedStringImpl* {n}SlotNames[{len(slots)}];")
        out.append(f"static std::once_flag {n}SlotNamesOnce;")
        out.append("")
    out.append(f"void {js}::analyzeHeap(JSC::JSCell* cell, JSC::HeapAnalyzer& analyzer)")
    out.append("{")
    out.append(f"    auto* thisObject = static_cast<{js}*>(cell);")
    if not c.no_native:
        out.append("    if (void* ptr = thisObject->m_ptr)")
        out.append("        analyzer.setWrappedObjectForCell(cell, ptr);")
    out.append("    Base::analyzeHeap(cell, analyzer);")
    if slots:
        out.append(f"    for (unsigned i = 0; i < {len(slots)}; i++) {{")
        out.append("        JSC::JSValue value = thisObject->m_cached[i].get();")
        out.append(f"        if (value && value.isCell() && {n}SlotNames[i])")
        out.append(f"            analyzer.analyzePropertyNameEdge(cell, value.asCell(), {n}SlotNames[i]);")
        out.append("    }")
    out.append("}")
    out.append("")
    if visits:
        out.append("template<typename Visitor>")
        out.append(f"void {js}::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)")
        out.append("{")
        out.append(f"    auto* thisObject = JSC::jsCast<{js}*>(cell);")
        out.append("    ASSERT_GC_OBJECT_INHERITS(thisObject, info());")
        out.append("    Base::visitChildren(thisObject, visitor);")
        if c.extra_memory:
            out.append("    if (void* ptr = thisObject->m_ptr)")
            out.append(f"        visitor.reportExtraMemoryVisited(static_cast<{native}*>(ptr)->estimated_size());")
        if c.slot_count:
            out.append("    for (auto& slot : thisObject->m_cached)")
            out.append("        visitor.append(slot);")
        out.append("}")
        out.append("")
        out.append(f"DEFINE_VISIT_CHILDREN({js});")
        out.append("")

    # Prototype rows and the prototype.
    out.append("namespace {")
    out.append("")
    proto_entries = table_rows(c, c.proto, False, out)
    extra_fns = [(row, gen_extra(c, row, out)) for row in c.extras]
    if proto_entries:
        out.append(f"const JSC::HashTableValue {n}PrototypeTableValues[] = {{")
        out.extend(proto_entries)
        out.append("};")
        out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append(f"class {js}Prototype final : public JSC::JSNonFinalObject {{")
    out.append("public:")
    out.append("    using Base = JSC::JSNonFinalObject;")
    out.append("    static constexpr unsigned StructureFlags = Base::StructureFlags;")
    out.append("")
    out.append("    template<typename CellType, JSC::SubspaceAccess>")
    out.append("    static JSC::GCClient::IsoSubspace* subspaceFor(JSC::VM& vm)")
    out.append("    {")
    out.append(f"        STATIC_ASSERT_ISO_SUBSPACE_SHARABLE({js}Prototype, Base);")
    out.append("        return &vm.plainObjectSpace();")
    out.append("    }")
    out.append("")
    out.append(f"    static {js}Prototype* create(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::Structure* structure)")
    out.append("    {")
    out.append(f"        auto* prototype = new (NotNull, JSC::allocateCell<{js}Prototype>(vm)) {js}Prototype(vm, structure);")
    out.append("        prototype->finishCreation(vm, global);")
    out.append("        return prototype;")
    out.append("    }")
    out.append("")
    out.append("    DECLARE_INFO;")
    out.append("")
    out.append("private:")
    out.append(f"    {js}Prototype(JSC::VM& vm, JSC::Structure* structure)")
    out.append("        : Base(vm, structure)")
    out.append("    {")
    out.append("    }")
    out.append("")
    out.append("    void finishCreation(JSC::VM& vm, JSC::JSGlobalObject* global)")
    out.append("    {")
    out.append("        Base::finishCreation(vm);")
    if proto_entries:
        out.append(f"        JSC::reifyStaticProperties(vm, {js}::info(), {n}PrototypeTableValues, *this);")
    for row, fn in extra_fns:
        attrs = row_attributes(row, "JSC::PropertyAttribute::DontEnum")
        # Named after the symbol's description ("dispose"), not "anonymous" as a symbol key would give.
        key = f"JSC::Identifier::fromUid(vm.symbolRegistry().symbolForKey({cpp_string(row.registry_key)}_s))" if row.registry_key else f"vm.propertyNames->{row.symbol}Symbol"
        out.append(f"        putDirect(vm, {key}, JSC::JSFunction::create(vm, global, {row.length}, {cpp_string(row.symbol)}_s, {fn}, JSC::ImplementationVisibility::Public), static_cast<unsigned>({attrs}));")
    if not extra_fns:
        out.append("        UNUSED_PARAM(global);")
    for key, text in c.proto_strings:
        out.append(f"        putDirect(vm, JSC::Identifier::fromString(vm, {cpp_string(key)}_s), JSC::jsNontrivialString(vm, {cpp_string(text)}_s), static_cast<unsigned>(JSC::PropertyAttribute::ReadOnly));")
    out.append(f"        putDirectWithoutTransition(vm, vm.propertyNames->toStringTagSymbol, JSC::jsNontrivialString(vm, {cpp_string(n)}_s),")
    out.append("            JSC::PropertyAttribute::ReadOnly | JSC::PropertyAttribute::DontEnum);")
    out.append("    }")
    out.append("};")
    out.append("")
    out.append(f"const JSC::ClassInfo {js}Prototype::s_info = {{ {cpp_string(n)}_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE({js}Prototype) }};")
    out.append("")

    if c.construct:
        gen_constructor(c, out)

    # Lazy creation, registration and the native-facing functions.
    out.append("namespace {")
    out.append("")
    out.append(f"void initialize{n}(JSC::LazyClassStructure::Initializer& init)")
    out.append("{")
    out.append("    JSC::VM& vm = init.vm;")
    out.append("    JSC::JSGlobalObject* global = init.global;")
    if c.slots():
        names = ', '.join(cpp_string(x[0]) + '_s' for x in c.slots())
        out.append(f"    std::call_once({n}SlotNamesOnce, [&vm] {{")
        out.append(f"        static constexpr ASCIILiteral names[] = {{ {names} }};")
        out.append(f"        for (unsigned i = 0; i < {len(c.slots())}; i++)")
        out.append(f"            {n}SlotNames[i] = JSC::Identifier::fromString(vm, names[i]).releaseImpl().leakRef();")
        out.append("    });")
    parent_prototype = "global->objectPrototype()"
    if c.parent:
        # The parent's constructor and prototype, as `class X extends Parent` links them.
        out.append(f"    JSC::JSObject* parentConstructor = {c.native}::{c.parent}(global);")
        out.append("    JSC::JSValue parentPrototype = parentConstructor->getDirect(vm, vm.propertyNames->prototype);")
        out.append("    if (!parentPrototype.isObject()) [[unlikely]]")
        out.append(f"        panic_with_message(\"{n}: its parent has no prototype object\");")
        parent_prototype = "parentPrototype"
    out.append(f"    JSC::Structure* prototypeStructure = JSC::Structure::create(vm, global, JSC::JSValue({parent_prototype}), JSC::TypeInfo(JSC::ObjectType, {js}Prototype::StructureFlags), {js}Prototype::info());")
    out.append("    prototypeStructure->setMayBePrototype(true);")
    out.append(f"    auto* prototype = {js}Prototype::create(vm, global, prototypeStructure);")
    out.append("    init.setPrototype(prototype);")
    out.append(f"    init.setStructure(JSC::Structure::create(vm, global, JSC::JSValue(prototype), JSC::TypeInfo({c.cell_type}, {js}::StructureFlags), {js}::info()));")
    if c.construct:
        constructor_prototype = "parentConstructor" if c.parent else "global->functionPrototype()"
        out.append(f"    JSC::Structure* constructorStructure = JSC::Structure::create(vm, global, JSC::JSValue({constructor_prototype}), JSC::TypeInfo(JSC::InternalFunctionType, {js}Constructor::StructureFlags), {js}Constructor::info());")
        out.append(f"    init.setConstructor({js}Constructor::create(vm, global, constructorStructure, prototype));")
    out.append("}")
    out.append("")
    out.append(f"Host::GlobalObject* global_for_{n}(JSC::JSGlobalObject* global)")
    out.append("{")
    out.append("    Host::GlobalObject* runtime = Host::defaultGlobalObject(global);")
    out.append("    if (!runtime) [[unlikely]]")
    out.append(f"        panic_with_message(\"{n}: no runtime global object on this thread\");")
    out.append("    return runtime;")
    out.append("}")
    out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("}  // namespace kiv::generated")
    out.append("")
    out.append("namespace kiv {")
    out.append("")
    out.append(f"void {n}__registerClass()")
    out.append("{")
    out.append(f"    generated::register_class({c.id}, {cpp_string(n)}, generated::initialize{n});")
    out.append("}")
    out.append("")
    out.append(f"EncodedJSValue {n}__create(JSC::JSGlobalObject* lexical, {c.native_in_kiv}* native)")
    out.append("{")
    out.append(f"    Host::GlobalObject* global = generated::global_for_{n}(lexical);")
    out.append("    JSC::VM& vm = global->vm();")
    out.append(f"    auto* wrapper = generated::{js}::create(vm, global->lazyClassStructure({c.id}), native);")
    if c.extra_memory:
        out.append("    generated::report_extra_memory(vm, wrapper, native->estimated_size());")
    out.append("    return bridge::encode(wrapper);")
    out.append("}")
    out.append("")
    out.append(f"{c.native_in_kiv}* {n}__fromJS(EncodedJSValue encoded)")
    out.append("{")
    out.append("    JSC::JSValue value = bridge::decode(encoded);")
    out.append(f"    if (!value || !generated::{receiver_test(c, 'value').replace(c.js + '::info()', 'generated::' + c.js + '::info()')})")
    out.append("        return nullptr;")
    out.append(f"    return static_cast<{c.native_in_kiv}*>(JSC::jsCast<generated::{js}*>(value)->m_ptr);")
    out.append("}")
    out.append("")
    if c.construct:
        out.append(f"EncodedJSValue {n}__getConstructor(JSC::JSGlobalObject* lexical)")
        out.append("{")
        out.append(f"    return bridge::encode(generated::global_for_{n}(lexical)->lazyClassConstructor({c.id}));")
        out.append("}")
        out.append("")
    out.append("}  // namespace kiv")
    out.append("")
    out.append("namespace kiv::generated {")
    out.append("")


def gen_constructor(c, out):
    n, js, native = c.name, c.js, c.native
    out.append("namespace {")
    out.append("")
    statics = table_rows(c, c.statics, True, out)
    if statics:
        out.append(f"const JSC::HashTableValue {n}ConstructorTableValues[] = {{")
        out.extend(statics)
        out.append("};")
        out.append("")
    out.append(f"JSC_DEFINE_HOST_FUNCTION({n}Constructor__call, (JSC::JSGlobalObject* global, JSC::CallFrame* callFrame))")
    out.append("{")
    if c.call:
        out.append(f"    return static_cast<JSC::EncodedJSValue>({native}::call(global, callFrame));")
    else:
        out.append("    UNUSED_PARAM(callFrame);")
        out.append(f"    return throw_constructor_without_new(global, {cpp_string(n)}_s);")
    out.append("}")
    out.append("")
    out.append(f"JSC_DEFINE_HOST_FUNCTION({n}Constructor__construct, (JSC::JSGlobalObject* lexical, JSC::CallFrame* callFrame))")
    out.append("{")
    if c.ctor_mode == "refuse":
        out.append(f"    return static_cast<JSC::EncodedJSValue>({native}::refuse_construct(lexical, callFrame));")
        out.append("}")
        out.append("")
    else:
        out.append("    JSC::VM& vm = lexical->vm();")
        out.append("    auto scope = DECLARE_THROW_SCOPE(vm);")
        out.append(f"    Host::GlobalObject* global = Host::defaultGlobalObject(lexical);")
        out.append("    if (!global) [[unlikely]]")
        out.append(f"        panic_with_message(\"{n}: no runtime global object on this thread\");")
        out.append(f"    JSC::Structure* structure = global->lazyClassStructure({c.id});")
        out.append("    JSC::JSObject* newTarget = JSC::asObject(callFrame->newTarget());")
        out.append(f"    if (newTarget != global->lazyClassConstructor({c.id})) [[unlikely]] {{")
        out.append("        // A script subclass: its realm's structure, with the subclass's prototype.")
        out.append("        JSC::JSGlobalObject* realm = JSC::getFunctionRealm(global, newTarget);")
        out.append("        RETURN_IF_EXCEPTION(scope, JSC::EncodedJSValue());")
        out.append("        Host::GlobalObject* realmGlobal = Host::defaultGlobalObject(realm);")
        out.append("        if (!realmGlobal)")
        out.append("            realmGlobal = global;")
        out.append(f"        structure = JSC::InternalFunction::createSubclassStructure(global, newTarget, realmGlobal->lazyClassStructure({c.id}));")
        out.append("        RETURN_IF_EXCEPTION(scope, JSC::EncodedJSValue());")
        out.append("    }")
        if c.ctor_mode == "wrapperFirst":
            out.append(f"    auto* wrapper = {js}::create(vm, structure, nullptr);")
            out.append(f"    HostCallResult result = {native}::constructor(global, callFrame, bridge::encode(wrapper));")
            out.append("    if (result.failed) {")
            out.append("        // The half-made wrapper keeps its null pointer and is left to the collector.")
            out.append("        finish_host_call(global, result);")
            out.append("        return JSC::JSValue::encode(JSC::jsUndefined());")
            out.append("    }")
            out.append(f"    auto* native = static_cast<{native}*>(result.pointer());")
            out.append("    wrapper->m_ptr = native;")
        else:
            if c.ctor_mode == "infallible":
                out.append(f"    auto* native = {native}::constructor(global, callFrame);")
            else:
                out.append(f"    HostCallResult result = {native}::constructor(global, callFrame);")
                out.append("    if (result.failed) {")
                out.append("        finish_host_call(global, result);")
                out.append("        return JSC::JSValue::encode(JSC::jsUndefined());")
                out.append("    }")
                out.append(f"    auto* native = static_cast<{native}*>(result.pointer());")
            out.append("    if (scope.exception()) [[unlikely]] {")
            out.append("        // An exception left behind by a constructor that reported success: no wrapper is")
            out.append("        // made, so the native object must not outlive this call.")
            if c.finalize:
                out.append("        if (native)")
                out.append("            native->finalize();")
            out.append("        return JSC::JSValue::encode(JSC::jsUndefined());")
            out.append("    }")
            out.append(f"    auto* wrapper = {js}::create(vm, structure, native);")
        if c.extra_memory:
            out.append("    report_extra_memory(vm, wrapper, native->estimated_size());")
        out.append("    return JSC::JSValue::encode(wrapper);")
        out.append("}")
        out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append(f"class {js}Constructor final : public JSC::InternalFunction {{")
    out.append("public:")
    out.append("    using Base = JSC::InternalFunction;")
    out.append("    static constexpr unsigned StructureFlags = Base::StructureFlags;")
    out.append("")
    out.append(f"    static {js}Constructor* create(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::Structure* structure, JSC::JSObject* prototype)")
    out.append("    {")
    out.append(f"        auto* constructor = new (NotNull, JSC::allocateCell<{js}Constructor>(vm)) {js}Constructor(vm, structure);")
    out.append("        constructor->finishCreation(vm, global, prototype);")
    out.append("        return constructor;")
    out.append("    }")
    out.append("")
    out.append("    DECLARE_INFO;")
    out.append("")
    out.append("private:")
    out.append(f"    {js}Constructor(JSC::VM& vm, JSC::Structure* structure)")
    out.append(f"        : Base(vm, structure, {n}Constructor__call, {n}Constructor__construct)")
    out.append("    {")
    out.append("    }")
    out.append("")
    out.append("    void finishCreation(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* prototype)")
    out.append("    {")
    out.append(f"        Base::finishCreation(vm, 0, {cpp_string(n)}_s, PropertyAdditionMode::WithoutStructureTransition);")
    out.append("        UNUSED_PARAM(global);")
    if statics:
        out.append(f"        JSC::reifyStaticProperties(vm, info(), {n}ConstructorTableValues, *this);")
    out.append("        putDirectWithoutTransition(vm, vm.propertyNames->prototype, prototype,")
    out.append("            JSC::PropertyAttribute::ReadOnly | JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::DontDelete);")
    out.append("    }")
    out.append("};")
    out.append("")
    out.append(f"const JSC::ClassInfo {js}Constructor::s_info = {{ \"Function\"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE({js}Constructor) }};")
    out.append("")


def write_source(stem, rel_dir, header, classes):
    out = [f"// Generated from {stem}.classes.json by cmake/generate_classes.py; edit the definition instead.",
           "",
           "#include \"engine/generated/generated_class_internal.h\"",
           "",
           "#include <mutex>",
           "",
           "#include <JavaScriptCore/FunctionPrototype.h>",
           "#include <JavaScriptCore/HeapAnalyzer.h>",
           "#include <JavaScriptCore/Lookup.h>",
           "#include <JavaScriptCore/WeakHandleOwner.h>",
           "#include <JavaScriptCore/WeakInlines.h>",
           "",
           "#include \"base/panic.h\""]
    if header:
        out.append(f"#include \"{header}\"")
    out.append(f"#include \"{rel_dir}/{stem}.generated.h\"" if rel_dir else f"#include \"{stem}.generated.h\"")
    out.append("")
    out.append("namespace kiv::generated {")
    out.append("")
    for c in classes:
        gen_class(c, out)
    out.append("}  // namespace kiv::generated")
    out.append("")
    return "\n".join(out)


def write_aggregate(name, definitions):
    classes = []
    for path in definitions:
        _, cs = load(path)
        classes.extend(cs)
    ids = {}
    for c in classes:
        if c.id in ids:
            raise DefinitionError(f"{c.name} and {ids[c.id].name} both take lazy class slot {c.id}")
        ids[c.id] = c
    out = ["// Generated by cmake/generate_classes.py from the area's class definitions.",
           "",
           "#include \"engine/js_value.h\"",
           "",
           "namespace kiv {",
           ""]
    for c in classes:
        out.append(f"void {c.name}__registerClass();")
    out.append("")
    out.append(f"void register_{name}_classes()")
    out.append("{")
    for c in classes:
        out.append(f"    {c.name}__registerClass();")
    out.append("}")
    out.append("")
    out.append("}  // namespace kiv")
    out.append("")
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description="Writes engine bindings from class definitions.")
    parser.add_argument("--out-dir")
    parser.add_argument("--rel-dir", default="")
    parser.add_argument("--aggregate")
    parser.add_argument("--output")
    parser.add_argument("definitions", nargs="*")
    args = parser.parse_args()
    try:
        if args.aggregate:
            if not args.output:
                parser.error("--aggregate needs --output")
            write_if_changed(args.output, write_aggregate(args.aggregate, args.definitions))
            return 0
        if not args.out_dir or len(args.definitions) != 1:
            parser.error("give --out-dir and one definition")
        path = args.definitions[0]
        stem = os.path.basename(path)
        if not stem.endswith(".classes.json"):
            raise DefinitionError(f"{path}: a definition file is named <stem>.classes.json")
        stem = stem[: -len(".classes.json")]
        header, classes = load(path)
        write_if_changed(os.path.join(args.out_dir, f"{stem}.generated.h"), write_header(stem, classes))
        write_if_changed(os.path.join(args.out_dir, f"{stem}.generated.cpp"), write_source(stem, args.rel_dir, header, classes))
    except DefinitionError as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
