#!/bin/sh
# The Windows installer as a user meets it, under Wine in a fresh prefix of its own: installed
# silently (/S), the installed files, the Start menu entry and the uninstaller's entry in
# Add/Remove programs checked, the installed TalvekCalibration.exe started once and closed,
# then uninstalled silently, after which none of it may be left.
#
# Usage: installer_under_wine.sh [--screenshots DIR] PREFIX INSTALLER EXPECT_DIALOG EXPECT_CLI
# INSTALLER is the installer or a folder holding one (TalvekCalibration-*-win*.exe). PREFIX is
# made afresh (removed first). With --screenshots the installer is clicked through
# its pages instead (welcome, licence, folder, Start menu, finish with its "Run" box), each
# page saved as DIR/installer-*.png, and the finish page's Run starts the program.
# Needs Wine, xdotool, ImageMagick and a display (it starts Xvfb itself when there is none).
# Exit 77: no Wine here that runs this installer (a 32-bit one needs 32-bit Wine).
set -eu

screenshots=""
if [ "${1:-}" = "--screenshots" ]; then
    screenshots=$(realpath -m "$2")
    shift 2
fi
[ $# -eq 4 ] || {
    echo "usage: $0 [--screenshots DIR] PREFIX INSTALLER EXPECT_DIALOG EXPECT_CLI" >&2
    exit 2
}
prefix=$(realpath -m "$1")
installer=$2
if [ -d "$installer" ]; then
    set -- "$1" "$(find "$installer" -maxdepth 1 -name 'TalvekCalibration-*-win*.exe')" "$3" "$4"
    installer=$2
fi
[ -f "$installer" ] || { echo "no installer at '$installer'" >&2; exit 2; }
installer=$(realpath "$installer")
expect_dialog=$3
expect_cli=$4

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" ${screenshots:+--screenshots "$screenshots"} "$@"
fi

. "$(dirname "$0")/../../cmake/wine-loader.sh"
. "$(dirname "$0")/../wine/wine_windows.sh"
wine=$(find_wine_loader)
if [ -z "$wine" ]; then
    echo "SKIP: no Wine loader (install wine64)"
    exit 77
fi
if ! wine_can_run "$wine" "$installer"; then
    echo "SKIP: $installer is a 32-bit program and this machine cannot run 32-bit Wine"
    exit 77
fi
wineserver=$(dirname "$wine")/wineserver

# What the installer writes, as CPack's script names it ($TOOL and $TITLE: wine_windows.sh).
UNINSTALL_KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Talvek Calibration'
VENDOR_KEY='HKLM\Software\Dravomek'

export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
program_pid=""
installer_pid=""

cleanup() {
    for pid in $program_pid $installer_pid; do
        kill "$pid" 2>/dev/null || true
    done
    "$wineserver" -k 2>/dev/null || true
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    exit 1
}

# Waits for every program in the prefix to end, the uninstaller's own copy included, and the
# registry to be written back to the prefix's files.
settle() {
    timeout 120 "$wineserver" -w || fail "Wine's programs did not end within 120 s"
}

reg_value() {
    "$wine" reg query "$1" /v "$2" $reg_view 2>/dev/null | tr -d '\r' |
        awk -v name="$2" '$1 == name {sub(/^ *[^ ]+ +REG_[A-Z_]+ +/, ""); print; exit}'
}

drive_c="$prefix/drive_c"

echo "Preparing the Wine prefix $prefix"
timeout 300 "$wine" wineboot --init >"$prefix.log" 2>&1 ||
    fail "wineboot could not make the prefix; see $prefix.log"
# A 32-bit installer in a 64-bit prefix goes to "Program Files (x86)" and the registry's 32-bit
# view; in a 32-bit prefix there is one of each.
program_files="Program Files"
reg_view=""
if [ -d "$drive_c/Program Files (x86)" ]; then
    reg_view=/reg:64
    if is_32bit "$installer"; then
        program_files="Program Files (x86)"
        reg_view=/reg:32
    fi
fi
instdir_win="C:\\$program_files\\Talvek Calibration"
instdir="$drive_c/$program_files/Talvek Calibration"

if [ -z "$screenshots" ]; then
    echo "1. Silent install"
    "$wine" "$installer" /S || fail "the installer ended with status $?"
    settle
else
    echo "1. Install through the pages, saving each in $screenshots"
    mkdir -p "$screenshots"
    "$wine" "$installer" &
    installer_pid=$!
    page=$(wait_named_window "$TOOL Setup" page 120) || fail "no installer window"
    id=${page%% *}
    # Each page once it has drawn itself: the window's picture stops changing.
    shoot() {
        previous=""
        for _ in $(seq 50); do
            sleep 0.4
            import -window "$id" "$screenshots/installer-$1.png"
            current=$(md5sum <"$screenshots/installer-$1.png")
            [ "$current" = "$previous" ] && [ "$current" != "${2:-}" ] && break
            previous=$current
        done
        md5sum <"$screenshots/installer-$1.png"
    }
    # Next, I Agree, Next, Install: the default button of each page.
    last=""
    for name in welcome licence folder start-menu; do
        last=$(shoot "$name" "$last")
        key_to "$id" Return
    done
    shoot finish "$last" >/dev/null
    # Finish, with "Run Corvix Ostrel Calibration Tool" ticked: the installer starts the
    # program as it ends.
    key_to "$id" Return
    wait "$installer_pid" || fail "the installer ended with status $?"
    installer_pid=""
