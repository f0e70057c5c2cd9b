; A tiny language ROM for the tests: entered at power-up, it prints its title
; and the prompt, as BBC BASIC does, and waits.
        .setcpu "6502"
OSWRCH  = $FFEE
        .segment "CODE"
start:
        jmp language    ; 8000 language entry
        .byte 0, 0, 0   ; no service entry
        .byte $60       ; type: language, 6502 BASIC
        .byte copyright - start
        .byte 1         ; version
        .byte "BASIC", 0
copyright:
        .byte 0, "(C)Corvale tests", 0
language:
        ldx #0
@print: lda text,x
        beq @wait
        jsr OSWRCH
        inx
        bne @print
@wait:  jmp @wait
text:   .byte "BASIC", 13, 13, ">", 0
