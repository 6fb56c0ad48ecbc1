#include "tools/resgen/resource_script.h"

#include "dialog_layout/dialog_layout.h"
#include "tools/resgen/step_pictures.h"

#include <string>

namespace resgen {

namespace {

// A string literal as the resource compiler reads it: \n is one line feed, "" one quote.
std::string Quoted(const char* text) {
    std::string quoted = "\"";
    for (const char* c = text; *c; ++c) {
        if (*c == '\n') {
            quoted += "\\n";
        } else if (*c == '\\') {
            quoted += "\\\\";
        } else if (*c == '"') {
            quoted += "\"\"";
        } else {
            quoted += *c;
        }
    }
    return quoted + "\"";
}

// The version block both programs carry: the same numbers, each with its own description
// and file name, so that Explorer's properties and the installer name the right program.
std::string VersionBlock(const char* description, const char* fileName) {
    return std::string("VS_VERSION_INFO VERSIONINFO\n"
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
                       "            VALUE \"FileDescription\", ") +
           Quoted(description) +
           "\n"
           "            VALUE \"FileVersion\", \"1.0.0.7\"\n"
           "            VALUE \"InternalName\", " +
           Quoted(fileName) +
           "\n"
           "            VALUE \"OriginalFilename\", " +
           Quoted(fileName) +
           "\n"
           "            VALUE \"ProductName\", \"Corvix Ostrel\"\n"
           "            VALUE \"ProductVersion\", \"1.0.0.7\"\n"
           "        END\n"
           "    END\n"
           "    BLOCK \"VarFileInfo\"\n"
           "    BEGIN\n"
           "        VALUE \"Translation\", 0x409, 1252\n"
           "    END\n"
           "END\n";
}

std::string ControlLine(const DialogControl& control) {
    std::string place = std::to_string(control.x) + ", " + std::to_string(control.y) + ", " +
                        std::to_string(control.width) + ", " + std::to_string(control.height);
    std::string id = control.name;
    switch (control.kind) {
        case DialogControlKind::StaticText:
            return "    LTEXT " + Quoted(control.text) + ", " + id + ", " + place + "\n";
        case DialogControlKind::PushButton:
            return "    PUSHBUTTON " + Quoted(control.text) + ", " + id + ", " + place + "\n";
        case DialogControlKind::ListBox:
            return "    LISTBOX " + id + ", " + place +
                   ", LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_BORDER | WS_VSCROLL | WS_TABSTOP\n";
        case DialogControlKind::Picture:
            return "    CONTROL IDB_STEP" + std::to_string(control.step) + ", " + id +
                   ", \"Static\", SS_BITMAP, " + place + "\n";
    }
    return {};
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
        "\n";
    const DialogLayout& layout = CalibrationDialogLayout();
    text += std::string(layout.name) + " DIALOGEX 0, 0, " + std::to_string(layout.width) + ", " +
            std::to_string(layout.height) +
            "\n"
            "STYLE WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | "
            "DS_FIXEDSYS\n"
            "EXSTYLE WS_EX_APPWINDOW\n"
            "CAPTION " +
            Quoted(layout.caption) + "\nFONT " + std::to_string(layout.fontPoints) + ", " +
            Quoted(layout.fontFace) + ", 0, 0, 0x1\nBEGIN\n";
    for (const DialogControl& control : layout.controls) {
        text += ControlLine(control);
    }
    text += "END\n"
            "\n";
    text += VersionBlock("Corvix Ostrel Calibration Tool", "TalvekCalibration.exe");
    text += "\n"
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
    // The same pictures for scaled displays: IDB_STEP1_150, IDB_STEP1_200 and so on.
    for (const PictureScale& scale : kPictureScales) {
        const std::string percent = std::to_string(static_cast<int>(scale.factor * 100));
        for (int step = 1; step <= 6; ++step) {
            std::string number = std::to_string(step);
            text += "IDB_STEP" + number + "_" + percent + " BITMAP \"step" + number + scale.suffix +
                    ".bmp\"\n";
        }
    }
    return text;
}

// Version 6 common controls (the system's current look), no elevation, and per-monitor DPI
// awareness so that Windows does not stretch the step pictures into a blur on scaled displays.
// dpiAware is what Windows 8.1 and 10 before 1607 read; dpiAwareness, later ones.
std::string ManifestText() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
           "  <dependency>\n"
           "    <dependentAssembly>\n"
           "      <assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\"\n"
           "                        version=\"6.0.0.0\" processorArchitecture=\"*\"\n"
           "                        publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>\n"
           "    </dependentAssembly>\n"
           "  </dependency>\n"
           "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n"
           "    <security>\n"
           "      <requestedPrivileges>\n"
           "        <requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>\n"
           "      </requestedPrivileges>\n"
           "    </security>\n"
           "  </trustInfo>\n"
           "  <application xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n"
           "    <windowsSettings>\n"
           "      <dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">"
           "true/pm</dpiAware>\n"
           "      <dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
           "PerMonitorV2,PerMonitor</dpiAwareness>\n"
           "    </windowsSettings>\n"
           "  </application>\n"
           "</assembly>\n";
}

// talvek-cli.exe: a console program, so no dialog, pictures or icon; its version block and
// its manifest.
std::string CliResourceScriptText() {
    return "// Resource script of talvek-cli.exe (Windows builds). Written by tools/resgen;\n"
           "// change the generator and run it again rather than editing this file.\n"
           "\n"
           "#include <windows.h>\n"
           "\n"
           "LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US\n"
           "\n" +
           VersionBlock("Corvix Ostrel throttle command-line tool", "talvek-cli.exe") +
           "\n"
           "CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST \"talvek-cli.manifest\"\n";
}

// As the dialog's, less what only a window uses: it runs as the invoking user (without a
// manifest a 32-bit program has its writes under Program Files and HKLM silently redirected
// into the user's virtual store). A console program draws no controls and no pictures, so it
// asks for neither the version 6 common controls nor DPI awareness.
std::string CliManifestText() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
           "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n"
           "    <security>\n"
           "      <requestedPrivileges>\n"
           "        <requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>\n"
           "      </requestedPrivileges>\n"
           "    </security>\n"
           "  </trustInfo>\n"
           "</assembly>\n";
}

} // namespace resgen
