; Corvale Monitor: the project's own 16 KB operating-system image.
;
; It is not the BBC's operating system and runs no BBC software. It is a
; small monitor that shows each part of the emulated machine at work: the
; system VIA's 100 Hz timer and keyboard scan, teletext and the seven
; graphics modes (with a test card), the sound chip on the slow data bus,
; sideways ROM headers, the 8271 disc controller (NMI per byte), the cassette
; ACIA, the analogue converter and fire buttons, Break and crashes. SHIFT
; held at power-up or Break boots the disc in drive 0 from its $.!BOOT, as
; the disc filing system does.
;
; Entry points for programs (call with JSR):
;   FF00 PutChar      A = character (registers kept)
;   FF03 PrintString  X = low, Y = high byte of a zero-terminated string
;   FF06 NewLine
;   FF09 ReadKey      waits for a key; A = character
;   FF0C PrintHex8    A printed as two hexadecimal digits
;   FF0F CpuLoop      a CPU-bound loop until a key is pressed (GO FF0F)
;
; SCROLL, CARD and GO FF0F are the benchmark workloads: each runs until a key
; is pressed, counting its lines or passes at 008B-008E.
;
; Memory: zero page 00-9C, stack 0100, line buffer 0200, keyboard buffer
; 0250, tape byte ring 02C0, key states 0300, signature 0380, requested tape
; name 03D2, disc catalogue 0400-05FF (also the sector of a file being
; executed), tape block header 0600, the CPU loop's table 0700-07FF.
; Programs are best loaded at 2000-2FFF (below every screen).

        .setcpu "6502"

.define VERSION_TEXT "1.00"

; ---- The I/O page ----
CRTC_ADDR   = $FE00
CRTC_DATA   = $FE01
ACIA_CTRL   = $FE08         ; status on read
ACIA_DATA   = $FE09
SERIAL_ULA  = $FE10
ULA_CTRL    = $FE20
ULA_PAL     = $FE21
ROMSEL      = $FE30
SV_ORB      = $FE40         ; system VIA: port B drives the addressable latch
SV_DDRB     = $FE42
SV_DDRA     = $FE43
SV_T1CL     = $FE44
SV_T1CH     = $FE45
SV_ACR      = $FE4B
SV_PCR      = $FE4C
SV_IFR      = $FE4D
SV_IER      = $FE4E
SV_ORA_NH   = $FE4F         ; port A without handshake: keyboard and sound bus
UV_DDRB     = $FE62
UV_DDRA     = $FE63
UV_ACR      = $FE6B
UV_PCR      = $FE6C
UV_IFR      = $FE6D
UV_IER      = $FE6E
FDC_STATUS  = $FE80         ; command on write
FDC_RESULT  = $FE81         ; parameter on write
FDC_DATA    = $FE84
ADC_STATUS  = $FEC0         ; start a conversion on write
ADC_HIGH    = $FEC1
ADC_LOW     = $FEC2

; Timer 1 counts 1 MHz ticks and times out every latch + 2 of them:
; 9998 + 2 = 10000 us, 100 interrupts a second.
T1_LATCH    = 9998
FLASH_FIELDS = 25               ; vertical syncs each flash colour lasts

REPEAT_DELAY = 50           ; ticks before a held key repeats
REPEAT_RATE  = 8            ; ticks between repeats
LINE_MAX     = 76           ; longest command line
BOOT_DELAY   = 5            ; ticks from a restart to the boot (over a frame)

; ---- Zero page ----
ptr0        = $00           ; screen pointer
ptr1        = $02           ; glyph / table pointer
ptr2        = $04           ; copy destination
str_ptr     = $06           ; string being printed
tmp         = $08           ; scratch (4 bytes)
cnt         = $0C           ; copy count (2 bytes)
tmp_col     = $0E
pc_char     = $0F
ticks       = $10           ; 4 bytes, 100 Hz ticks since power-up
kb_last     = $14           ; key number being held, $FF none
kb_repeat   = $15
kb_caps     = $16           ; 1 while CAPS LOCK is on
kb_shift    = $17           ; bit 7: SHIFT down at the last scan
kb_ctrl     = $18           ; bit 7: CTRL down at the last scan
kbuf_head   = $19           ; written by the interrupt handler
kbuf_tail   = $1A           ; read by ReadKey
escape_flag = $1B
cur_col     = $1C
cur_row     = $1D
win_top     = $1E           ; the text window's first and last rows
win_bottom  = $1F
scr_cols    = $20           ; characters per text row
cur_mode    = $21
scr_base    = $22           ; high byte of the screen start
scr_bpc     = $23           ; screen bytes across a character: 1, 2, 4; 0 teletext
scr_rows    = $24
row_bytes   = $25           ; 2 bytes: screen bytes per character row
fg_byte     = $27
bg_byte     = $28
ula_ctrl    = $29           ; the control value in force (flash bit toggles)
flash_timer = $2A
wait_timer  = $2B           ; counts down once per tick
kb_new      = $2C
kb_held     = $2D
kb_tick     = $2E
kb_rep      = $2F
nmi_ptr     = $30           ; 2 bytes: where the disc bytes go
nmi_left    = $32           ; 2 bytes: how many are still wanted
fdc_done    = $34
fdc_result  = $35
tape_head   = $36           ; tape ring, written by the interrupt handler
tape_tail   = $37
tape_dcd    = $38           ; carrier detects seen
vsync_count = $39
warm        = $3A           ; $FF when started by Break
kb_busy     = $3B           ; non-zero when the last scan found a column with a key down
num         = $40           ; 4 bytes: number to print
min_digits  = $44
dot_pos     = $45
crc         = $46           ; 2 bytes: lo, hi
cmd_ptr     = $48           ; line index after the command word
word_start  = $49
hex_val     = $4A           ; 2 bytes
found       = $4C
slot        = $4D
gl_line     = $4E
gl_bits     = $4F
gl_count    = $50
gl_mask     = $51
fc_r0       = $52           ; FillCells arguments
fc_r1       = $53
fc_c0       = $54
fc_c1       = $55
fc_l0       = $56
fc_l1       = $57
fc_val      = $58
fc_r        = $59
bar_w       = $5A
bar_n       = $5B
bar_c       = $5C
d_track     = $5D           ; DiscRead arguments
d_sector    = $5E
d_count     = $5F
d_dest      = $60           ; 2 bytes
d_bytes     = $62           ; 2 bytes
f_load      = $64           ; 2 bytes
f_exec      = $66           ; 2 bytes
f_len       = $68           ; 3 bytes
f_start     = $6B           ; 2 bytes: start sector
f_sectors   = $6D           ; 2 bytes
f_dir       = $6F
b_load      = $70           ; tape block: load, exec, number, length, flag
b_exec      = $72
b_num       = $74
b_len       = $76
b_flag      = $78
b_loading   = $79           ; 1 while TLOAD stores data
b_total     = $7A           ; 2 bytes
b_blocks    = $7C
tone        = $82           ; 2 bytes: tone period
gl_ptr      = $80           ; 2 bytes: glyph being drawn
note_ptr    = $84           ; 2 bytes: the tune step
rg_start    = $86           ; 2 bytes: InRam arguments
rg_len      = $88           ; 2 bytes
at_prompt   = $8A           ; 1 while the line after the prompt is empty
wl_count    = $8B           ; 4 bytes: lines or passes of the workload running
wl_letter   = $8F           ; SCROLL: the letter its next line starts with
wl_row      = $90           ; CARD: the text row of its pass count
card_shift  = $91           ; the test card's bars start at this colour
cpu_sum     = $92           ; CpuLoop's running sum
cpu_high    = $93           ; CpuLoop's count of high results
cpu_ptr     = $94           ; 2 bytes: CpuLoop's pointer to its table
ex_sector   = $96           ; 2 bytes: the sector of the file being executed
ex_offset   = $98           ; its next byte's place in that sector
ex_left     = $99           ; 3 bytes: its bytes still to come; 0 when none
ex_col      = $9C           ; characters of the line taken from it so far

; ---- Other RAM ----
linebuf     = $0200
kbuf        = $0250         ; 16 bytes
tapering    = $02C0         ; 64 bytes
key_prev    = $0300         ; one byte per key number 00-7F
SIG_RAM     = $0380         ; 4 bytes: set at power-up, kept by Break
fname       = $0388         ; disc file name, 7 characters padded
tape_name   = $03D2         ; requested tape name (read by the tape deck)
catalogue   = $0400         ; the two catalogue sectors
exec_buf    = $0400         ; the sector of the file being executed (read per line)
cat1        = $0500
tname       = $0600         ; tape block's name (20 bytes)
cpu_table   = $0700         ; CpuLoop's 256 bytes

; ---- Helpers ----
.macro PRINT s
        jsr PrintInline
        .byte s, 0
.endmacro
.macro ERROR s
        jsr ErrorInline
        .byte s, 0
.endmacro

        .segment "CODE"

; ==================================================================
; Start-up: from the reset vector after power-up or Break
; ==================================================================
Reset:
        sei
        cld
        ldx #$FF
        txs
        ; Power-up clears memory; Break keeps it, and with it the signature.
        ldx #3
@sig:   lda signature,x
        cmp SIG_RAM,x
        bne Cold
        dex
        bpl @sig
        lda cur_mode            ; a program may have overwritten the workspace
        cmp #8
        bcs Cold
        lda #$FF
        sta warm
        jmp Common
Cold:   lda #0
        tax
@clr:   sta $00,x
        sta $0200,x
        sta $0300,x
        sta $0400,x
        sta $0500,x
        sta $0600,x
        sta $0700,x
        inx
        bne @clr
        ldx #3
@put:   lda signature,x
        sta SIG_RAM,x
        dex
        bpl @put
        lda #1                  ; starts with CAPS LOCK on, as the BBC does
        sta kb_caps
        lda #7
        sta cur_mode
Common:
        lda #$FF
        sta kb_last
        lda #0
        sta kbuf_head
        sta kbuf_tail
        sta escape_flag
        sta tape_head
        sta tape_tail
        sta card_shift
        ldx #$7F
@keys:  sta key_prev,x
        dex
        bpl @keys
        jsr ExecEnd             ; a file being executed ends here
        jsr InitHardware
        lda cur_mode
        jsr SetupMode
        bit warm
        bmi @warm
        jsr ClearScreen
        jsr DrawScreenFurniture
        jsr HomeCursor
        PRINT "Welcome. Type HELP for the commands."
        jsr NewLine
        jsr ShiftBoot
        jmp CommandLoop
@warm:  ; Break: the screen is as it was; carry on at a fresh prompt.
        lda #0
        sta warm
        lda cur_row             ; a cursor outside the window starts it afresh
        cmp win_top
        bcc @home
        lda win_bottom
        cmp cur_row
        bcc @home
        lda cur_col
        cmp scr_cols
        bcc @keep
@home:  jsr ClearWindow
        jsr PlaceCursor
@keep:  jsr ShiftBoot           ; SHIFT+Break boots the disc
        bcs @booted
        lda at_prompt           ; still at an empty prompt (F12 held down
        beq @fresh              ; restarts the machine every frame): stay there
        lda cur_col
        cmp #2
        bne @fresh
        jsr PlaceCursor
        jmp CommandRead
@fresh: jsr NewLineIfNeeded
@booted:
        jmp CommandLoop

