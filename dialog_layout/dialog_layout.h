// The calibration dialog's layout: one table from which the Windows resource script is written
// and the Linux dialog builds its controls, so the two dialogs cannot drift apart.
#pragma once

#include <span>

enum class DialogControlKind { StaticText, ListBox, PushButton, Picture };

struct DialogControl {
    DialogControlKind kind;
    const char* name;        // IDC_ name of res/resource.h, as the resource script spells it
    int id;                  // its value
    const char* text;        // UTF-8, '\n' a real line feed; nullptr for none
    int step;                // picture: number of its step bitmap, else 0
    int x, y, width, height; // dialog units
};

struct DialogLayout {
    const char* name;    // IDD_ name
    const char* caption; // replaced by the window title at start
    int width, height;   // dialog units
    int fontPoints;
    const char* fontFace;
    std::span<const DialogControl> controls; // template order: tab and Z order
};

const DialogLayout& CalibrationDialogLayout();
