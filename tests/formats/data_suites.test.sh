# The public data-format suites (toml-test's TOML 1.0.0 list, yaml-test-suite, json5-tests) read
# through Kiv.TOML/YAML/JSON5.parse and through `import` of the same files: each road must pass at
# least the counts below, and the two roads must fail the same cases (one conversion serves both).
# TOML valid cases that hold dates, times, inf/nan or the stricter standard forms are outside the
# dialect and fail by design.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
fixtures=${KIV_FIXTURES_DIR:?}
if [ ! -d "$fixtures/yaml-test-suite" ] || [ ! -d "$fixtures/toml-test" ] || [ ! -d "$fixtures/json5-tests" ]; then
  echo "skipped: the suites are not under $fixtures"
  exit 0
fi

mkdir cases
: > manifest.txt
count=0
: > apart.txt
# add <format> <valid|invalid> <name> <file> <extension> <expected file or ->
add() {
  count=$((count + 1))
  # Where the two roads read different things, they may answer differently: a file of at most 32
  # blanks imports as an empty object without being parsed, and the parse road reads its text
  # through a text import, which replaces bytes that are not UTF-8.
  if { [ "$(wc -c < "$4")" -le 32 ] && ! LC_ALL=C grep -q $'[^ \r]' "$4"; } || LC_ALL=C.UTF-8 grep -qaxv '.*' "$4"; then
    printf '%s %s %s\n' "$1" "$2" "$3" >> apart.txt
  fi
  local base="$work/cases/$count"
  cp "$4" "$base.$5"
  cp "$4" "$base.in.txt"
  local expected=-
  if [ "$6" != - ]; then
    cp "$6" "$base.expect.txt"
    expected="$base.expect.txt"
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$base.$5" "$base.in.txt" "$expected" >> manifest.txt
}

toml="$fixtures/toml-test/tests"
while read -r file; do
  case "$file" in
    valid/*.toml) add toml valid "$file" "$toml/$file" toml "$toml/${file%.toml}.json" ;;
    invalid/*.toml) add toml invalid "$file" "$toml/$file" toml - ;;
  esac
done < "$toml/files-toml-1.0.0"

yaml="$fixtures/yaml-test-suite"
while read -r input; do
  dir=${input%/in.yaml}
  name=${dir#"$yaml"/}
  if [ -e "$dir/error" ]; then
    add yaml invalid "$name" "$input" yaml -
  elif [ -e "$dir/in.json" ]; then
    add yaml valid "$name" "$input" yaml "$dir/in.json"
  else
    add yaml valid "$name" "$input" yaml -
  fi
done < <(find "$yaml" -name in.yaml | sort)

json5="$fixtures/json5-tests"
while read -r file; do
  case "$file" in
    *.json | *.json5) add json5 valid "${file#"$json5"/}" "$file" json5 - ;;
    *.js | *.txt) add json5 invalid "${file#"$json5"/}" "$file" json5 - ;;
  esac
done < <(find "$json5" -type f | sort)

out=$(timeout 240 "$KIV" run "$KIV_TEST_DIR/data_suites.mjs" "$work/manifest.txt" 2>&1)
status=$?
if [ "$status" -ne 0 ]; then
  printf 'the suites run ended with exit %s:\n%s\n' "$status" "$out"
  exit 1
fi

# <format road kind> <least passed>: the counts when this test was written. The TOML cases that
# fail hold dates, times, inf or nan, or forms the dialect reads differently (README), or bytes that
# are not UTF-8 (read as U+FFFD, not refused); YAML's are 6PBE, G9HC, H7J7 and Y79Y/004 to 009.
floors="toml parse valid 157
toml import valid 157
toml parse invalid 332
toml import invalid 331
yaml parse valid 307
yaml import valid 306
yaml parse invalid 86
yaml import invalid 86
json5 parse valid 82
json5 import valid 82
json5 parse invalid 31
json5 import invalid 30"
while read -r format road kind least; do
  line=$(grep -E "^$format $road $kind [0-9]+/[0-9]+$" <<< "$out")
  passed=${line##* }
  passed=${passed%/*}
  if [ -z "$line" ] || [ "$passed" -lt "$least" ]; then
    printf '%s %s %s: %s (want at least %s passed)\n' "$format" "$road" "$kind" "${line:-no count}" "$least"
    failures=$((failures + 1))
  fi
done <<< "$floors"

# Both roads fail the same cases, apart from those that read different bytes.
failed_on() {
  grep '^failed: ' <<< "$out" | sed -n "s/^failed: \([a-z0-9]*\) $1 /\1 /p" | grep -vxFf apart.txt | sort
}
if [ "$(failed_on parse)" != "$(failed_on import)" ]; then
  printf 'parse and import disagree:\n%s\n' "$(diff <(failed_on parse) <(failed_on import))"
  failures=$((failures + 1))
fi
grep -v '^failed: ' <<< "$out"
exit $((failures > 0))
