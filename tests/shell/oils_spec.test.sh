# A fast sample of the oils spec cases within the embedded shell's language (tests/shell/oils_spec.py
# --sample, brace expansion included): the selection is not empty, bash agrees with the fixtures, and kiv exec / Kiv.$ give
# their pass counts beside bash's. The full run is `python3 tests/shell/oils_spec.py --kiv build/kiv`.
: "${KIV_TEST_DIR:?run this through ctest}"
command -v python3 >/dev/null || { echo "python3 is not installed; skipped"; exit 0; }
exec python3 "$KIV_TEST_DIR/oils_spec.py" --kiv "$KIV" --sample --min-selected 80 --min-exec 75 --min-script 73
