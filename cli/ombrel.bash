# SPDX-License-Identifier: MIT
# bash completion for ombrel

_ombrel() {
    local cur prev words cword
    _init_completion 2>/dev/null || {
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD-1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    }
    local commands="info render play devices help"
    if [ "$cword" -eq 1 ]; then
        COMPREPLY=($(compgen -W "$commands --help --version -h -V" -- "$cur"))
        return
    fi
    local command=${words[1]}
    case $prev in
        -o|--output)
            COMPREPLY=($(compgen -f -- "$cur"))
            compopt -o filenames 2>/dev/null
            return ;;
        --format) COMPREPLY=($(compgen -W "wav flac" -- "$cur")); return ;;
        --bits) COMPREPLY=($(compgen -W "16 24" -- "$cur")); return ;;
        --level) COMPREPLY=($(compgen -W "0 1 2 3 4 5 6 7 8" -- "$cur")); return ;;
        --rate) COMPREPLY=($(compgen -W "8000 11025 22050 32000 44100 48000 88200 96000 192000" -- "$cur")); return ;;
        --device)
            COMPREPLY=($(compgen -W "$(ombrel devices 2>/dev/null | awk '{print $1}')" -- "$cur"))
            return ;;
        --stereo-separation) COMPREPLY=($(compgen -W "0 25 50 75 100 150 200" -- "$cur")); return ;;
        --start|--end|--fade|--repeat|--volume|-j|--jobs|--mute|--solo|--gain) return ;;
    esac
    local options=""
    case $command in
        info) options="--json --json-lines -p --patterns -r --recursive --help" ;;
        render) options="-o --output -f --force --start --end --fade --repeat --mute --solo --stereo-separation --gain --stems --rate --float --bits --level --format --tags --no-tags -r --recursive -j --jobs --help" ;;
        play) options="--device --volume --start --end --fade --repeat --mute --solo --stereo-separation --gain -r --recursive --help" ;;
        help) COMPREPLY=($(compgen -W "info render play devices" -- "$cur")); return ;;
        *) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
        compopt -o filenames 2>/dev/null
    fi
}
complete -F _ombrel ombrel
