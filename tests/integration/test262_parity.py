#!/usr/bin/env python3
"""Runs test262 language tests through the engine's own shell and through kiv, and reports every
test the shell passes that kiv fails and that the exceptions list does not excuse.

usage: test262_parity.py --kiv KIV --jsc JSC --suite SUITE --work DIR --exceptions FILE
                         [--every N] [--jobs N] [--timeout S] [--write-fails FILE] [PATH...]

SUITE holds harness/ and test/; PATHs (default test/language) are folders or files below it. The
tests (every Nth of them, in path order) are copied to DIR with a package.json {"type": "module"}
in every folder, so that the files tests import are ES modules as the shell loads them: each test
gets the harness it names, runs once (strict when flagged onlyStrict, sloppy otherwise; a script as
.cjs, a module as .mjs) and passes as test262's own runners count it. Tests that need the host
hooks ($262) or a feature listed in SKIP_FEATURES are left out.

The exceptions file names the tests that fail through kiv by a documented runtime rule, in sections
"[rule]". Two rules are checked test by test: a test under "commonjs-module-scope" must fail in the
shell the same way once wrapped in the CommonJS module function, and one under "unhandled-rejection"
must pass through kiv with --unhandled-rejections=none; that shows the rule, and not the
transpiler, makes it fail. Listed tests that now pass through kiv are reported too, so the list
stays true, except those of "unhandled-rejection" (whether a handler attached late counts can vary
from run to run).
Exit code 0 when nothing is reported, 1 otherwise.
"""
import argparse, concurrent.futures as cf, os, re, shutil, subprocess, sys

SKIP_FEATURES = {"cross-realm", "IsHTMLDDA", "Atomics.waitAsync", "host-gc-required", "import-defer",
                 "source-phase-imports", "source-phase-imports-module-source", "tail-call-optimization"}
# The rules whose effect the run checks for each failing test.
COMMONJS_RULE = "commonjs-module-scope"
REJECTION_RULE = "unhandled-rejection"
CHECKED_RULES = {COMMONJS_RULE, REJECTION_RULE}
META = re.compile(r"/\*---(.*?)---\*/", re.S)
RELATIVE_SPECIFIER = re.compile(r"""['"](\.\.?/[^'"\n]+)['"]""")


def metadata(src):
    m = META.search(src)
    out = {"includes": [], "flags": [], "features": [], "negative": None}
    if not m:
        return out
    text = m.group(1)
    for key in ("includes", "flags", "features"):
        mm = re.search(rf"^\s*{key}:\s*\[(.*?)\]", text, re.M | re.S)
        if mm:
            out[key] = [x.strip() for x in mm.group(1).split(",") if x.strip()]
            continue
        mm = re.search(rf"^\s*{key}:\s*\n((?:\s+-\s*.*\n)+)", text, re.M)
        if mm:
            out[key] = [line.strip()[1:].strip() for line in mm.group(1).splitlines() if line.strip()]
    neg = re.search(r"negative:\s*\n\s+phase:\s*(\w+)\s*\n\s+type:\s*(\w+)", text)
    if neg:
        out["negative"] = (neg.group(1), neg.group(2))
    return out


def read_exceptions(path):
    rules = {}
    rule = None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("[") and line.endswith("]"):
                rule = line[1:-1]
                continue
            if rule is None:
                sys.exit(f"{path}:{number}: a test path before the first [rule] section")
            rules[line] = rule
    return rules


class Test:
    def __init__(self, rel, src):
        self.rel = rel
        self.src = src
        self.meta = metadata(src)
        self.module = "module" in self.meta["flags"]

    def skipped(self):
        return bool(set(self.meta["features"]) & SKIP_FEATURES) or "$262" in self.src or "CanBlockIsTrue" in self.meta["flags"]

    def text(self, harness):
        flags = self.meta["flags"]
        prefix = ""
        if "raw" not in flags:
            names = ["assert.js", "sta.js"] + (["doneprintHandle.js"] if "async" in flags else []) + self.meta["includes"]
            prefix = "globalThis.print ??= (...a) => console.log(...a);\n" + "".join(harness(n) + "\n" for n in names)
        if "onlyStrict" in flags and not self.module:
            return '"use strict";\n' + prefix + self.src
        return prefix + self.src


