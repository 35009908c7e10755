# The file builtins under `kiv exec` beside bash with coreutils, run live: every row runs in two
# fresh copies of one small tree and must leave the same tree and exit code; rows marked "=" must
# also print the same stdout (ls rows are compared sorted: the builtin keeps the directory's order).
# Then the texts the builtins print in their own words, and a 10,000-level tree removed by rm -r.
: "${KIV:?run this through ctest}"
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KIV_ENABLE_CRASH_REPORTING=0 LC_ALL=C

fail() {
  echo "FAIL: $1"
  failures=$((failures + 1))
}

make_tree() {
  mkdir -p "$1/d/sub" "$1/empty" && cd "$1" || return 1
  printf 'f\n' > f && printf 'g\n' > g && printf 'x\n' > d/x && printf 'y\n' > d/sub/y
  ln -s d link
}

tree_of() { (cd "$1" && find . -mindepth 1 -printf '%y %p\n' | sort); }

# <compare stdout: "=" exact, "s" sorted, "-" not> <script>. Not compared: ls -R prints no header
# for its one operand, and cat stops at the first file it cannot open (the texts below hold both).
rows=$(cat <<'EOF'
= mkdir a b c
= mkdir x/y
= mkdir -p x/y/z
= mkdir -p d f/sub
= mkdir f
= touch new; touch f new2
= touch nodir/x
= rm missing
= rm -f missing
= rm -rf missing
= rm f g
= rm f missing g
= rm d
= rm -r d
= rm -R d f
= rm -d empty
= rm -d d
= rm -r link
= rm -r d/
= mv f h
= mv f d
= mv f g d
= mv f g nothere
= mv f g h
= mv missing h
= mv d empty
s ls
s ls -a
s ls -A
s ls d
s ls d empty f
s ls -d d f
= ls missing
- ls -R d
= ls -x f
= cat f
= cat f g
- cat f missing g
= cat < g
= echo hi | cat
= cp f h
= cp f d
= cp f g d
= cp -R d e
= cp -R d empty
= cp d e
= cp f f
= cp f g h
= cp missing h
= cp -R d empty nothere
EOF
)

while IFS= read -r row; do
  mode=${row%% *}
  script=${row#* }
  rm -rf "$work/k" "$work/b"
  (make_tree "$work/k") && (make_tree "$work/b") || { fail "tree for $script"; continue; }
  kiv_out=$(cd "$work/k" && KIV_ENABLE_EXPERIMENTAL_SHELL_BUILTINS=1 "$KIV" exec "$script" 2>/dev/null)
  kiv_code=$?
  bash_out=$(cd "$work/b" && bash -c "$script" 2>/dev/null)
  bash_code=$?
  # coreutils ls exits 2 where the builtin exits 1 (a missing operand).
  [ "${script%% *}" = ls ] && [ $bash_code -eq 2 ] && bash_code=1
  [ $kiv_code -eq $bash_code ] || fail "$script: exit $kiv_code, bash $bash_code"
  [ "$(tree_of "$work/k")" = "$(tree_of "$work/b")" ] || fail "$script: trees differ:
$(diff <(tree_of "$work/b") <(tree_of "$work/k"))"
  case $mode in
    =) [ "$kiv_out" = "$bash_out" ] || fail "$script: stdout '$kiv_out', bash '$bash_out'" ;;
    s) [ "$(printf '%s\n' "$kiv_out" | grep -v '^$' | sort)" = "$(printf '%s\n' "$bash_out" | grep -v '^$' | sort)" ] \
         || fail "$script: listing '$kiv_out', bash '$bash_out'" ;;
  esac
done <<< "$rows"

# <exit code>|<text stderr must hold>|<script>: the builtins' own words.
texts=$(cat <<'EOF'
1|rm: missing: No such file or directory|rm missing
0||rm -f missing
1|rm: d: Is a directory|rm d
1|usage: rm [-f | -i] [-dIPRrvWx] file ...|rm
1|rm: "/" may not be removed|rm -rf /
1|rm: illegal option -- fz|rm -fz x
1|ls: missing: No such file or directory|ls missing
1|ls: illegal option -- E|ls -E
1|mkdir: illegal option -- x|mkdir -x d
1|mkdir: unsupported option, please open a GitHub issue -- -m|mkdir -m 755 d
1|touch: unsupported option, please open a GitHub issue -- -c|touch -c f
1|mv: nothere: No such file or directory|mv f g nothere
1|mv: h is not a directory|mv f g h
1|cp: d is a directory (not copied)|cp d e
1|cp: f and f are identical (not copied)|cp f f
1|cat: missing: No such file or directory|cat missing
EOF
)
while IFS='|' read -r code text script; do
  rm -rf "$work/k"
  (make_tree "$work/k") || { fail "tree for $script"; continue; }
  printf 'h\n' > "$work/k/h"
  err=$(cd "$work/k" && KIV_ENABLE_EXPERIMENTAL_SHELL_BUILTINS=1 "$KIV" exec "$script" 2>&1 >/dev/null)
  status=$?
  [ $status -eq "$code" ] || fail "$script: exit $status, wanted $code"
  if [ -n "$text" ]; then
    case $err in *"$text"*) ;; *) fail "$script: stderr '$err' lacks '$text'" ;; esac
  else
    [ -z "$err" ] || fail "$script: stderr '$err'"
  fi
done <<< "$texts"

# Verbose lines, ls -R's blocks, cat's stop, and the switch of the experimental builtins.
rm -rf "$work/k" && (make_tree "$work/k")
out=$(cd "$work/k" && "$KIV" exec 'ls -R d' 2>&1 | sort)
[ "$out" = "$(printf 'd/sub:\nsub\nx\ny')" ] || fail "ls -R d: '$out'"
out=$(cd "$work/k" && KIV_ENABLE_EXPERIMENTAL_SHELL_BUILTINS=1 "$KIV" exec 'cat f missing g' 2>/dev/null)
[ "$out" = "f" ] || fail "cat f missing g: '$out'"
out=$(cd "$work/k" && "$KIV" exec 'mkdir -pv p/q; rm -rv p' 2>&1)
[ "$out" = "$work/k/p
$work/k/p/q
p/q
p" ] || fail "verbose lines: '$out'"
# Without the switch, cat is the program ("False" and "OFF" are off too).
for value in "" 0 False OFF; do
  out=$(cd "$work/k" && KIV_ENABLE_EXPERIMENTAL_SHELL_BUILTINS=$value "$KIV" exec 'cat -n f' 2>&1)
  [ "$out" = "     1	f" ] || fail "cat with the switch at '$value': '$out'"
done

# A tree 10,000 levels deep (made through descriptors: its paths are too long for the system):
# removed without running out of stack.
if command -v python3 >/dev/null; then
  rm -rf "$work/k" && mkdir "$work/k"
  python3 -c '
import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
for _ in range(10000):
    os.mkdir("d", dir_fd=fd)
    next_fd = os.open("d", os.O_RDONLY, dir_fd=fd)
    os.close(fd)
    fd = next_fd
os.close(os.open("leaf", os.O_WRONLY | os.O_CREAT, dir_fd=fd))' "$work/k" || fail "making the deep tree"
  (cd "$work/k" && "$KIV" exec 'rm -r d') || fail "rm -r of a 10,000-level tree"
  [ -z "$(ls -A "$work/k")" ] || fail "the deep tree is still there"
else
  echo "python3 is not installed: the deep tree is not made"
fi

[ $failures -eq 0 ] && echo "all file builtin rows agree with bash"
exit $((failures > 0))
