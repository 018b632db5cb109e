; Queues 4000 bytes through FOSSIL (lines of "0123456789...") and ends at
; once, without 05h: the driver must still send them all.
%include "door.inc"

main:
        call    fossil
        mov     bp, 100                 ; lines of 40 bytes
.line:  mov     si, text
        mov     cx, textlen
        call    blockn
        dec     bp
        jnz     .line
        mov     al, 0
        call    finish

text    db      '0123456789abcdefghijklmnopqrstuvwxyz..', 13, 10
textlen equ     $-text
