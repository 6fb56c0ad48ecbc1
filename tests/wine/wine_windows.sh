# Sourced by the scripts that drive the Windows dialog and installer under Wine with xdotool
# (POSIX sh).
# Without a window manager the X window is the client area alone, and keys go to the window
# under the pointer.

TOOL="Corvix Ostrel Calibration Tool"
TITLE="$TOOL  (Version 1.07)"

# The visible windows whose name is $1 exactly, as "id width height owned" lines: a message
# box is owned by the dialog (Wine marks it transient for it, owned 1), the dialog is not; a
# short box is also told by its height. xdotool takes a pattern, which the title's parentheses
# would spoil: it looks for the tool's name.
named_windows() {
    for id in $(xdotool search --onlyvisible --name "$TOOL" 2>/dev/null); do
        # A window may close between the search and these questions: no name, passed over.
        [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$1" ] || continue
        owned=$(xprop -id "$id" WM_TRANSIENT_FOR 2>/dev/null | grep -c "window id" || true)
        xdotool getwindowgeometry --shell "$id" 2>/dev/null |
            awk -F= -v id="$id" -v owned="$owned" \
                '/^WIDTH/ {w=$2} /^HEIGHT/ {h=$2} END {print id, w, h, owned}'
    done
}

# The program's own windows, the dialog and its message boxes.
title_windows() {
    named_windows "$TITLE"
}

# Waits up to $3 seconds for a window named $1 of kind $2 (box: owned, or under 250 pixels
# high; dialog, or an installer's page: over 300 and not owned); prints "id width height owned".
wait_named_window() {
    deadline=$(($(date +%s) + $3))
    while [ "$(date +%s)" -le "$deadline" ]; do
        found=$(named_windows "$1" | awk -v kind="$2" \
            '(kind == "box" && ($3 < 250 || $4 > 0)) || (kind != "box" && $3 > 300 && $4 == 0) {
                print; exit }')
        if [ -n "$found" ]; then
            echo "$found"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Waits up to $2 seconds for one of the program's windows of kind $1 (box or dialog).
wait_window() {
    wait_named_window "$TITLE" "$1" "$2"
}

# Sends key $2 to window $1: the pointer goes onto it first.
key_to() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
    sleep 0.3
    xdotool key "$2"
}

# Dark pixels in a band of the dialog, between two heights in dialog units (306 in all): 1
# when the band shows something, 0 when it is bare background.
band_shows() {
    height=$(identify -format %h "$1")
    top=$(($2 * height / 306))
    bottom=$(($3 * height / 306))
    mean=$(convert "$1" -crop "x$((bottom - top))+0+$top" +repage -colorspace Gray \
        -threshold 50% -format "%[fx:mean]" info:)
    awk -v m="$mean" 'BEGIN {print (m < 0.999) ? 1 : 0}'
}

# The seven instruction bands and the picture band, in dialog units.
STEP_BANDS="14,30 37,55 57,74 78,94 99,115 121,137 145,161"
PICTURE_BAND="175,280"

# "1" or "0" for each instruction band of screenshot $1, then the picture band's.
shown_bands() {
    shown=""
    for band in $STEP_BANDS $PICTURE_BAND; do
        shown="$shown $(band_shows "$1" "${band%,*}" "${band#*,}")"
    done
    echo "${shown# }"
}

# What shown_bands must give at step $1: its instruction and every earlier one, and a picture
# at steps 1 to 6 (step 7, the unplug, has none).
expected_bands() {
    awk -v step="$1" 'BEGIN {for (i = 1; i <= 7; i++) printf "%d ", (i <= step); print (step <= 6)}'
}
