; Start-up of the CPU benchmark under the Corvale monitor, which loads it at
; 0800 and calls it (RUN): the C stack below the teletext screen, BSS cleared,
; main called, and then a halting opcode, so the machine's crash handling ends
; the run (corvale-headless --answer yes).
        .export   __STARTUP__ : absolute = 1
        .export   _exit
        .import   _main, initlib, donelib, zerobss
        .import   __STACKSTART__
        .include  "zeropage.inc"

        .segment  "STARTUP"
        cld
        lda     #<__STACKSTART__
        sta     sp
        lda     #>__STACKSTART__
        sta     sp+1
        jsr     zerobss
        jsr     initlib
        jsr     _main
_exit:  jsr     donelib
        .byte   $02             ; halts the processor
