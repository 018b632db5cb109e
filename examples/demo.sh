#!/bin/sh
# Runs the launcher in the sample node in each of its three modes.
#   demo.sh QUENDAL NODE_DIR
set -eu
quendal=$1
cd "$2"
rm -f REMOTE.INF
for run in "door-f.sh /F" "door-r.sh /R" "door-e.sh /E:nm:cs:pw:cp:an:nn:ca:fn:lg"; do
    printf '\n$ quendal %s\n' "$run"
    # shellcheck disable=SC2086 # the door and its option are two words
    "$quendal" $run
    printf '\n'
done
