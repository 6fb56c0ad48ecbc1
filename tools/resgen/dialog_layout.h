// The calibration dialog's layout: one table from which both the Windows resource script and
// the wxWidgets XRC file are written, so the two dialogs cannot drift apart.
#pragma once

#include <cstddef>
#include <span>

namespace resgen {

enum class ControlKind { StaticText, ListBox, PushButton, Picture };

struct LayoutControl {
    ControlKind kind;
    const char* id;          // IDC_ name of res/resource.h
    const char* text;        // UTF-8, '\n' a real line feed; nullptr for none
    int step;                // picture: number of its step bitmap, else 0
    int x, y, width, height; // dialog units
};

struct DialogLayout {
    const char* id;      // IDD_ name
    const char* caption; // replaced by the window title at start
    int width, height;   // dialog units
    int fontPoints;
    const char* fontFace;
    std::span<const LayoutControl> controls; // template order: tab and Z order
};

const DialogLayout& CalibrationDialogLayout();

} // namespace resgen
