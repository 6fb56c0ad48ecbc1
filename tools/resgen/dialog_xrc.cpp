/*
 * Builds the text of two wxWidgets XRC files as strings, the return value being the whole result.
 * DialogXrcText turns the shared layout table into one dialog object, a control at a time through
 * ControlObject, then lists the step pictures and the ordinary icon sizes as bitmaps beside it.
 * ScaledPicturesXrcText lists the bitmaps for scaled displays under names that differ from the
 * first file's, by a percentage or by an icon size. Nothing is kept between calls, so the two can
 * run in either order.
 */
#include "tools/resgen/dialog_xrc.h"

#include "tools/resgen/dialog_layout.h"
#include "tools/resgen/icon_painting.h"
#include "tools/resgen/step_pictures.h"

#include <string>

namespace resgen {

namespace {

// XRC label text: XML escapes, \n for a line feed, and "__" because a single "_" would mark
// a keyboard mnemonic.
std::string XrcLabel(const char* text) {
    // One pass maps each byte once, so an escape just written is not escaped again. The bytes of a
    // multi-byte UTF-8 character match none of the cases and pass through unchanged. The text must
    // not be null; ControlObject tests for that before calling.
    std::string label;
    for (const char* c = text; *c; ++c) {
        switch (*c) {
            case '\n':
                label += "\\n";
                break;
            // A backslash is doubled so that a backslash followed by the letter n in the source
            // text is not read back as a line feed.
            case '\\':
                label += "\\\\";
                break;
            case '_':
                label += "__";
                break;
            case '&':
                label += "&amp;";
                break;
            case '<':
                label += "&lt;";
                break;
            case '>':
                label += "&gt;";
                break;
            default:
                label += *c;
                break;
        }
    }
    return label;
}

const char* XrcClass(ControlKind kind) {
    switch (kind) {
        case ControlKind::StaticText:
            return "wxStaticText";
        case ControlKind::ListBox:
            return "wxListBox";
        case ControlKind::PushButton:
            return "wxButton";
        case ControlKind::Picture:
            return "wxStaticBitmap";
    }
    // Reached only by a value outside the four enumerators. A new kind needs its own case above,
    // or its control is written with an empty class name.
    return "";
}

std::string ControlObject(const LayoutControl& control) {
    std::string text = "    <object class=\"" + std::string(XrcClass(control.kind)) + "\" name=\"" +
                       control.id + "\">\n";
    // Null text leaves the label element out, while an empty string still writes an empty one.
    if (control.text) {
        text += "      <label>" + XrcLabel(control.text) + "</label>\n";
    }
    // The single d after the second number puts the whole pair in dialog units.
    text +=
        "      <pos>" + std::to_string(control.x) + "," + std::to_string(control.y) + "d</pos>\n";
    // A picture keeps its own size: given one, the toolkit would stretch it to fit.
    if (control.kind != ControlKind::Picture) {
        text += "      <size>" + std::to_string(control.width) + "," +
                std::to_string(control.height) + "d</size>\n";
    }
    // wxST_NO_AUTORESIZE keeps a text control at the size from the table even if its label is
    // changed later. Buttons and pictures get no style element and so take the toolkit's defaults.
    if (control.kind == ControlKind::StaticText) {
        text += "      <style>wxST_NO_AUTORESIZE|wxALIGN_LEFT</style>\n";
    } else if (control.kind == ControlKind::ListBox) {
        text += "      <style>wxLB_SINGLE|wxLB_ALWAYS_SB|wxBORDER_SIMPLE</style>\n";
    }
    return text + "    </object>\n";
}

// Indented by two spaces because it stands directly under the resource root, outside the dialog.
// Size 48 gives the name IDR_MAINFRAME_48 and a file name ending in -48.png.
std::string IconObject(int size) {
    const std::string number = std::to_string(size);
    return "  <object class=\"wxBitmap\" name=\"IDR_MAINFRAME_" + number +
           "\">icons/talvek-calibration-" + number + ".png</object>\n";
}

} // namespace

// The table must supply both an id and a caption: neither is tested for null here, unlike a
// control's text.
std::string DialogXrcText() {
    const DialogLayout& layout = CalibrationDialogLayout();
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!-- Written by tools/resgen from the layout table that also writes "
        "TalvekCalibration.rc;\n"
        "     change the generator and run it again rather than editing this file.\n"
        "     The calibration dialog. Positions and sizes are in dialog units (\"d\"), which the "
        "toolkit\n"
        "     derives from the dialog's font, so the layout keeps its proportions on every "
        "system.\n"
        "     Controls are listed in their tab and stacking order. The numeric control ids of\n"
        "     res/resource.h are given to the controls by the dialog once it is loaded. The step\n"
        "     pictures have no size: given one, the toolkit would stretch the picture to it, where "
        "a\n"
        "     Windows bitmap control takes the picture's own 340 x 170 pixels. The dialog gives\n"
        "     each picture control its bitmap, IDB_STEPn, when it is first shown. -->\n"
        "<resource xmlns=\"http://www.wxwidgets.org/wxxrc\" version=\"2.5.3.0\">\n"
        "  <object class=\"wxDialog\" name=\"" +
        std::string(layout.id) + "\">\n    <title>" + XrcLabel(layout.caption) +
        "</title>\n"
        "    <style>wxCAPTION|wxSYSTEM_MENU|wxCLOSE_BOX</style>\n"
        "    <font>\n"
        "      <size>" +
        std::to_string(layout.fontPoints) +
        "</size>\n"
        // The toolkit's sans-serif family stands in for the Windows dialog font.
        "      <family>swiss</family>\n"
        "    </font>\n";
    for (const LayoutControl& control : layout.controls) {
        text += ControlObject(control);
    }
    text += "  </object>\n";
    // The step pictures, which the dialog decodes and gives its picture controls when they are
    // first shown (the drawing for the display's scale), so that the start-up decodes step 1's
    // alone.
    for (int step = 1; step <= 6; ++step) {
        const std::string number = std::to_string(step);
        text += "  <object class=\"wxBitmap\" name=\"IDB_STEP" + number + "\">step" + number +
                ".bmp</object>\n";
    }
    for (int size : kIconSizes) {
        text += IconObject(size);
    }
    return text + "</resource>\n";
}

std::string ScaledPicturesXrcText() {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!-- Written by tools/resgen; change the generator and run it again rather than editing\n"
        "     this file. The step pictures and the icon drawn for scaled displays, apart from\n"
        "     TalvekCalibration.xrc so that a program on a display at 100 % never loads them. -->\n"
        "<resource xmlns=\"http://www.wxwidgets.org/wxxrc\" version=\"2.5.3.0\">\n";
    for (const PictureScale& scale : kPictureScales) {
        // The cast truncates: a factor of 1.5 gives 150, but a product falling just below a whole
        // number would lose one. The result becomes part of the resource name, so a program
        // looking the picture up must form the same number.
        const std::string percent = std::to_string(static_cast<int>(scale.factor * 100));
        for (int step = 1; step <= 6; ++step) {
            const std::string number = std::to_string(step);
            text += "  <object class=\"wxBitmap\" name=\"IDB_STEP" + number + "_" + percent +
                    "\">step" + number + scale.suffix + ".bmp</object>\n";
        }
    }
    // Sizes that are also in kIconSizes are skipped because DialogXrcText already writes them, and
    // the same name would otherwise be defined in both files.
    for (int size : kAllIconSizes) {
        bool scaledOnly = true;
        for (int own : kIconSizes) {
            scaledOnly = scaledOnly && own != size;
        }
        if (scaledOnly) {
            text += IconObject(size);
        }
    }
    return text + "</resource>\n";
}

} // namespace resgen
