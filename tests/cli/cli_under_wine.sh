#!/bin/sh
# talvek-cli.exe under Wine, which sees no throttle: --help, `list` and `dump` failing with the
# one-line message, and `backups` listing the files in the Windows backup folder.
#
# Usage: cli_under_wine.sh WINE_RUN PREFIX talvek-cli.exe
# WINE_RUN is cmake/wine-run.sh; PREFIX the Wine prefix it uses unless WINEPREFIX is set.
# Exit 77 (from wine-run.sh): this machine cannot run the program.
set -u

wine_run=$1
prefix=$2
exe=$3
work=$(mktemp -d /tmp/talvek-cli-wine-XXXXXX)
backups_unix=""

cleanup() {
    [ -n "$backups_unix" ] && rm -rf "$backups_unix"
    rm -rf "$work"
}
trap cleanup EXIT

wine() {
    "$wine_run" --prefix "$prefix" -- "$@"
}

fail() {
    echo "FAIL: $*"
    exit 1
}

# run NAME ARGS...: the exit status in $status; standard output and error, without the
# console's carriage returns, in $work/NAME.txt and $work/NAME.errtxt.
run() {
    name=$1
    shift
    wine "$exe" "$@" >"$work/$name.out" 2>"$work/$name.err" </dev/null
    status=$?
    [ "$status" = 77 ] && exit 77
    tr -d '\r' <"$work/$name.out" >"$work/$name.txt"
    tr -d '\r' <"$work/$name.err" >"$work/$name.errtxt"
}

run help --help
[ "$status" = 0 ] || fail "--help exited with $status"
head -1 "$work/help.txt" | grep -qx 'Usage: talvek-cli \[--device PATH\] COMMAND \[ARGUMENTS\]' ||
    fail "--help does not begin with the usage line: $(head -1 "$work/help.txt")"
grep -qxF 'Backups are kept in %LOCALAPPDATA%\TalvekCalibration\backups.' "$work/help.txt" ||
    fail "--help does not name the Windows backup folder"
[ -s "$work/help.errtxt" ] && fail "--help wrote to standard error: $(cat "$work/help.errtxt")"

# Started with standard output closed, the program's text has nowhere to go: a failure that
# standard error names, never a success.
wine "$exe" --version >&- 2>"$work/closed.err" </dev/null
status=$?
[ "$status" = 77 ] && exit 77
[ "$status" = 1 ] || fail "--version with standard output closed exited with $status, not 1"
tr -d '\r' <"$work/closed.err" | grep -q '^talvek-cli: cannot write to standard output (' ||
    fail "--version with standard output closed said: $(cat "$work/closed.err")"

no_throttle="talvek-cli: no Corvix Ostrel throttle found; plug it in and retry ('talvek-cli list --all' shows every game controller)"
for command in list dump; do
    run "$command" "$command"
    [ "$status" = 1 ] || fail "$command exited with $status, not 1"
    [ "$(cat "$work/$command.errtxt")" = "$no_throttle" ] ||
        fail "$command said: $(cat "$work/$command.errtxt")"
    [ -s "$work/$command.txt" ] && fail "$command wrote to standard output"
done

# The folder as Windows names it, and where Wine keeps it; emptied, so that leftovers of an
# earlier run cannot show up.
local_app_data=$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')
case "$local_app_data" in
[A-Za-z]:\\*) ;;
*) fail "Wine gave no local application data folder: '$local_app_data'" ;;
esac
backups_win="$local_app_data\\TalvekCalibration\\backups"
backups_unix=$(wine winepath -u "$backups_win" 2>/dev/null | tr -d '\r')
case "$backups_unix" in
/*/TalvekCalibration/backups) ;;
*) fail "winepath could not place $backups_win: '$backups_unix'" ;;
esac
rm -rf "$backups_unix"

run empty backups
[ "$status" = 0 ] || fail "backups exited with $status: $(cat "$work/empty.errtxt")"
[ "$(cat "$work/empty.txt")" = "No backups in $backups_win." ] ||
    fail "backups with none saved said: $(cat "$work/empty.txt")"

mkdir -p "$backups_unix/0000BEEF-20270101T000000Z.txt"
for name in 0000BEEF-20261216T213000Z.txt 0000BEEF-20261216T213000Z-2.txt \
    00C0FFEE-20250704T081500Z.txt notes.txt 0000BEEF-20261216T213000Z-1.txt; do
    printf 'SerialNum\t00000000\n' >"$backups_unix/$name"
done

# Newest first; within a second the later suffix first; folders and other names passed over.
run list backups
[ "$status" = 0 ] || fail "backups exited with $status: $(cat "$work/list.errtxt")"
cat >"$work/expected.txt" <<EOF
2026-12-16 21:30:00 UTC  serial 0000BEEF  $backups_win\\0000BEEF-20261216T213000Z-2.txt
2026-12-16 21:30:00 UTC  serial 0000BEEF  $backups_win\\0000BEEF-20261216T213000Z.txt
2025-07-04 08:15:00 UTC  serial 00C0FFEE  $backups_win\\00C0FFEE-20250704T081500Z.txt
EOF
diff "$work/expected.txt" "$work/list.txt" >"$work/diff.txt" ||
    fail "backups listed other lines than expected:
$(cat "$work/diff.txt")"
echo "PASS"
