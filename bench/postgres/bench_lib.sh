# What the PostgreSQL benchmarks share: the npm database clients scripts/setup installed, a server
# started by tests/sql/postgres_server_lib.sh, and a scratch folder ($work) that sees the clients.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${BUILD:-$root/build}
packages=$(sed -n 's/^KIV_NPM_DATABASES_DIR:PATH=//p' "$build/CMakeCache.txt")/node_modules
[ -d "$packages/pg" ] || { echo "the npm database clients are not installed (run scripts/setup)"; exit 1; }
KIV_TEST_DIR=$root/tests/sql
source "$root/tests/sql/postgres_server_lib.sh"
work=$(mktemp -d)
ln -s "$packages" "$work/node_modules"
