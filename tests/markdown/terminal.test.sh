# The terminal renderer as a user sees it: a README printed by Kiv.markdown.ansi inside tmux at 80
# and 40 columns, read back from the pane with its colours.
set -u
if ! command -v tmux >/dev/null; then
  echo "tmux is missing (scripts/setup installs it)"
  exit 1
fi
work=$(mktemp -d)
# One server per width: a server being killed still holds its socket for a moment, and a new
# session started on that socket would meet the dying server.
trap 'for w in 80 40; do tmux -L "kiv-markdown-$$-$w" kill-server 2>/dev/null; done; rm -rf "$work"' EXIT
cat > "$work/show.js" <<'JS'
const text = require("fs").readFileSync(process.argv[2], "utf8");
process.stdout.write(Kiv.markdown.ansi(text, { columns: process.stdout.columns }));
process.stdout.write("<<end>>\n");
JS
status=0
fail() { echo "FAIL ($1 columns): $2"; status=1; }
for width in 80 40; do
  socket="kiv-markdown-$$-$width"
  tmux -L "$socket" -f /dev/null new-session -d -x "$width" -y 100 \
    "TERM=xterm-256color $KIV $work/show.js $KIV_TEST_DIR/terminal/readme.md; tmux -L $socket wait-for -S shown; sleep 600"
  tmux -L "$socket" wait-for shown
  tmux -L "$socket" capture-pane -p -e -J -S - > "$work/colored.$width"
  tmux -L "$socket" capture-pane -p -S - > "$work/plain.$width"
  grep -q '<<end>>' "$work/plain.$width" || fail "$width" "the output did not arrive"
  # The window wraps nothing itself: every line the renderer wrote fits the width.
  python3 - "$work/plain.$width" "$width" <<'PY' || fail "$width" "a line is wider than the window"
import sys, unicodedata
width = int(sys.argv[2])
def cols(s):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 0 if unicodedata.combining(c) else 1 for c in s)
bad = [l for l in open(sys.argv[1], encoding="utf-8").read().split("\n") if cols(l.rstrip()) > width]
for l in bad:
    print(repr(l))
sys.exit(1 if bad else 0)
PY
  # Heading in bold magenta with a double underline, cyan bullets and numbers, the grey quote bar,
  # the framed and highlighted code, the boxed table, the dim task box and the hyperlink address.
  for pattern in $'\e\\[1m\e\\[35mKiv Markdown' '═══' $'\e\\[36m1\\. ' $'\e\\[36m• ' $'\e\\[38;5;242m│' '┌─ ' '│ ' '└─' '┌──' '┼' $'\e\\[32m☒' 'https://example.com/docs'; do
    grep -q -- "$pattern" "$work/colored.$width" || fail "$width" "no match for $(printf %q "$pattern")"
  done
  # Continued lines of the list item and the quote keep their indentation and bar.
  grep -q '^    ' "$work/plain.$width" || fail "$width" "no indented continuation line"
  [ "$(grep -c '^│ ' "$work/plain.$width")" -ge 2 ] || fail "$width" "the quote's continued lines lost the bar"
  # The document's own ESC is dropped; what followed it stays visible as plain text.
  if grep -q $'\e\\[31m' "$work/colored.$width" || ! grep -q 'sequence \[31m that' "$work/plain.$width"; then
    fail "$width" "the document's escape sequence reached the terminal"
  fi
done
[ $status -eq 0 ] && echo "rendered at 80 and 40 columns"
exit $status
