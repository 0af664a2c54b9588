# Bash completion of zel-cli.
_zel_cli() {
    local cur prev command
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    command=${COMP_WORDS[1]}
    case $prev in
    --mode) COMPREPLY=($(compgen -W "fast advanced smart" -- "$cur")); return ;;
    --method) COMPREPLY=($(compgen -W "zerofill random alternate double custom" -- "$cur")); return ;;
    --format) COMPREPLY=($(compgen -W "NTFS FAT32 FAT EXFAT EXT4" -- "$cur")); return ;;
    --test) COMPREPLY=($(compgen -W "short long" -- "$cur")); return ;;
    --to) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    --csv) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --match | --pattern | --hex-pattern | --label) return ;;
    esac
    if ((COMP_CWORD == 1)); then
        COMPREPLY=($(compgen -W "devices scan recover erase smart --help --version" -- "$cur"))
        return
    fi
    local options
    case $command in
    scan) options="--mode --csv --all-types --help" ;;
    recover) options="--to --mode --deleted-only --match --all-types --help" ;;
    erase) options="--method --pattern --hex-pattern --verify --format --label --files --help" ;;
    smart) options="--test --json --help" ;;
    *) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}
complete -o filenames -F _zel_cli zel-cli
