; A tiny filing-system ROM for the tests: at the power-up's service call 3 it
; prints its title and version, as the BBC's disc filing system does.
        .setcpu "6502"
OSWRCH  = $FFEE
        .segment "CODE"
start:
        .byte 0, 0, 0   ; no language entry
        jmp service     ; 8003 service entry
        .byte $82       ; type: service entry, 6502 code
        .byte copyright - start
        .byte $20       ; version
        .byte "Tiny DFS", 0, "1.20"
copyright:
        .byte 0, "(C)Corvale tests", 0
service:
        cmp #3
        bne @pass
        pha
        txa
        pha
        ldx #0
@print: lda text,x
        beq @done
        jsr OSWRCH
        inx
        bne @print
@done:  pla
        tax
        pla
@pass:  rts
text:   .byte "Tiny DFS 1.20", 13, 13, 0
