/*
 * Holds the expected text of three calibration dumps as raw string literals, plus a helper that
 * turns their line ends into those of a real file. A value spanning several offsets is printed
 * with the byte at the lowest offset first: with seed 3, bytes 26 and 27 are 3 + 182 = 0xB9 and 3
 * + 189 = 0xC0, giving 0xB9C0. Sums wrap at 256, so byte 37 of the same pattern, 3 + 259 = 262,
 * shows as 0x06. Offsets 8 to 17, 19, 25 and 49 have no line, so these texts cannot reveal a
 * change there. The ratios carry no offset and are printed in decimal, with a sign when negative.
 */
#pragma once
// The dump files of the pattern memories the talvek-cli tests use, worked out from the memory
// bytes and the file format, not by the program's own decoder and formatter (PatternMemory:
// byte i = seed + 7 i, bytes 3..6 the serial). Lines end in LF here; the files end theirs in
// CR LF (WithCrLf).

#include <string>

// Builds a new string and leaves the argument as it was, so one literal can serve both LF and CR
// LF comparisons. Each LF grows the result by one byte: "a\nb\n" goes in as 4 bytes and comes out
// as 6. Empty text gives an empty string. Apply it once only, because a second pass would turn CR
// LF into CR CR LF.
inline std::string WithCrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        // The test looks at the current character alone and not at the one before it, so a CR
        // already in the text is kept and another is added.
        if (c == '\n')
            out += '\r';
        // This runs for the LF as well, after its CR, which puts the pair in the right order.
        out += c;
    }
    // No line end is added here: text whose last line lacks an LF still lacks one.
    return out;
}

// PatternMemory(3, 0x00C0FFEE) with the start state's ratios 33 and 66.
inline const char kDumpOfPattern3[] = R"(/*
  Dravomek Talvek Throttle Calibration Tool - Output/Configuration file.
*/


FW_Checksum    = 0x00030A11; // 00..02
SerialNum      = 0x00C0FFEE; // 03..06
TestPrgStatus  = 0x34;   // 07

TrimCenDZ      = 0x81;   // 18

Standard_DZ_SX = 0x8F;   // 20
Standard_DZ_SY = 0x96;   // 21
Standard_DZ_T  = 0x9D;   // 22
Standard_DZ_RT = 0xA4;   // 23
Standard_DZ_LT = 0xAB;   // 24

Idle_Btn_Start = 0xB9C0; // 26-27
Idle_Btn_Stop  = 0xC7CE; // 28-29

Initial_Min_SX = 0xD5DC; // 30-31
Initial_Min_SY = 0xE3EA; // 32-33
Initial_Min_T  = 0xF1F8; // 34-35
Initial_Min_RT = 0xFF06; // 36-37
Initial_Min_LT = 0x0D14; // 38-39

IdleSize_RT    = 0x1B22; // 40-41
IdleSize_LT    = 0x2930; // 42-43

MultShifts_SX  = 0x37;   // 44
MultShifts_SY  = 0x3E;   // 45
MultShifts_T   = 0x45;   // 46
MultShifts_RT  = 0x4C;   // 47
MultShifts_LT  = 0x53;   // 48

MultInit_SXP   = 0x61;   // 50
MultInit_SXN   = 0x68;   // 51
MultInit_SYP   = 0x6F;   // 52
MultInit_SYN   = 0x76;   // 53
MultInit_TP    = 0x7D;   // 54
MultInit_TN    = 0x84;   // 55
MultInit_RT    = 0x8B;   // 56
MultInit_LT    = 0x92;   // 57

Center_Area    = 0x99A0; // 58-59

Center_Reduc   = 0xA7;   // 60
Center_Shift   = 0xAE;   // 61
Center_BM      = 0xB5;   // 62

nIdle_Btn_Start_Ratio = 33;
nIdle_Btn_Stop_Ratio  = 66;

)";

// PatternMemory(99, 0x0000ABCD) with the ratios 33 and 66.
inline const char kDumpOfPattern99[] = R"(/*
  Dravomek Talvek Throttle Calibration Tool - Output/Configuration file.
*/


