#!/usr/bin/env python3
"""Embeds the built-in modules written in script (src/builtins/{kiv,internal,node,thirdparty}/) into
the program, checked and rewritten for the internal module registry.

Input: the registry (src/builtins/module_registry.txt, one module name a line: the line's position is
the module's registry id; the script modules first, then the native ones marked `native`) and the
module files. A file's place names its module:
    kiv/ffi.js -> kiv:ffi      internal/util/inspect.js -> internal:util/inspect
    node/path.js -> node:path  node/assert/strict.js -> node:assert/strict   thirdparty/ws.js -> ws
A module is the body of a function in the engine's built-in dialect: `@name` private names,
`@lazy(<name>)` native values (a row name of src/module/builtins/lazy_bindings.def, written as the
row's number), natives whose first argument names a row of a table (--call-kinds:
`@makeErrorWithCode(ERR_INVALID_ARG_TYPE, ...)` names its row of src/engine/error_codes.def, written
as the row's number), and
    require("node:x") / require("internal:x")   ->   @createInternalModuleById(<id>)
for other built-in modules (a string literal naming a registry module). One statement at column 0,
`export default <expression>`, gives the module's exports value (it becomes `return`). The text is
wrapped as `(function (){"use strict";<file>\n})` on the file's own first line, so line numbers in
stack frames are the file's.

Checked here: ASCII text, known module names, `@lazy` row names, the row names of --call-kinds
natives, the one `export default`, no other
`require`, `import` or `export`. Private names are checked against the VM at first load (the
generated table lists each module's names) and by tests/module/builtin_private_names_test.cpp.

Output, in --out-dir: builtin_modules.generated.h (the counts, every module's id by name,
`module_id::node_util_types` for node:util/types, and the names by id) and
builtin_modules.generated.cpp (texts, private names). Files are rewritten only when their content changes.
"""

import argparse
import os
import re
import sys

sys.dont_write_bytecode = True
from generated_files import write_if_changed  # noqa: E402

LAZY_BINDING_ROW = re.compile(r"^KIV_LAZY_BINDING\((\w+), ")
CALL_KIND_ROW = re.compile(r"^KIV_[A-Z_]+\((\w+)[,)].*?(?://\s*(\d+)\s*)?$")
FOLDERS = {"kiv": "kiv:", "internal": "internal:", "node": "node:", "thirdparty": ""}

IDENT_START = re.compile(r"[A-Za-z_$]")
IDENT = re.compile(r"[A-Za-z0-9_$]*")
NUMBER = re.compile(r"(?:0[xXoObB][0-9a-fA-F_]+n?|(?:\d[\d_]*\.?[\d_]*|\.\d[\d_]*)(?:[eE][+-]?\d+)?n?)")
# After these tokens a "/" starts a regular expression, not a division.
REGEX_AFTER_WORDS = {"return", "typeof", "instanceof", "in", "of", "new", "delete", "void", "throw", "case",
                     "do", "else", "yield", "await"}


class Failure(Exception):
    pass


class Token:
    __slots__ = ("kind", "text", "start", "end", "line", "column")

    def __init__(self, kind, text, start, end, line, column):
        self.kind, self.text, self.start, self.end, self.line, self.column = kind, text, start, end, line, column


