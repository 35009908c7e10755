#!/usr/bin/env python3
# The tokenizer against html5lib's tokenizer cases: every case with each of its initial states,
# the input whole and fed a byte at a time. Prints the pass counts per file and each failing case
# with what differed; fails when a case fails that is not listed below with its reason.
import json, os, subprocess, sys

driver, fixtures = sys.argv[1], sys.argv[2]
STATES = {"Data state": 0, "RCDATA state": 1, "RAWTEXT state": 2, "Script data state": 3, "PLAINTEXT state": 4, "CDATA section state": 5}

# Cases we fail on purpose, by description, with the reason.
KNOWN = {}

def unescape(text):
    # doubleEscaped cases spell their characters as \\uXXXX escapes (lone surrogates among them).
    return json.loads('"' + text.replace('"', '\\"') + '"')

def utf8(text):
    return text.encode("utf-8", "surrogatepass")

def read_field(line, at):
    colon = line.index(b":", at)
    size = int(line[at:colon])
    return line[colon + 1:colon + 1 + size], colon + 1 + size

def parse_passes(stream):
    """The token lists of the driver's output, one per pass; fields may hold any byte."""
    passes, tokens, at = [], [], 0
    while at < len(stream):
        kind = stream[at:at + 1]
        at += 1
        if kind == b"E":
            passes.append(tokens)
            tokens = []
        elif kind == b"T":
            data, at = read_field(stream, at)
            if tokens and tokens[-1][0] == "Character":
                tokens[-1][1] += data
            else:
                tokens.append(["Character", data])
        elif kind == b"X":
            name, at = read_field(stream, at)
            tokens.append(["EndTag", name])
        elif kind == b"S":
            name, at = read_field(stream, at)
            semicolon = stream.index(b";", at)
            count = int(stream[at:semicolon])
            at = semicolon + 1
            attributes = {}
            for _ in range(count):
                key, at = read_field(stream, at)
                value, at = read_field(stream, at)
                attributes[key] = value
            token = ["StartTag", name, attributes]
            if stream[at:at + 1] == b"1":
                token.append(True)
            at += 1
            tokens.append(token)
        elif kind == b"C":
            data, at = read_field(stream, at)
            tokens.append(["Comment", data])
        elif kind == b"D":
            values = []
            for _ in range(3):
                present = stream[at:at + 1] == b"+"
                at += 1
                if present:
                    value, at = read_field(stream, at)
                    values.append(value)
                else:
                    values.append(None)
            tokens.append(["DOCTYPE", *values, stream[at:at + 1] == b"1"])
            at += 1
        else:
            raise ValueError(f"unexpected driver output at {at}: {stream[at - 1:at + 20]!r}")
        assert stream[at:at + 1] == b"\n", (at, stream[at - 20:at + 5])
        at += 1
    return passes

def expected_tokens(case, double_escaped):
    fix = (lambda s: utf8(unescape(s))) if double_escaped else utf8
    tokens = []
    for token in case["output"]:
        kind = token[0]
        if kind == "Character":
            data = fix(token[1])
            if tokens and tokens[-1][0] == "Character":
                tokens[-1][1] += data
            else:
                tokens.append(["Character", data])
        elif kind == "StartTag":
            out = ["StartTag", fix(token[1]), {fix(k): fix(v) for k, v in token[2].items()}]
            if len(token) > 3 and token[3]:
                out.append(True)
            tokens.append(out)
        elif kind == "EndTag":
            tokens.append(["EndTag", fix(token[1])])
        elif kind == "Comment":
            tokens.append(["Comment", fix(token[1])])
        elif kind == "DOCTYPE":
            tokens.append(["DOCTYPE", *(None if v is None else fix(v) for v in token[1:4]), token[4]])
    return tokens

runs = []
for name in sorted(os.listdir(fixtures)):
    if not name.endswith(".test"):
        continue
    data = json.load(open(os.path.join(fixtures, name), encoding="utf-8"))
    for case in data.get("tests", []):
        double = case.get("doubleEscaped", False)
        text = unescape(case["input"]) if double else case["input"]
        for state in case.get("initialStates", ["Data state"]):
            runs.append((name, case, state, utf8(text), utf8(case.get("lastStartTag", "")), double))

request = bytearray()
for _, _, state, text, tag, _ in runs:
    request += f"{STATES[state]} {len(tag)} {len(text)}\n".encode() + tag + text
result = subprocess.run([driver], input=bytes(request), capture_output=True, check=True).stdout
passes = parse_passes(result)
assert len(passes) == 2 * len(runs), (len(passes), len(runs))

counts, failures, unexpected = {}, [], 0
for index, (name, case, state, text, tag, double) in enumerate(runs):
    want = expected_tokens(case, double)
    whole, cut = passes[2 * index], passes[2 * index + 1]
    total, passed = counts.get(name, (0, 0))
    ok = whole == want and cut == want
    counts[name] = (total + 1, passed + ok)
    if not ok:
        reason = KNOWN.get(case["description"])
        failures.append((name, case["description"], state, reason, want, whole, cut))
        unexpected += reason is None

all_total = sum(t for t, _ in counts.values())
all_passed = sum(p for _, p in counts.values())
for name, (total, passed) in sorted(counts.items()):
    print(f"{name:32} {passed:5}/{total:<5}")
print(f"{'all (whole and cut at every byte)':32} {all_passed:5}/{all_total:<5}")
for name, description, state, reason, want, whole, cut in failures:
    print(f"FAIL {name}: {description!r} ({state}): {reason or 'unexplained'}")
    if reason is None:
        print(f"  expected {want!r}\n  whole    {whole!r}\n  cut      {cut!r}")
sys.exit(1 if unexpected else 0)
