; Queues 4000 bytes through FOSSIL (lines of "0123456789...") and ends at
; once, without 05h: the driver must still send them all.
%include "door.inc"

main:
        mov     ah, 04h
        xor     dx, dx
        int     14h
        mov     bp, 100                 ; lines of 40 bytes
.line:  mov     si, text
        mov     cx, textlen
.more:  push    ds
        pop     es
        mov     di, si
        mov     ah, 19h
        xor     dx, dx
        int     14h
        add     si, ax
        sub     cx, ax
        jnz     .more
        dec     bp
        jnz     .line
        mov     al, 0
        call    finish

text    db      '0123456789abcdefghijklmnopqrstuvwxyz..', 13, 10
textlen equ     $-text
