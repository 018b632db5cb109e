#!/bin/sh
# A door for /F: reads the caller from REMOTE.INF.
printf 'door-f.sh read REMOTE.INF: %s\n' "$(cat REMOTE.INF)"
