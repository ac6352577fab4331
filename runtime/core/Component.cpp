#include "runtime/core/Component.h"

#include "runtime/core/MessageLevel.h"
#include "runtime/platform/TypeName.h"
#include "runtime/services/TextConversions.h"
#include "trace/KrPrintfHelper.h"

#include <algorithm>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <set>
#include <sstream>
#include <typeinfo>

namespace kl {

namespace {

// An array element "prefix[index]" with a decimal index below 4096; the prefix keeps the '['.
bool splitArrayElement(const std::string& name, std::string& prefix, unsigned& index)
{
    const auto open = name.find('[');
    if (open == std::string::npos || open == 0)
        return false;
    size_t p = open + 1;
    unsigned value = 0;
    size_t digits = 0;
    while (p < name.size() && name[p] >= '0' && name[p] <= '9') {
        value = value * 10 + static_cast<unsigned>(name[p] - '0');
        if (value >= 4096)
            return false;
        ++p;
        ++digits;
    }
    if (digits == 0 || p >= name.size() || name[p] != ']')
        return false;
    prefix = name.substr(0, open + 1);
    index = value;
    return true;
}

void writePortLine(std::ostream& out, const std::string& name, const std::string& protocolId)
{
    out << "    " << std::setw(40) << name << " : " << protocolId << "\n";
}

} // namespace

Component::stream_t::stream_t(Component& owner, int level) : krostream(256), owner_(owner), level_(level) {}

void Component::stream_t::deliver(const char* text)
{
    if (text == nullptr || *text == '\0')
        return;
    text_ = text;
    owner_.message(text_, level_);
}

Component::internal_t::slave_port_t::slave_port_t()
{
    addBehaviour(kBehaviour, &getPublishedPorts);
}

Component::internal_t::slave_port_t::~slave_port_t() = default;

Component::internal_t::internal_t(Component* component) : owner(component)
{
    port.getPublishedPorts.setLocal(true);
    bindMemberBehaviour<&internal_t::publishedPorts>(port.getPublishedPorts, this);
}

Component::Component(const std::string& instanceName, SimulationContext* context)
    : NodeImplWithBase<ComponentBase>(InstanceName(instanceName).name),
      fullName_(InstanceName(instanceName).fullName), context_(context)
{
    for (int i = 0; i < kLevelCount; ++i)
        streams_[i] = std::make_unique<stream_t>(*this, kLowestLevel + i);
    control_.populateVEXIMap.setLocal(true);
    control_.connect(&internalPeer_);
    publishPeerPort("$control", &control_);
    internal_ = std::make_unique<internal_t>(this);
    publishPeerPort("$extra_control_port", &internal_->port);
}

Component::~Component()
{
    for (ComponentBase* child : subcomponents_)
        delete child;
    for (auto& stream : streams_)
        stream.reset();
    internal_.reset();
}

std::string Component::getTypeName() const
{
    return platform::typeName(typeid(*this));
}

std::string Component::getHierarchicalName() const
{
    return fullName_;
}

Port* Component::lookupPort(const std::string& name)
{
    return ports_.lookup(name);
}

// The index is formatted unsigned here: index -1 looks up name[4294967295].
Port* Component::lookupPort(const std::string& name, int index)
{
    return lookupPort(portElementName(name, static_cast<unsigned>(index)));
}

Port* Component::findPort(const std::string& name)
{
    if (Port* port = lookupPort(name))
        return port;
    return ports_.find(name, *this);
}

Port* Component::findPort(const std::string& name, int index)
{
    return findPort(portElementName(name, static_cast<unsigned>(index)));
}

bool Component::publishPeerPort(const std::string& name, Port* port)
{
    ports_.publish(name, port, this);
    return true;
}

bool Component::publishPeerPort(const std::string& name, Port* port, unsigned index)
{
    return publishPeerPort(portElementName(name, index), port);
}

Port* Component::unpublishPort(const std::string& name)
{
    return ports_.unpublish(name);
}

bool Component::unpublishPort(Port* port)
{
    return ports_.unpublish(port);
}

void Component::unpublishPortArray(const std::string& name, unsigned count)
{
    ports_.unpublishArray(name, count);
}

void Component::addSubcomponent(ComponentBase* child)
{
    subcomponents_.push_back(child);
    child->setParent(this);
    internalPeer_.connect(child->findPort("$control"));
}

void Component::removeSubcomponent(ComponentBase* child)
{
    subcomponents_.erase(std::remove(subcomponents_.begin(), subcomponents_.end(), child), subcomponents_.end());
    // The control protocol has a behaviour named disconnect; unlink through the port.
    static_cast<Port&>(internalPeer_).disconnect(child->findPort("$control"));
}

void Component::addVEXIInterface(const std::string& subName, eslapi::CAInterface* iface)
{
    vexiInterfaces_.add(vexiKey(getName(), subName), iface);
}

eslapi::CAInterface* Component::removeVEXIInterface(const std::string& subName)
{
    return vexiInterfaces_.remove(vexiKey(getName(), subName));
}

void Component::populateVEXIMap(VEXIMap& map, const std::string& prefix)
{
    vexiInterfaces_.populate(map, prefix);
    if (!internalPeer_.populateVEXIMap.isUnbound()) {
        const std::string name = getName();
        internalPeer_.populateVEXIMap(map, name.empty() ? prefix : prefix + name + ".");
    }
}

void Component::message(const std::string& text, int level)
{
    if (!control_.message.isUnbound()) {
        control_.message(text, level);
        return;
    }
    std::cout << messageLevelPrefix(level) << text << std::endl;
    if (level == -2)
        std::abort();
}

void Component::messagef(int level, const char* format, ...)
{
    kr::KrPrintfHelper formatter;
    va_list args;
    va_start(args, format);
    const std::string text = formatter.vprintf(format, args);
    va_end(args);
    message(text, level);
}

std::ostream& Component::levelStream(int level)
{
    const int i = std::clamp(level - kLowestLevel, 0, kLevelCount - 1);
    return *streams_[i];
}

void Component::printPorts(std::ostream& out)
{
    Port* extra = findPort("$extra_control_port");
    internal_t::slave_port_t asking;
    asking.connect(extra);
    out << "Ports:-\n";
    if (asking.getPublishedPorts.isUnbound()) {
        out << "    <unable to fetch ports>\n";
        return;
    }
    const internal_t::PortMap* table = asking.getPublishedPorts();
    if (table == nullptr) {
        out << "    <no enumerable ports>\n";
        return;
    }

    bool groupOpen = false;
    std::string groupPrefix;
    std::string groupProtocol;
    std::set<unsigned> groupIndices;
    auto flushGroup = [&] {
        if (!groupOpen)
            return;
        std::ostringstream ranges;
        const unsigned highest = *groupIndices.rbegin();
        RangeListWriter writer(ranges, static_cast<int32_t>(highest + 1));
        for (int64_t i = highest; i >= 0; --i)
            writer.add(groupIndices.count(static_cast<unsigned>(i)) != 0);
        writePortLine(out, groupPrefix + ranges.str() + "]", groupProtocol);
        groupOpen = false;
        groupIndices.clear();
    };

    for (const auto& [name, port] : *table) {
        std::string prefix;
        unsigned index = 0;
        if (splitArrayElement(name, prefix, index)) {
            if (groupOpen && name.compare(0, groupPrefix.size(), groupPrefix) != 0)
                flushGroup();
            if (!groupOpen) {
                groupOpen = true;
                groupPrefix = prefix;
                groupProtocol = port->getProtocolID();
            }
            if (port->getProtocolID() == groupProtocol) {
                groupIndices.insert(index);
                continue;
            }
        }
        flushGroup();
        writePortLine(out, name, port->getProtocolID());
    }
    flushGroup();
}

} // namespace kl