def tokenize(text, where):
    """Tokens of a script text: words, numbers, strings, templates (as one token each; `${` parts
    are tokenized), regular expressions, punctuators and private names ("@name"). Comments and
    white space are dropped."""
    tokens = []
    i, n = 0, len(text)
    line, line_start = 1, 0
    # Open template literals: the brace depth at which each `${` began.
    templates = []
    depth = 0

    def fail(message, at):
        raise Failure(f"{where}:{text.count(chr(10), 0, at) + 1}: {message}")

    def regex_allowed():
        if not tokens:
            return True
        last = tokens[-1]
        if last.kind in ("number", "string", "template", "regex", "private"):
            return False
        if last.kind == "word":
            return last.text in REGEX_AFTER_WORDS
        return last.text not in (")", "]", "}")

    def scan_template(i):
        # From just after "`" or "}" to the end of the literal or the next "${".
        while i < n:
            c = text[i]
            if c == "\\":
                i += 2
                continue
            if c == "`":
                return i + 1, True
            if c == "$" and i + 1 < n and text[i + 1] == "{":
                return i + 2, False
            i += 1
        fail("unterminated template literal", i)

    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            line_start = i + 1
            i += 1
            continue
        if c in " \t\r":
            i += 1
            continue
        start = i
        column = i - line_start
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            if end < 0:
                fail("unterminated comment", i)
            line += text.count("\n", i, end)
            if "\n" in text[i:end]:
                line_start = text.rfind("\n", i, end) + 1
            i = end + 2
            continue
        if c in "'\"":
            i += 1
            while i < n and text[i] != c:
                if text[i] == "\\":
                    i += 1
                elif text[i] == "\n":
                    fail("unterminated string", start)
                i += 1
            if i >= n:
                fail("unterminated string", start)
            i += 1
            tokens.append(Token("string", text[start:i], start, i, line, column))
            continue
        if c == "`" or (c == "}" and templates and templates[-1] == depth):
            if c == "}":
                templates.pop()
            i, closed = scan_template(i + 1)
            if not closed:
                templates.append(depth)
            line += text.count("\n", start, i)
            if "\n" in text[start:i]:
                line_start = text.rfind("\n", start, i) + 1
            tokens.append(Token("template", text[start:i], start, i, line, column))
            continue
        if c == "@":
            j = i + 1
            if j < n and text[j] == "@":
                j += 1
            m = IDENT.match(text, j)
            if not m.group(0):
                fail("'@' must begin a private name", i)
            i = m.end()
            tokens.append(Token("private", text[start:i], start, i, line, column))
            continue
        if IDENT_START.match(c):
            i = IDENT.match(text, i).end()
            tokens.append(Token("word", text[start:i], start, i, line, column))
            continue
        if c.isdigit() or (c == "." and i + 1 < n and text[i + 1].isdigit()):
            m = NUMBER.match(text, i)
            i = m.end()
            tokens.append(Token("number", text[start:i], start, i, line, column))
            continue
        if c == "/" and regex_allowed():
            i += 1
            in_class = False
            while i < n:
                ch = text[i]
                if ch == "\\":
                    i += 2
                    continue
                if ch == "\n":
                    fail("unterminated regular expression", start)
                if ch == "[":
                    in_class = True
                elif ch == "]":
                    in_class = False
                elif ch == "/" and not in_class:
                    break
                i += 1
            i = IDENT.match(text, i + 1).end()
            tokens.append(Token("regex", text[start:i], start, i, line, column))
            continue
        if c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
        tokens.append(Token("punct", c, start, i + 1, line, column))
        i += 1
    if templates:
        fail("unterminated template literal", n)
    return tokens


def module_name_of(relative):
    """The registry name of a module file ("node/assert/strict.js" -> "node:assert/strict")."""
    parts = relative.split("/")
    if len(parts) < 2 or parts[0] not in FOLDERS or not relative.endswith(".js"):
        return None
    return FOLDERS[parts[0]] + "/".join(parts[1:])[:-3]


def string_value(token):
    body = token.text[1:-1]
    if "\\" in body:
        raise Failure("module names are written without escapes")
    return body


def read_lazy_bindings(path):
    """The `@lazy` table's rows: name -> number, the row's place from 0 (as the compiler numbers them)."""
    rows = {}
    with open(path, encoding="utf-8") as table:
        for line in table:
            match = LAZY_BINDING_ROW.match(line)
            if match:
                if match.group(1) in rows:
                    raise Failure(f"{path}: {match.group(1)} is a row twice")
                rows[match.group(1)] = len(rows)
    if not rows:
        raise Failure(f"{path}: no KIV_LAZY_BINDING rows")
    return rows


def read_call_kinds(specs):
    """The natives whose first argument names a row of a table (--call-kinds native=path, the rows
    `KIV_<TABLE>(name, ...)` in order): native -> (table file name, name -> row number). A row may
    end with a `// <number>` comment, which must be its number."""
    natives = {}
    for spec in specs:
        native, _, path = spec.partition("=")
        if not native or not path:
            raise Failure(f"--call-kinds {spec}: expected <native>=<table file>")
        rows = {}
        with open(path, encoding="utf-8") as table:
            for line in table:
                match = CALL_KIND_ROW.match(line)
                if not match:
                    continue
                if match.group(1) in rows:
                    raise Failure(f"{path}: {match.group(1)} is a row twice")
                if match.group(2) is not None and int(match.group(2)) != len(rows):
                    raise Failure(f"{path}: the row of {match.group(1)} is number {len(rows)}, not {match.group(2)}")
                rows[match.group(1)] = len(rows)
        if not rows:
            raise Failure(f"{path}: no rows")
        natives["@" + native] = (os.path.basename(path), rows)
    return natives


