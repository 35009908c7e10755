#!/usr/bin/env bash
# Kiv.password against the C libraries Python's bcrypt and argon2-cffi wrap (Debian's
# python3-bcrypt and python3-argon2): time per hash at the defaults (Argon2id 64 MiB, 2 passes;
# bcrypt cost 10), best of N rounds each. Node 20 has neither algorithm built in.
# Usage: bench/password_hash.sh [rounds]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rounds=${1:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/kiv.mjs" <<JS
const best = (f) => { let b = Infinity; for (let i = 0; i < $rounds; i++) { const t = performance.now(); f(); b = Math.min(b, performance.now() - t); } return b; };
console.log("kiv    argon2id " + best(() => Kiv.password.hashSync("password")).toFixed(1) + " ms, bcrypt " +
  best(() => Kiv.password.hashSync("password", "bcrypt")).toFixed(1) + " ms");
JS
cat > "$work/py.py" <<PY
import time, argon2, bcrypt
def best(f):
    b = float("inf")
    for _ in range($rounds):
        t = time.perf_counter(); f(); b = min(b, time.perf_counter() - t)
    return b * 1000
ph = argon2.PasswordHasher(time_cost=2, memory_cost=65536, parallelism=1)
print("python argon2id %.1f ms, bcrypt %.1f ms" % (best(lambda: ph.hash("password")), best(lambda: bcrypt.hashpw(b"password", bcrypt.gensalt(10)))))
PY
"$root/build/kiv" "$work/kiv.mjs"
/usr/bin/python3 "$work/py.py"
