#!/usr/bin/env python3
"""Builds the combined source of the runtime's built-in script functions and its tables.

Input: the manifest (src/builtins/modules.txt), one module a line in registry order:
    <source unit file> <ModuleName> [internal]
and the source units it names. A unit holds functions written at column 0:

    // @private                 (attribute lines directly above a function, any number)
    function name(a, b) {
      ...body...
    }

`async function` is allowed; a function ends at the first following line that is a lone "}".
Attributes: @private (private implementation visibility), @recursive (with @private: the functions
it holds are private too, so closures it makes stay out of stack traces), @constructible, @inline
(always inlined), @name <text> (the executable's name), @getter <property> (name "get <property>").
Lines outside functions (comments, blank lines) are ignored; inside a body, lines whose first
non-blank characters are "//" are dropped. The text must be ASCII.

A body names another built-in module by its full name, `@createInternalModuleById("node:module")`;
with --registry the name becomes its registry id (its line in src/builtins/module_registry.txt),
and a bare number is refused, so adding a module moves no call. In the same way
the first argument of a --call-kinds native names a row of its table, written as the row's number:
`@makeErrorWithCode(ERR_INVALID_ARG_TYPE, ...)` (src/engine/error_codes.def), `@inherits(array_buffer,
value)`; a number, an expression or an unknown name fails the build. A --constants name stands for
the values of a table that native code reads too: `@eventFlag(trusted_flag)` is written as the
value of that row of src/web/event_flags.def, and again a number or an unknown name fails the build.

Output, in --out-dir: builtin_functions.generated.h (module and function ids, code generators)
and builtin_functions.generated.cpp (the combined text and the records). Each file is rewritten
only when its content changes, so an edit to one function's body rebuilds only the .cpp.
"""

import argparse
import os
import re
import sys

# The shared helper sits beside this script; no bytecode cache in the source tree.
sys.dont_write_bytecode = True
from generated_files import write_if_changed  # noqa: E402
from generate_builtin_modules import Failure as RegistryFailure, call_kind_argument, read_call_kinds, read_registry  # noqa: E402

MODULE_BY_ID = re.compile(r"@createInternalModuleById\(\s*([^)]*?)\s*\)")
FUNCTION_START = re.compile(r"^(async\s+)?function\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*\((.*)\)\s*\{\s*$")
ATTRIBUTE = re.compile(r"^//\s*@([a-z]+)(?:\s+(.*\S))?\s*$")
MODULE_NAME = re.compile(r"^[A-Z][A-Za-z0-9]*$")
CONSTANT_ROW = re.compile(r"^KIV_[A-Z_]+\((\w+),\s*(.*?)\)\s*(?://.*)?$")
CONSTANT_VALUE = re.compile(r"^[0-9\s<|()]+$")


class Failure(Exception):
    pass


def read_unit(path):
    functions = []
    pending = {}
    with open(path, encoding="utf-8") as unit:
        lines = unit.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()  # the newline that ends the last line
    i = 0
    while i < len(lines):
        line = lines[i]
        where = f"{path}:{i + 1}"
        if not line.isascii():
            raise Failure(f"{where}: built-in sources must be ASCII")
        attribute = ATTRIBUTE.match(line)
        if attribute:
            key, value = attribute.group(1), attribute.group(2)
            if key in ("private", "recursive", "constructible", "inline"):
                if value:
                    raise Failure(f"{where}: @{key} takes no value")
                pending[key] = True
            elif key in ("name", "getter"):
                if not value:
                    raise Failure(f"{where}: @{key} needs a value")
                if "name" in pending:
                    raise Failure(f"{where}: a function has one name")
                pending["name"] = value if key == "name" else "get " + value
            else:
                raise Failure(f"{where}: unknown attribute @{key}")
            i += 1
            continue
        start = FUNCTION_START.match(line)
        if not start:
            if line.strip() and not line.lstrip().startswith("//"):
                raise Failure(f"{where}: expected a function at column 0, a comment or a blank line")
            if pending and not line.lstrip().startswith("//"):
                raise Failure(f"{where}: attributes must stand directly above their function")
            i += 1
            continue
        body = []
        i += 1
        while i < len(lines) and lines[i] != "}":
            if not lines[i].isascii():
                raise Failure(f"{path}:{i + 1}: built-in sources must be ASCII")
            if not lines[i].lstrip().startswith("//"):
                body.append(lines[i].strip())
            i += 1
        if i == len(lines):
            raise Failure(f"{where}: function {start.group(2)} has no closing line")
        i += 1
        if pending.get("recursive") and not pending.get("private"):
            raise Failure(f"{where}: @recursive goes with @private")
        functions.append({
            "name": start.group(2),
            "async": bool(start.group(1)),
            "params": start.group(3).strip(),
            "body": "\n".join(b for b in body if b),
            "private": pending.get("private", False),
            "recursive": pending.get("recursive", False),
            "constructible": pending.get("constructible", False),
            "inline": pending.get("inline", False),
            "executable_name": pending.get("name"),
        })
        pending = {}
    if pending:
        raise Failure(f"{path}: attributes at the end of the unit belong to no function")
    if not functions:
        raise Failure(f"{path}: a unit holds at least one function")
    names = [f["name"] for f in functions]
    if len(set(names)) != len(names):
        raise Failure(f"{path}: two functions have one name")
    return functions