signature:
        .byte "CRVL"

; The system VIA, user VIA, sound chip and cassette into their quiet state.
InitHardware:
        lda #$7F
        sta SV_IER              ; every system VIA interrupt off
        sta SV_IFR
        sta UV_IER              ; the user VIA stays quiet
        sta UV_IFR
        lda #0
        sta UV_ACR
        sta UV_PCR
        sta UV_DDRA
        sta UV_DDRB
        lda #$0F
        sta SV_DDRB             ; PB0-PB3 drive the addressable latch
        lda #$FF
        sta SV_DDRA
        ldx #3                  ; attenuation 15 on all four channels
@snd:   lda silence,x
        jsr SoundByte
        dex
        bpl @snd
        lda #$09                ; latch bits 1 and 2 (speech) high
        sta SV_ORB
        lda #$0A
        sta SV_ORB
        lda #$0B                ; bit 3 high: the keyboard scans itself
        sta SV_ORB
        lda #$0F                ; bit 7 high: SHIFT LOCK light off
        sta SV_ORB
        jsr SetCapsLight
        lda #$04                ; CA2 on a rising edge, CA1 on a falling edge
        sta SV_PCR
        lda #$40                ; timer 1 free-running, timer 2 one-shot
        sta SV_ACR
        lda #<T1_LATCH
        sta SV_T1CL
        lda #>T1_LATCH
        sta SV_T1CH             ; loads and starts timer 1
        lda #$C3                ; timer 1, vertical sync (CA1), keyboard (CA2)
        sta SV_IER
        lda #$03                ; ACIA master reset
        sta ACIA_CTRL
        lda #$00                ; cassette motor off
        sta SERIAL_ULA
        lda ACIA_DATA
        rts

silence:
        .byte $9F, $BF, $DF, $FF

; The CAPS LOCK light is lit while its latch output (bit 6) is low.
SetCapsLight:
        lda kb_caps
        beq @off
        lda #$06
        bne @w
@off:   lda #$0E
@w:     sta SV_ORB
        rts

; One byte to the sound chip over the slow data bus: the byte on port A,
; then the chip's write enable (latch bit 0) low and high again.
SoundByte:
        php
        sei
        pha
        lda #$FF
        sta SV_DDRA
        pla
        sta SV_ORA_NH
        pha
        lda #$00
        sta SV_ORB
        nop
        nop
        lda #$08
        sta SV_ORB
        pla
        plp
        rts

; ==================================================================
; Interrupts
; ==================================================================
Irq:    cld                     ; a program may have left decimal mode on
        pha
        txa
        pha
        tya
        pha
        tsx
        lda $0104,x             ; the status pushed by the interrupt
        and #$10
        beq @irq
        jmp BrkHandler
@irq:   ; The ACIA first: it holds IRQ until its byte or carrier detect
        ; is taken (status, then data).
        lda ACIA_CTRL
        bpl @via
        jsr AciaService
@via:   lda SV_IFR          ; vertical sync first: the flash changes in the blanking
        and #$02
        beq @noSync
        sta SV_IFR              ; clears CA1
        inc vsync_count
        jsr Flash
@noSync:
        lda SV_IFR
        and #$40
        beq @noT1
        lda SV_T1CL             ; reading T1C-L clears the timer 1 flag
        jsr Tick
@noT1:  lda SV_IER
        and SV_IFR
        and #$01
        beq @noKey
        lda #$01                ; while keys are held the timer's scans see them:
        sta SV_IER              ; the keyboard raises CA2 every 16 us meanwhile
        lda #0                  ; woken by the keyboard
        jsr ScanKeyboard
@noKey: lda UV_IFR
        bpl @acia
        lda #$7F
        sta UV_IFR
@acia:  lda ACIA_CTRL           ; a byte that came during the handler
        bpl @done
        jsr AciaService
@done:  pla
        tay
        pla
        tax
        pla
        rti

; Receive interrupts put the byte into the tape ring; carrier detect
; between blocks is counted. Reading the data register clears the status.
AciaService:
        lda ACIA_CTRL
        and #$01
        beq @notByte
        lda ACIA_DATA
        ldx tape_head
        sta tapering,x
        inx
        txa
        and #$3F
        cmp tape_tail
        beq @full
        sta tape_head
@full:  rts
@notByte:
        lda ACIA_CTRL
        and #$04
        beq @other
        inc tape_dcd
@other: lda ACIA_DATA
        rts

Tick:   inc ticks
        bne @t
        inc ticks+1
        bne @t
        inc ticks+2
        bne @t
        inc ticks+3
@t:     lda wait_timer
        beq @kb
        dec wait_timer
@kb:    lda #1
        jmp ScanKeyboard

; In MODE 2 the flashing colours change every half second, at vertical sync
; (25 fields), so the change never lands in the middle of a picture.
Flash:  lda cur_mode
        cmp #2
        bne @r
        dec flash_timer
        bpl @r
        lda #FLASH_FIELDS - 1
        sta flash_timer
        lda ula_ctrl
        eor #$01
        sta ula_ctrl
        sta ULA_CTRL
@r:     rts

; The keyboard scan. With latch bit 3 low, a key number written to port A
; reads back with bit 7 set while that key is down, and CA2 is high while
; the column named has a key down in rows 1-7, so only busy columns are
; scanned row by row. The flag is set by CA2's rising edge: the scan starts
; from column 15 (no keys) and goes back there after each busy column. The keyboard interrupt stays off while
; a column is busy, as the keyboard raises it again and again meanwhile. A = 1 for the scan of a timer tick, 0 for a keyboard interrupt.
; Keys go down at any moment, also while the columns are being scanned, and
; SHIFT often goes down at the same moment as its letter; so SHIFT and CTRL
; are read after the columns, and a key found by the scan is never given the
; SHIFT of before it went down.
ScanKeyboard:
        sta kb_tick
        lda #$7F
        sta SV_DDRA             ; PA7 reads the key switch
        lda #$03
        sta SV_ORB              ; latch bit 3 low: keyboard answers port A
        lda #$FF
        sta kb_new
        lda #0
        sta kb_held
        sta kb_busy
        lda #$0F                ; column 15: CA2 low
        sta SV_ORA_NH
        lda #$01
        sta SV_IFR
        ldx #0
@col:   stx SV_ORA_NH
        lda SV_IFR
        and #$01
        bne @scan
        txa                     ; nothing down in this column
        ora #$10
        tay
@clr:   lda #0
        sta key_prev,y
        tya
        clc
        adc #$10
        tay
        bpl @clr
        jmp @next
@scan:  inc kb_busy
        lda #$01
        sta SV_IFR
        txa
        ora #$10
        tay
@row:   sty SV_ORA_NH
        lda SV_ORA_NH
        bpl @up
        cpy kb_last
        bne @other
        lda #1
        sta kb_held
@other: lda key_prev,y
        bne @mark
        sty kb_new              ; down now, up at the last scan
@mark:  lda #1
        sta key_prev,y
        bne @nextRow
@up:    lda #0
        sta key_prev,y
@nextRow:
        tya
        clc
        adc #$10
        tay
        bpl @row
        lda #$0F                ; CA2 low again, so the next busy column is an edge
        sta SV_ORA_NH
@next:  inx
        cpx #10
        bne @col
        lda #$00                ; SHIFT
        sta SV_ORA_NH
        lda SV_ORA_NH
        and #$80
        sta kb_shift
        lda #$01                ; CTRL
        sta SV_ORA_NH
        lda SV_ORA_NH
        and #$80
        sta kb_ctrl
        lda #$0F
        sta SV_ORA_NH
        lda #$0B
        sta SV_ORB              ; latch bit 3 high again
        lda #$01
        sta SV_IFR              ; the scan itself raised CA2
        lda kb_busy
        bne @held
        lda #$81                ; nothing held: a key going down interrupts
        sta SV_IER
@held:  ldy kb_new
        bmi @noNew
        sty kb_last
        lda #REPEAT_DELAY
        sta kb_repeat
        lda #0
        sta kb_rep
        jmp KeyPressed
@noNew: lda kb_held
        beq @released
        lda kb_tick
        beq @ret
        dec kb_repeat
        bne @ret
        lda #REPEAT_RATE
        sta kb_repeat
        lda #1
        sta kb_rep
        ldy kb_last
        jmp KeyPressed
@released:
        lda #$FF
        sta kb_last
@ret:   rts

; Key number Y went down (kb_rep = 0) or repeats (kb_rep = 1).
KeyPressed:
        cpy #$40                ; CAPS LOCK
        bne @notCaps
        lda kb_rep
        bne @ret
        lda kb_caps
        eor #1
        sta kb_caps
        jmp SetCapsLight
@notCaps:
        cpy #$70                ; ESCAPE
        bne @look
        lda kb_rep
        bne @ret
        lda #$FF
        sta escape_flag
        lda kbuf_tail           ; Escape empties the buffer
        sta kbuf_head
        lda #$1B
        jmp BufferInsert
@look:  lda kb_shift
        beq @plain
        lda keys_shifted,y
        jmp @got
@plain: lda keys_plain,y
@got:   beq @ret
        cmp #'A'
        bcc @ctrl
        cmp #'Z'+1
        bcs @ctrl
        ; A capital when exactly one of CAPS LOCK and SHIFT is on.
        pha
        lda kb_shift
        beq @s0
        lda #1
@s0:    eor kb_caps
        tax
        pla
        cpx #0
        bne @ctrl
        ora #$20
@ctrl:  ldx kb_ctrl
        beq @put
        cmp #$40
        bcc @put
        and #$1F
@put:   jmp BufferInsert
@ret:   rts

BufferInsert:
        ldx kbuf_head
        sta kbuf,x
        inx
        txa
        and #$0F
        cmp kbuf_tail
        beq @full               ; a full buffer drops the key
        sta kbuf_head
@full:  rts

; BRK: report where, then back to the prompt.
BrkHandler:
        lda $0105,x
        sec
        sbc #2
        sta hex_val
        lda $0106,x
        sbc #0
        sta hex_val+1
        ldx #$FF
        txs
        cld
        jsr NewLineIfNeeded
        PRINT "BRK at "
        lda hex_val+1
        ldx hex_val
        jsr PrintHex16
        jsr NewLine
        jmp CommandLoop

; The 8271 raises an NMI for each data byte and one when the command ends.
Nmi:    pha
        tya
        pha
        lda FDC_STATUS
        tay
        and #$04                ; data request
        beq @noData
        lda FDC_DATA
        ldy nmi_left
        bne @store
        ldy nmi_left+1
        beq @out                ; the rest of the last sector is not wanted
@store: ldy #0
        sta (nmi_ptr),y
        inc nmi_ptr
        bne @n1
        inc nmi_ptr+1
@n1:    lda nmi_left
        bne @n2
        dec nmi_left+1
@n2:    dec nmi_left
        jmp @out
@noData:
        tya
        and #$10                ; result register full: the command is over
        beq @out
        lda FDC_RESULT
        sta fdc_result
        lda #$FF
        sta fdc_done
@out:   pla
        tay
        pla
        rti

; ==================================================================
; Keyboard input and the line editor
; ==================================================================
ReadKey:
@wait:  cli
        lda kbuf_tail
        cmp kbuf_head
        beq @wait
        tax
        lda kbuf,x
        pha
        inx
        txa
        and #$0F
        sta kbuf_tail
        pla
        cmp #$1B
        bne @r
        ldx #0
        stx escape_flag
