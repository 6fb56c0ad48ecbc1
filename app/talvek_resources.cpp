#include "app/talvek_resources.h"

#include <wx/image.h>
#include <wx/mstream.h>

#include "app/embedded_resources.h"
#include "app/indexed_bmp.h"

void LoadTalvekResources() {
    // The icons are PNG files. Only that reader is added: each one costs start-up time.
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) {
        wxImage::AddHandler(new wxPNGHandler);
    }
}

wxBitmap LoadResourceBitmap(const char* name) {
    const std::span<const unsigned char> file = EmbeddedResource(name);
    if (file.empty()) {
        return wxBitmap();
    }
    wxImage image = DecodeIndexedBmp(file);
    if (!image.IsOk()) {
        // Not one of the generator's bitmaps: a PNG icon, or a picture drawn some other way.
        wxMemoryInputStream stream(file.data(), file.size());
        if (!image.LoadFile(stream, wxBITMAP_TYPE_ANY)) {
            return wxBitmap();
        }
    }
    return wxBitmap(image);
}
