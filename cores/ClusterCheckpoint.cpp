/*
 * Saves and restores the cluster with one set of functions for both directions: the same field
 * calls write a checkpoint or fill variables from one, and what follows an isSaving() return is
 * restore-only checking and clean-up. Control enters at serializeState(), which goes through
 * describeCluster() and describeCore() down to the serialize() of the interrupt controller, the
 * cores and their semihosting. Some of these write straight into live members and may throw
 * afterwards, so they rely on serializeState() to roll back. A field added to one of them must be
 * read under the same name it is written with.
 */
#include "cores/ClusterCheckpoint.h"

#include "cores/Cluster.h"
#include "runtime/services/JSONValue.h"
#include "runtime/services/Serialization.h"

#include <map>
#include <memory>
#include <string>

namespace tavcores {

namespace {

using Error = kl::JSONValue::SerializationException;

// These names serve twice: as checkpoint streams, and as object keys in the in-memory copy made by
// describeMachine().
constexpr const char* kClusterStream = "cluster";
constexpr const char* kCoreStreams[Cluster::kCores] = {"cpu0", "cpu1", "cpu2", "cpu3"};

// A fixed-length array of numbers; a restore refuses another length.
template <typename T>
void fixedArray(cp::SerializationInterface* s, const char* name, T* values, uint64_t length)
{
    uint64_t count = 0;
    s->start_array(name, &count);
    // Checked before the loop, so a wrong length throws without touching any element of values.
    if (!s->isSaving() && count != length)
        throw Error("\"" + std::string(name) + "\" holds " + std::to_string(count) + " entries, not " +
                    std::to_string(length));
    for (uint64_t i = 0; i < length; ++i)
        s->field(nullptr, values[i]);
    s->end_array(name);
}

// The bits of a 32-source word that name a source 1 .. kLines.
uint32_t validSources(unsigned word)
{
    // Bit b of word w stands for source 32 * w + b: bit 3 of word 1 is source 35. Source 0 is no
    // source, so bit 0 of word 0 stays clear.
    uint32_t mask = 0;
    for (unsigned bit = 0; bit < 32; ++bit) {
        const unsigned source = 32 * word + bit;
        if (source >= 1 && source <= InterruptController::kLines)
            mask |= 1u << bit;
    }
    return mask;
}

} // namespace

// A restore fills the members directly; a throw halfway leaves a mix of old and new values, which
// the caller has to undo.
void InterruptController::serialize(cp::SerializationInterface* s)
{
    fixedArray(s, "priority", priority_, kLines + 1);
    fixedArray(s, "level", level_, kWords);
    fixedArray(s, "claimed", claimed_, kWords);
    s->start_array("harts", nullptr);
    for (unsigned h = 0; h < kHarts; ++h) {
        s->start_object(nullptr);
        fixedArray(s, "enable", enable_[h], kWords);
        s->field("threshold", threshold_[h]);
        s->field("msip", msip_[h]);
        s->field("mtimecmp", mtimecmp_[h]);
        s->field("outputs", outputs_[h]);
        s->end_object(nullptr);
    }
    s->end_array("harts");
    s->field("mtime", lastMtime_);
    if (s->isSaving())
        return;
    // Out-of-range values are trimmed here, not refused: a priority of 9 becomes 1, and bits of
    // sources that do not exist are dropped.
    priority_[0] = 0;
    for (unsigned source = 1; source <= kLines; ++source)
        priority_[source] &= 7;
    for (unsigned w = 0; w < kWords; ++w) {
        level_[w] &= validSources(w);
        claimed_[w] &= validSources(w);
        for (unsigned h = 0; h < kHarts; ++h)
            enable_[h][w] &= validSources(w);
    }
    for (unsigned h = 0; h < kHarts; ++h) {
        threshold_[h] &= 7;
        outputs_[h] &= kSoftwareBit | kTimerBit | kExternalBit;
    }
}

void Semihosting::serialize(cp::SerializationInterface* s)
{
    // Console streams by number: 0 standard input, 1 output, 2 error.
    const int consoles[3] = {settings_.stdinFd, settings_.stdoutFd, settings_.stderrFd};
    // On a restore this changes the settings at once, before the handles are checked;
    // serializeState() therefore restores into a temporary object.
    s->field("command_line", settings_.commandLine);
    int32_t lastErrno = lastErrno_;
    s->field("errno", lastErrno);
    if (s->isSaving()) {
        s->start_array("handles", nullptr);
        for (auto& [number, handle] : handles_) {
            uint32_t id = number;
            uint8_t kind = uint8_t(handle.kind);
            uint32_t detail = handle.position;
            // Console handles are saved by stream number, since descriptor numbers may differ in
            // the restoring process. If two streams share a descriptor, the lower number is saved.
            if (handle.kind == Handle::Kind::Console)
                detail = handle.fd == consoles[0] ? 0 : handle.fd == consoles[1] ? 1 : 2;
            s->start_object(nullptr);
            s->field("handle", id);
            s->field("kind", kind);
            s->field("detail", detail);
            s->end_object(nullptr);
        }
        s->end_array("handles");
        return;
    }
    // The table is built aside and replaces handles_ only after every entry has passed, so a bad
    // entry leaves the old handles in place.
    std::map<uint32_t, Handle> restored;
    uint64_t count = 0;
    s->start_array("handles", &count);
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t id = 0;
        uint8_t kind = 0;
        uint32_t detail = 0;
        s->start_object(nullptr);
        s->field("handle", id);
        s->field("kind", kind);
        s->field("detail", detail);
        s->end_object(nullptr);
        // Accepts 1 to 0xFFFF, each once; without the duplicate check a later entry would silently
        // replace an earlier one.
        if (id == 0 || id >= 0x10000 || restored.count(id) != 0)
            throw Error("bad semihosting handle " + std::to_string(id));
        // A file keeps its handle number but nothing else: its saved detail is ignored.
        Handle handle;
        switch (Handle::Kind(kind)) {
        case Handle::Kind::File: break; // fd -1: closed
        case Handle::Kind::Console:
            if (detail > 2)
                throw Error("bad console stream " + std::to_string(detail));
            handle.kind = Handle::Kind::Console;
            handle.fd = consoles[detail];
            break;
        case Handle::Kind::Features:
            handle.kind = Handle::Kind::Features;
            handle.position = detail;
            break;
        default: throw Error("bad kind of semihosting handle " + std::to_string(kind));
        }
        restored[id] = handle;
    }
    s->end_array("handles");
    handles_ = std::move(restored);
    lastErrno_ = lastErrno;
}

