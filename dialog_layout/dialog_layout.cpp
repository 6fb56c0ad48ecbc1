/*
 * Holds the calibration dialog as one constant table of controls and hands it out by reference.
 * Each row gives a control's kind, its id with the id's spelling, its text, a step number for
 * pictures and its rectangle in dialog units. The data is fixed at compile time, so callers share
 * the same read-only table and need no setup call.
 */
#include "dialog_layout/dialog_layout.h"

#include "res/resource.h"

namespace {

// Curly quotation marks as UTF-8.
#define LQ "\xE2\x80\x9C"
// The marks stay literals of their own because a hex escape takes in every hex digit that follows
// it: \x9C joined directly to the D of Dual would be read as \x9CD.
#define RQ "\xE2\x80\x9D"
#define THEN_SPACE "\n        Then press " LQ "SPACE" RQ

// A control id and its name in the resource script.
#define NAMED(id) #id, id

// The six pictures share one rectangle, from 7,175 to 234,280, which overlaps the result caption
// and the list, so what the user sees there depends on which controls are visible.
constexpr DialogControl kControls[] = {
    {DialogControlKind::StaticText, NAMED(IDC_STEP2),
     "2.    Move " LQ "Slew Control Axis" RQ " SLOWLY to reach all directions" THEN_SPACE, 0, 17,
     37, 209, 18},
    {DialogControlKind::StaticText, NAMED(IDC_STEP3),
     "3.    Release " LQ "Slew Control Axis" RQ " to reach center" THEN_SPACE, 0, 17, 57, 170, 17},
    {DialogControlKind::StaticText, NAMED(IDC_STEP4),
     "4.    Set " LQ "Dual Throttle" RQ " to " LQ "MAX" RQ " and " LQ "Trim" RQ " to " LQ "INCR" RQ
     "." THEN_SPACE,
     0, 17, 78, 212, 16},
    {DialogControlKind::ListBox, NAMED(IDC_RESULT_LIST), nullptr, 0, 7, 207, 230, 62},
    {DialogControlKind::StaticText, NAMED(IDC_RESULT_CAPTION),
     "Corvix Talvek Throttle calibration values", 0, 7, 191, 133, 9},
    {DialogControlKind::PushButton, NAMED(IDC_WRITE_CALIBRATION), "Write Calibration", 0, 171, 283,
     66, 16},
    {DialogControlKind::PushButton, NAMED(IDC_READ_EEPROM), "READ EEPROM", 0, 7, 283, 66, 16},
    {DialogControlKind::StaticText, NAMED(IDC_STEP1),
     "1.    Plug Throttle to PC, Attach " LQ "Dual Throttle" RQ " levers together." THEN_SPACE, 0,
     17, 14, 211, 16},
    {DialogControlKind::StaticText, NAMED(IDC_STEP5),
     "5.    Set " LQ "Dual Throttle" RQ " to " LQ "OFF" RQ " and " LQ "Trim" RQ " to " LQ "DECR" RQ
     "." THEN_SPACE,
     0, 17, 99, 212, 16},
    {DialogControlKind::StaticText, NAMED(IDC_STEP6),
     "6.    Set " LQ "Dual Throttle" RQ " to " LQ "IDLE" RQ " and " LQ "Trim" RQ " to " LQ
     "CENTER DETENT" RQ "." THEN_SPACE,
     0, 17, 121, 213, 16},
    {DialogControlKind::StaticText, NAMED(IDC_STEP7), "7.    Unplug USB of Throttle.", 0, 17, 145,
     212, 16},
    {DialogControlKind::Picture, NAMED(IDC_STEP1_PICTURE), nullptr, 1, 7, 175, 227, 105},
    {DialogControlKind::Picture, NAMED(IDC_STEP2_PICTURE), nullptr, 2, 7, 175, 227, 105},
    {DialogControlKind::Picture, NAMED(IDC_STEP3_PICTURE), nullptr, 3, 7, 175, 227, 105},
    {DialogControlKind::Picture, NAMED(IDC_STEP4_PICTURE), nullptr, 4, 7, 175, 227, 105},
    {DialogControlKind::Picture, NAMED(IDC_STEP5_PICTURE), nullptr, 5, 7, 175, 227, 105},
    {DialogControlKind::Picture, NAMED(IDC_STEP6_PICTURE), nullptr, 6, 7, 175, 227, 105},
};

#undef NAMED
#undef THEN_SPACE
#undef RQ
#undef LQ

// The span takes its length from kControls, so a new row needs no count changed. The size leaves 7
// units beyond the buttons: 171 + 66 + 7 = 244 across and 283 + 16 + 7 = 306 down.
constexpr DialogLayout kLayout = {
    "IDD_CALIBRATION_DIALOG", "TalvekCalibration", 244, 306, 8, "MS Shell Dlg", kControls,
};

} // namespace

const DialogLayout& CalibrationDialogLayout() {
    return kLayout;
}