@r:     rts

; Z set when no key is waiting.
KeyWaiting:
        lda kbuf_tail
        cmp kbuf_head
        rts

FlushKeys:
        lda kbuf_head
        sta kbuf_tail
        lda #0
        sta escape_flag
        rts

; Reads a line into linebuf, ended by RETURN (stored as $0D). DELETE rubs
; out a character, CTRL-U the whole line; Escape gives an empty line.
ReadLine:
        ldy #0
@key:   sty word_start
        jsr ReadKey
        ldy word_start
        cmp #$0D
        beq @return
        cmp #$1B
        beq @escape
        cmp #$7F
        beq @delete
        cmp #$08
        beq @delete
        cmp #$15                ; CTRL-U rubs out the whole line
        beq @erase
        cmp #$20
        bcc @key
        cmp #$7F
        bcs @key
        cpy #LINE_MAX
        bcs @key
        sta linebuf,y
        iny
        ldx #0
        stx at_prompt
        jsr PutChar
        jmp @key
@delete:
        cpy #0
        beq @key
        dey
        bne @del
        ldx #1
        stx at_prompt
@del:
        lda #$08
        jsr PutChar
        lda #' '
        jsr PutChar
        lda #$08
        jsr PutChar
        jmp @key
@erase: cpy #0
        beq @erased
        dey
        jsr @rub
        jmp @erase
@erased:
        lda #1
        sta at_prompt
        jmp @key
@rub:   lda #$08
        jsr PutChar
        lda #' '
        jsr PutChar
        lda #$08
        jmp PutChar
@return:
        sta linebuf,y
        jmp NewLine
@escape:
        lda #$0D
        sta linebuf
        jsr NewLine
        ERROR "Escape"
        rts

; ==================================================================
; Commands
; ==================================================================
CommandLoop:
        ldx #$FF
        txs
        cld
        cli
        jsr NewLineIfNeeded
        lda #'>'
        jsr PutChar
        lda #' '
        jsr PutChar
CommandRead:
        ldx #$FF
        txs
        cli
        lda #1
        sta at_prompt
        jsr ExecLine            ; the next line of a file being executed,
        bcc @line               ; else one typed
        jsr ReadLine
@line:  lda #0
        sta at_prompt
        jsr Execute
        jmp CommandLoop

Execute:
        ldx #0
        jsr SkipSpaces
        lda linebuf,x
        cmp #$0D
        bne @word
        rts
@word:  stx word_start
        lda #<commands
        sta ptr1
        lda #>commands
        sta ptr1+1
@entry: ldy #0
        lda (ptr1),y
        iny
        ora (ptr1),y
        beq @unknown
        iny                     ; the name follows the handler address
        ldx word_start
@cmp:   lda (ptr1),y
        beq @end
        sta tmp
        lda linebuf,x
        jsr ToUpper
        cmp tmp
        bne @skip
        inx
        iny
        bne @cmp
@end:   lda linebuf,x
        cmp #' '
        beq @found
        cmp #$0D
        beq @found
@skip:  jsr NextEntry
        jmp @entry
@found: stx cmd_ptr
        ldy #0
        lda (ptr1),y
        sta tmp
        iny
        lda (ptr1),y
        sta tmp+1
        jmp (tmp)
@unknown:
        ERROR "Unknown command (try HELP)"
        rts

; ptr1 from one command entry to the next: the handler, then three strings.
NextEntry:
        lda #2
        jsr AddPtr1
        jsr SkipString
        jsr SkipString
SkipString:
        ldy #0
        lda (ptr1),y
        pha
        lda #1
        jsr AddPtr1
        pla
        bne SkipString
        rts

AddPtr1:
        clc
        adc ptr1
        sta ptr1
        bcc @r
        inc ptr1+1
@r:     rts

; Each entry: handler, name, argument words, one line of help.
commands:
        .word CmdHelp
        .byte "HELP", 0, "", 0, "List the commands", 0
        .word CmdTime
        .byte "TIME", 0, "", 0, "Seconds since power-up", 0
        .word CmdMode
        .byte "MODE", 0, " n", 0, "Screen mode 0-7 (test card)", 0
        .word CmdBeep
        .byte "BEEP", 0, "", 0, "A 1000 Hz tone", 0
        .word CmdPlay
        .byte "PLAY", 0, "", 0, "A tune on all four channels", 0
        .word CmdRoms
        .byte "ROMS", 0, "", 0, "List the sideways ROMs", 0
        .word CmdCat
        .byte "CAT", 0, "", 0, "Catalogue of the disc", 0
        .word CmdLoad
        .byte "LOAD", 0, " name", 0, "Load a file from disc", 0
        .word CmdRun
        .byte "RUN", 0, " name", 0, "Load and run a disc file", 0
        .word CmdTape
        .byte "TAPE", 0, "", 0, "List the blocks on tape", 0
        .word CmdTload
        .byte "TLOAD", 0, " name", 0, "Load a file from tape", 0
        .word CmdMem
        .byte "MEM", 0, " addr", 0, "Hex dump of memory", 0
        .word CmdGo
        .byte "GO", 0, " addr", 0, "Call code; FF0F: CPU loop", 0
        .word CmdScroll
        .byte "SCROLL", 0, "", 0, "Scroll text until a key", 0
        .word CmdCard
        .byte "CARD", 0, "", 0, "Redraw test card until a key", 0
        .word CmdJoy
        .byte "JOY", 0, "", 0, "Joysticks until a key", 0
        .word 0

CmdHelp:
        lda #<commands
        sta ptr1
        lda #>commands
        sta ptr1+1
@entry: ldy #0
        lda (ptr1),y
        iny
        ora (ptr1),y
        beq @done
        lda #2
        jsr AddPtr1
        lda #0
        sta found               ; characters printed
        jsr @str                ; name
        jsr @str                ; arguments
@pad:   lda found
        cmp #11
        bcs @help
        lda #' '
        jsr PutChar
        inc found
        bne @pad
@help:  jsr @str
        jsr NewLine
        lda escape_flag
        bne @done
        jmp @entry
@done:  rts
@str:   ldy #0
        lda (ptr1),y
        pha
        lda #1
        jsr AddPtr1
        pla
        beq @r
        jsr PutChar
        inc found
        bne @str
@r:     rts

CmdTime:
        sei
        ldx #3
@c:     lda ticks,x
        sta num,x
        dex
        bpl @c
        cli
        PRINT "Time: "
        lda #3
        sta min_digits
        lda #2
        sta dot_pos
        jsr PrintNum
        PRINT " s"
        jmp NewLine

CmdMode:
        ldx cmd_ptr
        jsr SkipSpaces
        lda linebuf,x
        sec
        sbc #'0'
        cmp #8
        bcs @bad
        sta tmp+2
        inx
        jsr EndOfLine
        bcs @bad
        lda tmp+2
        jsr SelectMode
        lda cur_mode
        cmp #7
        beq @r
        PRINT "Mode "
        lda cur_mode
        ora #'0'
        jsr PutChar
        PRINT ": "
        ldx cur_mode
        lda mode_colours,x
        sta num
        lda #0
        sta num+1
        sta num+2
        sta num+3
        sta dot_pos
        lda #1
        sta min_digits
        jsr PrintNum
        PRINT " colours"
        jsr NewLine
@r:     rts
@bad:   ERROR "Bad mode: use MODE 0-7"
        rts

; MODE n: the screen cleared, the banner or the test card drawn.
SelectMode:
        jsr SetupMode
        jsr ClearScreen
        jsr DrawScreenFurniture
HomeCursor:
        lda win_top
        sta cur_row
        lda #0
        sta cur_col
        jmp PlaceCursor

CmdBeep:
        ldx cmd_ptr
        jsr EndOfLine
        bcs @bad
        lda #<125               ; 4 MHz / (32 x 125) = 1000 Hz
        sta tone
        lda #>125
        sta tone+1
        ldx #0
        jsr SetTone
        ldx #0
        lda #0
        jsr SetVolume
        lda #50
        jsr Wait
        ldx #0
        lda #15
        jmp SetVolume
@bad:   ERROR "BEEP takes no argument"
        rts

; X = tone generator 0-2; tone = 10-bit period.
SetTone:
        txa
        asl a
        asl a
        asl a
        asl a
        asl a
        ora #$80
        sta tmp
        lda tone
        and #$0F
        ora tmp
        jsr SoundByte
        lda tone
        lsr a
        lsr a
        lsr a
        lsr a
        sta tmp
        lda tone+1
        asl a
        asl a
        asl a
        asl a
        ora tmp
        and #$3F
        jmp SoundByte

; X = channel (0-2 tone, 3 noise); A = attenuation 0 (loudest) to 15 (off).
SetVolume:
        and #$0F
        sta tmp+1
        txa
        asl a
        asl a
        asl a
        asl a
        asl a
        ora #$90
        ora tmp+1
        jmp SoundByte

SilenceAll:
        ldx #3
@s:     lda #15
        jsr SetVolume
        dex
        bpl @s
        rts

; Waits A ticks; carry set if Escape was pressed.
Wait:   sta wait_timer
        cli
@w:     lda escape_flag
        bne @esc
        lda wait_timer
        bne @w
        clc
        rts
@esc:   sec
        rts

; PLAY: each step gives three tone periods (0 = silent), a noise control
; byte (0 = none) and its length in ticks; a length of 0 ends the tune.
CmdPlay:
        ldx cmd_ptr
        jsr EndOfLine
        bcs @bad
        lda #<tune
        sta note_ptr
        lda #>tune
        sta note_ptr+1
@step:  ldy #7
        lda (note_ptr),y
        beq @end
        ldx #0
@ch:    txa
        asl a
        tay
        lda (note_ptr),y
        sta tone
        iny
        lda (note_ptr),y
        sta tone+1
        ora tone
        beq @quiet
        stx slot
        jsr SetTone
        ldx slot
        lda voice_volume,x
        jsr SetVolume
        ldx slot
        jmp @nextCh
@quiet: stx slot
        lda #15
        jsr SetVolume
        ldx slot
@nextCh:
        inx
        cpx #3
        bne @ch
        ldy #6
        lda (note_ptr),y
        beq @noNoise
        jsr SoundByte           ; noise control
        ldx #3
        lda #6
        jsr SetVolume
        jmp @len
@noNoise:
        ldx #3
        lda #15
        jsr SetVolume
@len:   ldy #7
        lda (note_ptr),y
        jsr Wait
        bcs @end
        lda note_ptr
        clc
        adc #8
        sta note_ptr
        bcc @step
        inc note_ptr+1
        bne @step
@end:   jsr SilenceAll
        jmp FlushEscape
@bad:   ERROR "PLAY takes no argument"
        rts

voice_volume:
        .byte 2, 6, 8

; Periods: 125000 / frequency in Hz.
N_C4 = 478
N_E4 = 379
N_G4 = 319
N_C5 = 239
N_D5 = 213
N_E5 = 190
N_F5 = 179
N_G5 = 159
N_A5 = 142
N_B5 = 127
N_C6 = 119
NOISE = $E4                     ; white noise, the fastest rate
.macro STEP p1, p2, p3, nz, len
        .word p1, p2, p3
        .byte nz, len