def call_kind_argument(native, argument, table, where):
    """The row number of the first argument of a call of `native` (a name of `table`'s rows)."""
    file_name, rows = table
    if argument.isdigit():
        named = [name for name, number in rows.items() if str(number) == argument]
        hint = f": write {native}({named[0]}, ...)" if named else ""
        raise Failure(f"{where}: {native}({argument}, ...): name the row of {file_name}, not its number{hint}")
    if argument not in rows:
        raise Failure(f"{where}: {native}({argument}, ...): {file_name} has no row of that name")
    return str(rows[argument])


# Words after which "(" opens a condition or a call, not a parameter list.
PAREN_KEYWORDS = {"if", "while", "for", "switch", "with", "return", "typeof", "in", "of", "new", "void",
                  "delete", "throw", "case", "await", "yield", "instanceof", "do", "else"}
INTEGER_EXPRESSION = re.compile(r"^[0-9xXa-fA-F\s<|()]+$")


def matching_closers(tokens):
    """For each opening bracket token's index, the index of its closing one."""
    pairs, stack = {}, []
    for k, token in enumerate(tokens):
        if token.kind != "punct":
            continue
        if token.text in "([{":
            stack.append(k)
        elif token.text in ")]}" and stack:
            pairs[stack.pop()] = k
    return pairs


def innermost_brackets(tokens):
    """For each token, the bracket it is directly inside ("" at the top)."""
    out, stack = [], []
    for token in tokens:
        if token.kind == "punct" and token.text in ")]}" and stack:
            stack.pop()
        out.append(stack[-1] if stack else "")
        if token.kind == "punct" and token.text in "([{":
            stack.append(token.text)
    return out


def declared_indices(tokens):
    """Indices of word tokens that declare a name (declarations, parameters, patterns, catch)."""
    closers = matching_closers(tokens)
    declared = set()

    def pattern(start):
        # A destructuring pattern from its opening bracket: every word not used as a key.
        for j in range(start + 1, closers.get(start, start)):
            if tokens[j].kind == "word" and tokens[j + 1].text != ":" and tokens[j - 1].text != "=":
                declared.add(j)

    for k, token in enumerate(tokens):
        previous = tokens[k - 1] if k > 0 else None
        following = tokens[k + 1] if k + 1 < len(tokens) else None
        if token.kind == "word" and following is not None and following.text == "=" and \
                k + 2 < len(tokens) and tokens[k + 2].text not in ("=", ">"):
            declared.add(k)  # assigned: a declaration or an assignment, both shadow
        if token.kind == "word" and following is not None and following.text == "=" and \
                k + 2 < len(tokens) and tokens[k + 2].text == ">":
            declared.add(k)  # a lone arrow parameter
        if token.kind == "word" and token.text in ("const", "let", "var"):
            # Each declarator of the statement: after the keyword and after each "," at its level.
            j, depth, expect = k + 1, 0, True
            while j < len(tokens):
                t = tokens[j]
                if depth == 0 and j > k + 1 and t.line > tokens[j - 1].line and tokens[j - 1].text != "," and not expect:
                    break
                if expect:
                    if t.kind == "word":
                        declared.add(j)
                    elif t.text in ("{", "["):
                        pattern(j)
                        j = closers.get(j, j)
                    expect = False
                elif t.text in "([{":
                    depth += 1
                elif t.text in ")]}":
                    if depth == 0:
                        break
                    depth -= 1
                elif depth == 0 and t.text == ";":
                    break
                elif depth == 0 and t.text == ",":
                    expect = True
                j += 1
        if token.kind == "word" and token.text in ("function", "class") and following is not None and following.kind == "word":
            declared.add(k + 1)
        if token.text == "(" and k in closers:
            close = closers[k]
            after = tokens[close + 1] if close + 1 < len(tokens) else None
            before = previous.text if previous is not None else ""
            is_params = (before in ("function", "catch") or (after is not None and after.text == "=" and
                         close + 2 < len(tokens) and tokens[close + 2].text == ">") or
                         (previous is not None and previous.kind == "word" and before not in PAREN_KEYWORDS and
                          after is not None and after.text == "{"))
            if is_params:
                for j in range(k + 1, close):
                    if tokens[j].kind == "word" and tokens[j - 1].text != "=":
                        declared.add(j)
    return declared


