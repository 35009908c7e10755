#!/usr/bin/env bash
# A short run of the fuzz target of the HTTP/3 client glue (response frames, QPACK, our callbacks,
# the owner's promises).
set -euo pipefail
exec "$(dirname "$0")/fuzz/run.sh" 10 1 http3_client_fuzz
