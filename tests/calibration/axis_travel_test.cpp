// The check of the axes' travel before a calibration is computed: the worked example, the
// scripted end-to-end movements and full travel pass; axes that did not move far enough for the
// arithmetic are named with their travel and the travel they need. Needed travels are worked
// out by hand below each case.

#include <gtest/gtest.h>

#include "calibration/axis_travel.h"
#include "worked_example.h"

// Compared by content: the names are texts.
bool operator==(const AxisTravelShortfall& a, const AxisTravelShortfall& b) {
    return std::string(a.axis) == b.axis && std::string(a.where) == b.where &&
           a.travel == b.travel && a.needed == b.needed && a.limit == b.limit &&
           a.remedy == b.remedy &&
           std::string(a.keys ? a.keys : "") == std::string(b.keys ? b.keys : "");
}

void PrintTo(const AxisTravelShortfall& s, std::ostream* os) {
    *os << s.axis << " " << s.where << " travel " << s.travel << " needed " << s.needed << " limit "
        << s.limit << " remedy " << static_cast<int>(s.remedy) << " keys "
        << (s.keys ? s.keys : "-");
}

namespace {

// The worked example's record and capture.
CalibrationRecord WorkedRecord() {
    return WorkedExampleRecord();
}

AxisCaptureSnapshot WorkedCapture() {
    return WorkedExampleCapture();
}

TEST(AxisTravel, TheWorkedExampleEndToEndMovementsAndFullTravelPass) {
    EXPECT_TRUE(FindAxisTravelShortfalls(WorkedCapture(), WorkedRecord()).empty());

    // The scripted end-to-end calibration: the sample defaults, shift counts 0.
    CalibrationRecord e2e = CalibrationRecordStartState();
    e2e.Standard_DZ_SX = 0x04;
    e2e.Standard_DZ_SY = 0x04;
    e2e.Standard_DZ_T = 0x03;
    e2e.Standard_DZ_RT = 0x02;
    e2e.Standard_DZ_LT = 0x02;
    AxisCaptureSnapshot moved;
    moved.LT = {768, 64256, 52200};
    moved.RT = {512, 64512, 52000};
    moved.T = {1024, 63488, 32896};
    moved.SX = {4096, 61440, 0x8000};
    moved.SY = {3072, 62464, 0x8000};
    EXPECT_TRUE(FindAxisTravelShortfalls(moved, e2e).empty());

    // Every axis from end to end, levers resting at IDLE near their top.
    AxisCaptureSnapshot full;
    full.LT = full.RT = {0x0000, 0xFFFF, 0xE000};
    full.T = {0x0000, 0xFFFF, 0x8000};
    full.SX = full.SY = {0x0000, 0xFFFF, 0x8000};
    EXPECT_TRUE(FindAxisTravelShortfalls(full, e2e).empty());
}

struct ShortfallCase {
    const char* name;
    void (*change)(AxisCaptureSnapshot& capture, CalibrationRecord& record);
    std::vector<AxisTravelShortfall> expected;
};

TEST(AxisTravel, AxesThatDidNotMoveFarEnoughAreNamedWithWhatTheyNeed) {
    const ShortfallCase cases[] = {
        // A slew axis that never left 0x8000 (which the arithmetic turns into multipliers 0xE6
        // and shift count 253). n = (2 x 128 + 32767) x 128 = 4226944; below 256 x 2^5 = 8192
        // takes n / d + 6 < 8192: d = 516 gives 8191 + 6, d = 517 gives 8175 + 6; so 517 +
        // dz 512 + 128 = 1157 counts each way.
        {"slew X at its centre",
         [](AxisCaptureSnapshot& c, CalibrationRecord&) {
             c.SX = {0x8000, 0x8000, 0x8000};
         },
         {{"slew control X", "above its centre", 0, 1157, 0},
          {"slew control X", "below its centre", 0, 1157, 0}}},
        // Exactly the 1157 counts each way passes; a count less on each side does not.
        {"slew X exactly the travel needed",
         [](AxisCaptureSnapshot& c, CalibrationRecord&) {
             c.SX = {0x8000 - 1157, 0x8000 + 1157, 0x8000};
         },
         {}},
        {"slew X one count short each way",
         [](AxisCaptureSnapshot& c, CalibrationRecord&) {
             c.SX = {0x8000 - 1156, 0x8000 + 1156, 0x8000};
         },
         {{"slew control X", "above its centre", 1156, 1157, 0},
          {"slew control X", "below its centre", 1156, 1157, 0}}},
        // Shift count 7: below 256 x 2^7 = 32768, n / d + 6 < 32768: n / 129 = 32767, n / 130
        // = 32514, so d = 130, + 512 + 128 = 770 counts each way.
        {"slew X with shift count 7 at its centre",
         [](AxisCaptureSnapshot& c, CalibrationRecord& r) {
             c.SX = {0x8000, 0x8000, 0x8000};
             r.MultShifts_SX = 7;
         },
         {{"slew control X", "above its centre", 0, 770, 0},
          {"slew control X", "below its centre", 0, 770, 0}}},
        // A large travel that one centre still gives both ways: Standard_DZ_SX 0x10 (4096),
        // shift count 0: n = (16 x 128 + 32767) x 128 = 4456320, n / 17825 = 250 and n / 17826
        // = 249, so d = 17826, + 4096 + 128 = 22050 counts each way, twice that within 65535.
        // 20000 each way is short on both sides, a travel the axis can make.
        {"slew X with a large dead zone moved short",
         [](AxisCaptureSnapshot& c, CalibrationRecord& r) {
             r.Standard_DZ_SX = 0x10;
             r.MultShifts_SX = 0;
             c.SX = {0x8000 - 20000, 0x8000 + 20000, 0x8000};
         },
         {{"slew control X", "above its centre", 20000, 22050, 0},
          {"slew control X", "below its centre", 20000, 22050, 0}}},
        // Shift count 0 with a pair that needs one halving (raw 446 and 368): the count would
        // wrap to 255. Below 256: n / 250 = 16907.7, so d = 16908, + 640 = 17548; travels
        // 0xA800 - 0x8000 = 10240 and 0x8000 - 0x5000 = 12288.
        {"slew X with shift count 0",
         [](AxisCaptureSnapshot&, CalibrationRecord& r) { r.MultShifts_SX = 0; },
         {{"slew control X", "above its centre", 10240, 17548, 0},
          {"slew control X", "below its centre", 12288, 17548, 0}}},
        // The trim quotient cut to 8 bits: T.max 0xBA00, centre 0x8100, dz 4: n = 4259712,
        // n / 250 = 17038.8, d = 17039, + 1024 + 128 = 18191; travel 0x3900 = 14592.
        {"trim short of INCR",
         [](AxisCaptureSnapshot& c, CalibrationRecord&) { c.T.wMax = 0xBA00; },
         {{"trim", "above its centre", 14592, 18191, 0}}},
        // A lever that never moved. The best IDLE a span allows is at the lever's top reading
        // (a larger idle only lowers the multiplier), where idle = span - 1280. Travel 35076:
        // span 34436, idle 33156, 34436 x 32767 / 33156 = 34031, (34031 x 128 = 4355968) /
        // 17218 = 252, + 3 = 255 passes; travel 35075: span 34435, idle 33155, quotient 34032,
        // 4356096 / 17217 = 253, + 3 = 256 does not. (Trying every reading agrees.)
        {"left lever unmoved",
         [](AxisCaptureSnapshot& c, CalibrationRecord&) {
             c.LT = {0x8000, 0x8000, 0x8000};
         },
         {{"left throttle lever", "between its ends", 0, 35076, 0}}},
        // The right lever is checked as the left: its dead zone 3 (768 counts) on the same
        // smallest span 34436, + 128: 35332.
        {"right lever unmoved",
         [](AxisCaptureSnapshot& c, CalibrationRecord&) {
             c.RT = {0x8000, 0x8000, 0x8000};
         },
         {{"right throttle lever", "between its ends", 0, 35332, 0}}},
        // A span of one count (641 = dz 512 + 128 + 1): there is no multiplier at all, since
        // the lever's half span is 0.
        {"left lever span of one count",
         [](AxisCaptureSnapshot& c, CalibrationRecord&) {
             c.LT = {0x0200, 0x0200 + 641, 0x0200 + 641};
         },
         {{"left throttle lever", "between its ends", 641, 35076, 0}}},
        // A travel just short of that, IDLE at the top: still no IDLE the lever can reach
        // passes, so the span, not IDLE, is what the lever lacks.
        {"left lever travel one short, IDLE at its top",
         [](AxisCaptureSnapshot& c, CalibrationRecord&) {
             c.LT = {0x0200, 0x0200 + 35075, 0x0200 + 35075};
         },
         {{"left throttle lever", "between its ends", 35075, 35076, 0}}},
        {"left lever travel just enough, IDLE at its top",
         [](AxisCaptureSnapshot& c, CalibrationRecord&) {
             c.LT = {0x0200, 0x0200 + 35076, 0x0200 + 35076};
         },
         {}},
        // IDLE too near the lowest point: span 63872, (span x 32767 / idle) x 128 / 31936
        // below 253 needs span x 32767 / idle <= 63123, idle > 2092893824 / 63124 = 33155.5,
        // so idle >= 33156, + 512 + 1408 = 35076; at most IDLE at the top, 0xFE00 - 0x0200 =
        // 64512. Travel to IDLE 0x4000 - 0x0200 = 15872.
        {"left lever IDLE low",
         [](AxisCaptureSnapshot& c, CalibrationRecord&) { c.LT.wCur = 0x4000; },
         {{"left throttle lever", "IDLE above its lowest reading", 15872, 35076, 64512,
           TravelRemedy::PlaceIdle}}},
        // Moved "naturally", the wrong way round: OFF at 0, MAX at 65535, IDLE near OFF at
        // 6000. Span 64895; the idle needed is the same 33156 (the multiplier's bound hardly
        // depends on the span), + 1920 = 35076; at most 65535, IDLE at the top.
        {"left lever the wrong way round over the whole range",
         [](AxisCaptureSnapshot& c, CalibrationRecord&) {
             c.LT = {0, 0xFFFF, 6000};
         },
         {{"left throttle lever", "IDLE above its lowest reading", 6000, 35076, 65535,
           TravelRemedy::PlaceIdle}}},
        // The smallest IDLE exactly, and one below it, on another span, whose search for the
        // smallest idle takes another path: top 0xFE02, span 63874, span / 2 = 31937; below 253
        // needs (span x 32767 / idle) x 128 < 253 x 31937 = 8080061, so span x 32767 / idle
        // <= 63125, idle > 2092959358 / 63126 = 33155.3: idle >= 33156, + 512 + 1408 = 35076;
        // at most 0xFE02 - 0x200 = 64514. IDLE at 0x200 + 35076 = 0x8B04 passes; at 0x8B03 it
        // is 35075 from the lowest point.
        {"left lever IDLE at its smallest",
         [](AxisCaptureSnapshot& c, CalibrationRecord&) {
             c.LT = {0x0200, 0xFE02, 0x8B04};
         },
         {}},
        {"left lever IDLE one below its smallest",
         [](AxisCaptureSnapshot& c, CalibrationRecord&) {
             c.LT = {0x0200, 0xFE02, 0x8B03};
         },
         {{"left throttle lever", "IDLE above its lowest reading", 35075, 35076, 64514,
           TravelRemedy::PlaceIdle}}},
        // A dead zone no lever can travel: Standard_DZ_LT 0x80 (32768 counts). The span needed
        // is the same 34436 as above, so 34436 + 32768 + 128 = 67332 counts, beyond 65535.
        {"left lever dead zone beyond any travel",
         [](AxisCaptureSnapshot& c, CalibrationRecord& r) {
             r.Standard_DZ_LT = 0x80;
             c.LT = {0, 0xFFFF, 0xE000};
         },
         {{"left throttle lever", "between its ends", 65535, 67332, 0, TravelRemedy::DefaultsValues,
           "Standard_DZ_LT"}}},
        // A slew dead zone no slew control can travel: Standard_DZ_SX 0x40 (16384), shift count
        // 0: n = (64 x 128 + 32767) x 128 = 5242752, below 256 needs n / d + 6 <= 255: d =
        // 20972 gives 249 (20971 gives 250), + 16384 + 128 = 37484, more than the 32767 above
        // 0x8000. One line for the axis, even though it reached both ends.
        {"slew X dead zone beyond any travel",
         [](AxisCaptureSnapshot& c, CalibrationRecord& r) {
             r.Standard_DZ_SX = 0x40;
             r.MultShifts_SX = 0;
             c.SX = {0x0000, 0xFFFF, 0x8000};
         },
         {{"slew control X", "on each side of its centre", 32767, 37484, 0,
           TravelRemedy::DefaultsValues, "Standard_DZ_SX and MultShifts_SX"}}},
        // The trim's centre detent at 0xF000 = 61440: 65535 - 61440 = 4095 above it, short of
        // the 18191 needed (dz 4: n = 4259712, n / 250 = 17038.8, 17039 + 1024 + 128) whatever
        // the trim does. It must read from 18191 to 65535 - 18191 = 47344. Below it the travel
        // 61440 - 1024 = 60416 is enough.
        {"trim centre detent near its top",
         [](AxisCaptureSnapshot& c, CalibrationRecord&) { c.T.wCur = 0xF000; },
         {{"trim", "at its centre", 61440, 18191, 47344, TravelRemedy::PlaceCentre}}},
        // At 47344 exactly the top is 18191 away: only the travel is missing, and the trim's
        // top reading 0xFC00 = 64512 gives 17168.
        {"trim centre detent at its highest place",
         [](AxisCaptureSnapshot& c, CalibrationRecord&) { c.T.wCur = 47344; },
         {{"trim", "above its centre", 17168, 18191, 0}}},
        // One count higher, the top is 18190 away: no travel suffices, the detent must move.
        {"trim centre detent one above its highest place",
         [](AxisCaptureSnapshot& c, CalibrationRecord&) { c.T.wCur = 47345; },
         {{"trim", "at its centre", 47345, 18191, 47344, TravelRemedy::PlaceCentre}}},
    };
    for (const ShortfallCase& c : cases) {
        SCOPED_TRACE(c.name);
        AxisCaptureSnapshot capture = WorkedCapture();
        CalibrationRecord record = WorkedRecord();
        c.change(capture, record);
        EXPECT_EQ(FindAxisTravelShortfalls(capture, record), c.expected);
    }
}

} // namespace
