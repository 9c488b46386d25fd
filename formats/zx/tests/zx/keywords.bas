# Every keyword of the 128K's BASIC, 0xA3 to 0xFF, and the characters the
# Spectrum's set has in place of ASCII's. zmakebas reads VAL$ as VAL and $,
# so that one is given as its code.
10 REM \* 1984 Ultimate, ` 5, ^ up, \:' \a
20 PRINT SPECTRUM: PLAY "a": LET a=RND+INKEY$+PI+FN a()+POINT (1,2)+SCREEN$ (1,2)+ATTR (1,2)
30 PRINT AT 1,2; TAB 3; \{0xae} "1"; CODE "a"; VAL "1"; LEN "a"; SIN 1; COS 1; TAN 1; ASN 1; ACS 1; ATN 1; LN 1; EXP 1; INT 1; SQR 1; SGN 1; ABS 1; PEEK 1; IN 1
40 PRINT USR 1; STR$ 1; CHR$ 1; NOT 1; BIN 101; 1 OR 2; 1 AND 2; 1<=2; 1>=2; 1<>2
50 LOAD "a" LINE 10: IF 1 THEN FOR i=1 TO 2 STEP 1: NEXT i
60 DEF FN a()=1: CAT 1: FORMAT "a": MOVE "a","b": ERASE "a": OPEN #4,"a": CLOSE #4: MERGE "a": VERIFY "a"
70 BEEP 1,2: CIRCLE 1,2,3: INK 1: PAPER 2: FLASH 0: BRIGHT 0: INVERSE 0: OVER 0: OUT 1,2
80 LPRINT 1: LLIST 1: STOP : READ a: DATA 1: RESTORE 1: NEW : BORDER 1: CONTINUE : DIM a(2): REM x
90 GO TO 10: GO SUB 10: INPUT a: LOAD ""CODE : LIST 1: PAUSE 1: POKE 1,2: PLOT 1,2: RUN 1: SAVE "a"
100 RANDOMIZE 1: CLS : DRAW 1,2: CLEAR 1: RETURN : COPY : PRINT 1.5;1e10;0.1;-7
110 PRINT "\{0x10}\{2}red\{0x16}\{1}\{2}at"
