#pragma once

#include "gen/ComponentTypes.h"
#include "runtime/core/ComponentBase.h"
#include "runtime/core/ComponentFactory.h"

#include <functional>
#include <new>
#include <string>

class ParameterFilter;

namespace gen {

// The factory shape every generated type shares: the record list is built on first use (own record,
// then each child's records in declaration order, through the child's filter where the type has one).
class ComponentFactoryBase : public kl::BasicComponentFactory {
public:
    uint32_t getTargetInfoCount() override;
    const kl::ComponentInfoRecord* findComponentInfo(const std::string& path) override;
    const kl::ComponentInfoRecord* getTargetInfo(uint32_t index) override;
    const kl::ComponentInfoRecord* findTargetInfo(const std::string& path) { return findComponentInfo(path); }

    // Build the own list first, then append the child's records (filtered or as they are).
    virtual void addChildComponentInfos(kl::ComponentFactory* child, const std::string& prefix, bool includeChildRoot,
                                        ParameterFilter* filter);
    virtual void addChildComponentInfosUnfiltered(kl::ComponentFactory* child, const std::string& prefix,
                                                  bool includeChildRoot);

    // Appends each of the child's records with its parameters passed through the filter; each
    // appended record shares its new blocks with its copies. An empty filter appends unfiltered.
    void addChildComponentInfosFiltered(kl::ComponentFactory* child, const std::string& prefix, bool includeChildRoot,
                                        ParameterFilter* filter);

    const TypeTable& typeTable() const { return table_; }

protected:
    explicit ComponentFactoryBase(const TypeTable& table);

private:
    void initComponentInfo();

    const TypeTable& table_;
    bool initialised_ = false;
};

// The own record of a type: target information and parameter descriptions (followed by the closing
// entry the count leaves out), built once per process.
const kl::ComponentInfoRecord& ownComponentInfo(const TypeTable& table);

// What a factory makes: the type itself, whose destructor first releases the parts the generated base
// shares (filters, addressable port, id map, child control ports), so they go before the type's own
// ports, and the children after both.
template <class Component>
class GeneratedInstance final : public Component {
public:
    using Component::Component;
    ~GeneratedInstance() override { this->releaseSharedParts(); }
};

// <Type>_ComponentFactoryClass: creates Component__<Type>.
template <class Component>
class GeneratedFactory : public ComponentFactoryBase {
public:
    GeneratedFactory() : ComponentFactoryBase(Component::table()) {}

    void release() override { delete this; }
    // Null when the storage cannot be had; a constructor's exception passes on after the storage is
    // given back.
    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext* context,
                                   const kl::Params& params) override
    {
        void* storage = nullptr;
        try {
            storage = kl::ComponentBase::operator new(sizeof(GeneratedInstance<Component>));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        try {
            return ::new (storage) GeneratedInstance<Component>(instanceName.c_str(), context, params);
        } catch (...) {
            kl::ComponentBase::operator delete(storage);
            throw;
        }
    }
};

// A new factory for a child type: a generated type's, a hand-written component's, or null when this
// build has none for the type.
kl::ComponentFactory* makeChildFactory(const std::string& type);

// The board's catalogue: the generated types and the devices' hand-written components, installed by
// the library that holds them (before any other source but an override; the bus and clock
// components are always known).
using BoardChildFactories = kl::ComponentFactory* (*)(const std::string& type);
void setBoardChildFactories(BoardChildFactories factories);

// While alive, makeChildFactory asks `factories` first; a null answer falls back to the board's own.
class ChildFactoryOverride {
public:
    explicit ChildFactoryOverride(std::function<kl::ComponentFactory*(const std::string& type)> factories);
    ~ChildFactoryOverride();
    ChildFactoryOverride(const ChildFactoryOverride&) = delete;
    ChildFactoryOverride& operator=(const ChildFactoryOverride&) = delete;

private:
    std::function<kl::ComponentFactory*(const std::string&)> previous_;
};

} // namespace gen

#define TOLVEX_EXPORT __attribute__((visibility("default")))
