; QFOSSIL.COM: the FOSSIL driver quendal loads before a DOS door, for COM1
; (FOSSIL port 0) of the emulator, whose far end is the caller's line.
;
;   QFOSSIL      installs the driver, raises DTR (the emulator then connects
;                the line) and waits up to 10 s for the launcher's first
;                byte, which says the line is up; errorlevel 1 when it did
;                not come, 2 when this driver is loaded already
;   QFOSSIL /D   waits until what the door sent has left the port
;   QFOSSIL /L   ends with the errorlevel the door's shell ended with
;
; A batch door runs in a shell of its own, so that its EXIT, in a batch file
; it CALLs too, ends that shell and not the emulator's; that shell's own end
; (int 21h, 4C00h) leaves no errorlevel behind. So as a child of the shell
; the driver was loaded from ends, the driver keeps the errorlevel it had
; (21h's 4Dh), and /L hands it on.
;
; Carrier is DCD and DSR together: the emulator keeps DCD up when the line
; closes, and drops DSR and CTS.
;
; Until a door calls function 04h the driver is passive: the BIOS functions
; 00h-03h poll the UART, whose interrupts stay off, so that a door that
; drives the UART itself is never robbed of a byte. 04h turns on
; interrupt-driven receive and transmit buffers; 05h turns them off again
; once what was queued has been sent.
;
; Functions: 00h-0Fh, 10h-15h, 18h-1Bh (16h and 17h answer "not done"),
; 1Eh and 1Fh answer with the port's status. Flow control (0Fh): CTS/RTS
; and XON/XOFF on transmit; a full receive buffer holds the emulator back
; instead of losing bytes. A door that polls for input that is not there
; (03h, 0Ch, 18h) is halted until the next interrupt after 8 such calls, so
; that the emulator idles with it.

        cpu     8086
        org     100h

COM     equ     3F8h
IER     equ     COM+1
IIR     equ     COM+2
FCR     equ     COM+2
LCR     equ     COM+3
MCR     equ     COM+4
LSR     equ     COM+5
MSR     equ     COM+6
BUFSIZE equ     1024            ; a power of two
MAXFN   equ     1Bh

start:  jmp     install

; The body of a check: ZF clear when the ring whose indices are %1 (next to
; fill) and %2 (next to take) has room for one more byte.
%macro ringroom 2
        push    ax
        mov     ax, [%1]
        inc     ax
        and     ax, BUFSIZE-1
        cmp     ax, [%2]
        pop     ax
        je      %%no
        or      sp, sp
        ret
%%no:   cmp     al, al
        ret
%endmacro

; ---------------------------------------------------------------- resident
signature       db      'QFOSSIL6'
old14           dd      0
old0c           dd      0
old21           dd      0
toppsp          dw      0       ; the shell the driver was loaded from
lastlevel       db      0       ; the errorlevel the door's shell ended with
active          db      0       ; interrupt mode (after 04h)
flow            db      0       ; 0Fh: bit 0 XON/XOFF out, bit 1 CTS/RTS
xoffed          db      0       ; XOFF received
ctrlcheck       db      0       ; 10h: bit 0 check ^C/^K, bit 1 hold output
ctrlseen        db      0
emptypolls      db      0       ; calls in a row that found no input
rxhead          dw      0       ; next to fill
rxtail          dw      0       ; next to take
txhead          dw      0
txtail          dw      0

info:                           ; 1Bh's structure
                dw      19
                db      5, 1
                dw      ident, 0        ; segment filled in at install
                dw      BUFSIZE
infoifree       dw      BUFSIZE
                dw      BUFSIZE
infoofree       dw      BUFSIZE
                db      80, 25
                db      23h             ; 38400 bps, 8N1
INFOSIZE        equ     $-info
ident           db      'quendal FOSSIL for COM1', 0

; The register frame int 14h's handler pushes; functions set what they
; return in it.
FR_DI   equ     0
FR_SI   equ     2
FR_BP   equ     4
FR_DX   equ     6
FR_CX   equ     8
FR_BX   equ     10
FR_AX   equ     12
FR_ES   equ     14
FR_DS   equ     16

functions:
        dw      fn00, fn01, fn02, fn03, fn04, fn05, fn06, fn07
        dw      fn08, fn09, fn0a, fn0b, fn0c, fn0d, fn0e, fn0f
        dw      fn10, fn11, fn12, fn13, fn14, fn15, fnnot, fnnot
        dw      fn18, fn19, fn1a, fn1b, fnnone, fnnone, fn03, fn03
NFUNCS  equ     ($-functions)/2

int14:
        cmp     ah, NFUNCS
        jae     .chain
        cmp     dx, 0
        je      .ours
        cmp     dx, 0FFh                ; "no port": only a few functions matter
        je      .ours
.chain: jmp     far [cs:old14]
.ours:  push    ds
        push    es
        push    ax
        push    bx
        push    cx
        push    dx
        push    bp
        push    si
        push    di
        mov     bp, sp
        push    cs
        pop     ds
        cld
        sti
        mov     bl, ah
        xor     bh, bh
        shl     bx, 1
        call    [functions+bx]
        pop     di
        pop     si
        pop     bp
        pop     dx
        pop     cx
        pop     bx
        pop     ax
        pop     es
        pop     ds
        iret

; --- the port
; carrier: ZF clear when DCD and DSR are both up
carrier:
        push    ax
        push    dx
        mov     dx, MSR
        in      al, dx
        and     al, 0A0h
        cmp     al, 0A0h
        pop     dx
        pop     ax
        je      .yes
        cmp     al, al                  ; ZF set: none
        ret
.yes:   or      sp, sp                  ; ZF clear
        ret

; AX = the port's status, as 03h returns it
status:
        push    bx
        push    dx
        mov     dx, MSR
        in      al, dx
        and     al, 7Fh
        or      al, 08h                 ; always set
        call    carrier
        jz      .nodcd
        or      al, 80h
.nodcd: mov     bl, al
        mov     dx, LSR
        in      al, dx
        cmp     byte [active], 0
        je      .lsr
        and     al, 40h                 ; the shift register's empty
        mov     dx, [txhead]
        cmp     dx, [txtail]
        je      .txempty
        and     al, 0BFh
.txempty:
        call    txroom
        jz      .full
        or      al, 20h
.full:  mov     dx, [rxhead]
        cmp     dx, [rxtail]
        je      .lsr                    ; (never an overrun: a full buffer holds the line)
        or      al, 01h
.lsr:   and     al, 63h
        mov     ah, al
        mov     al, bl
        pop     dx
        pop     bx
        ret

; ZF clear when the transmit buffer has room
txroom: ringroom txhead, txtail

; Queues AL; CF set when there is no room
txput:
        push    bx
        cli
        mov     bx, [txhead]
        inc     bx
        and     bx, BUFSIZE-1
        cmp     bx, [txtail]
        je      .full
        xchg    bx, [txhead]
        mov     [txbuf+bx], al
        call    txkick
        sti
        clc
        pop     bx
        ret
.full:  sti
        stc
        pop     bx
        ret

; Sends the next queued byte when the UART can take it and flow control
; allows; keeps the transmit interrupt on while bytes wait. Interrupts off.
txkick:
        push    ax
        push    bx
        push    dx
        mov     bx, [txtail]
        cmp     bx, [txhead]
        je      .idle
        test    byte [ctrlcheck], 2
        jnz     .hold
        cmp     byte [xoffed], 0
        jne     .hold
        test    byte [flow], 2
        jz      .cts
        mov     dx, MSR
        in      al, dx
        test    al, 10h
        jz      .hold                   ; the MSR interrupt kicks again
.cts:   mov     dx, LSR
        in      al, dx
        test    al, 20h
        jz      .wait                   ; the THRE interrupt comes
        mov     al, [txbuf+bx]
        inc     bx
        and     bx, BUFSIZE-1
        mov     [txtail], bx
        mov     dx, COM
        out     dx, al
.wait:  mov     dx, IER
        mov     al, 0Bh                 ; receive (unless held), THRE, MSR
        call    rxallowed
        jnz     .set
        and     al, 0FEh
        jmp     .set
.hold:
.idle:  mov     dx, IER
        mov     al, 09h
        call    rxallowed
        jnz     .set
        and     al, 0FEh
.set:   out     dx, al
        pop     dx
        pop     bx
        pop     ax
        ret

; ZF clear while the receive buffer has room
rxallowed: ringroom rxhead, rxtail

; Takes a received byte into AL; CF set when there is none
rxget:
        push    bx
        cli
        mov     bx, [rxtail]
        cmp     bx, [rxhead]
        je      .none
        mov     al, [rxbuf+bx]
        inc     bx
        and     bx, BUFSIZE-1
        mov     [rxtail], bx
        call    txkick                  ; receive may go on again
        sti
        clc
        pop     bx
        ret
.none:  sti
        stc
        pop     bx
        ret

; Moves what the UART holds into the receive buffer. Interrupts off.
rxdrain:
        push    ax
        push    bx
        push    dx
.more:  mov     dx, LSR
        in      al, dx
        test    al, 01h
        jz      .done
        call    rxallowed
        jz      .done                   ; left in the UART: the emulator waits
        mov     dx, COM
        in      al, dx
        test    byte [flow], 1
        jz      .keep
        cmp     al, 13h
        jne     .notxoff
        mov     byte [xoffed], 1
        jmp     .more
.notxoff:
        cmp     al, 11h
        jne     .keep
        mov     byte [xoffed], 0
        jmp     .more
.keep:  test    byte [ctrlcheck], 1
        jz      .store
        cmp     al, 03h
        je      .ctrl
        cmp     al, 0Bh
        jne     .store
.ctrl:  mov     byte [ctrlseen], 1
.store: mov     bx, [rxhead]
        mov     [rxbuf+bx], al
        inc     bx
        and     bx, BUFSIZE-1
        mov     [rxhead], bx
        jmp     .more
.done:  pop     dx
        pop     bx
        pop     ax
        ret

; Int 21h: as a child of the shell the driver was loaded from ends (the
; door's shell, or a tool of the run's), the errorlevel before its own.
int21:  cmp     ah, 4Ch
        jne     .on
        push    ax
        push    bx
        push    ds
        mov     ah, 62h                 ; BX = the ending program's PSP
        pushf
        call    far [cs:old21]
        mov     ds, bx
        mov     bx, [16h]               ; its parent's
        cmp     bx, [cs:toppsp]
        jne     .done
        mov     ah, 4Dh                 ; AL = the errorlevel so far
        pushf
        call    far [cs:old21]
        mov     [cs:lastlevel], al
.done:  pop     ds
        pop     bx
        pop     ax
.on:    jmp     far [cs:old21]

; IRQ 4
irq4:
        push    ax
        push    dx
        push    ds
        push    cs
        pop     ds
.next:  mov     dx, IIR
        in      al, dx
        test    al, 1
        jnz     .done
        and     al, 06h
        cmp     al, 06h
        jne     .notlsr
        mov     dx, LSR
        in      al, dx
        jmp     .next
.notlsr:
        cmp     al, 00h
        jne     .notmsr
        mov     dx, MSR
        in      al, dx
        call    txkick
        jmp     .next
.notmsr:
        cmp     al, 04h
        jne     .thre
        call    rxdrain
        call    txkick                  ; XON may have come; receive may stop
        mov     dx, LSR                 ; a byte left in a full buffer would
        in      al, dx                  ; raise this interrupt for ever
        test    al, 1
        jz      .next
        call    rxallowed
        jz      .done
        jmp     .next
.thre:  call    txkick
        jmp     .next
.done:  mov     al, 20h
        out     20h, al
        pop     ds
        pop     dx
        pop     ax
        iret

; Waits for an interrupt (the timer's at least); the emulator idles meanwhile.
idle:
        sti
        hlt
        ret

; --- functions; BP points at the caller's registers

fn00:   ; set the line: 8N1 (the emulated line has no speed)
        call    status
        mov     [bp+FR_AX], ax
        ret

fn01:   ; transmit, waiting for room
        mov     al, [bp+FR_AX]
        cmp     byte [active], 0
        je      .poll
.again: call    txput
        jnc     .done
        call    idle
        jmp     .again
.poll:  call    putpolled
.done:  jmp     fn03

putpolled:
        push    dx
        push    ax
        mov     dx, LSR
.wait:  in      al, dx
        test    al, 20h
        jz      .wait
        pop     ax
        mov     dx, COM
        out     dx, al
        pop     dx
        ret

fn02:   ; receive, waiting
        cmp     byte [active], 0
        je      .poll
.again: call    rxget
        jnc     .got
        call    idle
        jmp     .again
.poll:  mov     dx, LSR
.wait:  in      al, dx
        test    al, 1
        jz      .wait
        mov     dx, COM
        in      al, dx
.got:   xor     ah, ah
        mov     [bp+FR_AX], ax
        ret

fn03:   ; status
        call    status
        mov     [bp+FR_AX], ax
        test    ah, 01h
        jmp     polled

; A door that asks again and again for input that is not there is waiting:
; after a few such calls in a row the driver halts until the next interrupt,
; which the UART raises when a byte comes (in interrupt mode), or the timer.
; ZF set: the call found nothing.
polled:
        jnz     .found
        cmp     byte [active], 0
        je      .done
        inc     byte [emptypolls]
        cmp     byte [emptypolls], 8
        jb      .done
        call    idle
.found: mov     byte [emptypolls], 0
.done:  ret

fn04:   ; initialise: interrupts on, DTR up
        call    activate
        mov     word [bp+FR_AX], 1954h
        mov     byte [bp+FR_BX], MAXFN
        mov     byte [bp+FR_BX+1], 5
        ret

; Buffers and the UART's interrupts on, what the UART holds taken in.
activate:
        cmp     byte [active], 0
        jne     .done
        push    ax
        push    dx
        cli
        xor     ax, ax
        mov     [rxhead], ax
        mov     [rxtail], ax
        mov     [txhead], ax
        mov     [txtail], ax
        mov     [xoffed], al
        mov     [ctrlseen], al
        mov     byte [active], 1
        mov     dx, MCR
        mov     al, 0Bh                 ; DTR, RTS, OUT2
        out     dx, al
        call    rxdrain
        call    txkick                  ; sets IER
        in      al, 21h
        and     al, 0EFh
        out     21h, al
        sti
        pop     dx
        pop     ax
.done:  ret

fn05:   ; deinitialise: what was queued is sent first; DTR stays
        cmp     byte [active], 0
        je      .done
        call    flush
        cli
        mov     byte [active], 0
        mov     dx, IER
        xor     al, al
        out     dx, al
        mov     dx, MCR
        in      al, dx
        and     al, 0F7h
        out     dx, al
        in      al, 21h
        or      al, 10h
        out     21h, al
        sti
.done:  ret

fn06:   ; DTR: AL 1 up, 0 down (down hangs the caller up)
        mov     dx, MCR
        in      al, dx
        and     al, 0FEh
        cmp     byte [bp+FR_AX], 0
        je      .set
        or      al, 01h
.set:   out     dx, al
        ret

fn07:   ; the timer tick
        mov     word [bp+FR_AX], 121Ch  ; int 1Ch, 18 ticks a second
        mov     word [bp+FR_DX], 55     ; ms a tick
        ret

fn08:   ; waits until what was queued has left
        call    flush
        ret

; Waits for the transmit buffer and the UART to empty, while carrier holds.
flush:
        cmp     byte [active], 0
        je      .uart
.queue: mov     ax, [txhead]
        cmp     ax, [txtail]
        je      .uart
        call    carrier
        jz      .done
        call    idle
        jmp     .queue
.uart:  mov     dx, LSR
.wait:  in      al, dx
        test    al, 40h
        jnz     .done
        call    carrier
        jz      .done
        jmp     .wait
.done:  ret

fn09:   ; purge output
        cli
        mov     ax, [txtail]
        mov     [txhead], ax
        sti
        ret

fn0a:   ; purge input
        cli
        mov     ax, [rxtail]
        mov     [rxhead], ax
        call    txkick
        sti
        ret

fn0b:   ; transmit without waiting: AX 1 when taken
        mov     al, [bp+FR_AX]
        cmp     byte [active], 0
        je      .poll
        call    txput
        mov     ax, 0
        jc      .set
        inc     ax
        jmp     .set
.poll:  mov     dx, LSR
        in      al, dx
        test    al, 20h
        mov     ax, 0
        jz      .set
        mov     al, [bp+FR_AX]
        mov     dx, COM
        out     dx, al
        mov     ax, 1
.set:   mov     [bp+FR_AX], ax
        ret

fn0c:   ; peek: AX the next byte or FFFFh
        call    activate
        mov     ax, 0FFFFh
        cli
        mov     bx, [rxtail]
        cmp     bx, [rxhead]
        je      .set
        mov     al, [rxbuf+bx]
        xor     ah, ah
.set:   sti
        mov     [bp+FR_AX], ax
        cmp     ax, 0FFFFh
        jmp     polled

fn0d:   ; keyboard, no wait
        mov     ah, 01h
        int     16h
        mov     ax, 0FFFFh
        jz      .set
        mov     ah, 01h
        int     16h
.set:   mov     [bp+FR_AX], ax
        ret

fn0e:   ; keyboard, waiting
        mov     ah, 00h
        int     16h
        mov     [bp+FR_AX], ax
        ret

fn0f:   ; flow control
        mov     al, [bp+FR_AX]
        and     al, 03h
        cli
        mov     [flow], al
        mov     byte [xoffed], 0
        cmp     byte [active], 0
        je      .done
        call    txkick
.done:  sti
        ret

fn10:   ; ^C/^K check and output hold; AX 1 when one was seen
        mov     al, [bp+FR_AX]
        and     al, 03h
        cli
        mov     [ctrlcheck], al
        xor     ax, ax
        xchg    al, [ctrlseen]
        mov     [bp+FR_AX], ax
        cmp     byte [active], 0
        je      .done
        call    txkick
.done:  sti
        ret

fn11:   ; set the cursor: DH row, DL column
        mov     dx, [bp+FR_DX]
        mov     ah, 02h
        xor     bh, bh
        int     10h
        ret

fn12:   ; read the cursor into DX
        mov     ah, 03h
        xor     bh, bh
        int     10h
        mov     [bp+FR_DX], dx
        ret

fn13:   ; a character on the local screen
fn15:
        mov     al, [bp+FR_AX]
        mov     ah, 0Eh
        xor     bh, bh
        int     10h
        ret

fn14:   ; watchdog: accepted; the launcher ends a run whose caller is gone
        ret

fnnot:  ; not done here
        mov     word [bp+FR_AX], 0FFFFh
        ret

fnnone:
        ret

fn18:   ; read a block into ES:DI, CX at most, without waiting; AX the count
        mov     es, [bp+FR_ES]
        mov     di, [bp+FR_DI]
        mov     cx, [bp+FR_CX]
        xor     dx, dx
        call    activate                ; buffers from now on
.loop:  cmp     dx, cx
        jae     .done
        call    rxget
        jc      .done
        stosb
        inc     dx
        jmp     .loop
.done:  mov     [bp+FR_AX], dx
        or      dx, dx
        jmp     polled

fn19:   ; write a block from ES:DI, CX at most, without waiting; AX the count
        mov     es, [bp+FR_ES]
        mov     si, [bp+FR_DI]
        mov     cx, [bp+FR_CX]
        xor     dx, dx
        call    activate
.loop:  cmp     dx, cx
        jae     .done
        mov     al, [es:si]
        call    txput
        jc      .done
        inc     si
        inc     dx
        jmp     .loop
.done:  mov     [bp+FR_AX], dx
        ret

fn1a:   ; break: AL 1 on, 0 off
        mov     dx, LCR
        in      al, dx
        and     al, 0BFh
        cmp     byte [bp+FR_AX], 0
        je      .set
        or      al, 40h
.set:   out     dx, al
        ret

fn1b:   ; driver information into ES:DI, CX bytes at most; AX the count
        cli
        mov     ax, [rxhead]
        sub     ax, [rxtail]
        and     ax, BUFSIZE-1
        neg     ax
        add     ax, BUFSIZE-1
        mov     [infoifree], ax
        mov     ax, [txhead]
        sub     ax, [txtail]
        and     ax, BUFSIZE-1
        neg     ax
        add     ax, BUFSIZE-1
        mov     [infoofree], ax
        sti
        mov     es, [bp+FR_ES]
        mov     di, [bp+FR_DI]
        mov     cx, [bp+FR_CX]
        cmp     cx, INFOSIZE
        jbe     .copy
        mov     cx, INFOSIZE
.copy:  mov     [bp+FR_AX], cx
        mov     si, info
        rep movsb
        ret

rxbuf   equ     $
txbuf   equ     rxbuf+BUFSIZE
resident_end equ txbuf+BUFSIZE

; --------------------------------------------------------------- transient
install:
        mov     si, 81h
.arg:   lodsb
        cmp     al, 0Dh
        je      .noarg
        cmp     al, '/'
        jne     .arg
        lodsb
        or      al, 20h
        cmp     al, 'd'
        je      drain
        cmp     al, 'l'
        je      level
.noarg:
        call    loaded                  ; a driver answering already
        jne     .fresh
        mov     dx, msgtwice
        mov     ah, 09h
        int     21h
        mov     ax, 4C02h
        int     21h
.fresh:
        mov     [info+6], cs            ; the ident's segment
        ; the UART: 38400 8N1, FIFO on, interrupts off, DTR and RTS up
        mov     dx, LCR
        mov     al, 83h
        out     dx, al
        mov     dx, COM
        mov     al, 3
        out     dx, al
        inc     dx
        xor     al, al
        out     dx, al
        mov     dx, LCR
        mov     al, 03h
        out     dx, al
        mov     dx, FCR
        mov     al, 07h
        out     dx, al
        mov     dx, IER
        xor     al, al
        out     dx, al
        mov     ax, 3514h
        int     21h
        mov     [old14], bx
        mov     [old14+2], es
        mov     ax, 350Ch
        int     21h
        mov     [old0c], bx
        mov     [old0c+2], es
        mov     dx, int14
        mov     ax, 2514h
        int     21h
        mov     dx, irq4
        mov     ax, 250Ch
        int     21h
        mov     dx, MCR
        mov     al, 03h
        out     dx, al
        ; The emulator shows carrier before it has connected the line: the
        ; launcher's first byte, a NUL, says that it has. Within 10 s (182
        ; ticks).
        call    ticks
        mov     bx, ax
.wait:  mov     dx, LSR
        in      al, dx
        test    al, 01h
        jnz     .up
        call    ticks
        sub     ax, bx
        cmp     ax, 182
        jb      .wait
        mov     dx, msgnoline
        mov     ah, 09h
        int     21h
        push    ds
        lds     dx, [old14]
        mov     ax, 2514h
        int     21h
        pop     ds
        push    ds
        lds     dx, [old0c]
        mov     ax, 250Ch
        int     21h
        pop     ds
        mov     ax, 4C01h
        int     21h
.up:    mov     dx, COM
        in      al, dx
        mov     ax, [16h]
        mov     [toppsp], ax
        mov     ax, 3521h
        int     21h
        mov     [old21], bx
        mov     [old21+2], es
        mov     dx, int21
        mov     ax, 2521h
        int     21h
        mov     es, [2Ch]               ; the environment is not needed
        mov     ah, 49h
        int     21h
        mov     dx, (resident_end - $$ + 100h + 15) / 16
        mov     ax, 3100h
        int     21h

; ZF set when the driver that answers int 14h is ours (ES its segment).
loaded:
        mov     ax, 3514h
        int     21h
        mov     di, signature
        mov     si, di
        mov     cx, 8
        repe cmpsb
        ret

; AX = the BIOS tick count's low word
ticks:
        push    ds
        xor     ax, ax
        mov     ds, ax
        mov     ax, [46Ch]
        pop     ds
        ret

; /D: what was sent leaves the port (function 08h waits for the queue and
; the UART), then the emulator's null modem, which gathers a byte for a
; millisecond (txdelay:1), passes it on: 2 ms through the BIOS's wait,
; which idles the emulator meanwhile.
drain:
        mov     ah, 08h
        xor     dx, dx
        int     14h
        mov     ah, 86h
        xor     cx, cx
        mov     dx, 2000
        int     15h
        mov     ax, 4C00h
        int     21h

; /L: the errorlevel the door's shell ended with (255 where no driver of
; ours is loaded).
level:
        call    loaded
        mov     al, 0FFh
        jne     .end
        mov     al, [es:lastlevel]
.end:   mov     ah, 4Ch
        int     21h

msgtwice  db    'QFOSSIL: loaded already', 13, 10, '$'
msgnoline db    'QFOSSIL: no line on COM1', 13, 10, '$'
