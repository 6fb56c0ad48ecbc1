// The Windows resource script (dialog template, pictures, icon, version block, manifest)
// and the application manifest, as text.
#pragma once

#include <string>

namespace resgen {

// UTF-8 text; the script announces its code page to the resource compiler.
std::string ResourceScriptText();
std::string ManifestText();
// The same for talvek-cli.exe, which has a version block and a manifest only.
std::string CliResourceScriptText();
std::string CliManifestText();

} // namespace resgen
