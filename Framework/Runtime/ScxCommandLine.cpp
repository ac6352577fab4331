#include "Framework/Runtime/scx_simconfig.h"

namespace scx {

void scx_initialize(const std::string&, scx_simcontrol_if*) {}
void scx_parse_command_line(int, char**, const char*, bool) {}
void register_option(const char*, bool) {}
void finish_option_table() {}

} // namespace scx
