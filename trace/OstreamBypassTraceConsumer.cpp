/*
 * Prints trace events as text lines on an ostream, fed by the sources bound to it. registerSource
 * prepares a source's texts once; each put call then writes one field, and endEvent finishes the
 * line. Integer output leaves the stream in hexadecimal for the rest of the event, and endEvent
 * restores the settings saved at the first integer. Sources bound for printing are listed without
 * duplicates, so that the destructor can unbind them.
 */
#include "trace/OstreamBypassTraceConsumer.h"

#include "runtime/services/TextConversions.h"
#include "trace/EventSourceBase.h"
#include "trace/KLEventFieldType.h"
#include "trace/TraceEnvironment.h"
#include "trace/TraceSourceDisplayName.h"

#include <algorithm>
#include <iomanip>
#include <ostream>

namespace kr {

namespace {

class StreamConsumer : public OstreamBypassTraceConsumer {
public:
    // The environment switch is read once here, so a later change of the variable has no effect on
    // this printer.
    StreamConsumer(std::ostream* out, const Options& options)
        : out_(out), options_(options), showHidden_(kl::traceEnvironmentSwitch("KORROW_SHOW_HIDDEN_TRACE_SOURCES"))
    {
    }

    ~StreamConsumer() override
    {
        if (!options_.detachOnDestroy)
            return;
        // The loop runs over a local list, so an unregisterSource call made during the unbinding
        // could not disturb it.
        const std::vector<kl::EventSourceBase*> sources = std::move(sources_);
        sources_.clear();
        for (kl::EventSourceBase* source : sources)
            source->setBypassConsumer(nullptr, nullptr, kl::EventSourceBase::kBypassOff);
    }

    void putPointer(BypassSourceState* state, uint32_t position, const void* value) override
    {
        *out_ << prefix(state, position) << value;
    }
    void putString(BypassSourceState* state, uint32_t position, const char* text) override
    {
        *out_ << prefix(state, position) << (text ? text : "");
    }
    // The two bytes 0x0a and 0xff of a second field "data" print as " data[2]: 0a:ff". The stream
    // settings are put back at the end, so the fields after it see them unchanged.
    void putBlob(BypassSourceState* state, uint32_t position, const uint8_t* data, uint32_t length) override
    {
        std::ostream& out = *out_;
        const std::ios_base::fmtflags flags = out.flags();
        const std::streamsize width = out.width();
        const char fill = out.fill();
        if (position == 0)
            out << state->displayName << ":";
        const QTV::v1::EventFieldType* field = state->source->GetField(position);
        // std::dec is needed because an earlier integer of the same event may have left the stream
        // in hexadecimal.
        out << " " << (field ? field->GetName() : "") << "[" << std::dec << length << "]: ";
        out << std::hex << std::setfill('0');
        for (uint32_t i = 0; i < length; ++i) {
            if (i != 0)
                out << ":";
            // setw holds for a single output, so it is repeated for each byte; the conversion
            // keeps the byte from printing as a character.
            out << std::setw(2) << unsigned(data[i]);
        }
        out.flags(flags);
        out.width(width);
        out.fill(fill);
    }
    void putInteger(BypassSourceState* state, uint32_t position, uint64_t value) override
    {
        printInteger(state, position, value);
    }
    void putInteger(BypassSourceState* state, uint32_t position, uint32_t value) override
    {
        printInteger(state, position, value);
    }
    void putInteger(BypassSourceState* state, uint32_t position, uint16_t value) override
    {
        printInteger(state, position, value);
    }
    // Widening to 64 bits in printInteger also keeps a uint8_t from being printed as a character.
    void putInteger(BypassSourceState* state, uint32_t position, uint8_t value) override
    {
        printInteger(state, position, value);
    }
    using OstreamBypassTraceConsumer::putInteger;
    void putBool(BypassSourceState* state, uint32_t position, bool value) override
    {
        *out_ << prefix(state, position) << (value ? "Y" : "N");
    }

    void endEvent(BypassSourceState* state) override
    {
        // With no put call to write a first prefix, the display name has to be written here.
        if (state->noFields)
            *out_ << state->prefixes[0];
        if (saved_) {
            out_->flags(flags_);
            out_->width(width_);
            out_->fill(fill_);
            saved_ = false;
        }
        *out_ << std::endl;
    }