def name_module_ids(modules, registry):
    names, natives = read_registry(registry)
    ids = {name: index for index, name in enumerate(names + natives)}
    for module in modules:
        for function in module["functions"]:
            def replace(match, function=function):
                argument = match.group(1)
                where = f"{module['unit']}: function {function['name']}"
                if len(argument) < 2 or argument[0] not in "\"'" or argument[-1] != argument[0]:
                    raise Failure(f"{where}: @createInternalModuleById({argument}): name the module, "
                                  "e.g. @createInternalModuleById(\"node:module\")")
                name = argument[1:-1]
                if name not in ids:
                    raise Failure(f"{where}: @createInternalModuleById(\"{name}\"): no built-in module has that name")
                return f"@createInternalModuleById({ids[name]})"
            function["body"] = MODULE_BY_ID.sub(replace, function["body"])


def name_call_kinds(modules, specs):
    for native, table in read_call_kinds(specs).items():
        call = re.compile(re.escape(native) + r"\(\s*([^,)\s]*)\s*(?=[,)])")
        for module in modules:
            for function in module["functions"]:
                where = f"{module['unit']}: function {function['name']}"

                def replace(match, native=native, table=table, where=where):
                    return native + "(" + call_kind_argument(native, match.group(1), table, where)

                if len(call.findall(function["body"])) != function["body"].count(native + "("):
                    raise Failure(f"{where}: {native}'s first argument names a row of {table[0]}")
                function["body"] = call.sub(replace, function["body"])


def read_constants(specs):
    """The tables of --constants name=path (rows `KIV_<TABLE>(row, value)`, the value an integer of
    digits, << and |, as C++ reads it): "@name" -> (table file name, row -> value)."""
    tables = {}
    for spec in specs:
        name, _, path = spec.partition("=")
        if not name or not path:
            raise Failure(f"--constants {spec}: expected <name>=<table file>")
        rows = {}
        with open(path, encoding="utf-8") as table:
            for line in table:
                match = CONSTANT_ROW.match(line)
                if not match:
                    continue
                row, value = match.groups()
                if row in rows:
                    raise Failure(f"{path}: {row} is a row twice")
                if not CONSTANT_VALUE.match(value):
                    raise Failure(f"{path}: the value of {row} is not an integer of digits, << and |")
                rows[row] = int(eval(value, {"__builtins__": {}}))
        if not rows:
            raise Failure(f"{path}: no rows")
        tables["@" + name] = (os.path.basename(path), rows)
    return tables


def name_constants(modules, specs):
    for pseudo, (file_name, rows) in read_constants(specs).items():
        use = re.compile(re.escape(pseudo) + r"\(\s*(\w+)\s*\)")
        for module in modules:
            for function in module["functions"]:
                where = f"{module['unit']}: function {function['name']}"

                def replace(match, pseudo=pseudo, where=where):
                    row = match.group(1)
                    if row.isdigit():
                        raise Failure(f"{where}: {pseudo}({row}): name the row of {file_name}, not its value")
                    if row not in rows:
                        raise Failure(f"{where}: {pseudo}({row}): {file_name} has no row of that name")
                    return str(rows[row])

                if len(use.findall(function["body"])) != function["body"].count(pseudo + "("):
                    raise Failure(f"{where}: {pseudo} takes one row name of {file_name}")
                function["body"] = use.sub(replace, function["body"])


