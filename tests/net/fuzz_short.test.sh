#!/usr/bin/env bash
# A short run of the fuzz targets: the request parser, the request path of a connection and the
# WebSocket frame reader.
set -euo pipefail
exec "$(dirname "$0")/fuzz/run.sh" 10
