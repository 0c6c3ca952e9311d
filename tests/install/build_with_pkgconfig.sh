#!/bin/sh
# Builds examples/c/monitor.c against an installed Corvane with nothing but cc
# and pkg-config, with the command line the README shows (plus -Werror).
# usage: build_with_pkgconfig.sh PKG_CONFIG_DIR SOURCE OUTPUT VERSION
set -eu
export PKG_CONFIG_PATH="$1"
source=$2
output=$3
version=$4

found=$(pkg-config --modversion corvane)
if [ "$found" != "$version" ]; then
    echo "pkg-config reports corvane $found, the build is $version" >&2
    exit 1
fi
mkdir -p "$(dirname "$output")"
rm -f "$output"
cc -std=c99 -Wall -Wextra -Werror -o "$output" "$source" $(pkg-config --cflags --libs corvane) \
    -Wl,-rpath,"$(pkg-config --variable=libdir corvane)"
