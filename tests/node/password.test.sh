# Kiv.password: hashes made by kiv verify under Python's bcrypt and argon2-cffi (Debian's
# python3-bcrypt and python3-argon2) and theirs under kiv, sync and on the pool; the argument
# errors and the error objects of failed computations; many pool jobs at once keep the program
# alive until each settles.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
python=/usr/bin/python3
if ! "$python" -c "import bcrypt, argon2" 2>/dev/null; then
  echo "skipped: $python lacks the bcrypt and argon2 modules (scripts/setup installs them)"
  exit 77
fi

cat > make.mjs <<'EOF2'
const p = Kiv.password;
const out = {
  bcrypt: p.hashSync("correct horse", { algorithm: "bcrypt", cost: 5 }),
  bcryptLong: await p.hash("x".repeat(100), { algorithm: "bcrypt", cost: 4 }),
  argon2id: await p.hash("correct horse", { algorithm: "argon2id", memoryCost: 256, timeCost: 2 }),
  argon2i: p.hashSync(new TextEncoder().encode("correct horse"), { algorithm: "argon2i", memoryCost: 128, timeCost: 1 }),
  argon2d: p.hashSync("correct horse", "argon2d"),
};
console.log(JSON.stringify(out));
EOF2
"$KIV" make.mjs > made.json 2> make.err || { cat make.err; failures=$((failures + 1)); }
out=$("$python" - made.json <<'EOF2'
import argon2, bcrypt, hashlib, json, sys
made = json.load(open(sys.argv[1]))
ph = argon2.PasswordHasher()
print(bcrypt.checkpw(b"correct horse", made["bcrypt"].encode()), bcrypt.checkpw(b"correct hors", made["bcrypt"].encode()))
# Passwords over 72 bytes are pre-hashed with SHA-512 before bcrypt sees them.
print(bcrypt.checkpw(hashlib.sha512(b"x" * 100).digest(), made["bcryptLong"].encode()))
for name in ("argon2id", "argon2i", "argon2d"):
    try:
        print(name, ph.verify(made[name], "correct horse"))
    except Exception as error:
        print(name, type(error).__name__)
print(made["argon2d"].startswith("$argon2d$v=19$m=65536,t=2,p=1$"), len(made["argon2id"]))
EOF2
)
want="True False
True
argon2id True
argon2i True
argon2d True
True 116"
if [ "$out" != "$want" ]; then
  printf 'python verifying kiv hashes:\n%s\n--- wanted:\n%s\n' "$out" "$want"
  failures=$((failures + 1))
fi

"$python" - > theirs.json <<'EOF2'
import argon2, bcrypt, json
from argon2.low_level import Type, hash_secret
print(json.dumps({
    "bcrypt2b": bcrypt.hashpw(b"tr0ub4dor", bcrypt.gensalt(5)).decode(),
    "bcrypt2a": bcrypt.hashpw(b"tr0ub4dor", bcrypt.gensalt(4, prefix=b"2a")).decode(),
    "argon2id": argon2.PasswordHasher(time_cost=1, memory_cost=512, parallelism=1).hash("tr0ub4dor"),
    "argon2lanes": hash_secret(b"tr0ub4dor", b"saltsaltsalt", time_cost=2, memory_cost=256, parallelism=4, hash_len=24, type=Type.I).decode(),
    "argon2v16": hash_secret(b"tr0ub4dor", b"saltsaltsalt", time_cost=1, memory_cost=64, parallelism=1, hash_len=32, type=Type.ID, version=16).decode(),
}))
EOF2
cat > theirs.mjs <<'EOF2'
const theirs = JSON.parse(require("fs").readFileSync("theirs.json", "utf8"));
const p = Kiv.password;
const rows = [];
for (const [name, stored] of Object.entries(theirs)) {
  const attempt = async (f) => { try { return await f(); } catch (e) { return e.code; } };
  rows.push([name, await attempt(() => p.verify("tr0ub4dor", stored)), await attempt(() => p.verify("tr0ub4d0r", stored)),
    await attempt(() => p.verifySync("tr0ub4dor", stored))].join(" "));
}
console.log(rows.join("\n"));
EOF2
check_run theirs 0 "bcrypt2b true false true
bcrypt2a true false true
argon2id true false true
argon2lanes true false true
argon2v16 PASSWORD_INVALID_ENCODING PASSWORD_INVALID_ENCODING PASSWORD_INVALID_ENCODING" "" theirs.mjs

