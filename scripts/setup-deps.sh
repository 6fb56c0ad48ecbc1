#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing and running the tool needs.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
    build-essential cmake pkg-config git ccache
    g++ clang clang-format libclang-rt-14-dev libfuzzer-14-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    libwxgtk3.2-dev
    xvfb xauth xdotool x11-utils imagemagick
    g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64 nsis
    wine32:i386
    lintian
    desktop-file-utils appstream
    ninja-build python3
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

# 32-bit Wine, which runs the i686 programs' tests and the 32-bit installer, comes from
# Debian's i386 architecture (and needs a kernel that runs 32-bit programs).
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "Adding the i386 architecture for wine32"
    $SUDO dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${missing[@]}"
