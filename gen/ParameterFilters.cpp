#include "gen/ParameterFilters.h"

namespace gen {

eslapi::VEXIParameterInfo_t filterEntry(const FilterRow& row)
{
    return eslapi::VEXIParameterInfo_t(row.id.id | row.treatment, row.id.name, row.dataType, row.description, 0,
                                       row.minValue, row.maxValue, row.defaultValue, row.defaultText);
}

TableParameterFilter::TableParameterFilter(const FilterTable& table) : table_(table)
{
    for (const FilterRow& row : table.rows)
        addEntry(row.id.name, filterEntry(row));
}

TableParameterFilter::~TableParameterFilter() = default;

} // namespace gen
