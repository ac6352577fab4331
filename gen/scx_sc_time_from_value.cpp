#include "gen/scx_sc_time_from_value.h"
