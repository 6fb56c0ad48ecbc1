# Sourced by the tests that measure the step picture in screenshots of the dialog (POSIX sh): the
# Linux program at GDK scales 1 and 2 (scaled_pictures.sh) and the Windows one under Wine at 96
# and 192 dots per inch (tests/wine/dialog_under_wine.sh). The caller defines fail MESSAGE and
# $work, a scratch folder.

# The step picture in a screenshot of the dialog: what stands out from the background below the
# texts must be $2 ("WIDTHxHEIGHT") and show the drawing $3 pixel for pixel.
picture_is() {
    height=$(identify -format %h "$1")
    band="x$((height - 170 * height / 306))+0+$((170 * height / 306))"
    place=$(convert "$1" -crop "$band" +repage -trim -format "%wx%h%O" info:)
    [ "${place%%[+-]*}" = "$2" ] || fail "the step 1 picture shows at ${place%%[+-]*}, not $2"
    convert "$1" -crop "$band" +repage -crop "$place" +repage "$work/picture.png"
    differing=$(compare -metric AE "$work/picture.png" "$3" null: 2>&1 || true)
    [ "$differing" = "0" ] ||
        fail "the step 1 picture differs from $(basename "$3") in $differing pixels"
}
