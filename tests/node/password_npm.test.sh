# Kiv.password against the npm packages node programs hash passwords with: hashes made by kiv
# verify under node with `argon2` (argon2id, argon2i, argon2d) and `bcryptjs` ($2b$ and $2a$), and
# theirs, made under node with other costs, lanes and salts, verify under kiv; a wrong password
# fails both ways. The packages are installed by scripts/setup.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
argon2_dir=${KIV_NPM_ADDONS_DIR:-}/node_modules
bcrypt_dir=${KIV_NPM_PACKAGES_DIR:-}/node_modules
if [ ! -d "$argon2_dir/argon2" ] || [ ! -d "$bcrypt_dir/bcryptjs" ]; then
  echo "skipped: the argon2 and bcryptjs npm packages are not installed (run scripts/setup)"
  exit 77
fi
if ! command -v node >/dev/null; then
  echo "skipped: node is not installed"
  exit 77
fi
export NODE_PATH="$argon2_dir:$bcrypt_dir"

cat > make.mjs <<'EOF2'
const p = Kiv.password;
console.log(JSON.stringify({
  argon2id: await p.hash("correct horse", { algorithm: "argon2id", memoryCost: 256, timeCost: 2 }),
  argon2i: p.hashSync("correct horse", { algorithm: "argon2i", memoryCost: 128, timeCost: 1 }),
  argon2d: p.hashSync("correct horse", "argon2d"),
  bcrypt: await p.hash("correct horse", { algorithm: "bcrypt", cost: 5 }),
  bcrypt72: p.hashSync("é".repeat(36), { algorithm: "bcrypt", cost: 4 }),
}));
EOF2
cat > check.cjs <<'EOF2'
const argon2 = require("argon2"), bcrypt = require("bcryptjs");
const made = JSON.parse(require("fs").readFileSync(process.argv[2], "utf8"));
(async () => {
  for (const name of ["argon2id", "argon2i", "argon2d"])
    console.log(name, await argon2.verify(made[name], "correct horse"), await argon2.verify(made[name], "correct hors"));
  console.log("bcrypt", bcrypt.compareSync("correct horse", made.bcrypt), bcrypt.compareSync("correct hors", made.bcrypt), bcrypt.getRounds(made.bcrypt));
  console.log("bcrypt72", bcrypt.compareSync("é".repeat(36), made.bcrypt72));
})();
EOF2
cat > theirs.cjs <<'EOF2'
const argon2 = require("argon2"), bcrypt = require("bcryptjs");
(async () => {
  console.log(JSON.stringify({
    argon2id: await argon2.hash("tr0ub4dor", { type: argon2.argon2id, memoryCost: 512, timeCost: 1, parallelism: 1 }),
    argon2lanes: await argon2.hash("tr0ub4dor", { type: argon2.argon2i, memoryCost: 256, timeCost: 2, parallelism: 4, hashLength: 24 }),
    argon2d: await argon2.hash("tr0ub4dor", { type: argon2.argon2d, memoryCost: 128, timeCost: 3, parallelism: 2, salt: Buffer.from("saltsaltsaltsalt") }),
    bcrypt2b: bcrypt.hashSync("tr0ub4dor", 5),
    // bcryptjs writes $2b$; its older $2a$ marks the same computation for passwords this short.
    bcrypt2a: bcrypt.hashSync("tr0ub4dor", bcrypt.genSaltSync(4)).replace(/^\$2b\$/, "$2a$"),
  }));
})();
EOF2
cat > verify.cjs <<'EOF2'
const theirs = JSON.parse(require("fs").readFileSync(process.argv[2], "utf8"));
(async () => {
  for (const [name, hash] of Object.entries(theirs))
    console.log(name, hash.slice(0, 4), await Kiv.password.verify("tr0ub4dor", hash), Kiv.password.verifySync("tr0ub4door", hash));
})();
EOF2

# kiv's hashes checked by the packages under node.
timeout 60 "$KIV" make.mjs > made.json 2> make.err || { cat make.err; failures=$((failures + 1)); }
out=$(timeout 60 node check.cjs made.json 2>&1)
want="argon2id true false
argon2i true false
argon2d true false
bcrypt true false 5
bcrypt72 true"
if [ "$out" != "$want" ]; then
  printf 'node verifying kiv hashes:\n%s\n--- wanted:\n%s\n' "$out" "$want"
  failures=$((failures + 1))
fi

# The packages' hashes checked by kiv.
timeout 60 node theirs.cjs > theirs.json 2> theirs.err || { cat theirs.err; failures=$((failures + 1)); }
check_kiv theirs 0 "argon2id \$arg true false
argon2lanes \$arg true false
argon2d \$arg true false
bcrypt2b \$2b\$ true false
bcrypt2a \$2a\$ true false" "" verify.cjs theirs.json

exit $((failures > 0))
