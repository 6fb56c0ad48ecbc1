// Clicks the dialog's hidden "Write Calibration" button with BM_CLICK, as UI-scripting and
// accessibility tools do: a button nobody can see can still be clicked this way.
// Usage: click_write_button.exe "WINDOW TITLE"
// Prints whether the button is visible. Exit status: 0 the click was handled, 1 no such window or
// button, 2 wrong usage, 3 the dialog did not handle the click within 5 s (busy, or showing a
// box the click brought up).

#include <windows.h>

#include <cstdio>

#include "res/resource.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: click_write_button.exe \"WINDOW TITLE\"\n");
        return 2;
    }
    HWND dialog = FindWindowA(nullptr, argv[1]);
    if (dialog == nullptr) {
        std::fprintf(stderr, "no window titled \"%s\"\n", argv[1]);
        return 1;
    }
    HWND button = GetDlgItem(dialog, IDC_WRITE_CALIBRATION);
    if (button == nullptr) {
        std::fprintf(stderr, "the window has no control %d\n", IDC_WRITE_CALIBRATION);
        return 1;
    }
    std::printf("visible %d\n", IsWindowVisible(button) ? 1 : 0);
    DWORD_PTR result = 0;
    // A click that brought up a modal box would hold a plain SendMessage until the box closed.
    if (!SendMessageTimeoutA(button, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &result)) {
        std::fprintf(stderr, "the dialog did not handle the click within 5 s\n");
        return 3;
    }
    return 0;
}