def integer_constants(text, tokens, where):
    """Module-level `const NAME = <integer expression>` lines (literals, <<, | and earlier such
    names), and undefined, NaN and Infinity: name -> (value, index of the declaring token). Built-in functions reach a module's
    bindings through a scope lookup each time; a literal costs nothing and keeps them small."""
    constants = {}
    for k, token in enumerate(tokens):
        if token.text != "const" or token.column != 0 or k + 3 >= len(tokens) or tokens[k + 2].text != "=":
            continue
        name = tokens[k + 1]
        if name.kind != "word":
            continue
        line_end = text.find("\n", tokens[k + 2].end)
        expression = text[tokens[k + 2].end:len(text) if line_end < 0 else line_end].strip().rstrip(";")
        expanded = re.sub(r"(?<![\w$])[A-Za-z_$][\w$]*", lambda m: str(constants[m.group(0)][0]) if m.group(0) in constants else "?",
                          expression)
        if not expanded or not INTEGER_EXPRESSION.match(expanded) or "?" in expanded or not re.search(r"\d", expanded):
            continue
        try:
            value = eval(expanded, {"__builtins__": {}})  # only digits, <<, |, parentheses
        except SyntaxError:
            continue
        if not isinstance(value, int) or not -2**31 <= value < 2**31:
            continue
        constants[name.text] = (value, k + 1)
    # The global object's read-only values, a lookup each otherwise.
    for global_name, value in (("undefined", "void 0"), ("NaN", "0 / 0"), ("Infinity", "1 / 0")):
        constants.setdefault(global_name, (value, -1))
    return constants


def rewrite(text, where, ids, lazy_rows, call_kinds):
    """The module's text with its requires and its default export rewritten, and its private names."""
    for number, line in enumerate(text.split("\n"), 1):
        if not line.isascii():
            raise Failure(f"{where}:{number}: built-in sources must be ASCII (write other characters as \\u escapes)")
    tokens = tokenize(text, where)
    constants = integer_constants(text, tokens, where)
    declared = declared_indices(tokens)
    enclosing = innermost_brackets(tokens)
    edits = []  # (start, end, replacement)
    private_names = []
    named_rows = set()  # indices of the row names of call_kinds natives rewritten above
    exports = 0
    for k, token in enumerate(tokens):
        at = f"{where}:{token.line}"
        following = tokens[k + 1] if k + 1 < len(tokens) else None
        previous = tokens[k - 1] if k > 0 else None
        member = previous is not None and previous.text in (".", "?.")
        if token.kind == "private":
            if token.text not in private_names:
                private_names.append(token.text)
            if token.text == "@lazy":
                call = tokens[k + 1:k + 4]
                if len(call) < 3 or call[0].text != "(" or call[2].text != ")":
                    raise Failure(f"{at}: @lazy takes one row name of lazy_bindings.def")
                if call[1].kind == "number":
                    named = [name for name, number in lazy_rows.items() if str(number) == call[1].text]
                    hint = f": write @lazy({named[0]})" if named else ""
                    raise Failure(f"{at}: @lazy({call[1].text}): native values are named by their row in lazy_bindings.def{hint}")
                if call[1].kind != "word" or call[1].text not in lazy_rows:
                    raise Failure(f"{at}: @lazy({call[1].text}): lazy_bindings.def has no row of that name")
                edits.append((call[1].start, call[1].end, str(lazy_rows[call[1].text])))
            elif token.text in call_kinds and following is not None and following.text == "(":
                call = tokens[k + 1:k + 4]
                if len(call) < 3 or call[1].kind not in ("word", "number") or call[2].text not in (",", ")"):
                    raise Failure(f"{at}: {token.text}'s first argument names a row of {call_kinds[token.text][0]}")
                edits.append((call[1].start, call[1].end, call_kind_argument(token.text, call[1].text, call_kinds[token.text], at)))
                named_rows.add(k + 2)
            continue
        if k in named_rows:
            continue
        if token.kind != "word" or member or (previous is not None and previous.text == "#"):
            continue
        if following is not None and following.text == ":" and previous is not None and previous.text in ("{", ","):
            continue  # a property key
        if token.text in constants:
            value, declaration = constants[token.text]
            if k == declaration:
                continue
            if k in declared or (following is not None and following.text == "("):
                raise Failure(f"{at}: {token.text} is a module constant written as a literal where it is used: "
                              "give this binding another name")
            simple = isinstance(value, int) and value >= 0
            literal = str(value) if simple and (following is None or following.text not in (".", "?", "[")) else f"({value})"
            if literal.startswith("(") and (previous is None or previous.line < token.line):
                continue  # a "(" that begins a line would continue the statement before it
            shorthand = previous is not None and previous.text in ("{", ",") and following is not None and following.text in ("}", ",")
            if shorthand and enclosing[k] == "{":
                edits.append((token.start, token.end, f"{token.text}: {literal}"))
            else:
                edits.append((token.start, token.end, literal))
            continue
        if token.text == "require":
            call = tokens[k + 1:k + 4]
            if len(call) < 3 or call[0].text != "(" or call[1].kind != "string" or call[2].text != ")":
                raise Failure(f"{at}: require takes one string literal naming a built-in module")
            name = string_value(call[1])
            if name not in ids:
                raise Failure(f"{at}: require(\"{name}\"): no built-in module has that name "
                              "(built-in modules require each other by their full names, \"node:path\", \"internal:errors\")")
            if ids[name] is None:
                raise Failure(f"{at}: require(\"{name}\"): that module is not written yet (add src/builtins/{name_to_path(name)})")
            edits.append((token.start, call[2].end, f"@createInternalModuleById({ids[name]})"))
            if "@createInternalModuleById" not in private_names:
                private_names.append("@createInternalModuleById")
        elif token.text == "export":
            if following is None or following.text != "default" or token.column != 0:
                raise Failure(f"{at}: a module has one export: `export default <expression>` at column 0")
            exports += 1
            edits.append((token.start, following.end, "return"))
        elif token.text == "import" and following is not None and following.text != "(" and following.text != ".":
            raise Failure(f"{at}: built-in modules use require(\"node:x\"), not import")
    if exports != 1:
        raise Failure(f"{where}: a module ends with one `export default <expression>` (found {exports})")
    out = []
    last = 0
    for start, end, replacement in edits:
        out.append(text[last:start])
        out.append(replacement)
        last = end
    out.append(text[last:])
    return "".join(out), private_names


