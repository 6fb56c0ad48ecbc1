#pragma once
// The step pictures and icons compiled into the program, as bitmaps.

#include <wx/bitmap.h>

// Readies the image readers the resources need. Safe to call more than once.
void LoadTalvekResources();

// The picture or icon named `name` (IDB_STEP1, IDB_STEP1_200, IDR_MAINFRAME_48, ...); an invalid
// bitmap when the program has none by that name or it cannot be read.
wxBitmap LoadResourceBitmap(const char* name);
