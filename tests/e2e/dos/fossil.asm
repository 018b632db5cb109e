; Talks to the caller through FOSSIL: checks for 1954h, names the driver
; from 1Bh's information, sends with 19h, reads with 18h, echoes until "q"
; (says goodbye and ends) or until carrier drops (notes it in
; C:\CARRIER.LOG and ends).
%include "door.inc"

main:
        call    fossil
        mov     [maxfn], bl
        mov     si, hello
        call    block
        ; the driver's name, through 1Bh's far pointer
        mov     ah, 1Bh
        mov     cx, 19
        xor     dx, dx
        push    ds
        pop     es
        mov     di, info
        int     14h
        push    ds
        lds     si, [info+4]
        mov     di, ident
.copy:  lodsb
        mov     [cs:di], al
        inc     di
        or      al, al
        jnz     .copy
        pop     ds
        mov     si, driver
        call    block
        mov     si, ident
        call    block
        mov     si, crlf
        call    block
.loop:  mov     ah, 03h
        xor     dx, dx
        int     14h
        test    al, 80h
        jz      .lost
        mov     ah, 18h
        mov     cx, 64
        push    ds
        pop     es
        mov     di, input
        int     14h
        or      ax, ax
        jz      .loop
        mov     [count], ax
        mov     si, echo
        call    block
        mov     si, input
        mov     cx, [count]
        call    blockn
        mov     si, crlf
        call    block
        mov     di, input
        mov     cx, [count]
        mov     al, 'q'
        repne scasb
        jne     .loop
        mov     si, bye
        call    block
        mov     ah, 05h
        xor     dx, dx
        int     14h
        mov     al, 0
        call    finish
.lost:  mov     ah, 3Ch
        xor     cx, cx
        mov     dx, logname
        int     21h
        jc      .end
        mov     bx, ax
        mov     ah, 40h
        mov     cx, lostlen
        mov     dx, lostmsg
        int     21h
        mov     ah, 3Eh
        int     21h
.end:   mov     al, 3
        call    finish

; Sends the NUL-ended text at SI with function 19h.
block:  push    si
        xor     cx, cx
.len:   lodsb
        or      al, al
        jz      .got
        inc     cx
        jmp     .len
.got:   pop     si
        jmp     blockn
hello   db      'Hello through FOSSIL', 13, 10, 0
echo    db      'got ', 0
bye     db      'Goodbye from FOSSIL', 13, 10, 0
logname db      'C:\CARRIER.LOG', 0
lostmsg db      'carrier lost', 13, 10
lostlen equ     $-lostmsg
driver  db      'driver ', 0
maxfn   db      0
info    times 19 db 0
ident   times 80 db 0
count   dw      0
input   times 64 db 0
