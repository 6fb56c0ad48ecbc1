/*
 * Builds the complete list of generated resources in memory: each entry pairs a relative path with
 * its finished bytes, and nothing here writes to disk. Pictures are drawn, encoded and appended
 * first, then the scripts and manifests as text, then the installer bitmaps. The first encoder
 * that reports failure ends the run with 0, leaving the entries appended so far in the list, so
 * callers should use it only after a result of 1.
 */
#include "tools/resgen/resource_files.h"

#include "tools/resgen/icon_painting.h"
#include "tools/resgen/image_files.h"
#include "tools/resgen/installer_pictures.h"
#include "tools/resgen/resource_script.h"
#include "tools/resgen/step_pictures.h"

namespace resgen {

int BuildResourceFiles(std::vector<ResourceFile>& files) {
    files.clear();
    for (int step = 1; step <= kStepCount; ++step) {
        ResourceFile file{"step" + std::to_string(step) + ".bmp", {}};
        if (!EncodeBmp4(DrawStepPicture(step), file.bytes)) {
            return 0;
        }
        files.push_back(std::move(file));
        for (const PictureScale& scale : kPictureScales) {
            ResourceFile scaled{"step" + std::to_string(step) + scale.suffix + ".bmp", {}};
            if (!EncodeBmp4(DrawStepPicture(step, scale.factor), scaled.bytes)) {
                return 0;
            }
            files.push_back(std::move(scaled));
        }
    }
    // Keeps each painted size, because the .ico below is encoded from all of them at once.
    std::vector<RgbImage> icons;
    for (int size : kAllIconSizes) {
        icons.push_back(PaintIcon(size));
        ResourceFile png{"icons/talvek-calibration-" + std::to_string(size) + ".png", {}};
        if (!EncodePngRgb(icons.back(), png.bytes)) {
            return 0;
        }
        files.push_back(std::move(png));
    }
    ResourceFile ico{"TalvekCalibration.ico", {}};
    if (!EncodeIco24(icons, ico.bytes)) {
        return 0;
    }
    files.push_back(std::move(ico));

    // The iterator pair copies the characters unchanged and without a terminating zero, which
    // keeps the script's UTF-8 intact.
    std::string script = ResourceScriptText();
    files.push_back({"TalvekCalibration.rc", {script.begin(), script.end()}});
    std::string manifest = ManifestText();
    files.push_back({"TalvekCalibration.manifest", {manifest.begin(), manifest.end()}});

    std::string cliScript = CliResourceScriptText();
    files.push_back({"talvek-cli.rc", {cliScript.begin(), cliScript.end()}});
    std::string cliManifest = CliManifestText();
    files.push_back({"talvek-cli.manifest", {cliManifest.begin(), cliManifest.end()}});
    // The Windows installer's page pictures.
    ResourceFile header{"installer/header.bmp", {}};
    ResourceFile welcome{"installer/welcome.bmp", {}};
    if (!EncodeBmp24(PaintInstallerHeader(), header.bytes) ||
        !EncodeBmp24(PaintInstallerWelcome(), welcome.bytes)) {
        return 0;
    }
    files.push_back(std::move(header));
    files.push_back(std::move(welcome));
    return 1;
}

} // namespace resgen