def name_to_path(name):
    for folder, prefix in FOLDERS.items():
        if prefix and name.startswith(prefix):
            return folder + "/" + name[len(prefix):] + ".js"
    return "thirdparty/" + name + ".js"


def c_literal_lines(text):
    """The text as adjacent C string literals, one per source line."""
    out = []
    for line in text.split("\n"):
        escaped = line.replace("\\", "\\\\").replace('"', '\\"').replace("?", "\\?")
        out.append('    "' + escaped + '\\n"')
    return "\n".join(out)


def read_registry(path):
    """The registry's modules in id order: the script modules' names and the native modules' names
    (which follow them)."""
    names, natives, idents = [], [], {}
    with open(path, encoding="utf-8") as listing:
        for number, line in enumerate(listing, 1):
            fields = line.split("#", 1)[0].split()
            if not fields:
                continue
            name = fields[0]
            if len(fields) > 2 or (len(fields) == 2 and fields[1] != "native"):
                raise Failure(f"{path}:{number}: expected '<module name> [native]'")
            if name in names or name in natives:
                raise Failure(f"{path}:{number}: {name} is listed twice")
            ident = module_ident(name)
            if ident in idents:
                raise Failure(f"{path}:{number}: {name} and {idents[ident]} have one C++ name, module_id::{ident}")
            idents[ident] = name
            if len(fields) == 2:
                natives.append(name)
            elif natives:
                raise Failure(f"{path}:{number}: {name}: script modules come before the native ones")
            else:
                names.append(name)
    return names, natives


