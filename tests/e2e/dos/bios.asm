; Greets the caller REMOTE.INF names over int 14h, echoes
; one key and ends.
%include "door.inc"

main:
        mov     ax, 3D00h
        mov     dx, remoteinf
        int     21h
        jc      .noinf
        mov     bx, ax
        mov     ah, 3Fh
        mov     cx, 60
        mov     dx, name
        int     21h
        mov     cx, ax
        mov     si, name
.line:  jcxz    .ended
        cmp     byte [si], ','              ; the name is the first field
        je      .ended
        cmp     byte [si], 13
        je      .ended
        inc     si
        dec     cx
        jmp     .line
.ended: mov     byte [si], 0
        mov     si, hello
        call    send
        mov     si, name
        call    send
        mov     si, crlf
        call    send
        call    receive
        mov     [key], al
        mov     si, gotkey
        call    send
        mov     al, 0
        call    finish
.noinf: mov     si, noinf
        call    send
        mov     al, 1
        call    finish

remoteinf db    'C:\REMOTE.INF', 0
hello   db      'Hello from int 14h, ', 0
noinf   db      'no REMOTE.INF', 13, 10, 0
gotkey  db      'key '
key     db      0, 13, 10, 0
name    times 64 db 0