def judge(test, run):
    rc, out, err = run
    if rc is None:
        return False, "timeout"
    neg = test.meta["negative"]
    if neg:
        # a parse or resolution failure counts by the exit code: hosts print build errors in their own form
        ok = rc != 0 and (neg[0] != "runtime" or neg[1] in err or neg[1] in out)
    elif "async" in test.meta["flags"]:
        ok = rc == 0 and "Test262:AsyncTestComplete" in out
    else:
        ok = rc == 0
    return ok, f"exit {rc}: " + " ".join((err[-400:] + " " + out[-200:]).split())


def folded(text):
    """Text for comparing failure messages: whitespace folded, quotes of one kind, and the values
    shown in «» left out; the global object prints as "[object global]" in the shell only."""
    text = " ".join(text.replace("'", '"').replace("[object global]", "[object Object]").split())
    return re.sub(r"«[^»]*»", "«»", text)


def reason(run):
    """The shell's own words for a failure: the message of its uncaught exception or of the failed
    async test; empty when it printed neither."""
    _, out, err = run
    m = re.search(r"Test262:AsyncTestFailure:(.*)", out) or re.search(r"Exception: (?:Test262Error: )?(.*)", err + out)
    return folded(m.group(1))[:80] if m else ""


def run(command, cwd, timeout):
    try:
        p = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout, cwd=cwd)
    except subprocess.TimeoutExpired:
        return None, "", ""
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kiv", required=True)
    ap.add_argument("--jsc", required=True)
    ap.add_argument("--suite", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--exceptions", required=True)
    ap.add_argument("--every", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--timeout", type=float, default=30)
    ap.add_argument("--write-fails", help="write the tests the shell passes and kiv fails: path, rule, kiv's error")
    ap.add_argument("paths", nargs="*", default=["test/language"])
    args = ap.parse_args()
    # the tests run from their own folders
    args.kiv, args.jsc, args.work = (os.path.abspath(p) for p in (args.kiv, args.jsc, args.work))

    rels = []
    for p in args.paths:
        base = os.path.join(args.suite, p)
        if os.path.isfile(base):
            rels.append(p)
            continue
        for folder, _, files in os.walk(base):
            rels += [os.path.relpath(os.path.join(folder, f), args.suite) for f in files
                     if f.endswith(".js") and "_FIXTURE" not in f]
    rels = sorted(set(rels))[::args.every]

    harness_texts = {}

    def harness(name):
        if name not in harness_texts:
            with open(os.path.join(args.suite, "harness", name), encoding="utf-8") as f:
                harness_texts[name] = f.read()
        return harness_texts[name]

    copied = set()

    def copy(rel):
        if rel in copied:
            return False
        copied.add(rel)
        os.makedirs(os.path.dirname(os.path.join(args.work, rel)), exist_ok=True)
        shutil.copyfile(os.path.join(args.suite, rel), os.path.join(args.work, rel))
        return True

    # The copy: each chosen test with the fixtures of its folder, and a package.json in every folder.
    tests = []
    folders = set()
    for rel in rels:
        with open(os.path.join(args.suite, rel), encoding="utf-8", errors="replace") as f:
            test = Test(rel, f.read())
        if test.skipped():
            continue
        tests.append(test)
        folder = os.path.dirname(rel)
        while folder and folder not in folders:
            folders.add(folder)
            folder = os.path.dirname(folder)
    for folder in sorted(folders):
        os.makedirs(os.path.join(args.work, folder), exist_ok=True)
        with open(os.path.join(args.work, folder, "package.json"), "w") as f:
            f.write('{"type": "module"}\n')
        source = os.path.join(args.suite, folder)
        for name in os.listdir(source):
            if "_FIXTURE" in name and os.path.isfile(os.path.join(source, name)):
                copy(name if not folder else os.path.join(folder, name))
    for test in tests:
        copy(test.rel)
    # Tests also import other tests of their folder (and themselves) by name.
    pending = [test.rel for test in tests]
    while pending:
        rel = pending.pop()
        with open(os.path.join(args.suite, rel), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for name in RELATIVE_SPECIFIER.findall(text):
            target = os.path.normpath(os.path.join(os.path.dirname(rel), name))
            if not target.startswith("..") and os.path.isfile(os.path.join(args.suite, target)) \
                    and copy(target) and target.endswith(".js"):
                pending.append(target)

    exceptions = read_exceptions(args.exceptions)

    def one(test):
        folder = os.path.join(args.work, os.path.dirname(test.rel))
        stem = os.path.basename(test.rel)[:-3]
        path = os.path.join(folder, f"{stem}.t262{'.mjs' if test.module else '.cjs'}")
        with open(path, "w", encoding="utf-8") as f:
            f.write(test.text(harness))
        shell, _ = judge(test, run([args.jsc] + (["-m"] if test.module else []) + [path], folder, args.timeout))
        if not shell:
            return test, "shell fails", None, ""
        kiv = run([args.kiv, path], folder, args.timeout)
        ok, info = judge(test, kiv)
        if not ok and kiv[0] is None:
            # once more with twice the time, so that a loaded machine does not fail it
            kiv = run([args.kiv, path], folder, args.timeout * 2)
            ok, info = judge(test, kiv)
        if ok:
            return test, "pass", None, info
        # A rule explains a failure only where its check shows that the rule makes the test fail.
        if not test.module and commonjs_scope(test, folder, stem, path, kiv):
            return test, "fail", COMMONJS_RULE, info
        if judge(test, run([args.kiv, "--unhandled-rejections=none", path], folder, args.timeout))[0]:
            return test, "fail", REJECTION_RULE, info
        return test, "fail", None, info

    def commonjs_scope(test, folder, stem, path, kiv):
        """Whether the shell fails the test the same way once it runs as the body of a CommonJS
        module function: its output's failure message is in kiv's output too."""
        wrapped = os.path.join(folder, f"{stem}.t262-commonjs.js")
        with open(wrapped, "w", encoding="utf-8") as f:
            f.write("((module) => (function (exports, require, module, __filename, __dirname) {"
                    + test.text(harness)
                    + f"\n}}).call(module.exports, module.exports, undefined, module, {os.path.basename(path)!r}, '.'))"
                    + "({ exports: {} });\n")
        shell = run([args.jsc, wrapped], folder, args.timeout)
        if shell[0] is None or judge(test, shell)[0]:
            return False
        why = reason(shell)
        # a negative test neither host throws for fails alike; otherwise kiv's output has the message
        return shell[0] == kiv[0] if not why else why in folded(kiv[1] + " " + kiv[2])

    counts = {}
    unexpected, stale, unexplained, fails = [], [], [], []
    with cf.ThreadPoolExecutor(args.jobs) as pool:
        for test, result, rule, info in pool.map(one, tests):
            counts[result] = counts.get(result, 0) + 1
            listed = exceptions.get(test.rel)
            # whether a late handler counts can vary from run to run: those may pass
            if result == "pass" and listed and listed != REJECTION_RULE:
                stale.append(f"{test.rel} [{listed}]")
            elif result == "fail":
                fails.append(f"{test.rel}\t{rule or ''}\t{' '.join(info.split())}")
                if not listed:
                    hint = f" (it fails by [{rule}]: list it there)" if rule else ""
                    unexpected.append(f"{test.rel}{hint}\n    {info}")
                elif listed in CHECKED_RULES and listed != rule:
                    unexplained.append(f"{test.rel} [{listed}]\n    {info}")

    if args.write_fails:
        with open(args.write_fails, "w", encoding="utf-8") as f:
            f.write("".join(line + "\n" for line in fails))
    print(f"{len(tests)} tests (every {args.every}. of {len(rels) * args.every} or so): "
          + ", ".join(f"{n} {what}" for what, n in sorted(counts.items())))
    for title, lines in (("pass in the engine's shell and fail through kiv", unexpected),
                         ("are listed as exceptions but pass through kiv: take them off the list", stale),
                         ("are listed under a rule that does not make them fail", unexplained)):
        if lines:
            print(f"\n{len(lines)} tests {title}:")
            print("\n".join(lines))
    return 1 if unexpected or stale or unexplained else 0


if __name__ == "__main__":
    sys.exit(main())
