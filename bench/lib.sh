# Shared set-up of the benchmark scripts; source it after `set -euo pipefail`:
#   bench_need <tool>...      stops with a message when a tool is not installed
#   bench_kiv <path> [base]   $kiv: the path, else $KIV, else build/kiv; $base: an optional baseline
#                             kiv (empty when not given); both must be executables, made absolute
#   bench_work [what]         $work: a scratch folder removed at exit; with a name, KEEP=1 keeps it
#                             and says where ("<what> in <folder>")
bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

bench_need() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      if [ "$tool" = hyperfine ]; then
        echo "hyperfine is missing (scripts/setup installs it)" >&2
      else
        echo "$tool is missing" >&2
      fi
      exit 1
    fi
  done
}

bench_absolute() {
  echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
}

bench_kiv() {
  kiv=${1:-${KIV:-$bench_root/build/kiv}}
  base=${2:-}
  [ -x "$kiv" ] || { echo "no kiv executable at $kiv" >&2; exit 1; }
  kiv=$(bench_absolute "$kiv")
  if [ -n "$base" ]; then
    [ -x "$base" ] || { echo "no baseline kiv executable at $base" >&2; exit 1; }
    base=$(bench_absolute "$base")
  fi
}

bench_work() {
  work=$(mktemp -d)
  if [ -n "${1:-}" ] && [ "${KEEP:-0}" = 1 ]; then
    echo "$1 in $work"
  else
    trap 'rm -rf "$work"' EXIT
  fi
}
