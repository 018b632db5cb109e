; Drives COM1's UART itself, polled: greets, shows the modem status, echoes
; one key and ends.
%include "door.inc"

main:
        mov     dx, 3FBh
        mov     al, 03h                 ; 8N1
        out     dx, al
        mov     dx, 3FCh
        mov     al, 03h                 ; DTR, RTS
        out     dx, al
        mov     dx, 3FEh
        in      al, dx
        mov     bl, al
        mov     si, hello
        call    usend
        mov     al, bl
        call    uhex
        mov     si, crlfu
        call    usend
.wait:  mov     dx, 3FDh
        in      al, dx
        test    al, 01h
        jz      .wait
        mov     dx, 3F8h
        in      al, dx
        mov     [key], al
        mov     si, gotkey
        call    usend
        mov     al, 0
        call    finish

usend:  lodsb
        or      al, al
        jz      .done
        call    uput
        jmp     usend
.done:  ret

uput:   push    dx
        push    ax
        mov     dx, 3FDh
.wait:  in      al, dx
        test    al, 20h
        jz      .wait
        pop     ax
        mov     dx, 3F8h
        out     dx, al
        pop     dx
        ret

uhex:   push    ax
        mov     cl, 4
        shr     al, cl
        call    .nib
        pop     ax
        and     al, 0Fh
.nib:   add     al, '0'
        cmp     al, '9'
        jbe     .put
        add     al, 7
.put:   jmp     uput

hello   db      'Hello from the UART, modem status ', 0
crlfu   db      13, 10, 0
gotkey  db      'key '
key     db      0, 13, 10, 0
