#!/usr/bin/env bash
# Kiv.password against the C libraries Python's bcrypt and argon2-cffi wrap (Debian's
# python3-bcrypt and python3-argon2): time per hash at the defaults (Argon2id 64 MiB, 2 passes;
# bcrypt cost 10), best of N rounds each. Node 20 has neither algorithm built in.
# Usage: bench/password_hash.sh [rounds]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_kiv "${KIV:-}"
rounds=${1:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/kiv.mjs" <<JS
const best = (f) => { let b = Infinity; for (let i = 0; i < $rounds; i++) { const t = performance.now(); f(); b = Math.min(b, performance.now() - t); } return b; };
const argon2 = best(() => Kiv.password.hashSync("password")), bcrypt = best(() => Kiv.password.hashSync("password", "bcrypt"));
console.log("kiv    argon2id " + argon2.toFixed(1) + " ms, bcrypt " + bcrypt.toFixed(1) + " ms");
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
kiv_line=$("$kiv" "$work/kiv.mjs")
python_line=$(/usr/bin/python3 "$work/py.py")
echo "$kiv_line"
echo "$python_line"
# Both lines read "<who> argon2id <ms> ms, bcrypt <ms> ms".
read -r _ _ kiv_argon2 _ _ kiv_bcrypt _ <<<"$kiv_line"
read -r _ _ py_argon2 _ _ py_bcrypt _ <<<"$python_line"
bench_row "Argon2id hash (64 MiB, 2 passes)" "$kiv_argon2" "$py_argon2" ms "argon2-cffi"
bench_row "bcrypt hash (cost 10)" "$kiv_bcrypt" "$py_bcrypt" ms "python bcrypt"
