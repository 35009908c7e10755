#include "cli/completion/completion_scripts.h"

namespace kiv::cli::completion {

namespace {

constexpr std::string_view bash_script = R"~(# kiv completions for bash: commands, their flags, package.json scripts and executables.
_kiv_words() {
    kiv getcompletes "$@" 2>/dev/null
}

_kiv_completion() {
    local cur prev cmd
    COMPREPLY=()
    cur="${COMP_WORDS[COMP_CWORD]}"
    prev="${COMP_WORDS[COMP_CWORD-1]}"
    cmd="${COMP_WORDS[1]}"

    local global_flags="--help --version --revision --cwd --env-file --silent --hot --watch --smol --inspect --inspect-brk --preload --define --tsconfig-override"
    if [[ $COMP_CWORD -eq 1 ]]; then
        if [[ "$cur" == -* ]]; then
            COMPREPLY=($(compgen -W "$global_flags" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$(_kiv_words)" -- "$cur"))
            COMPREPLY+=($(compgen -f -- "$cur"))
        fi
        return 0
    fi

    case "$prev" in
        --cwd) COMPREPLY=($(compgen -d -- "$cur")); return 0 ;;
        --env-file|--preload|-r|--tsconfig-override) COMPREPLY=($(compgen -f -- "$cur")); return 0 ;;
    esac

    case "$cmd" in
        run)
            if [[ "$cur" == -* ]]; then
                COMPREPLY=($(compgen -W "--silent --kiv --filter --workspaces --parallel --sequential --if-present --elide-lines $global_flags" -- "$cur"))
            else
                COMPREPLY=($(compgen -W "$(_kiv_words r)" -- "$cur"))
                COMPREPLY+=($(compgen -W "$(_kiv_words j)" -- "$cur"))
            fi ;;
        add|a)
            if [[ "$cur" == -* ]]; then
                COMPREPLY=($(compgen -W "--dev --optional --peer --exact --global --ignore-scripts --verbose --silent --no-save --dry-run" -- "$cur"))
            else
                COMPREPLY=($(compgen -W "$(_kiv_words a "$cur")" -- "$cur"))
            fi ;;
        install|i)
            COMPREPLY=($(compgen -W "--production --frozen-lockfile --no-save --dry-run --ignore-scripts --verbose --silent --linker=isolated --linker=hoisted --save-text-lockfile --lockfile-only" -- "$cur")) ;;
        remove|rm|r|uninstall|update|outdated|why)
            if [[ -f package.json ]]; then
                local names
                names=$(kiv -e 'const p=require("./package.json");for(const g of ["dependencies","devDependencies","optionalDependencies","peerDependencies"])for(const n in p[g]||{})console.log(n)' 2>/dev/null)
                COMPREPLY=($(compgen -W "$names" -- "$cur"))
            fi ;;
        x)
            COMPREPLY=($(compgen -W "$(_kiv_words b)" -- "$cur")) ;;
        test)
            COMPREPLY=($(compgen -W "--watch --timeout --bail --only --todo --coverage --update-snapshots --rerun-each --test-name-pattern" -- "$cur"))
            COMPREPLY+=($(compgen -f -- "$cur")) ;;
        build)
            COMPREPLY=($(compgen -W "--outdir --outfile --target --format --minify --sourcemap --splitting --compile --watch --external --define --env" -- "$cur"))
            COMPREPLY+=($(compgen -f -- "$cur")) ;;
        pm)
            COMPREPLY=($(compgen -W "bin ls cache migrate pack trust untrusted default-trusted why" -- "$cur")) ;;
        create|c)
            COMPREPLY=($(compgen -W "vite next-app react-app svelte" -- "$cur")) ;;
        *)
            COMPREPLY=($(compgen -f -- "$cur")) ;;
    esac
    return 0
}

complete -o default -F _kiv_completion kiv
)~";

constexpr std::string_view zsh_script = R"~(#compdef kiv
# kiv completions for zsh: commands, their flags, package.json scripts and executables.

_kiv_scripts() {
    local -a entries
    local line
    while IFS= read -r line; do
        entries+=("$line")
    done < <(kiv getcompletes z 2>/dev/null)
    _describe -t scripts 'package.json script' entries
}

_kiv_bins() {
    local -a bins
    bins=(${(f)"$(kiv getcompletes b 2>/dev/null)"})
    _describe -t bins 'executable' bins
}

_kiv_files() {
    local -a files
    files=(${(f)"$(kiv getcompletes j 2>/dev/null)"})
    _describe -t files 'runnable file' files
}

