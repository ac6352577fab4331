#include "devices/uart/UartTrace.h"

#include "trace/ComponentTrace.h"
#include "trace/EventSource.h"

namespace dev {

namespace {

constexpr uint32_t kUnsigned = 0;
constexpr uint32_t kBool = 2;
constexpr uint16_t kLongestBuffer = 260;

const char kTick[] = "tick";
const char kTickDescription[] = "The count of ticks from simulation start that the UART has received.";
const char kOverflow[] = "fifo_overflow";
const char kOverflowDescription[] = "If true, then the character was lost as the fifo was full.";

} // namespace

UartTrace::UartTrace()
    : characterInSource("kx201_character_in", "A character was received."),
      characterOutSource("kx201_character_out", "A character was written to the UART to output."),
      lineBufferedOutSource(
          "kx201_line_buffered_out",
          "The buffered output of character_out.  The buffer is flushed when any control character is received.  "
          "The control characters do not form part of the buffer.  The buffer's size is limited to 255 characters "
          "and truncation is indicated by an appended '...'  ")
{
    characterInSource.addField(kTick, kTickDescription, kUnsigned, 8, 0);
    characterInSource.addField("char", "The character received.", kUnsigned, 1, 0);
    characterInSource.addField(kOverflow, kOverflowDescription, kBool, 1, 0);
    characterOutSource.addField(kTick, kTickDescription, kUnsigned, 8, 0);
    characterOutSource.addField("char", "The output character.", kUnsigned, 1, 0);
    characterOutSource.addField(kOverflow, kOverflowDescription, kBool, 1, 0);
    lineBufferedOutSource.addField(kTick,
                                   "The count of ticks from simulation start that the UART has received at the "
                                   "point at which it receives the control character that flushes the buffer.",
                                   kUnsigned, 8, 0);
    lineBufferedOutSource.addField("buffer", "The line buffer.", kl::EventSourceBase::kTextType, 0, kLongestBuffer);
}

void UartTrace::registerWith(kl::ComponentTrace* trace)
{
    if (trace == nullptr)
        return;
    trace->addTraceSource(&characterInSource);
    trace->addTraceSource(&characterOutSource);
    trace->addTraceSource(&lineBufferedOutSource);
}

void UartTrace::characterIn(uint64_t ticks, uint8_t character, bool overflow)
{
    kl::emitTraceEvent(characterInSource, ticks, character, overflow);
}

void UartTrace::characterOut(uint64_t ticks, uint8_t character, bool overflow)
{
    kl::emitTraceEvent(characterOutSource, ticks, character, overflow);
}

void UartTrace::lineBufferedOut(uint64_t ticks, const std::string& buffer)
{
    kl::emitTraceEvent(lineBufferedOutSource, ticks, buffer.c_str());
}

} // namespace dev
