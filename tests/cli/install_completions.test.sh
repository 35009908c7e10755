#!/usr/bin/env bash
# kiv completions: the script of each shell on a pipe, installed into a given or found folder,
# zsh's start-up line added once, the errors; and the bash script completing commands and
# package.json scripts through kiv getcompletes.
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export NO_COLOR=1 HOME="$work/home"
mkdir -p "$HOME" "$work/bin"
# A kivx on PATH: no link is made next to the executable.
ln -s "$KIV" "$work/bin/kivx"
ln -s "$KIV" "$work/bin/kiv"
export PATH="$work/bin:$PATH"
unset XDG_DATA_HOME XDG_CONFIG_HOME fpath ZDOTDIR KIV_INSTALL
failures=0
fail() { echo "$*"; failures=$((failures + 1)); }

for shell in bash zsh fish; do
  out=$(SHELL=/bin/$shell kiv completions | head -c 200)
  [[ "$out" == *"kiv completions for $shell"* ]] || fail "$shell on a pipe: $out"
done
SHELL=/bin/bash kiv completions | bash -n || fail "the bash script does not parse"
[ -z "$(SHELL=/opt/local/bin/pwsh kiv completions)" ] || fail "powershell printed a script"
out=$(SHELL=/usr/bin/env kiv completions 2>&1); status=$?
[ "$status" -eq 1 ] && [[ "$out" == *"Unknown or unsupported shell"* ]] || fail "an unknown shell: $status $out"
out=$(SHELL=/usr/bin/env IS_KIV_AUTO_UPDATE=1 kiv completions 2>&1); status=$?
[ "$status" -eq 0 ] && [[ "$out" == *"Unknown or unsupported shell"* ]] || fail "an unknown shell under auto-update: $status $out"

# Installed: a folder given (relative too), one found among the shell's places.
mkdir -p given
out=$(SHELL=/bin/bash/ IS_KIV_AUTO_UPDATE=1 kiv completions given 2>&1)
[ -f given/kiv.completion.bash ] && [[ "$out" == *"Installed completions to $work/given/kiv.completion.bash"* ]] || fail "bash into given/: $out"
out=$(SHELL=/bin/bash IS_KIV_AUTO_UPDATE=1 kiv completions "$work/missing" 2>&1)
[[ "$out" == *"accessing $work/missing errored ENOENT"* ]] || fail "a missing folder: $out"
mkdir -p "$work/second"
out=$(SHELL=/bin/zsh IS_KIV_AUTO_UPDATE=1 fpath="$work/first $work/second" kiv completions 2>&1)
[ -f "$work/second/_kiv" ] || fail "zsh into the second fpath entry: $out"
touch "$HOME/.zshrc"
SHELL=/bin/zsh IS_KIV_AUTO_UPDATE=1 fpath="$work/second" kiv completions > /dev/null 2>&1
SHELL=/bin/zsh IS_KIV_AUTO_UPDATE=1 fpath="$work/second" kiv completions > /dev/null 2>&1
[ "$(grep -c '^# kiv completions$' "$HOME/.zshrc")" -eq 1 ] && grep -q "source \"$work/second/_kiv\"" "$HOME/.zshrc" || fail ".zshrc: $(cat "$HOME/.zshrc")"
mkdir -p "$HOME/.config/fish/completions"
SHELL=/usr/bin/fish IS_KIV_AUTO_UPDATE=1 kiv completions > /dev/null 2>&1
[ -f "$HOME/.config/fish/completions/kiv.fish" ] || fail "fish into ~/.config/fish/completions"

# The bash script at work: commands after kiv, scripts after kiv run.
mkdir -p project && printf '{"name": "p", "scripts": {"lint": "echo", "format": "echo"}}\n' > project/package.json
out=$(cd project && bash -c 'source "$1"; COMP_WORDS=(kiv ru); COMP_CWORD=1; _kiv_completion; printf "%s\n" "${COMPREPLY[@]}"' _ "$work/given/kiv.completion.bash")
[[ "$out" == *"run"* ]] || fail "bash completing kiv ru: $out"
out=$(cd project && bash -c 'source "$1"; COMP_WORDS=(kiv run ""); COMP_CWORD=2; _kiv_completion; printf "%s\n" "${COMPREPLY[@]}"' _ "$work/given/kiv.completion.bash")
[[ "$out" == *"lint"* && "$out" == *"format"* ]] || fail "bash completing kiv run: $out"
echo "kiv completions: piped, installed and completing"
exit $((failures > 0))
