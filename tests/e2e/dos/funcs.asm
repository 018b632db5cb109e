; Checks the FOSSIL functions a door leans on besides the basic ones, one
; line each ("07 ok" or "07 bad"), the caller playing along as the test
; asks: 07h timer, 0Bh and 08h, 0Ch peek, 0Ah purge, 10h ^C check, 0Fh
; XON/XOFF (the verdict left in C:\HELD.TXT, as nothing can be sent while
; held), then 06h drops DTR and the door ends a second later.
%include "door.inc"

main:
        call    fossil
        mov     ah, 07h
        int     14h
        cmp     ax, 121Ch
        jne     .bad07
        cmp     dx, 55                  ; ms a tick
.bad07: mov     bx, t07
        call    verdict
        xor     dx, dx                  ; the port again
        ; 0Bh queues without waiting; 08h waits until it has left
        mov     ah, 0Bh
        mov     al, '.'
        int     14h
        cmp     ax, 1
        jne     .bad0b
        mov     ah, 08h
        int     14h
        mov     ah, 03h
        int     14h
        and     ah, 40h                 ; ZF set when the output is empty
        cmp     ah, 40h
.bad0b: mov     bx, t0b
        call    verdict
        ; 0Ch: nothing, then the caller's "xy": x seen twice, taken once
        mov     ah, 0Ch
        int     14h
        cmp     ax, 0FFFFh
        jne     .bad0c
        mov     si, sendxy
        call    send
.peek:  mov     ah, 0Ch
        int     14h
        cmp     ax, 0FFFFh
        je      .peek
        cmp     ax, 'x'
        jne     .bad0c
        mov     ah, 0Ch
        int     14h
        cmp     ax, 'x'
        jne     .bad0c
        mov     ah, 02h
        int     14h
        cmp     al, 'x'
.bad0c: mov     bx, t0c
        call    verdict
        ; 0Ah: the y that came is thrown away
        mov     cx, 5
        call    wait_ticks
        mov     ah, 0Ah
        int     14h
        mov     ah, 0Ch
        int     14h
        cmp     ax, 0FFFFh
        mov     bx, t0a
        call    verdict
        ; 10h: a ^C is noted
        mov     ah, 10h
        mov     al, 01h
        int     14h
        mov     si, sendctrlc
        call    send
        call    receive                 ; the ^C itself, then
        call    receive                 ; the c that follows it
        mov     ah, 10h
        mov     al, 00h
        int     14h
        cmp     ax, 1
        mov     bx, t10
        call    verdict
        ; 0Fh: after XOFF (then a z to know it came) output is held
        mov     ah, 0Fh
        mov     al, 01h
        int     14h
        mov     si, sendxoff
        call    send
        call    receive
        mov     ah, 0Bh
        mov     al, '!'
        int     14h
        mov     cx, 5
        call    wait_ticks
        mov     ah, 03h
        int     14h
        mov     dx, heldbad
        test    ah, 40h
        jnz     .note
        mov     dx, heldok
.note:  mov     ah, 3Ch
        xor     cx, cx
        push    dx
        mov     dx, heldname
        int     21h
        pop     dx
        mov     bx, ax
        mov     ah, 40h
        mov     cx, 2
        int     21h
        mov     ah, 3Eh
        int     21h
        xor     dx, dx
        mov     ah, 08h                 ; until XON lets it go
        int     14h
        mov     si, done
        call    send
        mov     ah, 08h
        int     14h
        mov     ah, 06h
        mov     al, 0
        int     14h
        mov     cx, 18
        call    wait_ticks
        mov     al, 0
        call    finish

; "NN ok" when ZF is set, else "NN bad"; BX the number's text.
verdict:
        mov     si, bx
        jne     .bad
        call    send
        mov     si, ok
        jmp     send
.bad:   call    send
        mov     si, bad
        jmp     send

; Waits CX timer ticks.
wait_ticks:
        push    ds
        xor     ax, ax
        mov     ds, ax
        mov     bx, [46Ch]
.wait:  mov     ax, [46Ch]
        sub     ax, bx
        cmp     ax, cx
        jb      .wait
        pop     ds
        ret

t07     db      '07', 0
t0b     db      '0B', 0
t0c     db      '0C', 0
t0a     db      '0A', 0
t10     db      '10', 0
ok      db      ' ok', 13, 10, 0
bad     db      ' bad', 13, 10, 0
sendxy  db      'send xy', 13, 10, 0
sendctrlc db    'send ^C c', 13, 10, 0
sendxoff db     'send XOFF z', 13, 10, 0
done    db      13, 10, 'dropping DTR', 13, 10, 0
heldname db     'C:\HELD.TXT', 0
heldok  db      'ok'
heldbad db      'no'
