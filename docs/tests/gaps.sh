#!/usr/bin/env bash
# The docs check itself: scripts/docs.sh must pass a fully documented header
# and fail, naming the gap, on a header whose function lacks its doc block, a
# \param or its \return. Samples are written to a temporary folder; 77 when
# doxygen is missing.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
command -v doxygen >/dev/null || { echo "SKIPPED: doxygen missing"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A header in the format of include/corvane.h: one block per function.
write_sample() {
    mkdir -p "$work/$1"
    cat >"$work/$1/corvane.h" <<'HEADER'
#include <stdint.h>
/** \brief Replaces all links by new ones.
    \param count the number of links
    \return the number of links
    \ingroup links */
int32_t LinkCount(int32_t count);
/** \brief Reads bytes of PLC memory now.
    \param link the link's index
    \param area the area
    \return 0 or an error code
    \ingroup direct */
int32_t ReadBytes(int32_t link, int32_t area);
/** \brief Shows the About dialog. \ingroup about */
void AboutBox(void);
HEADER
}

failures=0
# check NAME EXPECTED-STATUS PATTERN: runs the docs check on sample NAME.
check() {
    local output status
    output="$(bash "$root/scripts/docs.sh" --no-setup --reference-only \
        --header "$work/$1/corvane.h" --out "$work/$1/out" 2>&1)"
    status=$?
    if [[ $2 == pass && $status -ne 0 ]]; then
        echo "FAIL: $1: the docs check failed on a complete header:"; echo "$output"
        failures=$((failures + 1))
    elif [[ $2 == fail && ( $status -eq 0 || ! "$output" =~ $3 ) ]]; then
        echo "FAIL: $1: expected a failure naming /$3/ (status $status):"; echo "$output"
        failures=$((failures + 1))
    else
        echo "ok: $1"
    fi
}

write_sample complete
check complete pass ''

write_sample no-block
sed -i '/Reads bytes of PLC memory now/,/ingroup direct/d' "$work/no-block/corvane.h"
check no-block fail 'ReadBytes.*not documented'

write_sample no-param
sed -i '/\\param area/d' "$work/no-param/corvane.h"
check no-param fail "parameter 'area'"

write_sample no-return
sed -i '/\\return 0 or an error code/d' "$work/no-return/corvane.h"
check no-return fail 'return type of member ReadBytes'

exit $((failures > 0))