def module_ident(name):
    """The C++ name of a module's id: "node:util/types" -> node_util_types, "utf-8-validate" -> utf_8_validate."""
    ident = re.sub(r"[^A-Za-z0-9_]", "_", name)
    return "_" + ident if ident[0].isdigit() else ident


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--registry", required=True)
    parser.add_argument("--root", required=True, help="src/builtins")
    parser.add_argument("--lazy-bindings", required=True, help="src/module/builtins/lazy_bindings.def")
    parser.add_argument("--call-kinds", action="append", default=[], metavar="NATIVE=TABLE",
                        help="a native whose first argument names a row of TABLE (makeErrorWithCode=src/engine/error_codes.def)")
    parser.add_argument("--out-dir", required=True)
    args = parser.parse_args()
    try:
        names, natives = read_registry(args.registry)
        lazy_rows = read_lazy_bindings(args.lazy_bindings)
        call_kinds = read_call_kinds(args.call_kinds)
        files = {}
        for folder in FOLDERS:
            base = os.path.join(args.root, folder)
            for directory, _, entries in os.walk(base):
                for entry in sorted(entries):
                    relative = os.path.relpath(os.path.join(directory, entry), args.root).replace(os.sep, "/")
                    name = module_name_of(relative)
                    if name is None:
                        raise Failure(f"{relative}: module files are .js files inside kiv/, internal/, node/ or thirdparty/")
                    if name not in names:
                        raise Failure(f"{relative}: {name} is not in {os.path.basename(args.registry)} "
                                      "(add its name there; the line's position is its registry id)")
                    files[name] = relative
        ids = {name: (index if name in files else None) for index, name in enumerate(names)}
        for offset, name in enumerate(natives):
            ids[name] = len(names) + offset
        modules = []
        for index, name in enumerate(names):
            if name not in files:
                continue
            relative = files[name]
            with open(os.path.join(args.root, relative), encoding="utf-8") as source:
                text = source.read()
            body, private_names = rewrite(text, relative, ids, lazy_rows, call_kinds)
            modules.append((index, name, relative[:-3], body, private_names))
    except (Failure, OSError) as failure:
        print(f"generate_builtin_modules: {failure}", file=sys.stderr)
        return 1

    header = "\n".join([
        "#pragma once",
        "// Generated by cmake/generate_builtin_modules.py from src/builtins/module_registry.txt: do not edit.",
        "",
        "#include <string_view>",
        "",
        "namespace kiv::builtins {",
        "",
        "// The built-in modules written in script: registry ids 0 to script_module_count - 1; the native",
        "// ones (whose exports a generator registered in C++ makes) from first_native_id to module_count - 1.",
        f"inline constexpr unsigned script_module_count = {len(names)};",
        "inline constexpr unsigned first_native_id = script_module_count;",
        f"inline constexpr unsigned module_count = {len(names) + len(natives)};",
        "",
        "// The registry id of each module by name.",
        "namespace module_id {",
    ] + [f"inline constexpr unsigned {module_ident(name)} = {index};  // {name}" for index, name in enumerate(names + natives)] + [
        "}  // namespace module_id",
        "",
        "// Each module's name (its canonical specifier), by registry id.",
        "inline constexpr std::string_view registry_module_names[module_count] = {",
    ] + [f'    "{name}",' for name in names + natives] + [
        "};",
        "",
        "}  // namespace kiv::builtins",
        "",
    ])
    source = [
        "// Generated by cmake/generate_builtin_modules.py from src/builtins/module_registry.txt and the",
        "// module files of src/builtins: do not edit.",
        "",
        '#include "builtin_modules.generated.h"',
        "",
        '#include "module/builtins/embedded_modules.h"',
        "",
        "namespace kiv::builtins {",
        "",
        "namespace {",
        "",
    ]
    for index, name, path, body, private_names in modules:
        source.append(f"// {path}.js")
        source.append(f"constexpr char text_{index}[] =")
        source.append('    "(function (){\\"use strict\\";"')
        source.append(c_literal_lines(body))
        source.append('    "})\\n";')
        listed = ", ".join(f'"{p[1:]}"' for p in private_names if not p.startswith("@@"))
        source.append(f"constexpr std::string_view private_names_{index}[] = {{ {listed or chr(34) + chr(34)} }};")
        source.append("")
    source += ["}  // namespace", "", "const EmbeddedModule embedded_module_list[] = {"]
    for index, name, path, body, private_names in modules:
        count = len([p for p in private_names if not p.startswith("@@")])
        source.append(f'    {{ {index}, "{name}", "{path}", std::string_view(text_{index}, sizeof(text_{index}) - 1), '
                      f"std::span(private_names_{index}, {count}) }},")
    source += ["};", "const unsigned embedded_module_list_count = sizeof(embedded_module_list) / sizeof(embedded_module_list[0]);",
               "", "}  // namespace kiv::builtins", ""]
    write_if_changed(os.path.join(args.out_dir, "builtin_modules.generated.h"), header)
    write_if_changed(os.path.join(args.out_dir, "builtin_modules.generated.cpp"), "\n".join(source))
    return 0


if __name__ == "__main__":
    sys.exit(main())
