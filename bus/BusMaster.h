#pragma once

#include "bus/BusMap.h"
#include "bus/BusProtocol.h"
#include "bus/ChannelBusMaster.h"
#include "bus/InlineVector.h"
#include "bus/RandomContextTransactionGenerator.h"
#include "bus/StreamingTransactionGenerator.h"
#include "bus/TransactionGenerator.h"
#include "bus/TransactionMasterControl.h"
#include "runtime/core/Component.h"
#include "runtime/core/ComponentFactory.h"
#include "runtime/core/KRComponentFactory.h"
#include "runtime/core/Signal.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kr {
class VEXITraceStub;
}

namespace pv {

class MasterBusNode : public BusNode {
public:
    uint32_t kind() const override { return 1; }
    bool isMaster() const override { return true; }
};

// Where a master model enters the bus: hands out generators through "control" and routes their accesses
// out of "pvbus_m".
class BusMaster : public kl::Component, public BusNode::Handler {
public:
    BusMaster(const std::string& instanceName, kl::SimulationContext* context);
    ~BusMaster() override;

    bool handleMessage(uint32_t kind, const char* text) override;

    TransactionMasterControl control;
    kl::Signal reset;
    Bus pvbus_m;

    ChannelBusMaster& channelBusMaster() { return cache_; }
    MasterBusNode& node() { return node_; }
    kr::VEXITraceStub* traceStub() const { return stub_.get(); }

private:
    void busMapChanged(uint64_t base, uint64_t size);
    void controlReset(int level);

    // Destroyed in reverse: the stub, the node, then the caches with every channel they hold.
    ChannelBusMaster cache_;
    MasterBusNode node_;
    std::unique_ptr<kr::VEXITraceStub> stub_;
};

// The generators one factory made, in creation order, and its view of the reset line.
template <class G>
class TransactionGeneratorFactory {
public:
    TransactionGeneratorFactory() = default;
    TransactionGeneratorFactory(const TransactionGeneratorFactory&) = delete;
    TransactionGeneratorFactory& operator=(const TransactionGeneratorFactory&) = delete;

    void forgetGenerator(G* generator) { generators_.remove(generator); }
    size_t generatorCount() const { return generators_.liveCount(); }

protected:
    ~TransactionGeneratorFactory() = default;

    G* remember(G* generator)
    {
        generators_.pushBack(generator);
        return generator;
    }
    // Last created first; each generator's destructor takes itself off the list.
    void deleteGenerators()
    {
        while (G* generator = generators_.back()) {
            delete generator;
            if (generators_.back() == generator)
                generators_.popBack();
        }
    }
    // True on a rising edge seen by this factory.
    bool noteResetLevel(kl::Signal::State state)
    {
        if (state == 0) {
            lastSeenLow_ = true;
            return false;
        }
        const bool rising = lastSeenLow_;
        lastSeenLow_ = false;
        return rising;
    }

private:
    InlineVector<G, 4> generators_;
    bool lastSeenLow_ = false;
};

class LegacyTransactionGeneratorFactory : public TransactionGeneratorFactory<TransactionGenerator>,
                                          public virtual BusMaster {
public:
    LegacyTransactionGeneratorFactory();
    ~LegacyTransactionGeneratorFactory() override;

    TransactionGenerator* createTransactionGenerator();

private:
    void onReset();
    void onSignal(kl::Signal::State state);
};

class StreamingTransactionGeneratorFactory : public TransactionGeneratorFactory<StreamingTransactionGenerator>,
                                             public virtual BusMaster {
public:
    StreamingTransactionGeneratorFactory();
    ~StreamingTransactionGeneratorFactory() override;

    StreamingTransactionGenerator* createStreamingTransactionGenerator();

private:
    void onReset();
    void onSignal(kl::Signal::State state);
};

class RandomContextTransactionGeneratorFactory : public TransactionGeneratorFactory<RandomContextTransactionGenerator>,
                                                 public virtual BusMaster {
public:
    RandomContextTransactionGeneratorFactory();
    ~RandomContextTransactionGeneratorFactory() override;

    RandomContextTransactionGenerator* createRandomContextTransactionGenerator();

private:
    void onReset();
    void onSignal(kl::Signal::State state);
};

// The bus master component as its factory makes it.
class BusMasterImpl : public LegacyTransactionGeneratorFactory,
                      public StreamingTransactionGeneratorFactory,
                      public RandomContextTransactionGeneratorFactory {
public:
    BusMasterImpl(const std::string& instanceName, kl::SimulationContext* context);
    ~BusMasterImpl() override;
};

class BusMasterFactory : public kl::KRComponentFactory {
public:
    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext* context,
                                   const kl::Params& params) override;
};

// A new factory on every call, holding one reference.
BusMasterFactory* BusMaster_GetFactory();

} // namespace pv
