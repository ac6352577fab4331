/*
 * Turns the detaching of connection points into text events, so that a test can compare teardown
 * order as a list of strings. A port is named and attached in one step through watch; when it
 * later drops its interceptor, the event goes to the recorder's own list or to the one handed in
 * at construction.
 */
#pragma once

#include "runtime/core/Interceptor.h"
#include "runtime/core/Port.h"

#include <map>
#include <string>
#include <vector>

namespace testgen {

// Records the destruction of every connection point it is attached to, by name.
class DestructionRecorder : public kl::Interceptor {
public:
    DestructionRecorder() : sink_(&events) {}
    // Records into another sequence, to interleave with other events.
    explicit DestructionRecorder(std::vector<std::string>& sink) : sink_(&sink) {}

    void watch(kl::Port& port, const std::string& name)
    {
        // Keyed by the InvokeBase address, since that is the pointer onDetach is handed.
        names_[static_cast<kl::InvokeBase*>(&port)] = name;
        port.attachInterceptor(this, 0);
    }

    std::vector<std::string> events;

    int checkDirectedConnect(const kl::EdgeLabelPtr&, kl::DirectedConnectorBase*, kl::DirectedConnectorBase*,
                             bool compatible) override
    {
        return compatible ? Connect : Incompatible;
    }
    int checkPeerConnect(const kl::EdgeLabelPtr&, kl::PeerConnectorBase*, kl::PeerConnectorBase*,
                         bool compatible) override
    {
        return compatible ? Connect : Incompatible;
    }
    int checkPortConnect(const kl::EdgeLabelPtr&, kl::Port*, kl::Port*) override { return Connect; }
    void onDisconnectAll(void*) override {}
    bool checkDirectedDisconnect(kl::DirectedConnectorBase*, kl::DirectedConnectorBase*) override { return false; }
    bool checkPeerDisconnect(kl::PeerConnectorBase*, kl::PeerConnectorBase*) override { return false; }
    bool checkPortDisconnect(kl::Port*, kl::Port*) override { return false; }
    void onLocalChanged(kl::InvokeBase*, bool) override {}
    // For a point that was not named through watch, at throws std::out_of_range.
    void onDetach(kl::InvokeBase* point) override { sink_->push_back("port " + names_.at(point)); }
    CallRecord getCallRecord(kl::InvokeBase*) override { return {}; }

private:
    // Points at events or at the caller's vector, which must then outlive the watched ports.
    std::vector<std::string>* sink_;
    std::map<kl::InvokeBase*, std::string> names_;
};

} // namespace testgen
