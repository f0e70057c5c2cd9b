; A tiny operating system for the tests: what the BBC's does at power-up, in
; outline. It prints its banner, offers each sideways ROM with a valid header
; (highest socket first) service call 3, as the BBC's does, and enters the
; highest-numbered language. Text goes to the teletext screen at 7C00, 40
; characters a row, through OSWRCH at FFEE.
        .setcpu "6502"
ROMSEL  = $FE30
screen  = $70           ; where the next character goes
column  = $72
socket  = $73
ptr     = $74

        .segment "CODE"
reset:  sei
        cld
        ldx #$FF
        txs
        lda #<$7C00
        sta screen
        lda #>$7C00
        sta screen+1
        lda #0
        sta column
        ldx #0
@banner:
        lda banner,x
        beq @roms
        jsr wrch
        inx
        bne @banner
@roms:  lda #15
        sta socket
@service:
        jsr select
        bcc @next
        bit $8006
        bpl @next       ; no service entry
        lda #3          ; the service call a power-up makes
        ldx socket
        jsr $8003
@next:  dec socket
        bpl @service
        lda #15
        sta socket
@language:
        jsr select
        bcc @lower
        bit $8006
        bvc @lower      ; no language entry
        lda #1
        jmp $8000
@lower: dec socket
        bpl @language
        ldx #0
@none:  lda nolanguage,x
        beq @stop
        jsr wrch
        inx
        bne @none
@stop:  jmp @stop

; Pages in the socket; carry set when its header is valid: the offset at
; 8007 points at a zero byte and "(C)".
select: lda socket
        sta ROMSEL
        lda #$00
        sta ptr
        lda #$80
        sta ptr+1
        ldy $8007
        lda (ptr),y
        bne @bad
        iny
        lda (ptr),y
        cmp #'('
        bne @bad
        iny
        lda (ptr),y
        cmp #'C'
        bne @bad
        iny
        lda (ptr),y
        cmp #')'
        bne @bad
        sec
        rts
@bad:   clc
        rts

; A character to the screen; 13 starts the next row (10 is left out).
wrch:   pha
        txa
        pha
        tya
        pha
        tsx
        lda $0103,x
        cmp #10
        beq @done
        cmp #13
        beq @return
        ldy #0
        sta (screen),y
        inc screen
        bne :+
        inc screen+1
:       inc column
        lda column
        cmp #40
        bne @done
        lda #0
        sta column
        beq @done
@return:
        lda #40
        sec
        sbc column
        clc
        adc screen
        sta screen
        bcc :+
        inc screen+1
:       lda #0
        sta column
@done:  pla
        tay
        pla
        tax
        pla
        rts

banner: .byte "BBC Computer 32K", 13, 13, 0
nolanguage:
        .byte "Language?", 13, 0
quiet:  rti

        .segment "CALLS"
        jmp wrch        ; FFEE OSWRCH

        .segment "VECTORS"
        .word quiet, reset, quiet
