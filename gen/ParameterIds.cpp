#include "gen/ParameterIds.h"

namespace gen {

namespace {

const ParameterIdRow kIdRows[] = {
#define TOLVEX_PARAMETER_ID_ENTRY(ident, value, text) param::ident,
    TOLVEX_PARAMETER_IDS(TOLVEX_PARAMETER_ID_ENTRY)
#undef TOLVEX_PARAMETER_ID_ENTRY
};

} // namespace

const ParameterIdRow* findParameterId(uint32_t id)
{
    for (const ParameterIdRow& row : kIdRows)
        if (row.id == id)
            return &row;
    return nullptr;
}

} // namespace gen
