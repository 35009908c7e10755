#!/bin/bash
# The crypto library is opened on its first use, never at start-up (the error set-up installs only
# a pointer to its error text).
source "$(dirname "$0")/../cli/check_lib.sh"

cat > wait.js <<'JS'
console.log("ready");
setTimeout(() => {}, 5000);
JS
coproc KIV_RUN { exec "$KIV" run wait.js 2>&1; }
pid=$KIV_RUN_PID
if read -r -t 60 line <&"${KIV_RUN[0]}" && [ "$line" = "ready" ]; then
  if [ "$(readlink "/proc/$pid/exe")" != "$(readlink -f "$KIV")" ]; then
    echo "not the kiv process: $(readlink "/proc/$pid/exe")"
    failures=$((failures + 1))
  elif grep -q "libcrypto" "/proc/$pid/maps"; then
    echo "libcrypto is loaded at start-up"
    failures=$((failures + 1))
  fi
else
  echo "kiv did not start: $line"
  failures=$((failures + 1))
fi
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null

# Once opened, node:crypto and node:tls share one libcrypto whichever of them loads first (two
# copies would split the error queue and key objects), both from one build, and that build has the
# x86-64 P-256 table (Debian's OPENSSL_SMALL build has none and signs at half the speed).
cat > maps.mjs <<'JS'
import fs from "node:fs";
const uses = {
  crypto: async () => (await import("node:crypto")).generateKeyPairSync("ec", { namedCurve: "P-256" }),
  tls: async () => (await import("node:tls")).createSecureContext({}),
};
for (const name of process.argv.slice(2)) await uses[name]();
const files = new Set(fs.readFileSync("/proc/self/maps", "utf8").split("\n")
  .map((line) => line.split(/\s+/)[5] ?? "").filter((file) => /\/lib(crypto|ssl)\b/.test(file)));
for (const file of [...files].sort()) console.log(file);
JS

library_dir=""
for order in "crypto tls" "tls crypto" "crypto"; do
  out=$(timeout 60 "$KIV" maps.mjs $order 2>&1)
  crypto=$(grep -c '/libcrypto' <<<"$out")
  ssl=$(grep -c '/libssl' <<<"$out")
  want_ssl=1
  [ "$order" = crypto ] && want_ssl=0
  if [ "$crypto" -ne 1 ] || [ "$ssl" -ne "$want_ssl" ]; then
    printf 'order %s: want one libcrypto and %s libssl, got:\n%s\n' "$order" "$want_ssl" "$out"
    failures=$((failures + 1))
    continue
  fi
  dir=$(dirname "$(grep '/libcrypto' <<<"$out")")
  if [ "$ssl" -eq 1 ] && [ "$(dirname "$(grep '/libssl' <<<"$out")")" != "$dir" ]; then
    printf 'order %s: libssl and libcrypto from different builds:\n%s\n' "$order" "$out"
    failures=$((failures + 1))
  fi
  library_dir=$dir
done

if [ -n "$library_dir" ] && command -v nm >/dev/null; then
  if ! nm "$library_dir/libcrypto.so" 2>/dev/null | grep -w ecp_nistz256_precomputed >/dev/null; then
    echo "$library_dir/libcrypto.so has no P-256 precomputed table (an OPENSSL_SMALL or stripped build)"
    failures=$((failures + 1))
  fi
fi
exit $((failures > 0))