_kiv_dependencies() {
    local -a names
    [[ -f package.json ]] || return
    names=(${(f)"$(kiv -e 'const p=require("./package.json");for(const g of ["dependencies","devDependencies","optionalDependencies","peerDependencies"])for(const n in p[g]||{})console.log(n)' 2>/dev/null)"})
    _describe -t dependencies 'dependency' names
}

_kiv() {
    local -a commands
    commands=(
        'run:Execute a file with Kiv'
        'test:Run unit tests with Kiv'
        'x:Execute a package binary, installing if needed'
        'repl:Start a REPL session with Kiv'
        'exec:Run a shell script directly with Kiv'
        'install:Install dependencies for a package.json'
        'add:Add a dependency to package.json'
        'remove:Remove a dependency from package.json'
        'update:Update outdated dependencies'
        'outdated:Display latest versions of outdated dependencies'
        'link:Register or link a local npm package'
        'unlink:Unregister a local npm package'
        'pm:Additional package management utilities'
        'why:Explain why a package is installed'
        'build:Bundle TypeScript and JavaScript into a single file'
        'init:Start an empty Kiv project from a built-in template'
        'create:Create a new project from a template'
        'upgrade:Upgrade to latest version of Kiv'
        'completions:Install shell completions'
    )

    _arguments -C \
        '(- *)'{-h,--help}'[Print the help menu]' \
        '(- *)'{-v,--version}'[Print the version]' \
        '--revision[Print the revision]' \
        '--cwd=[Absolute path to resolve files and entry points from]:directory:_files -/' \
        '--env-file=[Load environment variables from the file]:file:_files' \
        '--silent[Do not print the script command]' \
        '--hot[Enable auto reload in the runtime]' \
        '--watch[Restart the process when a file changes]' \
        '1: :->command' \
        '*:: :->args'

    case $state in
        command)
            _describe -t commands 'kiv command' commands
            _kiv_scripts
            _kiv_files
            ;;
        args)
            case $words[1] in
                run) _kiv_scripts; _kiv_bins; _kiv_files ;;
                add|a)
                    _arguments \
                        '(-d --dev)'{-d,--dev}'[Add as a devDependency]' \
                        '--optional[Add as an optionalDependency]' \
                        '--peer[Add as a peerDependency]' \
                        '(-E --exact)'{-E,--exact}'[Pin the exact version]' \
                        '--ignore-scripts[Skip lifecycle scripts]' \
                        '*:package:' ;;
                install|i)
                    _arguments \
                        '(-p --production)'{-p,--production}"[Don't install devDependencies]" \
                        '--frozen-lockfile[Disallow changes to the lockfile]' \
                        '--ignore-scripts[Skip lifecycle scripts]' \
                        '--dry-run[Resolve without installing]' \
                        '--linker=[Node_modules layout]:linker:(hoisted isolated)' ;;
                remove|rm|r|uninstall|update|outdated|why) _kiv_dependencies ;;
                x) _kiv_bins ;;
                test) _arguments '--watch[Rerun on changes]' '--timeout=[Per-test timeout]:ms:' '--bail[Stop after failures]' '*:file:_files' ;;
                build) _arguments '--outdir=[Output folder]:dir:_files -/' '--outfile=[Output file]:file:_files' '--minify[Minify]' '--compile[Standalone executable]' '*:entry:_files' ;;
                pm) _values 'subcommand' bin ls cache migrate pack trust untrusted default-trusted why ;;
                *) _files ;;
            esac
            ;;
    esac
}

compdef _kiv kiv
)~";

constexpr std::string_view fish_script = R"~(# kiv completions for fish: commands, their flags, package.json scripts and executables.
function __kiv_no_command
    set -l words (commandline -opc)
    test (count $words) -eq 1
end

function __kiv_using_command
    set -l words (commandline -opc)
    test (count $words) -gt 1; and contains -- $words[2] $argv
end

function __kiv_scripts
    kiv getcompletes z 2>/dev/null
end

function __kiv_bins
    kiv getcompletes b 2>/dev/null
end

function __kiv_files
    kiv getcompletes j 2>/dev/null
end

function __kiv_dependencies
    test -f package.json; or return
    kiv -e 'const p=require("./package.json");for(const g of ["dependencies","devDependencies","optionalDependencies","peerDependencies"])for(const n in p[g]||{})console.log(n)' 2>/dev/null
end

complete -c kiv -f
complete -c kiv -n __kiv_no_command -s h -l help -d 'Print the help menu'
complete -c kiv -n __kiv_no_command -s v -l version -d 'Print the version'
complete -c kiv -n __kiv_no_command -l revision -d 'Print the revision'
complete -c kiv -l cwd -r -d 'Absolute path to resolve files and entry points from'
complete -c kiv -l env-file -r -d 'Load environment variables from the file'
complete -c kiv -n __kiv_no_command -a '(__kiv_scripts)' -d 'script'
complete -c kiv -n __kiv_no_command -a '(__kiv_files)' -d 'file'