# The argument checks, in the order the functions make them.
cat > errors.mjs <<'EOF2'
const p = Kiv.password;
const show = (e) => `${e.name} ${e.code ?? "-"} ${e.message}`;
for (const f of [() => p.hashSync(), () => p.hash(), () => p.verifySync(), () => p.verify(),
  () => p.hashSync("a", 5), () => p.hashSync("a", "md5"), () => p.hashSync("a", { algorithm: "" }),
  () => p.hashSync("a", { algorithm: 5 }), () => p.hashSync("a", { algorithm: "bcrypt", cost: 32 }),
  () => p.hashSync("a", { algorithm: "bcrypt", cost: "10" }), () => p.hashSync("a", { algorithm: "argon2id", timeCost: 0 }),
  () => p.hashSync("a", { algorithm: "argon2id", memoryCost: 7 }), () => p.hashSync(""), () => p.hash(""),
  () => p.hashSync({}), () => p.verifySync("a", 5), () => p.verify("a", "b", "sha1")]) {
  try { f(); console.log("no error"); } catch (e) { console.log(show(e)); }
}
console.log(await p.verify("a", ""), await p.verify("", "x"), p.verifySync("a", ""));
try { await p.verify("a", "not-a-hash"); } catch (e) { console.log(show(e)); }
try { p.verifySync("a", "$2b$10$short"); } catch (e) { console.log(show(e)); }
// An object password is taken by its string conversion for the promise form only.
console.log(await p.verify({ toString: () => "x" }, p.hashSync("x", { algorithm: "bcrypt", cost: 4 })));
// Many jobs at once: the pool settles each and the program waits for them.
const many = await Promise.all(Array.from({ length: 24 }, (_, i) => p.hash("pw" + i, { algorithm: "bcrypt", cost: 4 })));
const checks = await Promise.all(many.map((h, i) => p.verify("pw" + i, h)));
console.log(new Set(many).size, checks.every(Boolean));
EOF2
check_run errors 0 "TypeError ERR_MISSING_ARGS Not enough arguments to 'hash'. Expected 1, got 0.
TypeError ERR_MISSING_ARGS Not enough arguments to 'hash'. Expected 1, got 0.
TypeError ERR_MISSING_ARGS Not enough arguments to 'verify'. Expected 2, got 0.
TypeError ERR_MISSING_ARGS Not enough arguments to 'verify'. Expected 2, got 0.
TypeError ERR_INVALID_ARG_TYPE Expected algorithm to be a string for 'hash'.
TypeError ERR_INVALID_ARG_TYPE Expected algorithm to be a unknown algorithm, expected one of: \"bcrypt\", \"argon2id\", \"argon2d\", \"argon2i\" (default is \"argon2id\") for 'hash'.
TypeError ERR_INVALID_ARG_TYPE Expected options.algorithm to be a string for 'hash'.
TypeError ERR_INVALID_ARG_TYPE Expected algorithm to be a string for 'hash'.
Error - Rounds must be between 4 and 31
TypeError ERR_INVALID_ARG_TYPE Expected cost to be a number for 'hash'.
Error - Time cost must be greater than 0
Error - Memory cost must be at least 8
Error - password must not be empty
Error - password must not be empty
TypeError ERR_INVALID_ARG_TYPE Expected password to be a string or TypedArray for 'hash'.
TypeError ERR_INVALID_ARG_TYPE Expected hash to be a string or TypedArray for 'verify'.
TypeError ERR_INVALID_ARG_TYPE Expected algorithm to be a unknown algorithm, expected one of: \"bcrypt\", \"argon2id\", \"argon2d\", \"argon2i\" (default is \"argon2id\") for 'verify'.
false false false
Error PASSWORD_UNSUPPORTED_ALGORITHM Password verification failed with error \"UnsupportedAlgorithm\"
Error PASSWORD_INVALID_ENCODING Password verification failed with error \"InvalidEncoding\"
true
24 true" "" errors.mjs

exit $((failures > 0))
