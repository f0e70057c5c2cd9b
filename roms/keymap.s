; Key numbers (row x 16 + column, as written to the system VIA) to characters,
; for the UK keyboard. Letters are given as capitals; the keyboard routine
; makes them small unless exactly one of CAPS LOCK and SHIFT is on.
; 0 means the key gives no character (SHIFT, CTRL, function and cursor keys,
; COPY; CAPS LOCK and ESCAPE are handled by the keyboard routine itself).

keys_plain:
  .byte 0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,0,0,0,0,0  ; row 0: SHIFT CTRL, switches
  .byte "Q", "3", "4", "5", 0,   "8", 0,   "-", "^", 0,   0,0,0,0,0,0  ; Q 3 4 5 f4 8 f7 - ^ left
  .byte 0,   "W", "E", "T", "7", "I", "9", "0", "_", 0,   0,0,0,0,0,0  ; f0 W E T 7 I 9 0 _ down
  .byte "1", "2", "D", "R", "6", "U", "O", "P", "[", 0,   0,0,0,0,0,0  ; 1 2 D R 6 U O P [ up
  .byte 0,   "A", "X", "F", "Y", "J", "K", "@", ":", $0D, 0,0,0,0,0,0  ; CAPS A X F Y J K @ : RETURN
  .byte 0,   "S", "C", "G", "H", "N", "L", ";", "]", $7F, 0,0,0,0,0,0  ; SHIFTLOCK S C G H N L ; ] DELETE
  .byte $09, "Z", " ", "V", "B", "M", ",", ".", "/", 0,   0,0,0,0,0,0  ; TAB Z SPACE V B M , . / COPY
  .byte $1B, 0,   0,   0,   0,   0,   0,   0,   $5C, 0,   0,0,0,0,0,0  ; ESCAPE f1 f2 f3 f5 f6 f8 f9 \ right

keys_shifted:
  .byte 0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,0,0,0,0,0
  .byte "Q", "#", "$", "%", 0,   "(", 0,   "=", "~", 0,   0,0,0,0,0,0
  .byte 0,   "W", "E", "T", $27, "I", ")", "0", $60, 0,   0,0,0,0,0,0  ; SHIFT _ is the pound sign
  .byte "!", $22, "D", "R", "&", "U", "O", "P", "{", 0,   0,0,0,0,0,0
  .byte 0,   "A", "X", "F", "Y", "J", "K", "@", "*", $0D, 0,0,0,0,0,0
  .byte 0,   "S", "C", "G", "H", "N", "L", "+", "}", $7F, 0,0,0,0,0,0
  .byte $09, "Z", " ", "V", "B", "M", "<", ">", "?", 0,   0,0,0,0,0,0
  .byte $1B, 0,   0,   0,   0,   0,   0,   0,   "|", 0,   0,0,0,0,0,0
