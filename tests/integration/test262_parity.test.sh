# test262's language tests through kiv against the engine's own shell: a fixed sample (every
# KIV_TEST262_EVERY-th test, 4 unless set; 1 runs them all) runs through both, and every test the
# shell passes must pass through kiv too unless test262_exceptions.txt lists it under its runtime
# rule. Needs the suite (../shared/fixtures/test262), the engine's jsc shell and python3; skips
# (exit 77) without them.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

suite=${KIV_FIXTURES_DIR:-}/test262
jsc=${KIV_ENGINE_DIR:-}/build/bin/jsc
if [ ! -d "$suite/test/language" ] || [ ! -d "$suite/harness" ]; then
  echo "skipped: the test262 suite is not in $suite"
  exit 77
fi
if [ ! -x "$jsc" ]; then
  echo "skipped: the engine's shell is not at $jsc"
  exit 77
fi
if ! command -v python3 >/dev/null; then
  echo "skipped: python3 is not installed"
  exit 77
fi

python3 "$KIV_TEST_DIR/test262_parity.py" --kiv "$KIV" --jsc "$jsc" --suite "$suite" --work "$work/suite" \
  --exceptions "$KIV_TEST_DIR/test262_exceptions.txt" --every "${KIV_TEST262_EVERY:-4}" \
  --jobs "${KIV_TEST262_JOBS:-6}" --write-fails "$work/fails.txt"
