/*
 * Describes the flash loader and its two file-name parameters in one table, built on the first
 * call and shared by all later ones.
 */
#include "devices/FlashLoaderDescription.h"

const kl::ComponentDescription& flashLoaderDescription()
{
    // Callers get a reference to this object, so it has to outlive the call.
    static const kl::ComponentDescription description(
        "FlashLoader", "Other", "A device that can preload a gzipped image into flash at startup",
        kl::kUnreleasedVersion,
        {
            {0, "fname", eslapi::VEXI_PARAM_STRING,
             "Filename (Default '(none)' means: Do not load any file. An empty string will cause a warning.)", 0, 0, 0,
             0, "(none)"},
            {1, "fnameWrite", eslapi::VEXI_PARAM_STRING,
             "FilenameWrite (Default '(none)' means: Do not save any file. An empty string will cause a warning.)", 0,
             0, 0, 0, "(none)"},
        });
    return description;
}
