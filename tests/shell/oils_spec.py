#!/usr/bin/env python3
"""The oils spec cases that lie within the embedded shell's language, run through `kiv exec` and
through `Kiv.$`, each compared with bash run live on the same case.

The fixtures (../shared/fixtures/oils-spec/*.test.sh) hold cases as `#### name`, the code, then
`## stdout: ...`, `## STDOUT:` ... `## END`, `## status: N` and the like, with `## OK bash ...`,
`## BUG bash ...` or `## N-I bash ...` rows where bash differs. A case is taken when kiv's own
parser accepts it and it uses nothing the embedded shell lacks (functions, loops, `case`, brace
groups, `${...}` and `$((...))`, here-documents, `$#`, `$@` and the other special parameters, `&`, and
bash builtins the shell has not got); the rest are counted as skipped.

Each taken case runs in a fresh temporary directory (HOME points there too) under bash, then under
`kiv exec <code>` and under `await Kiv.$\`<code>\`.nothrow().quiet()`: a result passes when its
standard output and exit status equal bash's. Standard error is not compared (messages start with
"kiv:" instead of "bash:"). Also counted: how many of bash's own results match the fixture.

Full run (all files):      python3 tests/shell/oils_spec.py --kiv build/kiv
One file, with details:    python3 tests/shell/oils_spec.py --kiv build/kiv --file quote -v
The CTest entry (shell/oils_spec) runs `--sample`, a few files, and checks the selection and bash's
agreement with the fixtures; `--min-exec N` / `--min-script N` make it fail below N passes.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_FIXTURES = os.path.normpath(os.path.join(HERE, "..", "..", "..", "shared", "fixtures", "oils-spec"))
SAMPLE_FILES = ["smoke", "comments", "quote", "pipeline", "exit-status", "subshell", "brace-expansion"]
TIMEOUT = 10

# Constructs outside the embedded shell's language (it would read them as something else).
UNSUPPORTED = [
    (re.compile(r"\$\{"), "${...}"),
    (re.compile(r"\$\(\("), "$((...))"),
    (re.compile(r"\$\[|\(\("), "arithmetic"),
    (re.compile(r"<<"), "here-document"),
    (re.compile(r"\$[#@*$!\-]"), "special parameter"),
    (re.compile(r"(^|[;&|(\s])(for|while|until|case|function|select|do|done|esac)(\s|$)", re.M), "compound command"),
    (re.compile(r"(^|[;&|\s])\{(\s|$)", re.M), "brace group"),
    (re.compile(r"(^|[;&|\s])!\s", re.M), "negation"),
    (re.compile(r"\w\s*\(\)\s*\{?"), "function definition"),
    (re.compile(r"(^|[;&|\s])(set|shopt|trap|eval|local|return|declare|typeset|readonly|unset|read|source|alias|"
                r"unalias|shift|getopts|type|command|builtin|hash|wait|jobs|fg|bg|kill|exec|printf|let|test|\[|"
                r"mapfile|readarray|pushd|popd|dirs|umask|ulimit|times|caller|enable|compgen|complete|fc|help|"
                r"history|logout|suspend|disown|\.)(\s|$)", re.M), "builtin the shell lacks"),
    (re.compile(r"\b(SH|TMP|REPO_ROOT|BASH\w*|PIPESTATUS|RANDOM|LINENO|PWD|OLDPWD|IFS|PPID|UID|EUID|HOSTNAME|OPTIND|HOME)\b"), "shell variable"),
    (re.compile(r"(^|\s)&(\s|$)|&\s*$", re.M), "background"),
    (re.compile(r"<&|[<>]\(|\|&|(?<![12])>&(?!2)|>&[03-9]"), "descriptor form"),
    (re.compile(r"\[\["), "conditional expression"),
    (re.compile(r"\b(case|sh|bash|dash|zsh|mksh|ash)\b\s+-c"), "nested shell"),
]


def parse_cases(path):
    """[(name, code, expected)] where expected maps 'stdout', 'status', ... to bash's values."""
    cases = []
    lines = open(path, encoding="utf-8", errors="surrogateescape").read().split("\n")
    i = 0
    while i < len(lines):
        if not lines[i].startswith("#### "):
            i += 1
            continue
        name = lines[i][5:].strip()
        i += 1
        code = []
        while i < len(lines) and not lines[i].startswith("## ") and not lines[i].startswith("#### "):
            code.append(lines[i])
            i += 1
        default, for_bash = {}, {}
        while i < len(lines) and not lines[i].startswith("#### "):
            line = lines[i]
            i += 1
            if not line.startswith("## "):
                continue
            words = line[3:].split(" ", 1)
            target = default
            if words[0].split("-")[0] in ("OK", "BUG", "N-I", "N") and len(words) == 2:
                shells, _, rest = words[1].partition(" ")
                target = for_bash if "bash" in shells.split("/") else {}
                words = rest.split(" ", 1) if rest else [""]
            key = words[0]
            value = words[1] if len(words) > 1 else ""
            if key == "code:" and target is default:
                code = [value]
            elif key in ("STDOUT:", "STDERR:"):
                # A block ends at `## END`, or where the next row begins.
                block = []
                while i < len(lines) and not lines[i].startswith("## "):
                    block.append(lines[i])
                    i += 1
                if i < len(lines) and lines[i] == "## END":
                    i += 1
                target[key[:-1].lower()] = "\n".join(block) + ("\n" if block else "")
            elif key in ("stdout:", "stderr:"):
                target[key[:-1]] = value + "\n"
            elif key in ("stdout-json:", "stderr-json:"):
                try:
                    target[key[:-6]] = json.loads(value)
                except ValueError:
                    pass
            elif key == "status:":
                try:
                    target["status"] = int(value.split()[0])
                except (ValueError, IndexError):
                    pass
        expected = dict(default)
        expected.update(for_bash)
        while code and code[-1].strip() == "":
            code.pop()
        cases.append((name, "\n".join(code) + "\n", expected))
    return cases