void Semihosting::takeOver(Semihosting& other)
{
    // Must come before the move, which overwrites the table that lists the handles to close.
    closeAll();
    handles_ = std::move(other.handles_);
    // A moved-from map has unspecified contents; clearing it makes sure that only one object lists
    // these handles.
    other.handles_.clear();
    lastErrno_ = other.lastErrno_;
    // Just the command line is taken; the descriptors and the time callback in this object's
    // settings stay its own.
    settings_.commandLine = other.settings_.commandLine;
}

void Core::serialize(cp::SerializationInterface* s)
{
    const bool saving = s->isSaving();
    uint32_t state = state_;
    uint64_t ahead = 0;
    if (saving && scheduler_ != nullptr) {
        const uint64_t now = scheduler_->getCurrentTime();
        // Ticks the core has run beyond the scheduler's time: with now at 1000 and resumeAt_ at
        // 1040, 40 is saved, and execute() waits 40 ticks after the restore before it runs on.
        ahead = resumeAt_ > now ? resumeAt_ - now : 0;
        // An idle wait has nothing ahead: the cycles slept so far are in the hart's count, and the
        // restored core waits again from its restored state.
        if (idleWait_)
            takeIdleCycles();
    }
    // Read into locals so that the checks below come before the members change; hart_ has no such
    // buffer and is already overwritten when they run.
    double remainder = tickRemainder_;
    uint32_t resetAddress = resetAddress_;
    s->field("state", state);
    s->field("reset_address", resetAddress);
    s->field("ahead", ahead);
    s->field("tick_remainder", remainder);
    s->start_object("hart");
    hart_.serialize(s);
    s->end_object("hart");
    if (saving)
        return;
    if (state > kEnded)
        throw Error("bad run state " + std::to_string(state));
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(remainder >= 0 && remainder < 1))
        throw Error("bad tick remainder");
    // A core is ahead by at most one run; a longer wait would keep it from running again.
    if (ahead > longestAhead())
        throw Error("bad ahead " + std::to_string(ahead));
    state_ = state;
    // held_ has to agree with the state: setHeld() returns early when the two match, and reset()
    // picks the state from it.
    held_ = state == kHeld;
    resetAddress_ = resetAddress & ~1u;
    resumeDelay_ = ahead;
    // Zero makes ticksValue() return the retired count as it is, not limited by a wait from before
    // the restore.
    resumeAt_ = 0;
    // The idle wait under way belongs to the state before the restore: it ends, counting nothing.
    if (idleWait_) {
        // Must precede the wake-up: idleWait() calls takeIdleCycles() on its way out, which would
        // otherwise add the old wait's cycles to the restored hart.
        idleCounted_ = false;
        cutWaitAhead();
    }
    tickRemainder_ = remainder;
    // Debugger requests are not part of a checkpoint: a step in progress and a debug halt are
    // dropped.
    semihostAction_ = 0;
    stepRemaining_ = 0;
    debugHalt_ = false;
}