.endmacro
tune:
        STEP N_C5, N_E4, N_C4, NOISE, 15
        STEP N_E5, 0,  0,  0,     15
        STEP N_G5, N_G4, 0,  0,     15
        STEP N_C6, N_E4, N_C4, NOISE, 30
        STEP N_B5, 0,  N_G4, 0,     15
        STEP N_G5, N_E4, 0,  0,     15
        STEP N_A5, N_F5, 0,  NOISE, 15
        STEP N_G5, 0,  0,  0,     15
        STEP N_E5, N_C5, N_G4, NOISE, 15
        STEP N_D5, 0,  0,  0,     15
        STEP N_C5, N_E4, N_C4, NOISE, 45
        STEP 0,  0,  0,  0,     0

FlushEscape:
        lda escape_flag
        beq @r
        jsr ExecEnd             ; Escape also ends a file being executed
        jsr FlushKeys
        jsr NewLineIfNeeded
        ERROR "Escape"
@r:     rts

; ROMS: a sideways ROM has at 8007 the offset of a zero byte followed by
; "(C)"; its title starts at 8009.
CmdRoms:
        ldx cmd_ptr
        jsr EndOfLine
        bcs @bad
        lda #0
        sta found
        sta slot
@slot:  lda slot
        sta ROMSEL
        ldy $8007
        lda $8000,y
        bne @none
        lda $8001,y
        cmp #'('
        bne @none
        lda $8002,y
        cmp #'C'
        bne @none
        lda $8003,y
        cmp #')'
        bne @none
        sty tmp+3
        inc found
        PRINT "ROM "
        lda slot
        jsr PrintDec8
        PRINT ": "
        ldy #9
@title: cpy tmp+3
        bcs @eol
        lda $8000,y
        beq @eol
        cmp #$20
        bcc @eol
        jsr PutChar
        iny
        cpy #40
        bcc @title
@eol:   jsr NewLine
@none:  inc slot
        lda slot
        cmp #16
        bcc @slot
        lda found
        bne @r
        PRINT "No sideways ROMs"
        jsr NewLine
@r:     rts
@bad:   ERROR "ROMS takes no argument"
        rts

; ---- Disc ----

; Reads d_count sectors from d_track/d_sector of drive 0 through the 8271;
; the first d_bytes of them go to d_dest. Carry set on failure (reported).
DiscRead:
        lda d_dest
        sta nmi_ptr
        lda d_dest+1
        sta nmi_ptr+1
        lda d_bytes
        sta nmi_left
        lda d_bytes+1
        sta nmi_left+1
        lda #0
        sta fdc_done
        sta fdc_result
        lda #$53                ; read data, drive 0
        sta FDC_STATUS
        lda d_track
        sta FDC_RESULT
        lda d_sector
        sta FDC_RESULT
        lda d_count
        ora #$20                ; 256-byte sectors
        sta FDC_RESULT
        lda #200                ; two seconds for the whole command
        sta wait_timer
        cli
@wait:  lda fdc_done
        bne @done
        lda escape_flag
        bne @escape
        lda wait_timer
        bne @wait
        ERROR "The disc controller does not answer"
        sec
        rts
@escape:
        jsr FlushEscape
        sec
        rts
@done:  lda fdc_result
        bne @fail
        clc
        rts
@fail:  cmp #$10
        bne @other
        ERROR "No disc in drive 0"
        sec
        rts
@other: jsr NewLineIfNeeded
        PRINT "Disc error "
        lda fdc_result
        jsr PrintHex8
        jsr NewLine
        sec
        rts

ReadCatalogue:
        lda #0
        sta d_track
        sta d_sector
        sta d_bytes
        lda #2
        sta d_count
        sta d_bytes+1
        lda #<catalogue
        sta d_dest
        lda #>catalogue
        sta d_dest+1
        jmp DiscRead

CmdCat:
        ldx cmd_ptr
        jsr EndOfLine
        bcc @ok
        ERROR "CAT takes no argument"
        rts
@ok:    jsr ReadCatalogue
        bcc @list
        rts
@list:  PRINT "Disc: "
        ldx #0
@t1:    lda catalogue,x
        jsr PutPrintable
        inx
        cpx #8
        bne @t1
        ldx #0
@t2:    lda cat1,x
        jsr PutPrintable
        inx
        cpx #4
        bne @t2
        jsr NewLine
        lda cat1+5
        lsr a
        lsr a
        lsr a
        sta found               ; number of files
        bne @some
        PRINT "No files"
        jmp NewLine
@some:  PRINT "File       Load Exec Length"
        jsr NewLine
        ldx #0
@file:  stx slot
        txa
        asl a
        asl a
        asl a
        tax                     ; X = 8 x file number
        lda catalogue+15,x
        and #$7F
        jsr PutChar
        lda #'.'
        jsr PutChar
        ldy #7
@nm:    lda catalogue+8,x
        jsr PutPrintable
        inx
        dey
        bne @nm
        lda slot
        jsr FileInfo
        PRINT "  "
        lda f_load+1
        ldx f_load
        jsr PrintHex16
        lda #' '
        jsr PutChar
        lda f_exec+1
        ldx f_exec
        jsr PrintHex16
        lda #' '
        jsr PutChar
        lda f_len+2
        ora #'0'
        jsr PutChar
        lda f_len+1
        ldx f_len
        jsr PrintHex16
        jsr NewLine
        ldx slot
        inx
        cpx found
        bne @file
        rts

PutPrintable:
        cmp #$20
        bcc @dot
        cmp #$7F
        bcc @p
@dot:   lda #' '
@p:     jmp PutChar

; A = file number: its load, exec, length and start sector.
FileInfo:
        asl a
        asl a
        asl a
        tax
        lda cat1+8,x
        sta f_load
        lda cat1+9,x
        sta f_load+1
        lda cat1+10,x
        sta f_exec
        lda cat1+11,x
        sta f_exec+1
        lda cat1+12,x
        sta f_len
        lda cat1+13,x
        sta f_len+1
        lda cat1+14,x
        lsr a
        lsr a
        lsr a
        lsr a
        and #3
        sta f_len+2
        lda cat1+14,x
        and #3
        sta f_start+1
        lda cat1+15,x
        sta f_start
        rts

; The file name argument: "name" or "d.name", into fname/f_dir.
; Carry set (and reported) when missing or too long.
ParseFileName:
        ldx cmd_ptr
        jsr SkipSpaces
        lda #'$'
        sta f_dir
        lda linebuf,x
        cmp #$0D
        beq @missing
        lda linebuf+1,x
        cmp #'.'
        bne @name
        lda linebuf,x
        jsr ToUpper
        sta f_dir
        inx
        inx
@name:  ldy #0
@c:     lda linebuf,x
        cmp #' '
        beq @pad
        cmp #$0D
        beq @pad
        cpy #7
        bcs @long
        jsr ToUpper
        sta fname,y
        inx
        iny
        bne @c
@pad:   cpy #0
        beq @missing
        stx cmd_ptr
@p:     cpy #7
        bcs @done
        lda #' '
        sta fname,y
        iny
        bne @p
@done:  ldx cmd_ptr
        jsr EndOfLine
        bcc @r
        ERROR "Give one file name"
        sec
@r:     rts
@missing:
        ERROR "Give a file name"
        sec
        rts
@long:  ERROR "Name too long (7 characters)"
        sec
        rts

; Finds fname in the catalogue and loads it; carry set on failure.
LoadDiscFile:
        jsr ReadCatalogue
        bcc @look
        rts
@look:  jsr FindFile
        bcc LoadFoundFile
        ERROR "File not found"
        sec
        rts

; Looks for f_dir.fname in the catalogue read: carry clear and its entry's
; information (FileInfo) when it is there.
FindFile:
        lda cat1+5
        lsr a
        lsr a
        lsr a
        sta found
        ldx #0
@file:  cpx found
        beq @missing
        stx slot
        txa
        asl a
        asl a
        asl a
        tax
        lda catalogue+15,x
        and #$7F
        jsr ToUpper
        cmp f_dir
        bne @next
        ldy #0
@ch:    lda catalogue+8,x
        jsr ToUpper
        cmp fname,y
        bne @next
        inx
        iny
        cpy #7
        bne @ch
        jmp @got
@next:  ldx slot
        inx
        bne @file
@missing:
        sec
        rts
@got:   lda slot
        jsr FileInfo
        clc
        rts

; Loads the file FileInfo described; carry set on failure (reported).
LoadFoundFile:
        lda f_load              ; files load into free memory only
        sta rg_start
        lda f_load+1
        sta rg_start+1
        lda f_len
        sta rg_len
        lda f_len+1
        sta rg_len+1
        lda f_len+2
        bne @outside
        jsr InRam
        bcc @fits
@outside:
        ERROR "The file does not fit in 0800-7FFF"
        sec
        rts
@fits:
        ; sectors := length rounded up to whole sectors
        lda f_len+1
        sta f_sectors
        lda f_len+2
        sta f_sectors+1
        lda f_len
        beq @n
        inc f_sectors
        bne @n
        inc f_sectors+1
