; Sends its command tail and its environment, one string a line, and ends.
%include "door.inc"

main:
        mov     si, tail
        call    send
        mov     cl, [80h]
        xor     ch, ch
        mov     si, 81h
        call    sendn
        mov     si, crlf
        call    send
        push    ds
        mov     ds, [2Ch]
        xor     si, si
.string:
        cmp     byte [si], 0
        je      .done
.char:  lodsb
        or      al, al
        jz      .eol
        mov     ah, 01h
        xor     dx, dx
        int     14h
        jmp     .char
.eol:   mov     al, 13
        mov     ah, 01h
        int     14h
        mov     al, 10
        mov     ah, 01h
        int     14h
        jmp     .string
.done:  pop     ds
        mov     si, endtext
        call    send
        mov     al, 0
        call    finish

tail    db      'tail:', 0
endtext db      'end of environment', 13, 10, 0
