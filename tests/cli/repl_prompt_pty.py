# `kiv repl` on a pseudo-terminal, between inputs: timers, intervals and immediates run while the
# session waits at the prompt (and an error thrown there does not end it); Tab completes built-ins
# and members of the value before the dot (own, inherited, not enumerable) and changes nothing when
# nothing completes; inputs with comments and regular expressions are complete; a constant stays
# one; a rejected promise in the session does not make `.exit` fail. Usage: repl_prompt_pty.py KIV
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from repl_pty_session import Session

session = Session(sys.argv[1])


def check(condition, message):
    if not condition:
        sys.exit(message)


# ---- the event loop at the prompt ----
session.result(b'setTimeout(() => console.log("ti" + "mer"), 50); 1', b"1")
session.wait_for(b"timer", timeout=10)
session.result(b'var n = 0, h = setInterval(() => { console.log("beat " + ++n); if (n == 3) clearInterval(h) }, 20); 2', b"2")
session.wait_for(b"beat 3", timeout=10)
check(b"beat 4" not in session.quiet_for(0.3), "the interval went on after clearInterval")
session.result(b'setImmediate(() => console.log("imm" + "ediate")); 3', b"3")
session.wait_for(b"immediate", timeout=10)
session.result(b'setTimeout(() => { throw new Error("la" + "te") }, 20); 4', b"4")
session.wait_for(b"late", timeout=10)
session.result(b"5 + 5", b"10")

# ---- Tab completion ----
completions = [
    (b"Math.ma", b"Math.max"),                        # a built-in's member, not enumerable
    (b"conso", b"console"),                           # a built-in global
    (b"Kiv.ins", b"Kiv.inspect"),                     # the object's own member, not a global's
    (b"1 + Number.MAX_SAFE_IN", b"1 + Number.MAX_SAFE_INTEGER"),
    (b"new Set().ha", None),                          # a call before the dot: nothing
    (b"Object.getOwnPropertyN", b"Object.getOwnPropertyNames"),
]
for typed, completed in completions:
    session.type(typed + b"\t")
    if completed is None:
        out = session.quiet_for(0.5)
        check(b"  " not in out.split(b"\x1b[2K")[-1], "Tab after %r changed the line: %r" % (typed, out))
    else:
        session.wait_for(b"> " + completed + b"\r", timeout=10)
    session.type(b"\x15")  # Ctrl+U: an empty line again

session.result(b"const zset = new Set([1])", b"undefined")
session.type(b"zse\t")  # a constant of the global scope, not a property of the global object
session.wait_for(b"> zset\r", timeout=10)
session.type(b".cle\t")
session.wait_for(b"> zset.clear\r", timeout=10)
session.type(b"\x15")
session.result(b"var zzqq = { deep: { inner: 7 } }", b"undefined")
session.type(b"zzqq.deep.inn\t")
session.wait_for(b"> zzqq.deep.inner\r", timeout=10)
session.result(b"", b"7")
# Nothing to complete: the line stays as typed.
session.type(b"Kiv.zzz\t")
out = session.quiet_for(0.5)
check(b"zzz  " not in out and b"Kiv.zzz" in out, "a Tab with no completion changed the line: %r" % out)
session.result(b"", b"undefined")
session.type(b'"zq\t')
session.result(b'".length', b"2")

# ---- complete inputs ----
for line, value in [
    (b"1 // don't", b"1"),
    (b"const o = { a: 1 } // trailing {", b"undefined"),
    (b"1 /* { */ + 1", b"2"),
    (b'/[(]/.test("(")', b"true"),
    (b'/"/.test("a")', b"false"),
]:
    session.result(line, value)

# ---- constants ----
session.result(b"const k = 1", b"undefined")
session.type(b"k = 5\r")
session.wait_for(b"TypeError: Attempted to assign to readonly property.", timeout=10)
session.result(b"k", b"1")

# ---- a rejection in the session, then .exit ----
session.type(b'Promise.reject(new Error("re" + "jected"))\r')
session.wait_for(b"rejected", timeout=10)
session.result(b"6", b"6")
session.type(b"await Promise.reject(new Error(\"aw\" + \"aited\"))\r")
session.wait_for(b"awaited", timeout=10)
session.result(b"7", b"7")
session.type(b".exit\r")
session.ended(0)
