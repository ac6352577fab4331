/*
 * Turns a snoop and its answer into text for a stream. The request operator writes the address
 * range and operation, puts the stream's flags and fill back, and then passes the response byte to
 * printSnoopResponse, which can also be used alone.
 */
#include "bus/SnoopRequest.h"

#include "bus/Transaction.h"

#include <iomanip>
#include <ostream>

namespace HQX {

void printSnoopResponse(std::ostream& os, uint8_t responseFlags)
{
    os << ((responseFlags & SnoopRequest::kPassDirty) != 0 ? "PassDirty" : "PassClean");
    os << ((responseFlags & SnoopRequest::kShared) != 0 ? "-Shared" : "-Unique");
    if ((responseFlags & SnoopRequest::kDataTransfer) != 0)
        os << "-DataTransfer";
    if ((responseFlags & SnoopRequest::kWasUnique) != 0)
        os << "-WasUnique";
    if ((responseFlags & SnoopRequest::kError) != 0)
        os << "-Error";
}

std::ostream& operator<<(std::ostream& os, const SnoopRequest& request)
{
    if (request.operation == uint32_t(pv::HQXOperation::NoOperation))
        return os << "<NoOperation>";
    const std::ios_base::fmtflags flags = os.flags();
    const std::streamsize width = os.width();
    const char fill = os.fill();

    const char* security = (request.firstAddress & SnoopRequest::kNonSecure) != 0 ? "ns-" : " s-";
    uint64_t first = request.firstAddress & ~SnoopRequest::kNonSecure;
    uint64_t last = request.lastAddress & ~SnoopRequest::kNonSecure;
    // A range whose end lies below its start is shown as 1 to 0, whatever its bounds were. The raw
    // values are compared, so bit 63 takes part in the order.
    if (request.lastAddress < request.firstAddress) {
        first = 1;
        last = 0;
    }
    os << "[ " << security << std::hex << std::nouppercase << std::setfill('0') << std::setw(16) << first << ", "
       << security << std::setw(16) << last << "]-" << pv::hqxOperationName(request.operation) << "-";
    os.flags(flags);
    os.width(width);
    os.fill(fill);
    printSnoopResponse(os, request.responseFlags);
    return os;
}

} // namespace HQX
