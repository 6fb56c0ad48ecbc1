// Step texts under whatever font the system shows for the dialog's: a control whose text fits
// keeps its template size; one whose font needs more room grows wider, up to the limit, so that
// its lines break where they were written, and taller when even that is not enough. Sizes are
// checked with GetTextExtentPoint32W and the font's line height, not with the code's DrawText.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "app/win32/fit_static_text.h"
#include "res/resource.h"

namespace {

INT_PTR CALLBACK QuietDialog(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

struct TextMeasure {
    std::vector<int> lineWidths; // each written line, unwrapped
    int lineHeight = 0;
};

TextMeasure Measure(HWND control) {
    wchar_t text[512] = {};
    GetWindowTextW(control, text, 512);
    HDC dc = GetDC(control);
    auto* font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    HGDIOBJ previous = SelectObject(dc, font);
    TextMeasure measure;
    TEXTMETRICW metrics;
    GetTextMetricsW(dc, &metrics);
    measure.lineHeight = metrics.tmHeight;
    std::wstring all = text;
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(L'\n', start);
        if (end == std::wstring::npos) {
            end = all.size();
        }
        SIZE size;
        GetTextExtentPoint32W(dc, all.c_str() + start, static_cast<int>(end - start), &size);
        measure.lineWidths.push_back(size.cx);
        start = end + 1;
    }
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    return measure;
}

RECT ClientPlace(HWND control) {
    RECT rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

class StepTextFit : public ::testing::Test {
protected:
    void SetUp() override {
        m_parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 800, 400, nullptr, nullptr,
                                   nullptr, nullptr);
        ASSERT_NE(m_parent, nullptr);
        LOGFONTW wide = {};
        wide.lfHeight = -20;
        lstrcpyW(wide.lfFaceName, L"Courier New");
        m_wideFont = CreateFontIndirectW(&wide);
    }
    void TearDown() override {
        DestroyWindow(m_parent);
        DeleteObject(m_wideFont);
    }
    // A two-line step text, 120 x 60 pixels at (10, 10), in a font far wider than it was
    // sized for when `wide`.
    HWND MakeText(const wchar_t* text, bool wide) {
        HWND control = CreateWindowExW(0, L"STATIC", text, WS_CHILD | SS_LEFT, 10, 10, 120, 60,
                                       m_parent, nullptr, nullptr, nullptr);
        if (wide) {
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(m_wideFont), FALSE);
        }
        return control;
    }
    HWND m_parent = nullptr;
    HFONT m_wideFont = nullptr;
};

TEST_F(StepTextFit, ATextThatFitsKeepsItsSize) {
    HWND control = MakeText(L"6.  Set\n  SPACE", false);
    EXPECT_FALSE(FitStaticTextToFont(control, 700));
    const RECT place = ClientPlace(control);
    EXPECT_EQ(place.right - place.left, 120);
    EXPECT_EQ(place.bottom - place.top, 60);
}

TEST_F(StepTextFit, AWiderFontGrowsTheControlToItsWrittenLines) {
    struct Case {
        const char* name;
        int rightLimit;
        bool wrapsFurther; // the widest line does not fit within the limit
    };
    const Case cases[] = {
        {"room to the right: as wide as the widest line", 700, false},
        {"limited: as wide as allowed, and taller", 250, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND control = MakeText(L"6.    Set to CENTER DETENT.\n        Then press SPACE", true);
        const TextMeasure measure = Measure(control);
        ASSERT_EQ(measure.lineWidths.size(), 2u);
        ASSERT_GT(measure.lineWidths[0], 120); // the first line cannot fit as made
        EXPECT_TRUE(FitStaticTextToFont(control, c.rightLimit));
        const RECT place = ClientPlace(control);
        const int width = place.right - place.left, height = place.bottom - place.top;
        EXPECT_EQ(place.left, 10);
        EXPECT_EQ(place.top, 10);
        if (c.wrapsFurther) {
            EXPECT_EQ(width, c.rightLimit - 10);
            EXPECT_GE(height, 3 * measure.lineHeight); // the first line wraps once more
        } else {
            EXPECT_GE(width, measure.lineWidths[0]);
            EXPECT_GE(width, measure.lineWidths[1]);
            EXPECT_LE(width, measure.lineWidths[0] + 4);
            EXPECT_GE(height, 2 * measure.lineHeight);
        }
        DestroyWindow(control);
    }
}

// The real template in the font this system shows for it, at its dots per inch: after fitting
// as the dialog does (up to its 7 dialog unit right margin), each step text shows whole: its
// written lines fit its width, or it is tall enough for one line more.
TEST(StepTextFitDialog, EveryStepTextOfTheTemplateShowsWhole) {
    HWND dialog =
        CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_CALIBRATION_DIALOG),
                           nullptr, &QuietDialog, 0);
    ASSERT_NE(dialog, nullptr);
    RECT margin = {0, 0, 7, 0};
    MapDialogRect(dialog, &margin);
    RECT client;
    GetClientRect(dialog, &client);
    for (int id : {IDC_STEP1, IDC_STEP2, IDC_STEP3, IDC_STEP4, IDC_STEP5, IDC_STEP6, IDC_STEP7}) {
        SCOPED_TRACE(id);
        HWND control = GetDlgItem(dialog, id);
        ASSERT_NE(control, nullptr);
        FitStaticTextToFont(control, client.right - margin.right);
        const TextMeasure measure = Measure(control);
        const RECT place = ClientPlace(control);
        const int width = place.right - place.left, height = place.bottom - place.top;
        bool linesFit = true;
        for (int lineWidth : measure.lineWidths) {
            linesFit = linesFit && lineWidth <= width;
        }
        const int lines = static_cast<int>(measure.lineWidths.size()) + (linesFit ? 0 : 1);
        EXPECT_GE(height, lines * measure.lineHeight);
        EXPECT_LE(place.right, client.right - margin.right);
    }
    DestroyWindow(dialog);
}

} // namespace
