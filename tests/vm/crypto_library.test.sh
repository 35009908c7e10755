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

exit $((failures > 0))