def unsupported_reason(code):
    for pattern, reason in UNSUPPORTED:
        if pattern.search(code):
            return reason
    return None


def run(argv, cwd, env, stdin_text=None):
    try:
        done = subprocess.run(argv, cwd=cwd, env=env, input=stdin_text, capture_output=True, timeout=TIMEOUT)
        return done.stdout, done.returncode
    except subprocess.TimeoutExpired:
        return b"<timeout>", -1


# The small programs the cases call, on PATH for both shells: the words they receive, environment
# values, one line to each stream.
HELPERS = {
    "argv.py": "import sys\nprint(repr(sys.argv[1:]))\n",
    "printenv.py": "import os, sys\nfor name in sys.argv[1:]:\n    print(os.environ.get(name, 'None'))\n",
    "stdout_stderr.py": "import sys\nprint('STDOUT')\nprint('STDERR', file=sys.stderr)\n",
}
helper_dir = None


def case_env(home):
    path = os.environ.get("PATH", "/usr/bin:/bin")
    if helper_dir:
        path = helper_dir + os.pathsep + path
    return {"PATH": path, "HOME": home, "LC_ALL": "C.UTF-8", "TERM": "dumb", "KIV_ENABLE_CRASH_REPORTING": "0", "NO_COLOR": "1"}


def write_helpers(work):
    global helper_dir
    helper_dir = os.path.join(work, "bin")
    os.mkdir(helper_dir)
    for name, body in HELPERS.items():
        path = os.path.join(helper_dir, name)
        with open(path, "w") as f:
            f.write("#!/usr/bin/env python3\n" + body)
        os.chmod(path, 0o755)
    python = shutil.which("python3")
    if python:
        os.symlink(python, os.path.join(helper_dir, "python2"))


def case_dir(path):
    # The cases write to _tmp/ under their directory, as in the suite's own runs.
    os.makedirs(os.path.join(path, "_tmp"))
    return path


# One kiv process checks which codes kiv's parser accepts: {"index": "ok" | message}.
PARSE_SCRIPT = r"""
const t = require("kiv:internal-for-testing");
const codes = JSON.parse(require("node:fs").readFileSync(process.argv[2], "utf8"));
const out = codes.map((code) => { try { t.shellParse([code], []); return "ok"; } catch (e) { return String(e.message); } });
console.log(JSON.stringify(out));
"""

