# Sourced by the end-to-end calibrations (bash): the defaults file, the throttle's movements
# step by step and the parameter memory they must leave, worked out by hand. The Linux program
# (scripted_calibration.sh) and the Windows one under Wine (tests/wine) make the same moves, so
# both must leave the same bytes.
#
# The caller sources virtual_throttle.sh first, sets step_wait (seconds for the tool to take in
# a move or a key) and defines press_space (SPACE to the dialog, then wait) and shot_step NAME
# (a screenshot of the dialog, or nothing).

# Axes as the throttle reports them: SX SY T RT LT.
move() {
    vt axes "$@" >/dev/null
    sleep "$step_wait" # the tool's reader takes the report in the meantime
}

# The defaults file of the scripted calibration, written to $1.
write_calibration_defaults() {
    cat >"$1" <<'DEFAULTS'
// Dead zones, shift counts and idle button ratios for the scripted calibration.
TrimCenDZ      = 0x10;
Standard_DZ_SX = 0x04;
Standard_DZ_SY = 0x04;
Standard_DZ_T  = 0x03;
Standard_DZ_RT = 0x02;
Standard_DZ_LT = 0x02;
MultShifts_SX  = 0x00;
MultShifts_SY  = 0x00;
MultShifts_T   = 0x00;
MultShifts_RT  = 0x00;
MultShifts_LT  = 0x00;
Center_Area    = 0x0400;
Center_Reduc   = 0x02;
Center_Shift   = 0x01;
Center_BM      = 0x03;
nIdle_Btn_Start_Ratio = 33;
nIdle_Btn_Stop_Ratio  = 66;
DEFAULTS
}

# Steps 1 to 6, ending with the dialog at step 7's instruction shown; the SPACE that runs the
# last step is the caller's.
calibration_moves_to_last_step() {
    # Step 1: levers coupled.
    press_space
    shot_step step2
    # Step 2: the slew control slowly round all directions.
    for slew in "4096 32768" "13000 13000" "32768 3072" "52000 13000" "61440 32768" \
        "52000 52000" "32768 62464" "13000 52000"; do
        move $slew 32768 20000 20000
    done
    # Step 3: released to its centre.
    move 33024 32512 32768 20000 20000
    press_space
    shot_step step3
    press_space
    shot_step step4
    # The levers read low at MAX and high at OFF, with IDLE near OFF.
    # Step 4: Dual Throttle to MAX, trim to INCR.
    move 33024 32512 63488 512 768
    press_space
    shot_step step5
    # Step 5: OFF and DECR.
    move 33024 32512 1024 64512 64256
    press_space
    shot_step step6
    # Step 6: IDLE and the trim's centre detent.
    move 33024 32512 32896 52000 52200
}

# What the calibration must write, worked out by hand from the defaults above and the movements
# (signed 32-bit steps, division toward zero, low bits kept). Extremes the tool has seen:
#   LT min 768 max 64256 cur 52200; RT min 512 max 64512 cur 52000; T min 1024 max 63488
#   cur 32896; SX min 4096 max 61440; SY min 3072 max 62464; SX and SY current 0x8000.
#   Slew centres latched before step 4: X 33024 (0x8100), Y 32512 (0x7F00).
# Dead zones dz = DZ x 256: LT 512, RT 512, T 768, SX 1024, SY 1024. Shift counts start at 0.
#   Initial_Min_LT = 768 + 512 + 832 = 2112 = 0x0840
#   Initial_Min_RT = 512 + 512 + 832 = 1856 = 0x0740
#   Initial_Min_T  = T cur = 32896 = 0x8080
#   LT: span = 64256 - 768 - 512 - 128 = 62848, idle = 52200 - 768 - 512 - 1408 = 49512,
#       62848 x 32767 = 2059340416, / 49512 = 41592, - 32767 = 8825 = IdleSize_LT 0x2279;
#       (8825 + 32767) x 128 = 5323776, / (62848 / 2 = 31424) = 169, + 3 = MultInit_LT 0xAC
#   RT: span = 64512 - 512 - 512 - 128 = 63360, idle = 52000 - 512 - 512 - 1408 = 49568,
#       63360 x 32767 = 2076117120, / 49568 = 41884, - 32767 = 9117 = IdleSize_RT 0x239D;
#       (9117 + 32767) x 128 = 5361152, / 31680 = 169, + 3 = MultInit_RT 0xAC
#   SX: n = (4 x 128 + 32767) x 128 = 4259712; divisors 61440 - 32768 - 1024 - 128 = 27520
#       and 32768 - 4096 - 1024 - 128 = 27520; 4259712 / 27520 = 154, + 6 = 160 = 0xA0 both,
#       below 256: no halving, MultShifts_SX stays 0
#   SY: divisors 62464 - 32768 - 1152 = 28544 and 32768 - 3072 - 1152 = 28544;
#       4259712 / 28544 = 149, + 6 = 155 = 0x9B both, MultShifts_SY stays 0
#   T:  n = (3 x 128 + 32767) x 128 = 4243328; divisors 63488 - 32896 - 768 - 128 = 29696 and
#       32896 - 1024 - 768 - 128 = 30976; quotients 142 and 136, + 6: MultInit_TP 0x94, TN 0x8E
#   Idle_Btn_Start = 33 x 8825 = 291225, / 100 = 2912, + 32767 = 35679 = 0x8B5F
#   Idle_Btn_Stop  = 66 x 8825 = 582450, / 100 = 5824, + 32767 = 38591 = 0x96BF
# Bytes 18..62 in memory order (19, 25 and 49 hold no parameter and are written 0):
#   18 TrimCenDZ 10 | 19 - 00 | 20..24 DZ SX SY T RT LT 04 04 03 02 02 | 25 - 00
#   26 Idle_Btn_Start 8B 5F | 28 Idle_Btn_Stop 96 BF | 30 centre X 81 00 | 32 centre Y 7F 00
#   34 Initial_Min_T 80 80 | 36 Initial_Min_RT 07 40 | 38 Initial_Min_LT 08 40
#   40 IdleSize_RT 23 9D | 42 IdleSize_LT 22 79 | 44..48 MultShifts SX SY T RT LT 00 00 00 00 00
#   49 - 00 | 50..57 MultInit SXP SXN SYP SYN TP TN RT LT A0 A0 9B 9B 94 8E AC AC
#   58 Center_Area 04 00 | 60..62 Center_Reduc Shift BM 02 01 03
CALIBRATION_EXPECTED_BYTES="10 00 04 04 03 02 02 00 8B 5F 96 BF 81 00 7F 00 80 80 07 40 08 40 23 9D 22 79"
CALIBRATION_EXPECTED_BYTES+=" 00 00 00 00 00 00 A0 A0 9B 9B 94 8E AC AC 04 00 02 01 03"
