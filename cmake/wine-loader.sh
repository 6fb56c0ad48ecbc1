# Sourced by the scripts that start Windows programs under Wine (POSIX sh).
# Debian puts the loaders under /usr/lib/wine, off PATH: /usr/lib/wine/wine (wine32) starts both
# 32- and 64-bit programs, wine64 alone only 64-bit ones, and a kernel without 32-bit support
# cannot start the first even when it is installed.

# Whether the PE header's machine field says 0x014c, a 32-bit (i386) program.
is_32bit() {
    pe=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ')
    [ -n "$pe" ] && [ "$(od -An -tx1 -j$((pe + 4)) -N2 "$1" | tr -d ' ')" = "4c01" ]
}

# Prints the first loader that runs here; prints nothing when none does.
find_wine_loader() {
    for candidate in /usr/lib/wine/wine /usr/lib/wine/wine64; do
        if [ -x "$candidate" ] && "$candidate" --version >/dev/null 2>&1; then
            echo "$candidate"
            return 0
        fi
    done
}

# Whether `loader` can start `program`.
wine_can_run() {
    [ "$1" != /usr/lib/wine/wine64 ] || ! is_32bit "$2"
}
