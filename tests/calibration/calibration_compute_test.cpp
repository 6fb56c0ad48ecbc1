/*
 * Checks the arithmetic that turns captured axis extents and a record's dead zones, shift counts
 * and ratios into calibration values. A worked example supplies the capture, the starting record
 * and the expected result; the table cases alter fresh copies of these, run the computation and
 * compare whole records. Further tests feed the example in as raw reports, expect captures without
 * a measured extent to be refused, try pseudo-random input, and find which parameters still
 * influence the encoded image after the computation.
 */
#include "calibration/calibration_compute.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "calibration/calibration_parameters.h"
#include "worked_example.h"

namespace {

// The worked example: dead zones LT 2, RT 3, T 4, SX and SY 2; shift counts 5; ratios 33, 66.
// Every computed field starts at a marker value, so a field left unchanged shows.
CalibrationRecord ExampleRecord() {
    CalibrationRecord r = WorkedExampleRecord();
    // The markers are also the expected values in the zero-divisor cases: a field whose division
    // is skipped must still read 0x1111 or 0x11.
    for (uint16_t* word : {&r.Initial_Min_LT, &r.Initial_Min_RT, &r.Initial_Min_T, &r.IdleSize_LT,
                           &r.IdleSize_RT, &r.Idle_Btn_Start, &r.Idle_Btn_Stop})
        *word = 0x1111;
    for (uint8_t* byte : {&r.MultInit_LT, &r.MultInit_RT, &r.MultInit_SXP, &r.MultInit_SXN,
                          &r.MultInit_SYP, &r.MultInit_SYN, &r.MultInit_TP, &r.MultInit_TN})
        *byte = 0x11;
    // Fields the computation never touches.
    r.FW_Checksum = 0x00ABCDEF;
    r.TrimCenDZ = 0x21;
    r.Initial_Min_SX = 0x7FF0;
    r.MultShifts_T = 7;
    r.Center_Area = 0x1234;
    return r;
}

AxisCaptureSnapshot ExampleCapture() {
    return WorkedExampleCapture();
}

CalibrationRecord ExampleResult() {
    CalibrationRecord r = ExampleRecord();
    // Lowest reading + dead zone x 256 + 0x0340: 0x0200 + 0x0200 + 0x0340 = 0x0740.
    r.Initial_Min_LT = 0x0740;
    r.Initial_Min_RT = 0x0940;
    // The trim's current reading is taken over as it is, with no dead zone added.
    r.Initial_Min_T = 0x8100;
    // Span 0xFE00 - 0x0200 - 512 - 128 = 63872, idle 0xE800 - 0x0200 - 512 - 1408 = 56960; 63872 x
    // 32767 / 56960 = 36743, and less 32767 that is 3976 = 0x0F88.
    r.IdleSize_LT = 0x0F88;
    r.IdleSize_RT = 0x1066;
    // The raw pair is 446 and 368. Both halve together until each fits a byte, giving 223 and 184,
    // and the shift count drops from 5 to 4.
    r.MultInit_SXP = 0xDF;
    r.MultInit_SXN = 0xB8;
    r.MultShifts_SX = 4;
    r.MultInit_SYP = 0x8D;
    r.MultInit_SYN = 0x7C;
    // Raw 565 and 498 take two halvings, since 565 / 2 = 282 is still above 255: 141 and 124,
    // shift count 5 - 2 = 3.
    r.MultShifts_SY = 3;
    // 4259712 / (0xFC00 - 0x8100 - 1024 - 128) = 140, + 6 = 146 = 0x92. The trim pair is not
    // halved, and MultShifts_T keeps its 7.
    r.MultInit_TP = 0x92;
    r.MultInit_TN = 0x90;
    // (3976 + 32767) x 128 / (63872 / 2) = 147, + 3 = 150 = 0x96.
    r.MultInit_LT = 0x96;
    r.MultInit_RT = 0x98;
    // The ratios are percentages of the left idle size, added to 0x7FFF: 3976 x 33 / 100 = 1312
    // gives 0x851F, and 66 percent, 2624, gives 0x8A3F.
    r.Idle_Btn_Start = 0x851F;
    r.Idle_Btn_Stop = 0x8A3F;
    return r;
}

TEST(ComputeCalibration, WorkedExample) {
    CalibrationRecord record = ExampleRecord();
    ASSERT_EQ(ComputeCalibration(ExampleCapture(), record), 1);
    EXPECT_EQ(record, ExampleResult());

    const CalibrationResultLines expected = {
        "Slew X: Mul.Init+:0xDF, Mul.Init-:0xB8",
        "Slew Y: Mul.Init+:0x8D, Mul.Init-:0x7C",
        "TRIM: Mul.Init+:0x92, Mul.Init-:0x90",
        "LEFT Throttle: Min:0x0740, IdleSize:0x0F88, Mul.Init:0x96",
        "RIGHT Throttle: Min:0x0940, IdleSize:0x1066, Mul.Init:0x98",
        "Idle Btn Start = 0x851F\n",
        "Idle Btn Stop  = 0x8A3F\n",
    };
    const CalibrationResultLines lines = FormatCalibrationResults(record);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
}

// The same capture, folded from input reports into a live capture.
TEST(ComputeCalibration, WorkedExampleFromReports) {
    struct Axes {
        uint16_t sx, sy, t, rt, lt;
    };
    // The first two reports set the extents. The resting positions must come last, because the
    // latest reading is the current value from which the idle sizes and the trim centre are
    // computed.
    const Axes reports[] = {
        {0x5000, 0x5C00, 0x0400, 0x0300, 0x0200},
        {0xA800, 0xA000, 0xFC00, 0xFD00, 0xFE00},
        {0x8000, 0x8000, 0x8100, 0xE600, 0xE800},
    };
    AxisCapture capture;
    for (const Axes& axes : reports) {
        uint8_t report[AXIS_REPORT_MIN_LENGTH] = {};
        const uint16_t values[] = {axes.sx, axes.sy, axes.t, axes.rt, axes.lt};
        for (int i = 0; i < 5; ++i) {
            report[16 + 2 * i] = static_cast<uint8_t>(values[i] >> 8);
            report[17 + 2 * i] = static_cast<uint8_t>(values[i]);
        }
        CaptureInputReport(capture, report, sizeof report);
    }
    CalibrationRecord record = ExampleRecord();
    ASSERT_EQ(ComputeCalibration(capture, record), 1);
    EXPECT_EQ(record, ExampleResult());
}

// One variation of the worked example. changeExpected must repeat whatever changeInputs does to
// the record, because the input fields are compared too.
struct ComputeCase {
    const char* what;
    void (*changeInputs)(AxisCaptureSnapshot&, CalibrationRecord&);
    void (*changeExpected)(CalibrationRecord&);
};

// Each case changes the worked example a little; the expected record is the example's result
// with the listed differences, so any other field that moves fails the case.
const std::vector<ComputeCase> kEdgeCases = {
    {"slew never left the centre",
     [](AxisCaptureSnapshot& c, CalibrationRecord&) {
         c.SX = {0x8000, 0x8000, 0x8000};
     },
     [](CalibrationRecord& r) {
         // 4226944 / -640 = -6604, + 6 = -6598, which is 0xE63A in 16 bits. Eight halvings bring
         // it down to 0xE6, and the shift count 5 - 8 = -3 wraps to 253.
         r.MultInit_SXP = 0xE6;
         r.MultInit_SXN = 0xE6;
         r.MultShifts_SX = 253;
     }},
    // The halving boundary, n(SX) = (2 x 128 + 32767) x 128 = 4226944 throughout. Positive
    // divisor SX.max - 0x8000 - 512 - 128, negative divisor 0x8000 - SX.min - 640.
    //   SX.max 0xC480: 4226944 / 16896 = 250, + 6 = 256; SX.min 0x2800: / 21888 = 193, + 6 = 199.
    //   256 must halve: 128 and 99, one shift fewer.
    {"slew multiplier exactly 256 halves",
     [](AxisCaptureSnapshot& c, CalibrationRecord&) {
         c.SX = {0x2800, 0xC480, 0x8000};
     },
     [](CalibrationRecord& r) {
         r.MultInit_SXP = 0x80;
         r.MultInit_SXN = 0x63;
         r.MultShifts_SX = 4;
     }},
    //   SX.min 0x3B80 and SX.max 0xD800 swap the two: 199 and 256 halve to 99 and 128.
    {"negative slew multiplier exactly 256 halves",
     [](AxisCaptureSnapshot& c, CalibrationRecord&) {
         c.SX = {0x3B80, 0xD800, 0x8000};
     },
     [](CalibrationRecord& r) {
         r.MultInit_SXP = 0x63;
         r.MultInit_SXN = 0x80;
         r.MultShifts_SX = 4;
     }},
    //   SX.max 0xC490: 4226944 / 16912 = 249, + 6 = 255 fits a byte: no halving.
    {"slew multiplier 255 stays",
     [](AxisCaptureSnapshot& c, CalibrationRecord&) {
         c.SX = {0x2800, 0xC490, 0x8000};
     },
     [](CalibrationRecord& r) {
         r.MultInit_SXP = 0xFF;
         r.MultInit_SXN = 0xC7;
         r.MultShifts_SX = 5;
     }},
    //   SX.max 0xC440: 4226944 / 16832 = 251, + 6 = 257 halves to 128.
    {"slew multiplier 257 halves",
     [](AxisCaptureSnapshot& c, CalibrationRecord&) {
         c.SX = {0x2800, 0xC440, 0x8000};
     },
     [](CalibrationRecord& r) {
         r.MultInit_SXP = 0x80;
         r.MultInit_SXN = 0x63;
         r.MultShifts_SX = 4;
     }},
    {"shift count 0 wraps to 255",
     [](AxisCaptureSnapshot&, CalibrationRecord& r) { r.MultShifts_SX = 0; },
     [](CalibrationRecord& r) { r.MultShifts_SX = 255; }},
    {"trim quotient cut to 8 bits",
     [](AxisCaptureSnapshot& c, CalibrationRecord&) { c.T.wMax = 0xBA00; },
     [](CalibrationRecord& r) { r.MultInit_TP = 0x42; }},
    {"lever minimum wraps at 16 bits",
     [](AxisCaptureSnapshot& c, CalibrationRecord& r) {
         c.LT = {0xFD00, 0xFF00, 0xFE00};
         r.Standard_DZ_LT = 0x03;
     },
     [](CalibrationRecord& r) {
         r.Standard_DZ_LT = 0x03;
         // 0xFD00 + 0x0300 + 0x0340 = 0x10340, of which 16 bits are kept.
         r.Initial_Min_LT = 0x0340;
         // Span -384 and idle -1920 give 6553; 6553 - 32767 = -26214 is stored as 0x999A.
         r.IdleSize_LT = 0x999A;
         // The multiplier starts from the stored, unsigned idle size: (39322 + 32767) x 128 / -192
         // = -48059, + 3 = -48056, low byte 0x48. Starting from the unwrapped 6553 would give
         // 0xF3.
         r.MultInit_LT = 0x48;
         r.Idle_Btn_Start = 0xB2AF;
         r.Idle_Btn_Stop = 0xE55F;
     }},
    {"ratios 0",
     [](AxisCaptureSnapshot&, CalibrationRecord& r) {
         r.nIdle_Btn_Start_Ratio = 0;
         r.nIdle_Btn_Stop_Ratio = 0;
     },
     [](CalibrationRecord& r) {
         r.nIdle_Btn_Start_Ratio = 0;
         r.nIdle_Btn_Stop_Ratio = 0;
         r.Idle_Btn_Start = 0x7FFF;
         r.Idle_Btn_Stop = 0x7FFF;
     }},
    {"negative ratios divide as unsigned",
     [](AxisCaptureSnapshot&, CalibrationRecord& r) {
         r.nIdle_Btn_Start_Ratio = -1;
         r.nIdle_Btn_Stop_Ratio = -33;
     },
     [](CalibrationRecord& r) {
         r.nIdle_Btn_Start_Ratio = -1;
         r.nIdle_Btn_Stop_Ratio = -33;
         // 3976 x -1 is 4294963320 as unsigned; / 100 + 32767 = 42982400, whose low 16 bits are
         // 0xDC00. A signed division would give 0x7FD8.
         r.Idle_Btn_Start = 0xDC00;
         r.Idle_Btn_Stop = 0xD707;
     }},
    {"right lever leaves the thresholds alone",
     [](AxisCaptureSnapshot& c, CalibrationRecord&) {
         c.RT = {0x1000, 0xF000, 0xC000};
     },
     [](CalibrationRecord& r) {
         // Both thresholds derive from the left lever's idle size, so a different right lever
         // moves just these three fields.
         r.Initial_Min_RT = 0x1640;
         r.IdleSize_RT = 0x2880;
         r.MultInit_RT = 0xC6;
     }},
    {"negative idle divisor truncates toward zero",
     [](AxisCaptureSnapshot& c, CalibrationRecord& r) {
         c.LT = {0x1000, 0xF000, 0x1000};
         r.Standard_DZ_LT = 0;
     },
     [](CalibrationRecord& r) {
         r.Standard_DZ_LT = 0;
         r.Initial_Min_LT = 0x1340;
         // 57216 x 32767 / -1408 is cut to -1331531; less 32767 that is -1364298, low 16 bits
         // 0x2EB6. Rounding down instead would give 0x2EB5.
         r.IdleSize_LT = 0x2EB6;
         r.MultInit_LT = 0xCB;
         r.Idle_Btn_Start = 0x8F69;
         r.Idle_Btn_Stop = 0x9ED3;
     }},
    {"negative span halves toward zero",
     [](AxisCaptureSnapshot& c, CalibrationRecord& r) {
         c.LT = {0x1000, 0x107D, 0x1581};
         r.Standard_DZ_LT = 0;
     },
     [](CalibrationRecord& r) {
         r.Standard_DZ_LT = 0;
         r.Initial_Min_LT = 0x1340;
         r.IdleSize_LT = 0x0004;
         // Span 125 - 128 = -3 halves to -1: 32771 x 128 / -1 + 3 = -4194685, low byte 0x83. A
         // right shift would halve to -2 and give 0x43.
         r.MultInit_LT = 0x83;
         r.Idle_Btn_Start = 0x8000;
         r.Idle_Btn_Stop = 0x8001;
     }},
};

// A zero divisor leaves its own field as it was; everything else is still computed, and the
// other value of a slew pair is still normalised.
const std::vector<ComputeCase> kZeroDivisorCases = {
    {"left idle position at dead zone + 1408",
     [](AxisCaptureSnapshot& c, CalibrationRecord&) { c.LT.wCur = 0x0980; },
     [](CalibrationRecord& r) {
         r.IdleSize_LT = 0x1111;
         r.MultInit_LT = 0x97; // from the unchanged idle size
         r.Idle_Btn_Start = 0x85A0;
         r.Idle_Btn_Stop = 0x8B42;
     }},
    {"right idle position at dead zone + 1408",
     [](AxisCaptureSnapshot& c, CalibrationRecord&) { c.RT.wCur = 0x0B80; },
     [](CalibrationRecord& r) {
         r.IdleSize_RT = 0x1111;
         r.MultInit_RT = 0x99;
     }},
    {"slew X maximum at dead zone + 128",
     [](AxisCaptureSnapshot& c, CalibrationRecord&) { c.SX.wMax = 0x8280; },
     [](CalibrationRecord& r) { r.MultInit_SXP = 0x11; }},
    {"slew X minimum at dead zone + 128",
     [](AxisCaptureSnapshot& c, CalibrationRecord&) { c.SX.wMin = 0x7D80; },
     [](CalibrationRecord& r) { r.MultInit_SXN = 0x11; }},
    {"slew Y maximum at dead zone + 128: the other value halves alone",
     [](AxisCaptureSnapshot& c, CalibrationRecord&) { c.SY.wMax = 0x8280; },
     [](CalibrationRecord& r) {
         r.MultInit_SYP = 0x11;
         // Without its partner, 498 needs just one halving to 249, so the count stops at 4 instead
         // of the example's 3.
         r.MultInit_SYN = 0xF9;
         r.MultShifts_SY = 4;
     }},
    {"slew Y both sides at dead zone + 128",
     [](AxisCaptureSnapshot& c, CalibrationRecord&) {
         c.SY = {0x7D80, 0x8280, 0x8000};
     },
     [](CalibrationRecord& r) {
         r.MultInit_SYP = 0x11;
         r.MultInit_SYN = 0x11;
         // With both quotients skipped there is nothing to halve, so the count keeps its starting
         // 5.
         r.MultShifts_SY = 5;
     }},
    {"trim maximum at dead zone + 128",
     [](AxisCaptureSnapshot& c, CalibrationRecord&) { c.T.wMax = 0x8580; },
     [](CalibrationRecord& r) { r.MultInit_TP = 0x11; }},
    {"trim minimum at dead zone + 128",
     [](AxisCaptureSnapshot& c, CalibrationRecord&) { c.T.wMin = 0x7C80; },
     [](CalibrationRecord& r) { r.MultInit_TN = 0x11; }},
    {"left span 1",
     [](AxisCaptureSnapshot& c, CalibrationRecord&) {
         c.LT = {0x0200, 0x0481, 0x0300};
     },
     [](CalibrationRecord& r) {
         // 32767 / -1664 = -19, less 32767 is -32786, low 16 bits 0x7FEE.
         r.IdleSize_LT = 0x7FEE;
         // The multiplier divides by half the span, and 1 / 2 is 0 in integers, so a span of one
         // count is already a zero divisor here.
         r.MultInit_LT = 0x11;
         r.Idle_Btn_Start = 0xAA36;
         r.Idle_Btn_Stop = 0xD46E;
     }},
    {"left span -1",
     [](AxisCaptureSnapshot& c, CalibrationRecord&) {
         c.LT = {0x0200, 0x047F, 0x0300};
     },
     [](CalibrationRecord& r) {
         r.IdleSize_LT = 0x8014;
         r.MultInit_LT = 0x11;
         r.Idle_Btn_Start = 0xAA43;
         r.Idle_Btn_Stop = 0xD487;
     }},
    {"right span 0",
     [](AxisCaptureSnapshot& c, CalibrationRecord&) {
         c.RT = {0x0300, 0x0680, 0x0400};
     },
     [](CalibrationRecord& r) {
         // For the idle size the span is the dividend, so 0 still computes: 0 - 32767 is stored as
         // 0x8001.
         r.IdleSize_RT = 0x8001;
         r.MultInit_RT = 0x11;
     }},
};

// Builds capture, record and expectation afresh for each case, so no case sees another's changes.
// EXPECT lets the remaining cases run after a failure, and the case's text names the culprit.
void RunCases(const std::vector<ComputeCase>& cases) {
    for (const ComputeCase& c : cases) {
        AxisCaptureSnapshot capture = ExampleCapture();
        CalibrationRecord record = ExampleRecord();
        c.changeInputs(capture, record);
        CalibrationRecord expected = ExampleResult();
        c.changeExpected(expected);
        EXPECT_EQ(ComputeCalibration(capture, record), 1) << c.what;
        EXPECT_EQ(record, expected) << c.what;
    }
}

TEST(ComputeCalibration, EdgeCases) {
    RunCases(kEdgeCases);
}

TEST(ComputeCalibration, ZeroDivisorKeepsItsField) {
    RunCases(kZeroDivisorCases);
}

// A minimum above the maximum on a lever or the trim means nothing was measured: the computation
// returns 0 and must leave the record as it was, markers included.
TEST(ComputeCalibration, CaptureWithoutReportChangesNothing) {
    const struct {
        const char* what;
        void (*empty)(AxisCaptureSnapshot&);
    } cases[] = {
        {"left lever",
         [](AxisCaptureSnapshot& c) {
             c.LT = {0xFFFF, 0x0000, 0x8000};
         }},
        {"right lever",
         [](AxisCaptureSnapshot& c) {
             // A minimum just one count above the maximum is already refused, not only the widest
             // inversion.
             c.RT = {0x0001, 0x0000, 0x8000};
         }},
        {"trim",
         [](AxisCaptureSnapshot& c) {
             c.T = {0xFFFF, 0x0000, 0x8000};
         }},
    };
    for (const auto& c : cases) {
        AxisCaptureSnapshot capture = ExampleCapture();
        c.empty(capture);
        CalibrationRecord record = ExampleRecord();
        EXPECT_EQ(ComputeCalibration(capture, record), 0) << c.what;
        EXPECT_EQ(record, ExampleRecord()) << c.what;
    }
    AxisCapture fresh;
    CalibrationRecord record = ExampleRecord();
    EXPECT_EQ(ComputeCalibration(fresh, record), 0);
    EXPECT_EQ(record, ExampleRecord());
}

// Captures no throttle produces (slew extents on the wrong side of the centre, a current value
// outside its extent, extreme dead zones and ratios) must still compute without a fault; the
// sanitizer build turns any overflow or division by zero into a failure.
TEST(ComputeCalibration, AnyCaptureComputesWithoutFault) {
    // The fixed seed makes each run draw the same sequence, so the capture index in a failure
    // message is enough to reproduce it.
    uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        const uint16_t corners[] = {0x0000, 0x0001, 0x7FFF, 0x8000, 0x8001, 0xFFFE, 0xFFFF};
        const uint32_t pick = state >> 16;
        // About half the draws come from the corner values, where wraps and zero divisors are
        // likeliest; the rest spread over the 16-bit range.
        return (pick & 1) ? corners[(pick >> 1) % 7] : static_cast<uint16_t>(pick);
    };
    for (int i = 0; i < 20000; ++i) {
        AxisCaptureSnapshot capture;
        for (AxisValues* axis : {&capture.LT, &capture.RT, &capture.T, &capture.SX, &capture.SY})
            *axis = {next(), next(), next()};
        CalibrationRecord record = CalibrationRecordStartState();
        record.Standard_DZ_LT = static_cast<uint8_t>(next());
        record.Standard_DZ_RT = static_cast<uint8_t>(next());
        record.Standard_DZ_T = static_cast<uint8_t>(next());
        record.Standard_DZ_SX = static_cast<uint8_t>(next());
        record.Standard_DZ_SY = static_cast<uint8_t>(next());
        record.nIdle_Btn_Start_Ratio = (i & 1) ? INT32_MIN : INT32_MAX;
        // Multiplying by 65537 copies the 16 drawn bits into both halves, so 0x8001 becomes
        // 0x80018001 and the ratio takes both signs. The largest product, 65535 x 65537, still
        // fits 32 bits.
        record.nIdle_Btn_Stop_Ratio = static_cast<int32_t>(uint32_t{next()} * 65537u);
        // The incoming idle size matters: when its divisor is zero it stays, and the multiplier
        // and thresholds are computed from it.
        record.IdleSize_LT = next();
        // The slew extents are left out on purpose: an inverted slew axis does not stop the
        // computation.
        const bool measured = capture.LT.wMin <= capture.LT.wMax &&
                              capture.RT.wMin <= capture.RT.wMax &&
                              capture.T.wMin <= capture.T.wMax;
        ASSERT_EQ(ComputeCalibration(capture, record), measured ? 1 : 0) << "capture " << i;
    }
}

