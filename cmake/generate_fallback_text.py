#!/usr/bin/env python3
"""Makes a built-in module's text into the bundler's browser stand-in of it, as a C++ string.

usage: generate_fallback_text.py SOURCE.js NAME OUTPUT.inc
The built-in dialect's lines (those reaching the runtime through `@lazy(...)`) are left out; any
other use of the dialect is an error, since a browser could not run it.
"""
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from generated_files import write_if_changed  # noqa: E402

DIALECT = re.compile(r"@[A-Za-z_]")
DELIMITER = "kivjs"


def main():
    source, name, output = sys.argv[1:4]
    kept = []
    with open(source, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if "@lazy(" in line:
                continue
            # "@" inside a string literal (an e-mail address's) is text, not the dialect.
            code = re.sub(r'"(?:[^"\\]|\\.)*"', '""', line.split("//", 1)[0])
            if DIALECT.search(code):
                sys.exit(f"{source}:{number}: the built-in dialect has no browser form")
            kept.append(line)
    text = "".join(kept)
    if f"){DELIMITER}\"" in text:
        sys.exit(f"{source}: holds the raw string's delimiter")
    body = f"// Made by cmake/generate_fallback_text.py from {source.split('/src/', 1)[-1]}.\n"
    body += f"static constexpr char {name}[] = R\"{DELIMITER}({text}){DELIMITER}\";\n"
    write_if_changed(output, body)


if __name__ == "__main__":
    main()