FW_Checksum    = 0x00636A71; // 00..02
SerialNum      = 0x0000ABCD; // 03..06
TestPrgStatus  = 0x94;   // 07

TrimCenDZ      = 0xE1;   // 18

Standard_DZ_SX = 0xEF;   // 20
Standard_DZ_SY = 0xF6;   // 21
Standard_DZ_T  = 0xFD;   // 22
Standard_DZ_RT = 0x04;   // 23
Standard_DZ_LT = 0x0B;   // 24

Idle_Btn_Start = 0x1920; // 26-27
Idle_Btn_Stop  = 0x272E; // 28-29

Initial_Min_SX = 0x353C; // 30-31
Initial_Min_SY = 0x434A; // 32-33
Initial_Min_T  = 0x5158; // 34-35
Initial_Min_RT = 0x5F66; // 36-37
Initial_Min_LT = 0x6D74; // 38-39

IdleSize_RT    = 0x7B82; // 40-41
IdleSize_LT    = 0x8990; // 42-43

MultShifts_SX  = 0x97;   // 44
MultShifts_SY  = 0x9E;   // 45
MultShifts_T   = 0xA5;   // 46
MultShifts_RT  = 0xAC;   // 47
MultShifts_LT  = 0xB3;   // 48

MultInit_SXP   = 0xC1;   // 50
MultInit_SXN   = 0xC8;   // 51
MultInit_SYP   = 0xCF;   // 52
MultInit_SYN   = 0xD6;   // 53
MultInit_TP    = 0xDD;   // 54
MultInit_TN    = 0xE4;   // 55
MultInit_RT    = 0xEB;   // 56
MultInit_LT    = 0xF2;   // 57

Center_Area    = 0xF900; // 58-59

Center_Reduc   = 0x07;   // 60
Center_Shift   = 0x0E;   // 61
Center_BM      = 0x15;   // 62

nIdle_Btn_Start_Ratio = 33;
nIdle_Btn_Stop_Ratio  = 66;

)";

// PatternMemory(30, 0xFACE0001) with the ratios 41 and -7.
inline const char kDumpOfPattern30[] = R"(/*
  Dravomek Talvek Throttle Calibration Tool - Output/Configuration file.
*/


FW_Checksum    = 0x001E252C; // 00..02
SerialNum      = 0xFACE0001; // 03..06
TestPrgStatus  = 0x4F;   // 07

TrimCenDZ      = 0x9C;   // 18

Standard_DZ_SX = 0xAA;   // 20
Standard_DZ_SY = 0xB1;   // 21
Standard_DZ_T  = 0xB8;   // 22
Standard_DZ_RT = 0xBF;   // 23
Standard_DZ_LT = 0xC6;   // 24

Idle_Btn_Start = 0xD4DB; // 26-27
Idle_Btn_Stop  = 0xE2E9; // 28-29

Initial_Min_SX = 0xF0F7; // 30-31
Initial_Min_SY = 0xFE05; // 32-33
Initial_Min_T  = 0x0C13; // 34-35
Initial_Min_RT = 0x1A21; // 36-37
Initial_Min_LT = 0x282F; // 38-39

IdleSize_RT    = 0x363D; // 40-41
IdleSize_LT    = 0x444B; // 42-43

MultShifts_SX  = 0x52;   // 44
MultShifts_SY  = 0x59;   // 45
MultShifts_T   = 0x60;   // 46
MultShifts_RT  = 0x67;   // 47
MultShifts_LT  = 0x6E;   // 48

MultInit_SXP   = 0x7C;   // 50
MultInit_SXN   = 0x83;   // 51
MultInit_SYP   = 0x8A;   // 52
MultInit_SYN   = 0x91;   // 53
MultInit_TP    = 0x98;   // 54
MultInit_TN    = 0x9F;   // 55
MultInit_RT    = 0xA6;   // 56
MultInit_LT    = 0xAD;   // 57

Center_Area    = 0xB4BB; // 58-59

Center_Reduc   = 0xC2;   // 60
Center_Shift   = 0xC9;   // 61
Center_BM      = 0xD0;   // 62

nIdle_Btn_Start_Ratio = 41;
nIdle_Btn_Stop_Ratio  = -7;

)";