@n:     lda f_load
        sta d_dest
        lda f_load+1
        sta d_dest+1
        lda f_len               ; bytes still wanted (the length's low 16 bits)
        sta b_total
        lda f_len+1
        sta b_total+1
@chunk: lda f_sectors
        ora f_sectors+1
        bne @more
        clc
        rts
@more:  lda f_start
        sta tmp
        lda f_start+1
        sta tmp+1
        jsr TrackAndSector
        ; read to the end of this track at most
        lda #10
        sec
        sbc d_sector
        sta d_count
        lda f_sectors+1
        bne @cnt
        lda f_sectors
        cmp d_count
        bcs @cnt
        sta d_count
@cnt:   ; bytes wanted from this read: min(left, count x 256)
        lda b_total
        sta d_bytes
        lda b_total+1
        sta d_bytes+1
        lda f_sectors+1
        bne @full               ; more than this read holds: all of it
        lda d_count
        cmp f_sectors
        beq @lastRead
@full:  lda #0
        sta d_bytes
        lda d_count
        sta d_bytes+1
@lastRead:
        jsr DiscRead
        bcc @moved
        rts
@moved: lda d_dest+1
        clc
        adc d_count
        sta d_dest+1
        lda b_total+1
        sec
        sbc d_count
        sta b_total+1
        lda f_start
        clc
        adc d_count
        sta f_start
        bcc @fs
        inc f_start+1
@fs:    lda f_sectors
        sec
        sbc d_count
        sta f_sectors
        bcs @again
        dec f_sectors+1
@again: jmp @chunk

CmdLoad:
        jsr ParseFileName
        bcs @r
        jsr LoadDiscFile
        bcs @r
        jmp ReportLoaded
@r:     rts

CmdRun:
        jsr ParseFileName
        bcs @r
        jsr LoadDiscFile
        bcs @r
        lda f_exec
        sta hex_val
        lda f_exec+1
        sta hex_val+1
        jmp CallHexVal
@r:     rts

; tmp, tmp+1 = a sector of the disc counted from 0: d_track and d_sector
; (ten sectors a track).
TrackAndSector:
        lda #0
        sta d_track
@div:   lda tmp+1
        bne @sub
        lda tmp
        cmp #10
        bcc @rem
@sub:   lda tmp
        sec
        sbc #10
        sta tmp
        bcs @s1
        dec tmp+1
@s1:    inc d_track
        jmp @div
@rem:   sta d_sector
        rts

; "Loaded at llll, length nnnn"
ReportLoaded:
        PRINT "Loaded at "
        lda f_load+1
        ldx f_load
        jsr PrintHex16
        PRINT ", length "
        lda f_len+1
        ldx f_len
        jsr PrintHex16
        jmp NewLine

; ---- Booting a disc ----

; N set (A = 80) while SHIFT is down: key 00 read straight from the keyboard,
; as no scan has run yet at power-up or Break.
ShiftHeld:
        php
        sei
        lda #$7F
        sta SV_DDRA             ; PA7 reads the key switch
        lda #$03
        sta SV_ORB              ; latch bit 3 low: keyboard answers port A
        lda #$00                ; SHIFT
        sta SV_ORA_NH
        lda SV_ORA_NH
        and #$80
        sta tmp
        lda #$0F
        sta SV_ORA_NH
        lda #$0B
        sta SV_ORB              ; latch bit 3 high again
        lda #$01
        sta SV_IFR
        plp
        lda tmp
        rts

; With SHIFT held, the disc in drive 0 boots as its catalogue's boot option
; (sector 1 byte 6, bits 4-5) says: 0 nothing, 1 $.!BOOT loaded, 2 loaded and
; called at its execution address, 3 its text taken as command lines, each
; ending in CR. No disc or no !BOOT gives a message. What it does
; starts on a line of its own. Carry clear when it did nothing (no SHIFT,
; option 0).
ShiftBoot:
        jsr ShiftHeld
        bmi @shift
        clc
        rts
@shift: lda #BOOT_DELAY         ; Break held down restarts the machine every
        jsr Wait                ; frame: the boot starts once it is let go
        jsr ReadCatalogue
        bcs @r                  ; reported
        lda cat1+6
        lsr a
        lsr a
        lsr a
        lsr a
        and #3
        bne @boot
        clc
        rts
@boot:  pha
        jsr NewLineIfNeeded
        ldx #6
@name:  lda boot_name,x
        sta fname,x
        dex
        bpl @name
        lda #'$'
        sta f_dir
        jsr FindFile
        pla
        bcc @found
        ERROR "No !BOOT file on the disc"
        sec
@r:     rts
@found: cmp #3
        bne @load
        jsr ExecStart
        sec
        rts
@load:  pha
        jsr LoadFoundFile
        pla
        bcs @r
        cmp #2
        beq @run
        jsr ReportLoaded
        sec
        rts
@run:   lda f_exec
        sta hex_val
        lda f_exec+1
        sta hex_val+1
        jsr CallHexVal
        sec
        rts

boot_name:
        .byte "!BOOT  "

; The file FileInfo described becomes the one being executed: the command
; loop takes its lines before the keyboard's.
ExecStart:
        lda f_start
        sta ex_sector
        lda f_start+1
        sta ex_sector+1
        lda #0
        sta ex_offset
        ldx #2
@len:   lda f_len,x
        sta ex_left,x
        dex
        bpl @len
        rts

ExecEnd:
        lda #0
        sta ex_left
        sta ex_left+1
        sta ex_left+2
        rts

; The next line of the file being executed into linebuf, shown after the
; prompt as if typed; carry set when no file is being executed. A line ends
; at CR or at the file's end; other control codes, and characters beyond the
; longest line, are dropped as the line editor drops them. Its sector is read
; again for each line, as the command just run may have used the buffer.
; Escape or a disc error ends the file, reported, with an empty line.
ExecLine:
        lda ex_left
        ora ex_left+1
        ora ex_left+2
        bne @on
        sec
        rts
@on:    lda escape_flag
        beq @read
        jsr FlushEscape
        jmp @stop
@read:  lda #0
        sta ex_col
        jsr ExecSector
        bcs @stop
@byte:  ldx ex_offset
        lda exec_buf,x
        tay
        inc ex_offset
        bne @count
        inc ex_sector           ; the next byte is in the next sector
        bne @count
        inc ex_sector+1
@count: lda ex_left
        bne @c1
        lda ex_left+1
        bne @c2
        dec ex_left+2
@c2:    dec ex_left+1
@c1:    dec ex_left
        tya
        cmp #$0D
        beq @end
        cmp #$20
        bcc @next
        cmp #$7F
        bcs @next
        ldx ex_col
        cpx #LINE_MAX
        bcs @next
        sta linebuf,x
        inc ex_col
@next:  lda ex_left
        ora ex_left+1
        ora ex_left+2
        beq @end
        lda ex_offset
        bne @byte
        jsr ExecSector
        bcc @byte
@stop:  jsr ExecEnd             ; the message is on a line of its own
        lda #$0D
        sta linebuf
        clc
        rts
@end:   ldx ex_col
        lda #$0D
        sta linebuf,x
        ldx #0
@echo:  lda linebuf,x
        cmp #$0D
        beq @shown
        jsr PutChar
        inx
        bne @echo
@shown: jsr NewLine
        clc
        rts

; The sector ex_sector into exec_buf; carry set on failure (reported).
ExecSector:
        lda ex_sector
        sta tmp
        lda ex_sector+1
        sta tmp+1
        jsr TrackAndSector
        lda #1
        sta d_count
        sta d_bytes+1
        lda #0
        sta d_bytes
        lda #<exec_buf
        sta d_dest
        lda #>exec_buf
        sta d_dest+1
        jmp DiscRead

; ---- Tape ----

; Starts playback of the tape folder: the requested name (empty for every
; file) is already at tape_name.
TapeStart:
        sei
        lda #$00                ; motor off twice ends any earlier tape process
        sta SERIAL_ULA
        sta SERIAL_ULA
        lda ACIA_DATA           ; clears the carrier detect this left
        lda #0
        sta tape_head
        sta tape_tail
        sta tape_dcd
        lda #$85                ; motor on, cassette selected
        sta SERIAL_ULA
        lda #$03
        sta ACIA_CTRL           ; master reset
        lda #$D5                ; receive interrupts, 8 bits, 1 stop: playback
        sta ACIA_CTRL
        cli
        rts

TapeStop:
        lda #$00
        sta SERIAL_ULA
        lda #$03
        sta ACIA_CTRL
        rts

; The next tape byte into A, carry clear; carry set when none came within
; wait_timer ticks (set by the caller) or Escape was pressed.
TapeByte:
        cli
@w:     ldx tape_tail
        cpx tape_head
        bne @got
        lda escape_flag
        bne @fail
        lda wait_timer
        bne @w
@fail:  sec
        rts
@got:   lda tapering,x
        pha
        inx
        txa
        and #$3F
        sta tape_tail
        lda #100                ; at most a second between bytes
        sta wait_timer
        pla
        clc
        rts

; TapeByte with the byte added to the CRC.
TapeByteCrc:
        jsr TapeByte
        bcs @r
        pha
        jsr CrcByte
        pla
        clc
@r:     rts

; CRC-16 with polynomial 0x1021, most significant bit first, from 0.
CrcByte:
        eor crc+1
        sta crc+1
        ldx #8
@b:     asl crc
        rol crc+1
        bcc @n
        lda crc+1
        eor #$10
        sta crc+1
        lda crc
        eor #$21
        sta crc
@n:     dex
        bne @b
        rts

TbEnd:  lda #0
        sec
        rts
TbHdrBad:
        ERROR "Tape header CRC error"
        lda #1
        sec
        rts
TbDataBad:
        ERROR "Tape data CRC error"
        lda #1
        sec
        rts

; Reads one block: header into tname/b_*, data stored at
; b_load + 256 x b_num while b_loading. Carry set at the end of the tape
; (A = 0) or on an error (A = 1, reported).
TapeBlock:
@sync:  jsr TapeByte
        bcc :+
        jmp TbEnd
:
        cmp #$2A
        bne @sync
        lda #0
        sta crc
        sta crc+1
        ldy #0
@name:  sty tmp+3
        jsr TapeByteCrc
        bcc :+
        jmp TbEnd
:
        ldy tmp+3
        sta tname,y
        cmp #0
        beq @hdr
        iny
        cpy #19
        bcc @name
        lda #0
        sta tname,y
@nm2:   jsr TapeByteCrc         ; names beyond the store are skipped
        bcc :+
        jmp TbEnd
:
        cmp #0
        bne @nm2
@hdr:   ldy #0
@h:     sty tmp+3
        jsr TapeByteCrc
        bcc :+
        jmp TbEnd
:
        ldy tmp+3
        sta $0620,y             ; load(4) exec(4) number(2) length(2) flag(1) spare(4)
        iny
        cpy #17
        bne @h
        jsr TapeByte            ; header CRC, high byte first
        bcc :+
        jmp TbEnd
:
        cmp crc+1
        beq :+
        jmp TbHdrBad
:
        jsr TapeByte
        bcc :+
        jmp TbEnd
:
        cmp crc
        beq :+
        jmp TbHdrBad
:
        lda $0620
        sta b_load
        lda $0621
        sta b_load+1
        lda $0624
        sta b_exec
        lda $0625
        sta b_exec+1
        lda $0628
        sta b_num
        lda $0629
        sta b_num+1
        lda $062A
        sta b_len
        lda $062B
        sta b_len+1
        lda $062C
        sta b_flag
        ; data
        lda b_load
        sta ptr2
        lda b_load+1
        clc
        adc b_num
        sta ptr2+1
        lda b_loading           ; data goes only into free memory
        beq @place
        lda ptr2
        sta rg_start
        lda ptr2+1
        sta rg_start+1
        lda b_len
        sta rg_len
        lda b_len+1
        sta rg_len+1
        jsr InRam
        bcc @place
        ERROR "The file does not fit in 0800-7FFF"
        lda #1
        sec
        rts
@place: lda #0
        sta crc
        sta crc+1
        lda b_len
        sta cnt
        lda b_len+1
        sta cnt+1
@data:  lda cnt
        ora cnt+1
        beq @dataEnd
        jsr TapeByteCrc
        bcc :+
        jmp TbEnd
:
        ldy b_loading
        beq @skip
        ldy #0
        sta (ptr2),y
@skip:  inc ptr2
        bne @d1
        inc ptr2+1
@d1:    lda cnt
        bne @d2
        dec cnt+1
@d2:    dec cnt
        jmp @data
@dataEnd:
        lda b_len
        ora b_len+1
        beq @ok
        jsr TapeByte
        bcc :+
        jmp TbEnd
:
        cmp crc+1
        beq :+
        jmp TbDataBad
:
        jsr TapeByte
        bcc :+
        jmp TbEnd
:
        cmp crc
        beq :+
        jmp TbDataBad
:
@ok:    clc
        rts

; Prints "NAME       nn llll" for the block just read.
PrintBlock:
        ldy #0
@n:     lda tname,y
        beq @pad
        jsr PutChar
        iny
        bne @n
@pad:   cpy #11
        bcs @num
        lda #' '
        jsr PutChar
        iny
        bne @pad
@num:   lda b_num
        jsr PrintHex8
        lda #' '
        jsr PutChar
        lda b_load+1
        ldx b_load
        jsr PrintHex16
        lda #' '
        jsr PutChar
        lda b_len+1
        ldx b_len
        jsr PrintHex16
        lda b_flag
        bpl @nl
        PRINT " last"
@nl:    jmp NewLine

CmdTape:
        ldx cmd_ptr
        jsr EndOfLine
        bcc @ok
        ERROR "TAPE takes no argument"
        rts
@ok:    lda #0
        sta tape_name           ; every file of the tape folder
        sta b_loading
        sta b_blocks
        jsr TapeStart
        PRINT "Name       Bk Load Size"
        jsr NewLine
        lda #250
        sta wait_timer
@block: jsr TapeBlock
        bcs @end
        inc b_blocks
        jsr PrintBlock
        lda #150                ; the next block follows the carrier detect
        sta wait_timer
        jmp @block
@end:   jsr TapeStop
        jsr FlushEscape
        lda b_blocks
        bne @r
        PRINT "No tape data"
        jmp NewLine
@r:     rts

CmdTload:
        ldx cmd_ptr
        jsr SkipSpaces
        ldy #0
@c:     lda linebuf,x
        cmp #' '
        beq @e
        cmp #$0D
        beq @e
        cpy #19
        bcs @long
        sta tape_name,y
        inx
        iny
        bne @c
@e:     cpy #0
        beq @missing
        lda #0
        sta tape_name,y
        jsr EndOfLine
        bcc @go
        ERROR "TLOAD takes one name"
        rts
@missing:
        ERROR "Give a tape file name"
        rts
@long:  ERROR "Name too long"
        rts
@go:    lda #1
        sta b_loading
        lda #0
        sta b_blocks
        sta b_total
        sta b_total+1
        jsr TapeStart
        lda #250
        sta wait_timer
@block: jsr TapeBlock
        bcs @end
        lda b_blocks
        bne @notFirst
        lda b_load
        sta f_load
        lda b_load+1
        sta f_load+1
        PRINT "Loading "
        ldy #0
@n:     lda tname,y
        beq @nl
        jsr PutChar
        iny
        bne @n
@nl:    jsr NewLine
@notFirst:
        inc b_blocks
        lda b_total
        clc
        adc b_len
        sta b_total
        lda b_total+1
        adc b_len+1
        sta b_total+1
        lda b_flag
        bmi @done
        lda #150
        sta wait_timer
        jmp @block
@end:   pha
        jsr TapeStop
        jsr FlushEscape
        pla
        bne @r                  ; an error, already reported
        lda b_blocks
        bne @short
        ERROR "No tape data (is the file there?)"
@r:     rts
@short: ERROR "The tape ended early"
        rts
@done:  jsr TapeStop
        lda b_total
        sta f_len
        lda b_total+1
        sta f_len+1
        jmp ReportLoaded

; ---- Memory ----

; Carry clear when rg_start .. rg_start + rg_len lies in 0800-7FFF, the
; memory the monitor leaves free (the screen included).
InRam:  lda rg_start+1
        cmp #$08
        bcc @no
        lda rg_start
        clc
        adc rg_len
        sta tmp
        lda rg_start+1
        adc rg_len+1
        bcs @no
        cmp #$80
        bcc @yes
        bne @no
        lda tmp
        bne @no
@yes:   clc
        rts
@no:    sec
        rts

CmdMem:
        ldx cmd_ptr
        jsr ParseHex
        bcc @ok
        ERROR "Bad address: use MEM hhhh"
        rts
@ok:    lda #8
        sta found
@line:  lda hex_val+1
        ldx hex_val
        jsr PrintHex16
        ldy #0
@hex:   lda #' '
        jsr PutChar
        lda (hex_val),y
        jsr PrintHex8
        iny
        cpy #8
        bne @hex
        lda #' '
        jsr PutChar
        ldy #0
@asc:   lda (hex_val),y
        cmp #$20
        bcc @dot
        cmp #$7F
        bcc @p
@dot:   lda #'.'
@p:     jsr PutChar
        iny
        cpy #8
        bne @asc
        jsr NewLine
        lda hex_val
        clc
        adc #8
        sta hex_val
        bcc @n
        inc hex_val+1
@n:     dec found
        bne @line
        rts

CmdGo:
        ldx cmd_ptr
        jsr ParseHex
        bcc CallHexVal
        ERROR "Bad address: use GO hhhh"
        rts

; Calls the code at hex_val; its RTS comes back here.
CallHexVal:
        jsr @call
        cld
        cli
        rts
@call:  jmp (hex_val)

; ---- Joysticks ----

CmdJoy:
        ldx cmd_ptr
        jsr EndOfLine
        bcc @ok
        ERROR "JOY takes no argument"
        rts
@ok:    PRINT "Converter channels, fire buttons:"
        jsr NewLine
        jsr FlushKeys
@loop:  lda #$0D
        jsr PutChar
        lda #0
        sta slot
@ch:    lda slot
        ora #'0'
        jsr PutChar
        lda #':'
        jsr PutChar
        lda slot
        ora #$08
        sta ADC_STATUS          ; start a 12-bit conversion of this channel
@busy:  lda ADC_STATUS          ; bit 7 goes low when it is complete (10 ms)
        bmi @busy
        lda ADC_HIGH
        lsr a
        lsr a
        lsr a
        lsr a
        jsr PrintNibble
        lda ADC_HIGH
        and #$0F
        jsr PrintNibble
        lda ADC_LOW
        lsr a
        lsr a
        lsr a
        lsr a
        jsr PrintNibble
        lda #' '
        jsr PutChar
        inc slot
        lda slot
        cmp #4
        bne @ch
        lda SV_ORB              ; PB4 and PB5 read 0 while pressed
        sta tmp+2
        PRINT "F1:"
        lda tmp+2
        and #$10
        jsr @button
        PRINT " F2:"
        lda tmp+2
        and #$20
        jsr @button
        lda #10
        jsr Wait
        jsr KeyWaiting
        beq @loop
        jsr ReadKey
        jmp NewLine
@button:
        beq @down
        lda #'-'
        jmp PutChar
@down:  lda #'*'
        jmp PutChar

; ==================================================================
; Argument parsing
; ==================================================================
SkipSpaces:
        lda linebuf,x
        cmp #' '
        bne @r
        inx
        bne SkipSpaces
@r:     rts

; Carry clear when only spaces are left on the line from X.
EndOfLine:
        jsr SkipSpaces
        lda linebuf,x
        cmp #$0D
        beq @ok
        sec
        rts
@ok:    clc
        rts

; 1-4 hexadecimal digits from X into hex_val; carry set when bad.
ParseHex:
        jsr SkipSpaces
        lda #0
        sta hex_val
        sta hex_val+1
        ldy #0
@d:     lda linebuf,x
        jsr ToUpper
        sec
        sbc #'0'
        bcc @end
        cmp #10
        bcc @digit
        sbc #7                  ; 'A' - '0' - 10
        cmp #10
        bcc @end
        cmp #16
        bcs @end
@digit: cpy #4
        bcs @bad
        sta tmp
        asl hex_val
        rol hex_val+1
        asl hex_val
        rol hex_val+1
        asl hex_val
        rol hex_val+1
        asl hex_val
        rol hex_val+1
        lda hex_val
        ora tmp
        sta hex_val
        inx
        iny
        bne @d
@end:   cpy #0
        beq @bad
        jmp EndOfLine
@bad:   sec
        rts

ToUpper:
        cmp #'a'
        bcc @r
        cmp #'z'+1
        bcs @r
        and #$DF
@r:     rts

; ==================================================================
; Printing
; ==================================================================
PrintInline:
        pla
        sta str_ptr
        pla
        sta str_ptr+1
        tya
        pha
@l:     inc str_ptr
        bne @n
        inc str_ptr+1
@n:     ldy #0
        lda (str_ptr),y
        beq @d
        jsr PutChar
        jmp @l
@d:     pla
        tay
        lda str_ptr+1
        pha
        lda str_ptr
        pha
        rts

; An error message on a line of its own (red in teletext).
ErrorInline:
        jsr NewLineIfNeeded
        lda scr_bpc
        bne @g
        lda #$81
        jsr PutChar
@g:     pla
        sta str_ptr
        pla
        sta str_ptr+1
@l:     inc str_ptr
        bne @n
        inc str_ptr+1
@n:     ldy #0
        lda (str_ptr),y
        beq @d
        jsr PutChar
        jmp @l
@d:     jsr NewLine
        lda str_ptr+1
        pha
        lda str_ptr
        pha
        rts

; X = low, Y = high byte of a zero-terminated string.
PrintString:
        stx str_ptr
        sty str_ptr+1
        ldy #0
@l:     lda (str_ptr),y
        beq @d
        jsr PutChar
        iny
        bne @l
        inc str_ptr+1
        bne @l
@d:     rts

NewLine:
        pha
        lda #$0D
        jsr PutChar
        lda #$0A
        jsr PutChar
        pla
        rts

NewLineIfNeeded:
        lda cur_col
        beq @r
        jmp NewLine
@r:     rts

PrintHex16:                     ; A = high byte, X = low byte
        jsr PrintHex8
        txa
PrintHex8:
        pha
        lsr a
        lsr a
        lsr a
        lsr a
        jsr PrintNibble
        pla
        pha
        and #$0F
        jsr PrintNibble
        pla
        rts

PrintNibble:
        cmp #10
        bcc @d
        adc #6
@d:     adc #'0'
        jmp PutChar

PrintDec8:                      ; A = 0-99
        ldx #0
@t:     cmp #10
        bcc @u
        sbc #10
        inx
        bne @t
@u:     pha
        txa
        beq @one
        ora #'0'
        jsr PutChar
@one:   pla
        ora #'0'
        jmp PutChar

; num (32 bits) in decimal with at least min_digits digits, and a point
; before the last dot_pos of them (0 for none).
PrintNum:
        ldx #0
@div:   jsr Div10
        pha
        inx
        lda num
        ora num+1
        ora num+2
        ora num+3
        bne @div
        cpx min_digits
        bcc @div
@out:   cpx dot_pos
        bne @digit
        lda #'.'
        jsr PutChar
@digit: pla
        ora #'0'
        jsr PutChar
        dex
        bne @out
        rts

; num := num / 10, A := the remainder.
Div10:  lda #0
        ldy #32
@b:     asl num
        rol num+1
        rol num+2
        rol num+3
        rol a
        cmp #10
        bcc @n
        sbc #10
        inc num
@n:     dey
        bne @b
        rts

; ==================================================================
; The screen
; ==================================================================

; A = mode 0-7: CRTC, video ULA, palette and screen size for it.
SetupMode:
        php
        sei
        sta cur_mode
        tax
        lda mode_ula,x
        sta ula_ctrl
        sta ULA_CTRL
        lda mode_base,x
        sta scr_base
        lda mode_cols,x
        sta scr_cols
        lda mode_bpc,x
        sta scr_bpc
        lda mode_rows,x
        sta scr_rows
        lda mode_rowlo,x
        sta row_bytes
        lda mode_rowhi,x
        sta row_bytes+1
        lda mode_crtc,x
        tay
        ldx #0
@crtc:  stx CRTC_ADDR
        lda crtc_sets,y
        sta CRTC_DATA
        iny
        inx
        cpx #12
        bne @crtc
        ldx cur_mode
        lda #12
        sta CRTC_ADDR
        lda mode_r12,x
        sta CRTC_DATA
        lda #13
        sta CRTC_ADDR
        lda #0
        sta CRTC_DATA
        lda mode_lat4,x         ; screen size: latch bits 4 (C0) and 5 (C1)
        sta SV_ORB
        lda mode_lat5,x
        sta SV_ORB
        lda mode_pal,x
        bmi @noPal
        tay
        ldx #16
@pal:   lda palettes,y
        sta ULA_PAL
        iny
        dex
        bne @pal
@noPal: ldx cur_mode
        lda mode_fg,x
        jsr ColourByte
        sta fg_byte
        lda #0
        sta bg_byte
        ldx cur_mode
        cpx #7
        bne @g
        lda #3                  ; teletext: rows 0-2 hold the banner
        sta win_top
        lda #24
        sta win_bottom
        bne @w
@g:     lda scr_rows            ; graphics: the last three rows
        sec
        sbc #1
        sta win_bottom
        sbc #2
        sta win_top
@w:     lda #FLASH_FIELDS - 1
        sta flash_timer
        plp
        jmp PlaceCursor

; A = logical colour: the screen byte whose pixels all show it.
ColourByte:
        ldy scr_bpc
        cpy #2
        beq @two
        cpy #4
        beq @four
        cmp #0
        beq @r
        lda #$FF
@r:     rts
@two:   tay
        lda colour_byte2,y
        rts
@four:  tay
        lda colour_byte4,y
        rts

ClearScreen:
        lda #0
        sta ptr0
        lda scr_base
        sta ptr0+1
        lda scr_bpc
        beq @tt
        lda #0
        beq @go
@tt:    lda #' '
@go:    ldy #0
@l:     sta (ptr0),y
        iny
        bne @l
        inc ptr0+1
        bpl @l
        rts

; The banner (teletext) or the test card (graphics).
DrawScreenFurniture:
        lda cur_mode
        cmp #7
        beq @tt
        jmp TestCard
@tt:
        ldx #0
@b:     lda banner,x
        sta $7C00,x
        inx
        cpx #120
        bne @b
        rts

; Row 0 and 1: double height, yellow on blue; row 2: cyan.
banner:
        .byte $84, $9D, $83, $8D, "  CORVALE MONITOR ", VERSION_TEXT, "              "
        .byte $84, $9D, $83, $8D, "  CORVALE MONITOR ", VERSION_TEXT, "              "
        .byte $86, "Not the BBC's OS: a monitor for Corvale"

; The graphics test card: a border, a line of text in the monitor's own
; font, and a bar of every colour the mode has.
TestCard:
        ldx cur_mode
        lda mode_colours,x
        sta bar_n
        lda scr_cols            ; cells across the screen
        ldx scr_bpc
        cpx #1
        beq @c
        asl a
        cpx #2
        beq @c
        asl a
@c:     sta bar_c
        lda fg_byte
        sta fc_val
        lda #0                  ; border: left and right columns
        sta fc_r0
        sta fc_l0
        sta fc_c0
        sta fc_c1
        lda #7
        sta fc_l1
        ldx win_top
        dex
        stx fc_r1
        jsr FillCells
        ldx bar_c
        dex
        stx fc_c0
        stx fc_c1
        jsr FillCells
        lda #0                  ; top edge
        sta fc_r1
        sta fc_c0
        lda #1
        sta fc_l1
        jsr FillCells
        ldx win_top             ; bottom edge
        dex
        stx fc_r0
        stx fc_r1
        lda #6
        sta fc_l0
        lda #7
        sta fc_l1
        jsr FillCells
        ; the bars: rows 5 to 3 above the window, centred in the cells
        ; inside the border
        lda bar_c
        sec
        sbc #2
        sta tmp                 ; inner width
        lda #0
        sta bar_w
        lda tmp
@div:   cmp bar_n
        bcc @divd
        sbc bar_n
        inc bar_w
        bne @div
@divd:  lsr a                   ; half the cells left over
        clc
        adc #1
        sta fc_c0
        lda #5
        sta fc_r0
        lda win_top
        sec
        sbc #4
        sta fc_r1
        lda #0
        sta fc_l0
        lda #7
        sta fc_l1
        lda fc_c0               ; a line above and below the bars
        pha
        lda bar_w
        ldx bar_n
@span:  dex
        beq @spanned
        clc
        adc bar_w
        bne @span
@spanned:
        clc
        adc fc_c0
        sec
        sbc #1
        sta fc_c1
        lda fc_r0
        pha
        lda fc_r1
        pha
        ldx fc_r0
        dex
        stx fc_r0
        stx fc_r1
        lda #6
        sta fc_l0
        lda #7
        sta fc_l1
        jsr FillCells
        pla
        sta fc_r1
        tax
        inx
        stx fc_r0
        pla
        pha
        ldx fc_r1
        inx
        stx fc_r1
        lda #0
        sta fc_l0
        lda #1
        sta fc_l1
        jsr FillCells
        pla
        sta fc_r0
        ldx fc_r1
        dex
        stx fc_r1
        pla
        sta fc_c0
        lda #0
        sta fc_l0
        lda #7
        sta fc_l1
        lda #0
        sta slot
@bar:   lda slot                ; CARD moves the colours along a bar a pass
        clc
        adc card_shift
        cmp bar_n
        bcc @colour
        sbc bar_n
@colour:
        jsr ColourByte
        sta fc_val
        lda fc_c0
        clc
        adc bar_w
        sec
        sbc #1
        sta fc_c1
        jsr FillCells
        lda fc_c1
        clc
        adc #1
        sta fc_c0
        inc slot
        lda slot
        cmp bar_n
        bne @bar
        ; the title, at row 2, column 2
        lda #2
        sta cur_row
        sta cur_col
        ldx #0
@t:     lda card_title,x
        beq @mode
        sta pc_char
        stx slot
        jsr DrawChar
        ldx slot
        inc cur_col
        inx
        bne @t
@mode:  lda cur_mode
        ora #'0'
        sta pc_char
        jsr DrawChar
        lda win_top
        sta cur_row
        lda #0
        sta cur_col
        jmp PlaceCursor

card_title:
        .byte "TEST CARD MODE ", 0

; Fills lines fc_l0-fc_l1 of the cells in rows fc_r0-fc_r1, cell columns
; fc_c0-fc_c1 with fc_val.
FillCells:
        lda fc_r0
        sta fc_r
@row:   lda fc_r
        jsr RowAddr
        lda fc_c0
        sta tmp
        lda #0
        sta tmp+1
        asl tmp
        rol tmp+1
        asl tmp
        rol tmp+1
        asl tmp
        rol tmp+1
        jsr AddTmpPtr0
        ldx fc_c0
@cell:  ldy fc_l0
@ln:    lda fc_val
        sta (ptr0),y
        iny
        cpy fc_l1
        bcc @ln
        beq @ln
        lda ptr0
        clc
        adc #8
        sta ptr0
        bcc @nc
        inc ptr0+1
@nc:    inx
        cpx fc_c1
        bcc @cell
        beq @cell
        inc fc_r
        lda fc_r1
        cmp fc_r
        bcs @row
        rts

AddTmpPtr0:
        lda ptr0
        clc
        adc tmp
        sta ptr0
        lda ptr0+1
        adc tmp+1
        sta ptr0+1
        rts

; A = character row: ptr0 := its first screen byte.
RowAddr:
        tax
        lda #0
        sta ptr0
        lda scr_base
        sta ptr0+1
        cpx #0
        beq @d
@l:     lda ptr0
        clc
        adc row_bytes
        sta ptr0
        lda ptr0+1
        adc row_bytes+1
        sta ptr0+1
        dex
        bne @l
@d:     rts

; A = row, Y = text column: ptr0 := the character's first screen byte.
CellAddr:
        sty tmp_col
        jsr RowAddr
        lda scr_bpc
        beq @tt
        lda tmp_col
        ldx scr_bpc
        cpx #1
        beq @c
        asl a
        cpx #2
        beq @c
        asl a
@c:     sta tmp
        lda #0
        sta tmp+1
        asl tmp
        rol tmp+1
        asl tmp
        rol tmp+1
        asl tmp
        rol tmp+1
        jmp AddTmpPtr0
@tt:    lda tmp_col
        sta tmp
        lda #0
        sta tmp+1
        jmp AddTmpPtr0

; The character in A at the cursor, with what control codes do:
; 0D carriage return, 0A line feed, 08 back, 0C clear the window.
PutChar:
        sta pc_char
        pha
        txa
        pha
        tya
        pha
        lda pc_char
        cmp #$0D
        bne @1
        lda #0
        sta cur_col
        beq @done
@1:     cmp #$0A
        bne @2
        jsr LineFeed
        jmp @done
@2:     cmp #$08
        bne @3
        jsr BackSpace
        jmp @done
@3:     cmp #$0C
        bne @4
        jsr ClearWindow
        jmp @done
@4:     cmp #$20
        bcc @done
        jsr DrawChar
        inc cur_col
        lda cur_col
        cmp scr_cols
        bcc @done
        lda #0
        sta cur_col
        jsr LineFeed
@done:  jsr PlaceCursor
        pla
        tay
        pla
        tax
        pla
        rts

LineFeed:
        lda cur_row
        cmp win_bottom
        bcs @scroll
        inc cur_row
        rts
@scroll:
        jmp ScrollWindow

BackSpace:
        lda cur_col
        beq @up
        dec cur_col
        rts
@up:    lda cur_row
        cmp win_top
        beq @r
        bcc @r
        dec cur_row
        ldx scr_cols
        dex
        stx cur_col
@r:     rts

ClearWindow:
        lda win_top
        sta fc_r
@r:     lda fc_r
        jsr ClearRow
        inc fc_r
        lda win_bottom
        cmp fc_r
        bcs @r
        lda win_top
        sta cur_row
        lda #0
        sta cur_col
        rts

; A = row: filled with spaces (teletext) or the background.
ClearRow:
        jsr RowAddr
        lda row_bytes
        sta cnt
        lda row_bytes+1
        sta cnt+1
        lda scr_bpc
        beq @tt
        lda bg_byte
        bne @go
        beq @go
@tt:    lda #' '
@go:    ldy #0
@l:     ldx cnt
        bne @n
        ldx cnt+1
        beq @d
        dec cnt+1
@n:     dec cnt
        sta (ptr0),y
        inc ptr0
        bne @l
        inc ptr0+1
        bne @l
@d:     rts

; The text window up one row; the bottom row cleared.
ScrollWindow:
        lda win_top
        jsr RowAddr
        lda ptr0
        sta ptr2
        lda ptr0+1
        sta ptr2+1
        lda win_top
        clc
        adc #1
        jsr RowAddr
        lda #0
        sta cnt
        sta cnt+1
        lda win_bottom
        sec
        sbc win_top
        tax
@m:     lda cnt
        clc
        adc row_bytes
        sta cnt
        lda cnt+1
        adc row_bytes+1
        sta cnt+1
        dex
        bne @m
        ldy #0
@copy:  lda cnt
        ora cnt+1
        beq @clear
        lda (ptr0),y
        sta (ptr2),y
        inc ptr0
        bne @c1
        inc ptr0+1
@c1:    inc ptr2
        bne @c2
        inc ptr2+1
@c2:    lda cnt
        bne @c3
        dec cnt+1
@c3:    dec cnt
        jmp @copy
@clear: lda win_bottom
        jmp ClearRow

; Draws pc_char at cur_row, cur_col.
DrawChar:
        lda cur_row
        ldy cur_col
        jsr CellAddr
        lda scr_bpc
        bne @gfx
        ; Teletext shows 23 as a pound sign and 5F as a hash: swap them so
        ; characters look as typed (60, the pound sign, becomes 23).
        lda pc_char
        cmp #'#'
        bne @t1
        lda #$5F
        bne @t3
@t1:    cmp #'_'
        bne @t2
        lda #$60
        bne @t3
@t2:    cmp #$60
        bne @t3
        lda #'#'
@t3:    ldy #0
        sta (ptr0),y
        rts
@gfx:   lda pc_char
        cmp #$80
        bcc @ok
        lda #' '
@ok:    sec
        sbc #$20
        sta gl_ptr
        lda #0
        sta gl_ptr+1
        asl gl_ptr
        rol gl_ptr+1
        asl gl_ptr
        rol gl_ptr+1
        asl gl_ptr
        rol gl_ptr+1
        lda gl_ptr
        clc
        adc #<font
        sta gl_ptr
        lda gl_ptr+1
        adc #>font
        sta gl_ptr+1
        ldx #0
@line:  stx gl_line
        txa
        tay
        lda (gl_ptr),y
        sta gl_bits
        ldy gl_line             ; offset of this line in the first cell
        lda scr_bpc
        cmp #1
        beq @b1
        cmp #2
        beq @b2
        lda #4                  ; four bytes of two pixels
        sta gl_count
@b4:    lda #0
        asl gl_bits
        rol a
        asl gl_bits
        rol a
        tax
        lda expand4,x
        jsr Combine
        sta (ptr0),y
        tya
        clc
        adc #8
        tay
        dec gl_count
        bne @b4
        beq @next
@b2:    lda gl_bits             ; two bytes of four pixels
        lsr a
        lsr a
        lsr a
        lsr a
        tax
        lda expand2,x
        jsr Combine
        sta (ptr0),y
        tya
        clc
        adc #8
        tay
        lda gl_bits
        and #$0F
        tax
        lda expand2,x
        jsr Combine
        sta (ptr0),y
        jmp @next
@b1:    lda gl_bits
        jsr Combine
        sta (ptr0),y
@next:  ldx gl_line
        inx
        cpx #8
        bne @line
        rts

; A = mask of the foreground pixels: the screen byte.
Combine:
        sta gl_mask
        lda fg_byte
        eor bg_byte
        and gl_mask
        eor bg_byte
        rts

; The 6845 cursor to the text cursor.
PlaceCursor:
        lda cur_row
        ldy cur_col
        jsr CellAddr
        lda ptr0
        sta tmp
        lda ptr0+1
        sec
        sbc scr_base
        sta tmp+1
        lda scr_bpc
        beq @tt
        lsr tmp+1               ; graphics: 8 bytes a cell
        ror tmp
        lsr tmp+1
        ror tmp
        lsr tmp+1
        ror tmp
@tt:    ldx cur_mode
        lda #14
        sta CRTC_ADDR
        lda tmp+1
        clc
        adc mode_r12,x
        sta CRTC_DATA
        lda #15
        sta CRTC_ADDR
        lda tmp
        sta CRTC_DATA
        rts

; ==================================================================
; The benchmark workloads: SCROLL, CARD and GO FF0F
; ==================================================================
; Each runs until a key is pressed (looked for as ReadKey does, without
; waiting), takes that key (ESCAPE is reported) and comes back to the
; prompt. wl_count counts SCROLL's lines, CARD's passes and CpuLoop's
; passes over its table.

; SCROLL: "SCROLL nnnnnnnn " and letters to one short of the row, each line
; starting one letter further on, printed with PutChar in the current mode,
; so the text window scrolls a row for every line.
CmdScroll:
        ldx cmd_ptr
        jsr EndOfLine
        bcc @ok
        ERROR "SCROLL takes no argument"
        rts
@ok:    jsr WorkloadStart
@line:  jsr CountUp
        PRINT "SCROLL "
        jsr PrintCount
        lda #' '
        jsr PutChar
        lda scr_cols            ; 16 characters so far, one column left free
        sec
        sbc #17
        tax
        ldy wl_letter
@abc:   tya
        clc
        adc #'A'
        jsr PutChar
        iny
        cpy #26
        bcc @n
        ldy #0
@n:     dex
        bne @abc
        ldy wl_letter
        iny
        cpy #26
        bcc @s
        ldy #0
@s:     sty wl_letter
        jsr NewLine
        jsr KeyWaiting
        beq @line
        jmp WorkloadStop

; CARD: the test card drawn again and again in the current graphics mode,
; its colour bars one colour further on each pass, and "CARD pass nnnnnnnn"
; on the text row the command left the cursor at. When a key stops it the
; card is drawn as MODE draws it. Teletext has no test card.
CmdCard:
        ldx cmd_ptr
        jsr EndOfLine
        bcc @ok
        ERROR "CARD takes no argument"
        rts
@ok:    lda scr_bpc
        bne @gfx
        ERROR "CARD needs a graphics mode: MODE 0-6"
        rts
@gfx:   jsr WorkloadStart
        lda cur_row
        sta wl_row
@pass:  jsr CountUp
        jsr TestCard
        ldx cur_mode
        inc card_shift
        lda card_shift
        cmp mode_colours,x
        bcc @show
        lda #0
        sta card_shift
@show:  jsr @count
        jsr KeyWaiting
        beq @pass
        lda #0
        sta card_shift
        jsr TestCard
        jsr @count
        jsr NewLine
        jmp WorkloadStop
@count: lda wl_row
        sta cur_row
        lda #0
        sta cur_col
        PRINT "CARD pass "
        jmp PrintCount

WorkloadStart:
        jsr FlushKeys
        lda #0
        sta wl_count
        sta wl_count+1
        sta wl_count+2
        sta wl_count+3
        sta wl_letter
        rts

CountUp:
        inc wl_count
        bne @r
        inc wl_count+1
        bne @r
        inc wl_count+2
        bne @r
        inc wl_count+3
@r:     rts

; wl_count in eight decimal digits.
PrintCount:
        ldx #3
@c:     lda wl_count,x
        sta num,x
        dex
        bpl @c
        lda #8
        sta min_digits
        lda #0
        sta dot_pos
        jmp PrintNum

; The key that stopped a workload is taken; ESCAPE is reported.
WorkloadStop:
        jsr FlushEscape
        jmp FlushKeys

; GO FF0F: loads, stores, additions, shifts, comparisons and branches over a
; 256-byte table at 0700 (absolute indexed and indirect indexed), with
; interrupts enabled, until a key is pressed; then RTS. Everything up to
; the key runs inside this routine (the interrupt handler apart).
CpuLoop:
        cli
        ldx #0
@fill:  txa
        sta cpu_table,x
        inx
        bne @fill
        stx wl_count
        stx wl_count+1
        stx wl_count+2
        stx wl_count+3
        stx cpu_sum
        stx cpu_high
        lda #<cpu_table
        sta cpu_ptr
        lda #>cpu_table
        sta cpu_ptr+1
@pass:  ldy #0                  ; X runs up the table, Y down it
@step:  lda cpu_table,x
        clc
        adc cpu_sum
        sta cpu_sum
        lda (cpu_ptr),y
        asl a
        eor cpu_sum
        sta cpu_table,x
        cmp #$80
        bcc @low
        inc cpu_high
@low:   dey
        inx
        bne @step
        inc wl_count
        bne @key
        inc wl_count+1
        bne @key
        inc wl_count+2
        bne @key
        inc wl_count+3
@key:   lda kbuf_tail           ; a key waiting?
        cmp kbuf_head
        beq @pass
        jsr WorkloadStop
        rts

; ---- Mode tables ----
mode_ula:     .byte $9C, $D8, $F4, $9C, $88, $C4, $88, $4B
mode_crtc:    .byte 0, 0, 0, 12, 24, 24, 36, 48
mode_base:    .byte $30, $30, $30, $40, $58, $58, $60, $7C
mode_r12:     .byte $06, $06, $06, $08, $0B, $0B, $0C, $28
mode_lat4:    .byte $04, $04, $04, $04, $0C, $0C, $0C, $0C   ; C0
mode_lat5:    .byte $0D, $0D, $0D, $05, $0D, $0D, $05, $0D   ; C1
mode_cols:    .byte 80, 40, 20, 80, 40, 20, 40, 40
mode_bpc:     .byte 1, 2, 4, 1, 1, 2, 1, 0
mode_rows:    .byte 32, 32, 32, 25, 32, 32, 25, 25
mode_rowlo:   .byte <640, <640, <640, <640, <320, <320, <320, 40
mode_rowhi:   .byte >640, >640, >640, >640, >320, >320, >320, 0
mode_pal:     .byte 0, 16, 32, 0, 0, 16, 0, $FF
mode_fg:      .byte 1, 3, 7, 1, 1, 3, 1, 0
mode_colours: .byte 2, 4, 16, 2, 2, 4, 2, 8

; R0-R11 for the 80-column, 80-column 10-line, 40-column, 40-column
; 10-line and teletext screens.
crtc_sets:
        .byte $7F, $50, $62, $28, $26, $00, $20, $22, $01, $07, $67, $08
        .byte $7F, $50, $62, $28, $1E, $02, $19, $1B, $01, $09, $67, $09
        .byte $3F, $28, $31, $24, $26, $00, $20, $22, $01, $07, $67, $08
        .byte $3F, $28, $31, $24, $1E, $02, $19, $1B, $01, $09, $67, $09
        .byte $3F, $28, $33, $24, $1E, $02, $19, $1B, $93, $12, $72, $13

; Palette register values (logical colour in the high bits, physical colour
; inverted in the low three, bit 3 flashing) for two colours (black,
; white), four (black, red, yellow, white) and sixteen (the eight colours,
; then the eight flashing pairs).
palettes:
        .byte $07, $17, $27, $37, $47, $57, $67, $77, $80, $90, $A0, $B0, $C0, $D0, $E0, $F0
        .byte $07, $17, $26, $36, $47, $57, $66, $76, $84, $94, $A0, $B0, $C4, $D4, $E0, $F0
        .byte $07, $16, $25, $34, $43, $52, $61, $70, $8F, $9E, $AD, $BC, $CB, $DA, $E9, $F8

colour_byte2:
        .byte $00, $0F, $F0, $FF
colour_byte4:
        .byte $00, $03, $0C, $0F, $30, $33, $3C, $3F, $C0, $C3, $CC, $CF, $F0, $F3, $FC, $FF
expand2:                        ; four pixels of a nibble at two bits each
        .byte $00, $11, $22, $33, $44, $55, $66, $77, $88, $99, $AA, $BB, $CC, $DD, $EE, $FF
expand4:                        ; left and right pixel of four bits each
        .byte $00, $55, $AA, $FF

        .include "keymap.s"
        .include "font.s"

; ==================================================================
; Entry points and vectors
; ==================================================================
        .segment "JUMPS"
        jmp PutChar             ; FF00
        jmp PrintString         ; FF03
        jmp NewLine             ; FF06
        jmp ReadKey             ; FF09
        jmp PrintHex8           ; FF0C
        jmp CpuLoop             ; FF0F

        .segment "VECTORS"
        .word Nmi
        .word Reset
        .word Irq
