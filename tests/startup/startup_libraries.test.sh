#!/usr/bin/env bash
# The executable carries ICU, the C++ runtime, zlib and libatomic inside: loading and relocating
# them as shared libraries was a fifth of an empty program's start-up. Only the C library and the
# allocator stay shared.
set -euo pipefail
case "$KIV" in /*) ;; *) KIV=$PWD/$KIV ;; esac
command -v ldd >/dev/null || { echo "ldd is missing; nothing checked"; exit 0; }
arch=$(gcc -dumpmachine 2>/dev/null || echo x86_64-linux-gnu)
if [ ! -f "/usr/lib/$arch/libicuuc.a" ]; then
  echo "ICU's archives are not installed (libicu-dev); the build links the shared libraries"
  exit 0
fi
libraries=$(ldd "$KIV")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
unwanted_libraries=(libicuuc libicui18n libicudata libstdc++ libgcc_s)
[ -f "/usr/lib/$arch/libz.a" ] && unwanted_libraries+=(libz.so)
[ -f "$(gcc -print-file-name=libatomic.a 2>/dev/null)" ] && unwanted_libraries+=(libatomic)
for unwanted in "${unwanted_libraries[@]}"; do
  if grep -q "$unwanted" <<<"$libraries"; then
    echo "kiv loads $unwanted as a shared library:"
    grep "$unwanted" <<<"$libraries"
    failures=$((failures + 1))
  fi
done
# ICU still works from inside: collation, number and date formats, case mapping.
out=$(cd "$scratch" && printf '%s\n' \
  'console.log(["b", "a", "ä"].sort(new Intl.Collator("de").compare).join(""),' \
  '  (1234567.891).toLocaleString("de-DE"), new Intl.DateTimeFormat("en-US", { timeZone: "UTC" }).format(new Date(0)),' \
  '  "İ".toLocaleLowerCase("tr"), "straße".toUpperCase())' > intl.js && "$KIV" run intl.js 2>&1)
want="aäb 1.234.567,891 1/1/1970 i STRASSE"
[ "$out" = "$want" ] || { echo "Intl output: $out (want $want)"; failures=$((failures + 1)); }
exit $((failures > 0))
