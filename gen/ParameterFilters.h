#pragma once

#include "gen/ComponentTypes.h"
#include "runtime/core/ParameterFilter.h"

namespace gen {

// A filter filled from its table, entries in row order (a later row under the same key replaces an
// earlier one). The generated filter classes are this class under their own names.
class TableParameterFilter : public ParameterFilter {
public:
    explicit TableParameterFilter(const FilterTable& table);
    ~TableParameterFilter() override;

    const FilterTable& filterTable() const { return table_; }

private:
    const FilterTable& table_;
};

template <const FilterTable& Table>
class GeneratedParameterFilter : public TableParameterFilter {
public:
    GeneratedParameterFilter() : TableParameterFilter(Table) {}
};

// The description a filter row stands for: the child's key and id with the row's treatment bits.
eslapi::VEXIParameterInfo_t filterEntry(const FilterRow& row);

} // namespace gen

// Names the filter class of a table: IoT_Halvane_48_NMS::ParameterFilter_<child>_of_<ChildType>_to_<Parent>.
#define TOLVEX_NAME_PARAMETER_FILTER(child, childType, parent, table)                                                  \
    namespace IoT_Halvane_48_NMS {                                                                                     \
    using ParameterFilter_##child##_of_##childType##_to_##parent = gen::GeneratedParameterFilter<table>;               \
    }
