# Several build errors of one file print one after another, each ending on its own line.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

printf 'let a = 1;\nlet a = 2;\nconst b = 1;\nconst b = 2;\n' > twice.ts
check_run twice 1 "" '"b" has already been declared' twice.ts
for line in "    at $work/twice.ts:2:5" "4 | const b = 2;" "    at $work/twice.ts:4:7"; do
  grep -qxF -- "$line" "$work/twice.err" || { echo "missing line: $line"; cat "$work/twice.err"; failures=$((failures + 1)); }
done

exit $((failures > 0))
