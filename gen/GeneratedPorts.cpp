#include "gen/GeneratedPorts.h"
