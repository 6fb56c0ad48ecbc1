// The toolkit's key events as the wizard's key messages.

#include <wx/event.h>
#include <wx/toplevel.h>

#include "app/talvek_calibration_dlg.h"

namespace {

WizardKey KeyFromCode(int keyCode) {
    switch (keyCode) {
        case WXK_SPACE:
            return WizardKey::Space;
        case WXK_ESCAPE:
            return WizardKey::Escape;
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
            return WizardKey::Return;
        default:
            return WizardKey::Other;
    }
}

} // namespace

bool CTalvekCalibrationDlg::TranslateKeyEvent(const wxEvent& event,
                                              WizardKeyMessage& message) const {
    const wxEventType type = event.GetEventType();
    // The char hook is the first event of a key press and reaches the dialog whichever of its
    // controls has the focus; the key-up goes to the focused window.
    if (type != wxEVT_CHAR_HOOK && type != wxEVT_KEY_UP) {
        return false;
    }
    auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
    if (window == nullptr || wxGetTopLevelParent(window) != this) {
        return false; // another window's keys, a message box's for instance
    }
    const auto& key = static_cast<const wxKeyEvent&>(event);
    message.key = KeyFromCode(key.GetKeyCode());
    if (type == wxEVT_KEY_UP) {
        message.kind = WizardKeyKind::KeyUp;
    } else if (key.AltDown()) {
        message.kind = WizardKeyKind::SysKeyDown;
    } else {
        message.kind = WizardKeyKind::KeyDown;
    }
    return true;
}

bool CTalvekCalibrationDlg::PreTranslateMessage(const WizardKeyMessage& message) {
    return WizardPreTranslateMessage(m_wizard, message);
}
