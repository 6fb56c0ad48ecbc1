#include "tools/resgen/resource_script.h"

#include <string>

namespace resgen {

namespace {

// Curly quotation marks as UTF-8.
#define LQ "\xE2\x80\x9C"
#define RQ "\xE2\x80\x9D"
// Escapes as the resource compiler reads them: \n is one line feed.
#define THEN_SPACE "\\n        Then press " LQ "SPACE" RQ

struct DialogControl {
    const char* statement; // LTEXT, PUSHBUTTON, LISTBOX or CONTROL
    const char* text;      // quoted text, bitmap id, or nullptr for none
    const char* id;
    const char* extra; // class and style for CONTROL, style for LISTBOX, else nullptr
    int x, y, width, height;
};

// Template order, which is also the tab and Z order.
const DialogControl kControls[] = {
    {"LTEXT",
     "\"2.    Move " LQ "Slew Control Axis" RQ " SLOWLY to reach all directions" THEN_SPACE "\"",
     "IDC_STEP2", nullptr, 17, 37, 209, 18},
    {"LTEXT", "\"3.    Release " LQ "Slew Control Axis" RQ " to reach center" THEN_SPACE "\"",
     "IDC_STEP3", nullptr, 17, 57, 170, 17},
    {"LTEXT",
     "\"4.    Set " LQ "Dual Throttle" RQ " to " LQ "MAX" RQ " and " LQ "Trim" RQ " to " LQ
     "INCR" RQ "." THEN_SPACE "\"",
     "IDC_STEP4", nullptr, 17, 78, 212, 16},
    {"LISTBOX", nullptr, "IDC_RESULT_LIST",
     "LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_BORDER | WS_VSCROLL | WS_TABSTOP", 7, 207, 230, 62},
    {"LTEXT", "\"Corvix Talvek Throttle calibration values\"", "IDC_RESULT_CAPTION", nullptr, 7,
     191, 133, 9},
    {"PUSHBUTTON", "\"Write Calibration\"", "IDC_WRITE_CALIBRATION", nullptr, 171, 283, 66, 16},
    {"PUSHBUTTON", "\"READ EEPROM\"", "IDC_READ_EEPROM", nullptr, 7, 283, 66, 16},
    {"LTEXT",
     "\"1.    Plug Throttle to PC, Attach " LQ "Dual Throttle" RQ " levers together." THEN_SPACE
     "\"",
     "IDC_STEP1", nullptr, 17, 14, 211, 16},
    {"LTEXT",
     "\"5.    Set " LQ "Dual Throttle" RQ " to " LQ "OFF" RQ " and " LQ "Trim" RQ " to " LQ
     "DECR" RQ "." THEN_SPACE "\"",
     "IDC_STEP5", nullptr, 17, 99, 212, 16},
    {"LTEXT",
     "\"6.    Set " LQ "Dual Throttle" RQ " to " LQ "IDLE" RQ " and " LQ "Trim" RQ " to " LQ
     "CENTER DETENT" RQ "." THEN_SPACE "\"",
     "IDC_STEP6", nullptr, 17, 121, 213, 16},
    {"LTEXT", "\"7.    Unplug USB of Throttle.\"", "IDC_STEP7", nullptr, 17, 145, 212, 16},
    {"CONTROL", "IDB_STEP1", "IDC_STEP1_PICTURE", "\"Static\", SS_BITMAP", 7, 175, 227, 105},
    {"CONTROL", "IDB_STEP2", "IDC_STEP2_PICTURE", "\"Static\", SS_BITMAP", 7, 175, 227, 105},
    {"CONTROL", "IDB_STEP3", "IDC_STEP3_PICTURE", "\"Static\", SS_BITMAP", 7, 175, 227, 105},
    {"CONTROL", "IDB_STEP4", "IDC_STEP4_PICTURE", "\"Static\", SS_BITMAP", 7, 175, 227, 105},
    {"CONTROL", "IDB_STEP5", "IDC_STEP5_PICTURE", "\"Static\", SS_BITMAP", 7, 175, 227, 105},
    {"CONTROL", "IDB_STEP6", "IDC_STEP6_PICTURE", "\"Static\", SS_BITMAP", 7, 175, 227, 105},
};

#undef THEN_SPACE
#undef RQ
#undef LQ

std::string ControlLine(const DialogControl& control) {
    std::string line = "    ";
    line += control.statement;
    line += " ";
    if (control.text) {
        line += control.text;
        line += ", ";
    }
    line += control.id;
    if (std::string(control.statement) == "CONTROL") {
        line += ", ";
        line += control.extra;
    }
    line += ", " + std::to_string(control.x) + ", " + std::to_string(control.y) + ", " +
            std::to_string(control.width) + ", " + std::to_string(control.height);
    if (std::string(control.statement) == "LISTBOX") {
        line += ", ";
        line += control.extra;
    }
    return line + "\n";
}

} // namespace

std::string ResourceScriptText() {
    std::string text =
        "// Resource script of TalvekCalibration.exe (Windows builds). Written by tools/resgen;\n"
        "// change the generator and run it again rather than editing this file.\n"
        "//\n"
        "// Saved as UTF-8: the step texts contain the quotation marks U+201C and U+201D, which\n"
        "// code page 1252 would hold as 0x93 and 0x94. The pragma tells the resource compiler.\n"
        "#pragma code_page(65001)\n"
        "\n"
        "#include <windows.h>\n"
        "#include \"resource.h\"\n"
        "\n"
        "LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US\n"
        "\n"
        "IDD_CALIBRATION_DIALOG DIALOGEX 0, 0, 244, 306\n"
        "STYLE WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | "
        "DS_FIXEDSYS\n"
        "EXSTYLE WS_EX_APPWINDOW\n"
        "CAPTION \"TalvekCalibration\"\n"
        "FONT 8, \"MS Shell Dlg\", 0, 0, 0x1\n"
        "BEGIN\n";
    for (const DialogControl& control : kControls) {
        text += ControlLine(control);
    }
    text += "END\n"
            "\n"
            "VS_VERSION_INFO VERSIONINFO\n"
            " FILEVERSION 1,0,0,7\n"
            " PRODUCTVERSION 1,0,0,7\n"
            " FILEFLAGSMASK 0x3FL\n"
            " FILEFLAGS 0x0L\n"
            " FILEOS VOS__WINDOWS32\n"
            " FILETYPE VFT_APP\n"
            " FILESUBTYPE 0x0L\n"
            "BEGIN\n"
            "    BLOCK \"StringFileInfo\"\n"
            "    BEGIN\n"
            "        BLOCK \"040904e4\"\n"
            "        BEGIN\n"
            "            VALUE \"FileDescription\", \"Corvix Ostrel Calibration Tool\"\n"
            "            VALUE \"FileVersion\", \"1.0.0.7\"\n"
            "            VALUE \"InternalName\", \"TalvekCalibration.exe\"\n"
            "            VALUE \"OriginalFilename\", \"TalvekCalibration.exe\"\n"
            "            VALUE \"ProductName\", \"Corvix Ostrel\"\n"
            "            VALUE \"ProductVersion\", \"1.0.0.7\"\n"
            "        END\n"
            "    END\n"
            "    BLOCK \"VarFileInfo\"\n"
            "    BEGIN\n"
            "        VALUE \"Translation\", 0x409, 1252\n"
            "    END\n"
            "END\n"
            "\n"
            "CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST \"TalvekCalibration.manifest\"\n"
            "\n"
            "LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_CAN\n"
            "\n"
            "IDR_MAINFRAME ICON \"TalvekCalibration.ico\"\n"
            "\n";
    for (int step = 1; step <= 6; ++step) {
        std::string number = std::to_string(step);
        text += "IDB_STEP" + number + " BITMAP \"step" + number + ".bmp\"\n";
    }
    return text;
}

std::string ManifestText() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
           "</assembly>\n";
}

} // namespace resgen
