/*
 * Builds the component's target information and its two parameter rows once, on the first call,
 * and gives every caller that same object.
 */
#include "vis/GUIPollDescription.h"

const kl::ComponentDescription& guiPollDescription()
{
    static const kl::ComponentDescription description(
        "GUIPoll", "Target", "Kiln Maker component that encapsulates GUI polling support.", kl::releaseVersion(),
        {
            {1, "delay_ms", eslapi::VEXI_PARAM_INT, "GUI update period in ms", 0, 0, 4294967295, 50, ""},
            {2, "has_gui", eslapi::VEXI_PARAM_BOOL, "GUI is enabled", 0, 0, 1, 1, ""},
        },
        1);
    return description;
}
