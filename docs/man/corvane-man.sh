#!/usr/bin/env bash
# Writes the man page corvane.1 from the tool's own help with help2man:
#   corvane-man.sh CORVANE OUT
# The top help gives NAME, SYNOPSIS, DESCRIPTION and OPTIONS; every command's
# help makes COMMANDS, the connection options shared by read, write, monitor
# and info make CONNECTION OPTIONS, and the footer's table CONNECTING TO YOUR
# PLC. corvane.h2m next to this script adds EXIT STATUS, FILES, EXAMPLES and
# SEE ALSO.
set -euo pipefail

corvane="$(realpath "$1")"
out="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Text as roff that shows it as it is: backslashes doubled, hyphens as minus
# signs (options stay searchable), a line starting with . or ' guarded.
roff() { sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"; }

# The top help without its footer (the table goes to its own section), which
# help2man reads as --help; --version passes through.
cat >"$work/corvane" <<WRAPPER
#!/bin/sh
if [ "\$1" = --help ]; then
    "$corvane" --help | sed '/^Connecting to your PLC/,\$d'
else
    exec "$corvane" "\$@"
fi
WRAPPER
chmod +x "$work/corvane"

commands=$("$corvane" --help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p')
[[ -n "$commands" ]] || { echo "corvane-man: no commands in $corvane --help" >&2; exit 1; }

{
    echo "[COMMANDS]"
    for command in $commands; do
        help="$("$corvane" help "$command")"
        echo ".SS \"corvane $command\""
        # The first line says what it does; the rest, up to the shared
        # connection options or the footer, shown as printed.
        head -n 1 <<<"$help" | roff
        echo ".PP"
        echo ".nf"
        sed -n '2,$p' <<<"$help" |
            sed -e '/^Connection:/,$d' -e '/^Connecting to your PLC/,$d' -e '/^Addresses:/,$d' |
            cat -s | roff
        echo ".fi"
    done
    echo
    echo "[CONNECTION OPTIONS]"
    echo "\\fBread\\fR, \\fBwrite\\fR, \\fBmonitor\\fR and \\fBinfo\\fR take these:"
    echo ".PP"
    echo ".nf"
    "$corvane" help read | sed -n '/^Connection:/,/^$/p' | sed -e '1d' -e '/^$/d' | roff
    echo ".fi"
    echo
    echo "[ADDRESSES AND VALUES]"
    echo ".nf"
    "$corvane" help write | sed -n '/^Addresses:/,$p' | roff
    echo ".fi"
    echo
    echo "[CONNECTING TO YOUR PLC]"
    echo ".nf"
    "$corvane" --help | sed -n '/^Connecting to your PLC/,/^$/p' | sed '/^$/d' | roff
    echo ".fi"
    echo
} >"$work/commands.h2m"

help2man --no-info --no-discard-stderr \
    --name "talk to Siemens S7 PLCs from the command line" \
    --include "$work/commands.h2m" --include "$here/corvane.h2m" \
    --output "$out" "$work/corvane"
