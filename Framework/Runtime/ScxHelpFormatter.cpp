#include "Framework/Runtime/scx_simconfig.h"

namespace scx {

int print_option_help(const char*, const OptionRecord*, const char*, bool, const char*)
{
    return 0;
}

} // namespace scx
