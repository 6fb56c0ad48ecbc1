/*
 * Prints recorded boxes readably in test failures and treats a control never passed to ShowControl
 * as hidden.
 */
#include "tests/wizard/fake_view.h"

void PrintTo(const RecordedBox& box, std::ostream* out) {
    *out << "box \"" << box.caption << "\": \"" << box.text << "\" icon "
         << static_cast<int>(box.icon);
}

bool FakeView::IsShown(int id) const {
    const auto found = shown.find(id);
    return found != shown.end() && found->second;
}