ClusterCheckpoint::ClusterCheckpoint(eslapi::CAInterface* owner, Cluster& cluster)
    : cp::BaseCheckpoint(owner), cluster_(cluster)
{
}

ClusterCheckpoint::~ClusterCheckpoint() = default;

void ClusterCheckpoint::serializeState(cp::StreamInterface*, int32_t mode)
{
    if (mode == kSaving) {
        describeCluster(openStream(kClusterStream));
        for (unsigned i = 0; i < Cluster::kCores; ++i)
            describeCore(i, openStream(kCoreStreams[i]), cluster_.core(i).semihosting());
        return;
    }
    // Every stream is read and checked before anything changes. Semihosting is restored into
    // stand-ins first, so that host files stay open unless the whole restore succeeds; the rest
    // is put back from a copy when a value turns out bad.
    cp::SerializationInterface* streams[1 + Cluster::kCores] = {openStream(kClusterStream)};
    for (unsigned i = 0; i < Cluster::kCores; ++i)
        streams[1 + i] = openStream(kCoreStreams[i]);
    std::unique_ptr<Semihosting> semihosting[Cluster::kCores];
    // Built from the live settings, so that saved console numbers map to this process's
    // descriptors.
    for (unsigned i = 0; i < Cluster::kCores; ++i)
        semihosting[i] = std::make_unique<Semihosting>(cluster_.core(i).semihosting().settings());
    // Taken after all streams are open and before the first field is restored, so it holds the
    // complete old state.
    cp::JSONSerialization<0> before(this);
    describeMachine(&before);
    try {
        describeCluster(streams[0]);
        for (unsigned i = 0; i < Cluster::kCores; ++i)
            describeCore(i, streams[1 + i], *semihosting[i]);
    } catch (...) {
        // Reads the copy back through the same functions that wrote it, then passes the original
        // exception on.
        cp::JSONSerialization<1> back(this, before.root());
        describeMachine(&back);
        throw;
    }
    // Reached only when all streams were accepted; from here the old host files may be closed.
    for (unsigned i = 0; i < Cluster::kCores; ++i)
        cluster_.core(i).semihosting().takeOver(*semihosting[i]);
}

void ClusterCheckpoint::describeMachine(cp::SerializationInterface* s)
{
    s->start_object(kClusterStream);
    describeCluster(s);
    s->end_object(kClusterStream);
    for (unsigned i = 0; i < Cluster::kCores; ++i) {
        s->start_object(kCoreStreams[i]);
        cluster_.core(i).serialize(s);
        s->end_object(kCoreStreams[i]);
    }
}

void ClusterCheckpoint::describeCore(unsigned index, cp::SerializationInterface* s, Semihosting& semihosting)
{
    cluster_.core(index).serialize(s);
    s->start_object("semihosting");
    semihosting.serialize(s);
    s->end_object("semihosting");
}

void ClusterCheckpoint::describeCluster(cp::SerializationInterface* s)
{
    // The time goes on from the saved one, whatever the scheduler's time is when this is restored.
    uint64_t time = cluster_.currentTicks();
    bool ended = cluster_.ended_;
    s->field("time", time);
    s->field("ended", ended);
    s->start_object("private_block");
    cluster_.controller().serialize(s);
    s->end_object("private_block");
    if (s->isSaving())
        return;
    // Keeps the conversion to a signed value below in range.
    if (time > uint64_t(INT64_MAX))
        throw Error("bad time " + std::to_string(time));
    const uint64_t now = cluster_.scheduler_ != nullptr ? cluster_.scheduler_->getCurrentTime() : 0;
    // Signed, as the saved time may lie on either side of the scheduler's: 5000 restored at 1200
    // gives 3800, at 6000 it gives -1000.
    cluster_.tickOffset_ = int64_t(time) - int64_t(now);
    cluster_.ended_ = ended;
}

} // namespace tavcores