// The keys a defaults file must set are exactly the written parameters whose file value still
// shows in what the last step writes after the computation: the others are computed over, or
// replaced by the slew centres.
TEST(ParametersFromDefaults, AreTheWrittenParametersTheComputationLeavesToTheFile) {
    CalibrationRecord base = ExampleRecord();
    ASSERT_EQ(ComputeCalibration(ExampleCapture(), base), 1);
    // Both encodings get the same slew centres, so these cannot cause a difference between the
    // images.
    const EepromImage written = EncodeEepromImage(base, 0x8000, 0x8000);
    std::vector<std::string> leftToTheFile;
    for (const CalibrationParameter& parameter : kCalibrationParameters) {
        if (!IsWrittenParameter(parameter))
            continue;
        CalibrationRecord changed = ExampleRecord();
        // Flipping the lowest bit marks the file's value. If the computation overwrites that
        // field, the mark is lost and the image stays the same. The example has no zero divisor,
        // which would let an old value survive.
        parameter.set(changed, parameter.get(changed) ^ 1u);
        ASSERT_EQ(ComputeCalibration(ExampleCapture(), changed), 1);
        if (EncodeEepromImage(changed, 0x8000, 0x8000).bytes != written.bytes)
            leftToTheFile.push_back(parameter.key);
    }
    std::vector<std::string> listed(std::begin(PARAMETERS_FROM_DEFAULTS),
                                    std::end(PARAMETERS_FROM_DEFAULTS));
    // The two lists may be in different orders; sorted, they are compared by content alone.
    std::sort(listed.begin(), listed.end());
    std::sort(leftToTheFile.begin(), leftToTheFile.end());
    EXPECT_EQ(leftToTheFile, listed);
}

} // namespace
