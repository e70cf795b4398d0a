#!/bin/sh
# The simulated printer's help lists every command whole, typed or asked for with --help
# (a long help was once cut to a screenful, hiding the last commands).
sim="$1"
status=0
check() {
    for verb in status silent delay garbage rate stall baud mem serial firmware hangup reappear info quit; do
        if ! printf '%s\n' "$2" | grep -q "^  $verb"; then
            echo "$1: the help does not list '$verb'"
            status=1
        fi
    done
    if printf '%s\n' "$2" | grep -q '\.\.\. ('; then
        echo "$1: the help was cut"
        status=1
    fi
}
check "help typed" "$(printf 'help\nquit\n' | "$sim")"
check "--help" "$("$sim" --help)" || true
"$sim" --help >/dev/null || { echo "--help: exit status $?"; status=1; }
"$sim" --bogus 2>/dev/null && { echo "--bogus: exit status 0"; status=1; }
exit "$status"
