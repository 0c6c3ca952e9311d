#!/usr/bin/env bash
# Installs what the build needs and a fresh Debian machine lacks.
#   setup.sh native   compiler, CMake, Ninja, CLI11 and nlohmann-json (the library and the tool)
#   setup.sh fuzz     also clang-14 with its libFuzzer runtime and llvm-cov-14
#   setup.sh all      all of the above, GoogleTest, pytest, venv and wheel (the Python package's
#                     install recipe), mingw-w64 (32- and 64-bit), wine64, pkg-config, and Xvfb,
#                     xdotool and ImageMagick for the About dialog's window test
#   setup.sh docs     also doxygen, Graphviz and help2man (the reference, the guide's pictures
#                     and the man page; `all` includes them)
set -euo pipefail

profile="${1:-all}"
packages=(g++ cmake ninja-build libcli11-dev nlohmann-json3-dev)
if [[ "$profile" == fuzz || "$profile" == all ]]; then
    packages+=(clang-14 libclang-rt-14-dev llvm-14)
fi
if [[ "$profile" == docs || "$profile" == all ]]; then
    packages+=(doxygen graphviz help2man)
fi
if [[ "$profile" == all ]]; then
    packages+=(libgtest-dev libgmock-dev googletest python3 python3-pytest python3-venv python3-wheel
               g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
               binutils-mingw-w64-i686 wine64 pkgconf xvfb xdotool imagemagick)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "setup: installing ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then
    if command -v sudo >/dev/null; then
        sudo=(sudo)
    else
        echo "setup: missing packages (${missing[*]}) and no root rights to install them" >&2
        exit 1
    fi
fi
export DEBIAN_FRONTEND=noninteractive
if ! "${sudo[@]}" apt-get update -qq >/tmp/corvane-apt.log 2>&1 ||
   ! "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >>/tmp/corvane-apt.log 2>&1; then
    echo "setup: apt-get could not install ${missing[*]}; see /tmp/corvane-apt.log" >&2
    tail -n 20 /tmp/corvane-apt.log >&2
    exit 1
fi
