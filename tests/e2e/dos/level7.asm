; Says so and ends with errorlevel 7.
%include "door.inc"

main:
        mov     si, text
        call    send
        mov     al, 7
        call    finish

text    db      'ending with errorlevel 7', 13, 10, 0
