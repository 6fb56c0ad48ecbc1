/*
 * Measures a static control's text in its current font and enlarges the control when the text
 * overflows. The fit check comes first and ends the work early. Otherwise the unwrapped size
 * decides between widening to whole lines and wrapping at the limit. Width and height never
 * shrink, and the top left corner stays put.
 */
#include "app/win32/fit_static_text.h"

#include <algorithm>
#include <string>

namespace {

std::wstring ControlText(HWND control) {
    const int length = GetWindowTextLengthW(control);
    if (length <= 0) {
        return std::wstring();
    }
    // One extra character for the terminator GetWindowTextW writes; the resize below drops it.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(control, text.data(), length + 1);
    text.resize(static_cast<size_t>(std::max(got, 0)));
    return text;
}

// The text's size in the control's font, word-wrapped at `width`, or each line whole when
// `width` is 0; with the flags a left-aligned static control draws with.
SIZE TextSize(HWND control, const std::wstring& text, int width) {
    SIZE size = {0, 0};
    HDC dc = GetDC(control);
    if (dc == nullptr) {
        return size;
    }
    auto* font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    // A control with no font set reports null; the DC's default font is then measured.
    HGDIOBJ previous = font != nullptr ? SelectObject(dc, font) : nullptr;
    RECT rect = {0, 0, width, 0};
    UINT flags = DT_CALCRECT | DT_LEFT | DT_EXPANDTABS;
    if (width > 0) {
        flags |= DT_WORDBREAK;
    }
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, flags);
    if (previous != nullptr) {
        SelectObject(dc, previous);
    }
    ReleaseDC(control, dc);
    size.cx = rect.right - rect.left;
    size.cy = rect.bottom - rect.top;
    return size;
}

// The control's rectangle in its parent's client coordinates.
RECT PlaceInParent(HWND control) {
    RECT rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

} // namespace

bool StaticTextFits(HWND control) {
    RECT client;
    GetClientRect(control, &client);
    const SIZE wrapped = TextSize(control, ControlText(control), client.right);
    // A single word wider than the control cannot wrap and widens the measured rectangle instead,
    // so the width is checked too.
    return wrapped.cy <= client.bottom && wrapped.cx <= client.right;
}

bool FitStaticTextToFont(HWND control, int rightLimit) {
    if (control == nullptr || StaticTextFits(control)) {
        return false;
    }
    const std::wstring text = ControlText(control);
    const RECT place = PlaceInParent(control);
    int width = place.right - place.left;
    int height = place.bottom - place.top;
    const SIZE whole = TextSize(control, text, 0);
    if (place.left + whole.cx <= rightLimit) {
        width = std::max(width, static_cast<int>(whole.cx));
        height = std::max(height, static_cast<int>(whole.cy));
    } else {
        width = std::max(width, rightLimit - static_cast<int>(place.left));
        height = std::max(height, static_cast<int>(TextSize(control, text, width).cy));
    }
    SetWindowPos(control, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(GetParent(control), nullptr, TRUE);
    return true;
}