complete -c kiv -n __kiv_no_command -a run -d 'Execute a file with Kiv'
complete -c kiv -n __kiv_no_command -a test -d 'Run unit tests with Kiv'
complete -c kiv -n __kiv_no_command -a x -d 'Execute a package binary, installing if needed'
complete -c kiv -n __kiv_no_command -a repl -d 'Start a REPL session with Kiv'
complete -c kiv -n __kiv_no_command -a exec -d 'Run a shell script directly with Kiv'
complete -c kiv -n __kiv_no_command -a install -d 'Install dependencies for a package.json'
complete -c kiv -n __kiv_no_command -a add -d 'Add a dependency to package.json'
complete -c kiv -n __kiv_no_command -a remove -d 'Remove a dependency from package.json'
complete -c kiv -n __kiv_no_command -a update -d 'Update outdated dependencies'
complete -c kiv -n __kiv_no_command -a outdated -d 'Display latest versions of outdated dependencies'
complete -c kiv -n __kiv_no_command -a link -d 'Register or link a local npm package'
complete -c kiv -n __kiv_no_command -a unlink -d 'Unregister a local npm package'
complete -c kiv -n __kiv_no_command -a pm -d 'Additional package management utilities'
complete -c kiv -n __kiv_no_command -a why -d 'Explain why a package is installed'
complete -c kiv -n __kiv_no_command -a build -d 'Bundle TypeScript and JavaScript into a single file'
complete -c kiv -n __kiv_no_command -a init -d 'Start an empty Kiv project from a built-in template'
complete -c kiv -n __kiv_no_command -a create -d 'Create a new project from a template'
complete -c kiv -n __kiv_no_command -a upgrade -d 'Upgrade to latest version of Kiv'
complete -c kiv -n __kiv_no_command -a completions -d 'Install shell completions'

complete -c kiv -n '__kiv_using_command run' -a '(__kiv_scripts)' -d 'script'
complete -c kiv -n '__kiv_using_command run' -a '(__kiv_bins)' -d 'executable'
complete -c kiv -n '__kiv_using_command run' -a '(__kiv_files)' -d 'file'
complete -c kiv -n '__kiv_using_command run' -l silent -d 'Do not print the script command'
complete -c kiv -n '__kiv_using_command x' -a '(__kiv_bins)' -d 'executable'
complete -c kiv -n '__kiv_using_command remove rm r uninstall update outdated why' -a '(__kiv_dependencies)' -d 'dependency'
complete -c kiv -n '__kiv_using_command add a' -s d -l dev -d 'Add as a devDependency'
complete -c kiv -n '__kiv_using_command add a' -l optional -d 'Add as an optionalDependency'
complete -c kiv -n '__kiv_using_command add a' -l peer -d 'Add as a peerDependency'
complete -c kiv -n '__kiv_using_command add a' -s E -l exact -d 'Pin the exact version'
complete -c kiv -n '__kiv_using_command install i' -s p -l production -d "Don't install devDependencies"
complete -c kiv -n '__kiv_using_command install i' -l frozen-lockfile -d 'Disallow changes to the lockfile'
complete -c kiv -n '__kiv_using_command install i add a' -l ignore-scripts -d 'Skip lifecycle scripts'
complete -c kiv -n '__kiv_using_command pm' -a 'bin ls cache migrate pack trust untrusted default-trusted why'
complete -c kiv -n '__kiv_using_command test build' -F
)~";

} // namespace

ShellKind shell_kind_from_path(std::string_view shell)
{
    while (!shell.empty() && shell.back() == '/')
        shell.remove_suffix(1);
    const std::string_view name = shell.substr(shell.find_last_of('/') == std::string_view::npos ? 0 : shell.find_last_of('/') + 1);
    if (name == "bash")
        return ShellKind::bash;
    if (name == "zsh")
        return ShellKind::zsh;
    if (name == "fish")
        return ShellKind::fish;
    if (name == "pwsh" || name == "powershell")
        return ShellKind::powershell;
    return ShellKind::other;
}

std::string_view script_for(ShellKind kind)
{
    switch (kind) {
    case ShellKind::bash: return bash_script;
    case ShellKind::zsh: return zsh_script;
    case ShellKind::fish: return fish_script;
    default: return {};
    }
}

std::string_view file_name_for(ShellKind kind)
{
    switch (kind) {
    case ShellKind::bash: return "kiv.completion.bash";
    case ShellKind::zsh: return "_kiv";
    case ShellKind::fish: return "kiv.fish";
    default: return {};
    }
}

} // namespace kiv::cli::completion
