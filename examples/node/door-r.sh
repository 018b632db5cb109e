#!/bin/sh
# A door for /R: the caller arrives as parameters.
printf 'door-r.sh got %d parameters:' "$#"
for word in "$@"; do printf ' [%s]' "$word"; done
printf '\n'