# Runs cases through Kiv.$ in one process, each in its own directory: [[stdout, code] | null].
SCRIPT_RUNNER = r"""
const fs = require("node:fs");
const jobs = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
(async () => {
  const results = [];
  for (const { code, dir } of jobs) {
    try {
      const out = await Kiv.$`${{ raw: code }}`.cwd(dir).env({ ...process.env, HOME: dir }).nothrow().quiet();
      results.push([out.stdout.toString("latin1"), out.exitCode]);
    } catch (e) {
      results.push(["<error: " + e.message + ">", -1]);
    }
  }
  fs.writeFileSync(process.argv[3], JSON.stringify(results));
})();
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--kiv", default=os.environ.get("KIV", "build/kiv"))
    parser.add_argument("--fixtures", default=os.environ.get("KIV_FIXTURES_DIR") and os.path.join(os.environ["KIV_FIXTURES_DIR"], "oils-spec") or DEFAULT_FIXTURES)
    parser.add_argument("--file", action="append", help="a fixture's stem (quote, pipeline, ...); repeatable")
    parser.add_argument("--sample", action="store_true", help="the CTest sample: " + ", ".join(SAMPLE_FILES))
    parser.add_argument("--min-exec", type=int, default=0)
    parser.add_argument("--min-script", type=int, default=0)
    parser.add_argument("--min-selected", type=int, default=1)
    parser.add_argument("-v", "--verbose", action="store_true")
    args = parser.parse_args()
    args.kiv = os.path.abspath(args.kiv)

    if not shutil.which("bash"):
        print("bash is not installed; nothing to compare with")
        return 0
    stems = args.file or (SAMPLE_FILES if args.sample else sorted(f[:-8] for f in os.listdir(args.fixtures) if f.endswith(".test.sh")))

    all_cases = []
    for stem in stems:
        for name, code, expected in parse_cases(os.path.join(args.fixtures, stem + ".test.sh")):
            all_cases.append((stem, name, code, expected))

    work = tempfile.mkdtemp(prefix="oils-spec-")
    try:
        write_helpers(work)
        codes_file = os.path.join(work, "codes.json")
        with open(codes_file, "w") as f:
            json.dump([c[2] for c in all_cases], f)
        parse_js = os.path.join(work, "parse.js")
        with open(parse_js, "w") as f:
            f.write(PARSE_SCRIPT)
        env = dict(os.environ, KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING="1", NO_COLOR="1")
        done = subprocess.run([args.kiv, "run", parse_js, codes_file], capture_output=True, env=env, timeout=120)
        try:
            parsed = json.loads(done.stdout.decode())
        except ValueError:
            print("kiv could not check the cases:", done.stderr.decode()[-2000:])
            return 1

        selected, skipped = [], {}
        for case, verdict in zip(all_cases, parsed):
            # Unterminated quotes are bad input both shells must refuse, so those cases stay.
            accepted = verdict == "ok" or verdict.startswith("unexpected EOF while looking for matching")
            reason = unsupported_reason(case[2]) if accepted else "parse: " + verdict.split(":")[0][:40]
            if reason:
                skipped[reason] = skipped.get(reason, 0) + 1
            else:
                selected.append(case)

        bash_fixture = exec_pass = script_pass = 0
        bash_results, jobs = [], []
        for n, (stem, name, code, expected) in enumerate(selected):
            home = case_dir(os.path.join(work, f"bash-{n}"))
            script = os.path.join(work, f"case-{n}.sh")
            with open(script, "w", encoding="utf-8", errors="surrogateescape") as f:
                f.write(code)
            out, status = run(["bash", script], home, dict(case_env(home), SH="bash"))
            bash_results.append((out, status))
            want_out = expected.get("stdout")
            matches = status == expected.get("status", 0) and (want_out is None or out.decode("utf-8", "surrogateescape") == want_out)
            bash_fixture += matches
            if args.verbose and not matches:
                print(f"bash differs from the fixture: {stem}: {name}: {(out, status)!r} want {expected!r}")
            jobs.append({"code": code, "dir": case_dir(os.path.join(work, f"script-{n}"))})

        exec_results = []
        for n, (stem, name, code, expected) in enumerate(selected):
            home = case_dir(os.path.join(work, f"exec-{n}"))
            exec_results.append(run([args.kiv, "exec", code], home, case_env(home)))

        jobs_file, results_file, runner_js = (os.path.join(work, x) for x in ("jobs.json", "results.json", "runner.js"))
        with open(jobs_file, "w") as f:
            json.dump(jobs, f)
        with open(runner_js, "w") as f:
            f.write(SCRIPT_RUNNER)
        try:
            subprocess.run([args.kiv, "run", runner_js, jobs_file, results_file], capture_output=True, timeout=TIMEOUT * max(1, len(jobs)), env=case_env(work))
            script_results = [(r[0].encode("latin1"), r[1]) for r in json.load(open(results_file))]
        except (OSError, ValueError, subprocess.TimeoutExpired):
            script_results = [(b"<no result>", -1)] * len(selected)

        for n, (stem, name, code, expected) in enumerate(selected):
            ok_exec = exec_results[n] == bash_results[n]
            ok_script = n < len(script_results) and script_results[n] == bash_results[n]
            exec_pass += ok_exec
            script_pass += ok_script
            if args.verbose:
                print(f"{'ok ' if ok_exec else 'FAIL'} {'ok ' if ok_script else 'FAIL'} {stem}: {name}")
                if not ok_exec:
                    print(f"    bash {bash_results[n]!r}\n    exec {exec_results[n]!r}")
                if not ok_script and n < len(script_results) and script_results[n] != exec_results[n]:
                    print(f"    bash {bash_results[n]!r}\n    \$    {script_results[n]!r}")
    finally:
        shutil.rmtree(work, ignore_errors=True)

    total = len(all_cases)
    print(f"oils spec: {total} cases in {len(stems)} files, {len(selected)} in the embedded shell's language, {total - len(selected)} skipped")
    print(f"  bash matches the fixtures: {bash_fixture}/{len(selected)}")
    print(f"  kiv exec matches bash:     {exec_pass}/{len(selected)}")
    print(f"  Kiv.$ matches bash:        {script_pass}/{len(selected)}")
    if args.verbose:
        for reason, count in sorted(skipped.items(), key=lambda item: -item[1]):
            print(f"  skipped for {reason}: {count}")
    failed = len(selected) < args.min_selected or exec_pass < args.min_exec or script_pass < args.min_script
    # bash itself must agree with most of the fixtures, or the case reading is wrong.
    failed = failed or bash_fixture * 10 < len(selected) * 7
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
