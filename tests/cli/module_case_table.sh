# Shared by script tests whose cases are module graphs checked against node (source check_lib.sh
# first). The table comes on standard input: each case is a header line
# "== name | expected output (lines joined by ;)" followed by "file<TAB>text" lines; main.mjs is
# the entry.
#   read_module_cases <<'EOF_CASES' ... EOF_CASES    writes each case's files into ./<name>/
#   run_module_cases                                 runs each main.mjs, and says when node disagrees
cases=()

read_module_cases() {
  local line name want
  while IFS= read -r line; do
    if [[ $line == "== "* ]]; then
      IFS='|' read -r name want <<<"${line#== }"
      name=${name% }
      want=${want# }
      mkdir -p "$name"
      cases+=("$name|$want")
    elif [ -n "$line" ]; then
      printf '%s\n' "${line#*	}" > "$name/${line%%	*}"
    fi
  done
}

run_module_cases() {
  local row name want got
  for row in "${cases[@]}"; do
    IFS='|' read -r name want <<<"$row"
    check_run "$name" 0 "${want//;/$'\n'}" "" "$name/main.mjs"
    # The expectations are node's: say so when node disagrees.
    if command -v node >/dev/null; then
      got=$(cd "$name" && node main.mjs 2>&1 | paste -sd';')
      [ "$got" = "$want" ] || { echo "$name: node prints $got"; failures=$((failures + 1)); }
    fi
  done
}
