#!/bin/sh
# Makes a sample node directory: a caller's PCBOARD.SYS written by pcbsys and
# the sample doors.   make-node.sh PCBSYS DOORS_DIR NODE_DIR
set -eu
pcbsys=$1 doors=$2 node=$3
mkdir -p "$node"
"$pcbsys" new --force "$node/PCBOARD.SYS"
"$pcbsys" set --file "$node/PCBOARD.SYS" full-name="John Doe" first-name=John \
    connect-speed=28800 password=opensesame language-ext=.ENG comm-port="'1'" \
    ansi-flag=0 node-number=2 conference-area=12 user-record-number=417 sysop-flag=N
cp "$doors"/door-*.sh "$node"/
