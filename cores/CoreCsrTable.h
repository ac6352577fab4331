#pragma once

#include "cores/CoreSelkOwner.h"
#include "selk/SelkInstanceTable.h"

namespace tavcores {

// The core's table "CSR": one row per CSR number 0-0xFFF, columns NAME (read-only text) and VALUE (32 bits).
// Rows of CSRs the core does not have answer cell errors; so do writes of read-only ones.
class CoreCsrTable : public CoreSelkAddOn {
public:
    explicit CoreCsrTable(CoreSelkOwner& owner);

private:
    int32_t read(const selk::r0master::TableInfo& table, uint64_t index, uint64_t count,
                 selk::r0master::TableReadResult& result);
    int32_t write(const selk::r0master::TableInfo& table, const std::vector<selk::r0master::TableRecord>& records,
                  selk::r0master::TableWriteResult& result);

    CoreSelkOwner& owner_;
};

} // namespace tavcores