def read_manifest(path):
    modules = []
    base = os.path.dirname(path)
    with open(path, encoding="utf-8") as manifest:
        for number, line in enumerate(manifest, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = line.split()
            if len(fields) not in (2, 3) or (len(fields) == 3 and fields[2] != "internal"):
                raise Failure(f"{path}:{number}: expected '<unit> <ModuleName> [internal]'")
            if not MODULE_NAME.match(fields[1]):
                raise Failure(f"{path}:{number}: a module name is written in UpperCamelCase")
            unit = os.path.join(base, fields[0])
            modules.append({"name": fields[1], "unit": unit, "internal": len(fields) == 3,
                            "functions": read_unit(unit)})
    if len({m["name"] for m in modules}) != len(modules):
        raise Failure(f"{path}: two modules have one name")
    return modules


def function_text(function):
    head = "(async function (" if function["async"] else "(function ("
    return head + function["params"] + ") {\"use strict\";" + function["body"] + "})\n"


def lower_first(name):
    return name[0].lower() + name[1:]


def upper_first(name):
    return name[0].upper() + name[1:]


def c_literal(text):
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append("\\n")
        elif ch == "?":
            out.append("\\?")  # no trigraphs
        elif 32 <= ord(ch) < 127:
            out.append(ch)
        else:
            out.append("\\%03o" % ord(ch))
    return '"' + "".join(out) + '"'


def generate(modules):
    header = [
        "#pragma once",
        "// Generated by cmake/generate_builtins.py from src/builtins/modules.txt: do not edit.",
        "",
        "#include <cstdint>",
        "",
        "namespace JSC {",
        "class FunctionExecutable;",
        "class VM;",
        "}  // namespace JSC",
        "",
        "namespace kiv::builtins {",
        "",
        "enum class BuiltinModuleId : uint16_t {",
    ]
    header += [f"    {m['name']}," for m in modules]
    header += ["};", "", "enum class BuiltinFunctionId : uint16_t {"]
    ids = []
    for module in modules:
        for function in module["functions"]:
            ident = lower_first(module["name"]) + upper_first(function["name"])
            ids.append((module, function, ident))
            header.append(f"    {ident},")
    header += [
        "};",
        "",
        f"inline constexpr unsigned builtin_module_count = {len(modules)};",
        f"inline constexpr unsigned builtin_function_count = {len(ids)};",
        "",
        "// Code generators for property tables: the function's executable, linked for the VM.",
    ]
    header += [f"JSC::FunctionExecutable* {ident}CodeGenerator(JSC::VM&);" for _, _, ident in ids]
    header += ["", "}  // namespace kiv::builtins", ""]

    texts = []
    offset = 0
    records = []
    for module_index, (module, function, ident) in enumerate(ids):
        text = function_text(function)
        texts.append(text)
        private_name = f"&BuiltinNamesTable::{function['name']}PrivateName" if module["internal"] else "nullptr"
        name = c_literal(function["executable_name"]) if function["executable_name"] else "nullptr"
        records.append(
            f"    {{BuiltinModuleId::{module['name']}, {offset}, {offset + len(text)}, "
            f"{'true' if function['private'] else 'false'}, {'true' if function['recursive'] else 'false'}, "
            f"{'true' if function['constructible'] else 'false'}, "
            f"{'true' if function['inline'] else 'false'}, {name}, {private_name}, {c_literal(function['name'])}}},")
        offset += len(text)

    source = [
        "// Generated by cmake/generate_builtins.py from src/builtins/modules.txt: do not edit.",
        "",
        '#include "builtin_functions.generated.h"',
        "",
        '#include "engine/builtin_functions.h"',
        "",
        "namespace kiv::builtins {",
        "",
        "// The combined text, NUL-terminated; one function after the other, each ending in a newline.",
        "const char builtin_source_text[] =",
    ]
    source += ["    " + c_literal(t) for t in texts]
    source += [
        "    ;",
        f"const unsigned builtin_source_length = {offset};",
        "",
        "const BuiltinFunctionRecord builtin_function_records[builtin_function_count] = {",
    ]
    source += records
    source += ["};", "", "const BuiltinModuleRecord builtin_module_records[builtin_module_count] = {"]
    first = 0
    for module in modules:
        count = len(module["functions"])
        source.append(f"    {{{c_literal(module['name'])}, {first}, {count}, {'true' if module['internal'] else 'false'}}},")
        first += count
    source += ["};", ""]
    for _, _, ident in ids:
        source.append(f"JSC::FunctionExecutable* {ident}CodeGenerator(JSC::VM& vm) {{ return link_builtin_function(vm, BuiltinFunctionId::{ident}); }}")
    source += ["", "}  // namespace kiv::builtins", ""]
    return "\n".join(header), "\n".join(source)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--manifest", required=True)
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("--registry", required=True)
    parser.add_argument("--call-kinds", action="append", default=[], metavar="NATIVE=TABLE",
                        help="a native whose first argument names a row of TABLE (makeErrorWithCode=src/engine/error_codes.def)")
    parser.add_argument("--constants", action="append", default=[], metavar="NAME=TABLE",
                        help="@NAME(row) is written as the row's value (eventFlag=src/web/event_flags.def)")
    args = parser.parse_args()
    try:
        modules = read_manifest(args.manifest)
        name_module_ids(modules, args.registry)
        name_call_kinds(modules, args.call_kinds)
        name_constants(modules, args.constants)
    except (Failure, RegistryFailure, OSError) as failure:
        print(f"generate_builtins: {failure}", file=sys.stderr)
        return 1
    header, source = generate(modules)
    write_if_changed(os.path.join(args.out_dir, "builtin_functions.generated.h"), header)
    write_if_changed(os.path.join(args.out_dir, "builtin_functions.generated.cpp"), source)
    return 0


if __name__ == "__main__":
    sys.exit(main())
