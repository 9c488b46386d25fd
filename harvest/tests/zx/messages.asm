; A short routine followed by its messages, each ended the usual Spectrum
; way: the last character has bit 7 set.
        ORG 32768
start:  LD HL, msg1
        CALL print
        RET
print:  LD A, (HL)
        RET
        DEFB 0
msg1:   DEFB "HELLO WORL", 'D'+$80
msg2:   DEFB "INSERT TAP", 'E'+$80
msg3:   DEFB "GAME OVE", 'R'+$80
        DEFB 0
        DEFM "Written by Ann  and  Bill"
        DEFB 13
        DEFB "VERSION 1.", '2'+$80
        DEFB "HI", 'T'+$80
        DEFB 0
        DEFB "LOST", $8D
        DEFB 0
        END start
