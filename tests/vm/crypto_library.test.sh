#!/bin/bash
# The crypto library is linked into the executable: no libcrypto or libssl is mapped at start-up,
# nor after node:crypto and node:tls are used (whichever first), so both share one copy (two would
# split the error queue and key objects), and the linked build has the x86-64 P-256 table
# (Debian's OPENSSL_SMALL build has none and signs at half the speed).
source "$(dirname "$0")/../cli/check_lib.sh"

cat > maps.mjs <<'JS'
import fs from "node:fs";
const uses = {
  crypto: async () => (await import("node:crypto")).generateKeyPairSync("ec", { namedCurve: "P-256" }),
  tls: async () => (await import("node:tls")).createSecureContext({}),
};
for (const name of process.argv.slice(2)) await uses[name]();
const files = new Set(fs.readFileSync("/proc/self/maps", "utf8").split("\n")
  .map((line) => line.split(/\s+/)[5] ?? "").filter((file) => /\/lib(crypto|ssl)\b/.test(file)));
console.log(`used ${process.argv.slice(2).join(" ") || "nothing"}, mapped [${[...files].sort().join(" ")}]`);
JS

for order in "" "crypto tls" "tls crypto" "crypto"; do
  out=$(timeout 60 "$KIV" maps.mjs $order 2>&1)
  want="used ${order:-nothing}, mapped []"
  if [ "$out" != "$want" ]; then
    printf 'order %s:\n--- got:\n%s\n--- wanted:\n%s\n' "${order:-none}" "$out" "$want"
    failures=$((failures + 1))
  fi
done

# The symbols are in the debug file beside the stripped executable (or in the executable itself).
symbols=$KIV.debug
[ -f "$symbols" ] || symbols=$KIV
if command -v nm >/dev/null; then
  if ! nm "$symbols" 2>/dev/null | grep -w ecp_nistz256_precomputed >/dev/null; then
    echo "$symbols has no P-256 precomputed table (an OPENSSL_SMALL build, or no symbols)"
    failures=$((failures + 1))
  fi
fi
exit $((failures > 0))