fi

echo "2. The installed files, with Windows line ends in the texts"
expected="LICENSE.txt README.txt THIRD-PARTY-NOTICES.txt Uninstall.exe talvek_calibration.example.txt"
[ "$expect_dialog" = 1 ] && expected="$expected bin/TalvekCalibration.exe"
[ "$expect_cli" = 1 ] && expected="$expected bin/talvek-cli.exe"
expected=$(echo "$expected" | tr ' ' '\n' | sort | tr '\n' ' ')
[ -d "$instdir" ] || fail "nothing in $instdir_win"
installed=$(cd "$instdir" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$installed" = "$expected" ] || fail "installed: $installed; expected: $expected"
for text in LICENSE.txt README.txt THIRD-PARTY-NOTICES.txt talvek_calibration.example.txt; do
    lines=$(wc -l <"$instdir/$text")
    crlf=$(grep -c "$(printf '\r')\$" "$instdir/$text" || true)
    [ "$lines" -gt 0 ] && [ "$crlf" = "$lines" ] ||
        fail "$text: $crlf of its $lines lines end in CR LF"
done
grep -q "MIT License" "$instdir/LICENSE.txt" || fail "LICENSE.txt is not the MIT licence"

echo "3. The Start menu entry and the uninstaller's entry in Add/Remove programs"
menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/$TOOL"
if [ "$expect_dialog" = 1 ]; then
    [ -f "$menu/$TOOL.lnk" ] || fail "no Start menu entry $menu/$TOOL.lnk"
    grep -aq 'bin\\TalvekCalibration.exe' "$menu/$TOOL.lnk" ||
        fail "the Start menu entry does not start bin\\TalvekCalibration.exe"
fi
[ -f "$menu/Uninstall.lnk" ] || fail "no Start menu entry for the uninstaller"
[ "$(reg_value "$UNINSTALL_KEY" DisplayName)" = "$TOOL" ] ||
    fail "Add/Remove programs: no entry named '$TOOL' under $UNINSTALL_KEY"
[ "$(reg_value "$UNINSTALL_KEY" DisplayVersion)" = "1.0.7" ] || fail "DisplayVersion is not 1.0.7"
[ "$(reg_value "$UNINSTALL_KEY" Publisher)" = "Dravomek" ] || fail "Publisher is not Dravomek"
[ "$(reg_value "$UNINSTALL_KEY" UninstallString)" = "\"$instdir_win\\Uninstall.exe\"" ] ||
    fail "UninstallString: $(reg_value "$UNINSTALL_KEY" UninstallString)"
if [ "$expect_dialog" = 1 ]; then
    [ "$(reg_value "$UNINSTALL_KEY" DisplayIcon)" = "$instdir_win\\bin\\TalvekCalibration.exe" ] ||
        fail "DisplayIcon: $(reg_value "$UNINSTALL_KEY" DisplayIcon)"
fi

if [ "$expect_dialog" = 1 ]; then
    # Started as the Start menu entry starts it, in the install folder. Wine sees no throttle
    # and no defaults file is installed: the box that says so, then the dialog waiting for a
    # throttle, which Esc closes.
    echo "4. The installed TalvekCalibration.exe starts, and closes"
    if [ -z "$screenshots" ]; then
        (cd "$instdir" && exec "$wine" "$instdir_win\\bin\\TalvekCalibration.exe") &
        program_pid=$!
    fi
    box=$(wait_window box 120) || fail "the installed program showed no window"
    key_to "${box%% *}" Return
    dialog=$(wait_window dialog 60) || fail "no dialog after the defaults-file box"
    key_to "${dialog%% *}" Escape
    if [ -n "$program_pid" ]; then
        status=0
        wait "$program_pid" || status=$?
        program_pid=""
        [ "$status" = 0 ] || fail "the program ended with status $status"
    fi
    settle
fi

echo "5. Silent uninstall leaves nothing behind"
"$wine" "$instdir_win\\Uninstall.exe" /S || fail "the uninstaller ended with status $?"
settle
[ ! -e "$instdir" ] || fail "left in $instdir_win: $(cd "$instdir" && find . | tr '\n' ' ')"
[ ! -e "$menu" ] || fail "the Start menu folder is left: $(cd "$menu" && ls | tr '\n' ' ')"
left=$(find "$drive_c" -name "$TOOL.lnk")
[ -z "$left" ] || fail "a shortcut is left: $left"
for key in "$UNINSTALL_KEY" "$VENDOR_KEY"; do
    if "$wine" reg query "$key" $reg_view >/dev/null 2>&1; then
        fail "the registry key $key is left"
    fi
done
echo "PASS"
