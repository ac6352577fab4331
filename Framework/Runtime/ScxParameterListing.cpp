#include "Framework/Runtime/scx_simconfig.h"

namespace scx {

void print_parameter_list(std::ostream&, bool) {}
void format_parameter_row(std::ostream&, const eslapi::VEXIParameterInfo_t&, const std::string&) {}
void parameter_to_json(kl::JSONValue&, const eslapi::VEXIParameterInfo_t&, const std::string&) {}

} // namespace scx
