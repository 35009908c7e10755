#!/usr/bin/env bash
# A short run of the fuzz targets: the HTTP/1 parser, the request path of a connection, the
# WebSocket frame reader and the HTTP/2 session.
set -euo pipefail
exec "$(dirname "$0")/fuzz/run.sh" 10