    void registerSource(kl::EventSourceBase* source) override
    {
        auto* state = new BypassSourceState;
        state->source = source;
        if (!out_) {
            // The state is made even without a stream, but the source is not listed, so the
            // destructor does not unbind it.
            source->setBypassConsumer(this, state, kl::EventSourceBase::kBypassOff);
            return;
        }
        source->setBypassConsumer(this, state, kl::EventSourceBase::kBypassPrinting);
        list(source);
        state->displayName = kl::traceSourceDisplayName(source);
        if (options_.format == 1)
            kl::replaceAll(state->displayName, "<UNKNOWN COMPONENT>.", "");
        const uint32_t fields = source->GetNumFields();
        if (fields == 0) {
            state->noFields = true;
            state->prefixes.push_back(state->displayName + ": ");
            return;
        }
        for (uint32_t i = 0; i < fields; ++i) {
            const QTV::v1::EventFieldType* field = source->GetField(i);
            // For a source "cpu.INST" with fields PC and OP the prefixes are "cpu.INST: PC: " and
            // " OP: ", so the display name appears once per line.
            state->prefixes.push_back(i == 0 ? state->displayName + ": " + field->GetName() + ": "
                                             : std::string(" ") + field->GetName() + ": ");
            // The mask has 64 bits, so an enumerated field at position 64 or later prints as a
            // plain number.
            if (options_.format == 1 && i < 64 && field->GetNumEnumElements() != 0)
                state->enumMask |= uint64_t(1) << i;
        }
    }

    void unregisterSource(kl::EventSourceBase* source, BypassSourceState* state) override
    {
        auto it = std::find(sources_.begin(), sources_.end(), source);
        if (it != sources_.end()) {
            *it = sources_.back();
            // The last entry fills the gap, so removal does not keep the list's order.
            sources_.pop_back();
        }
        // A null state, such as attachSource binds, is fine here because deleting null does
        // nothing.
        delete state;
    }

    void attachSource(kl::EventSourceBase* source) override
    {
        source->setBypassConsumer(this, nullptr, kl::EventSourceBase::kBypassBound);
        // The source is listed although it has no state yet; when registerSource runs later, list
        // skips the repeat.
        list(source);
    }

    void attachHiddenSource(kl::EventSourceBase* source) override
    {
        if (showHidden_)
            attachSource(source);
    }

private:
    void list(kl::EventSourceBase* source)
    {
        if (std::find(sources_.begin(), sources_.end(), source) == sources_.end())
            sources_.push_back(source);
    }

    // The static empty string allows a reference to be returned for a position that has no prefix.
    static const std::string& prefix(const BypassSourceState* state, uint32_t position)
    {
        static const std::string none;
        return position < state->prefixes.size() ? state->prefixes[position] : none;
    }

    void printInteger(BypassSourceState* state, uint32_t position, uint64_t value)
    {
        // Returning before the prefix means that in other formats not even the field's name is
        // printed.
        if (options_.format != 0 && options_.format != 1)
            return;
        std::ostream& out = *out_;
        // Saved once per event, before the first change: saving again at a second integer would
        // record the hexadecimal state, and endEvent would restore that.
        if (!saved_) {
            flags_ = out.flags();
            width_ = out.width();
            fill_ = out.fill();
            saved_ = true;
        }
        out << prefix(state, position);
        if (options_.format == 1 && position < 64 && ((state->enumMask >> position) & 1)) {
            const QTV::v1::EventFieldType* field = state->source->GetField(position);
            // The lookup takes the low 32 bits of the value. A value 7 without a name falls
            // through and prints as "?0x7".
            if (const char* name = field->LookupEnumElement(static_cast<uint32_t>(value))) {
                out << name;
                return;
            }
            out << "?";
        }
        out << "0x" << std::hex << std::noshowbase << value;
    }

    // Not owned: the stream must stay valid as long as events are printed to it.
    std::ostream* out_;
    Options options_;
    bool showHidden_;
    std::vector<kl::EventSourceBase*> sources_;
    bool saved_ = false;
    std::ios_base::fmtflags flags_{};
    std::streamsize width_ = 0;
    char fill_ = ' ';
};

} // namespace

OstreamBypassTraceConsumer* OstreamBypassTraceConsumer::create(std::ostream* out, const Options& options)
{
    return new StreamConsumer(out, options);
}

} // namespace kr
