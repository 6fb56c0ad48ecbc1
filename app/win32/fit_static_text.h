#pragma once
// Static text controls sized in dialog units hold their text in the font the template names, but
// where the system shows another font in its place (a substitute with other widths), a line can
// wrap and push the last one out of the control. These measure the text in the font the control
// has now and grow the control only where that font needs more room.

#include <windows.h>

// Whether the control's whole text, word-wrapped at its width, fits its height.
bool StaticTextFits(HWND control);

// When the text does not fit: first wider, up to the parent's client x `rightLimit`, so that its
// lines break where they were written; taller as well when even that is not enough. A control
// whose text fits keeps its size. True when the control was changed.
bool FitStaticTextToFont(HWND control, int rightLimit);
