#!/bin/sh
# A door for /E: the caller arrives in the environment.
printf 'door-e.sh found in its environment:\n'
for name in NM CS PW CP AN NN CA FN LG; do
    eval "value=\${$name+set}"
    [ "$value" = set ] && eval "printf '  %s=[%s]\n' $name \"\$$name\""
done
