#pragma once

#include "bus/RemapRequest.h"
#include "bus/Transaction.h"

#include <cstdint>
#include <vector>

namespace pv {

// The part of a channel handler through which an intermediary performs an access downstream. It carries the
// remap request's attributes and the access attributes of the route it serves.
class RemapContextTransactionGenerator : public RemapRequestAttributes {
public:
    RemapContextTransactionGenerator(const RemapRequestAttributes& request, const TransactionAttributes& attributes)
        : RemapRequestAttributes(request), attributes_(attributes)
    {
    }
    RemapContextTransactionGenerator(const RemapContextTransactionGenerator&) = default;

    // Runs the access downstream and writes its status. `keepRequest` leaves the record's direct-access
    // wishes and answers alone.
    virtual void access(Tx_Result& result, uint64_t address, TransactionRecord* record, bool keepRequest) = 0;
    virtual void acquire() = 0;
    virtual void release() = 0;
    virtual ~RemapContextTransactionGenerator() = default;

    const TransactionAttributes& transactionAttributes() const { return attributes_; }

protected:
    TransactionAttributes attributes_;
};

// What mappers and intermediaries know of the channel handlers they made or route through.
class ChannelHandlerBase {
public:
    // A registry of handlers: four places inline, then more; freed places are reused, so place numbers
    // stay stable while handlers come and go, also during a walk.
    class Observer {
    public:
        Observer() = default;
        Observer(const Observer&) = delete;
        Observer& operator=(const Observer&) = delete;
        // Tells no handler; each one only forgets this registry.
        virtual ~Observer();
        virtual void resetDuringAccess(bool masterReset, bool interconnectReset, bool slaveReset)
        {
            (void)masterReset;
            (void)interconnectReset;
            (void)slaveReset;
        }

        uint32_t addHandler(ChannelHandlerBase* handler);
        void removeHandler(uint32_t place);
        size_t handlerCount() const { return live_; }
        ChannelHandlerBase* handlerAt(uint32_t place) const;
        // Walks the live handlers from the first place; handlers added or removed meanwhile are tolerated.
        template <class F>
        void forEachHandler(F&& f)
        {
            for (uint32_t i = 0; i < used_; ++i) {
                if (ChannelHandlerBase* handler = handlerAt(i))
                    f(handler);
            }
        }

    private:
        static constexpr uint32_t kInline = 4;
        uintptr_t& place(uint32_t i) { return i < kInline ? inline_[i] : more_[i - kInline]; }
        uintptr_t place(uint32_t i) const { return i < kInline ? inline_[i] : more_[i - kInline]; }

        // A live place holds the handler; a free one holds the next free place as index * 2 + 1 (0 ends).
        uintptr_t inline_[kInline] = {};
        std::vector<uintptr_t> more_;
        uint32_t used_ = 0;
        uint32_t live_ = 0;
        uintptr_t firstFree_ = 0;
    };

    ChannelHandlerBase(Observer* owner, Observer* second);
    ChannelHandlerBase(const ChannelHandlerBase&) = delete;
    ChannelHandlerBase& operator=(const ChannelHandlerBase&) = delete;
    virtual ~ChannelHandlerBase();
    // The intermediary's registry goes away.
    virtual void detachIntermediary() = 0;
    // The owner's routing changed for [base, base + size - 1].
    virtual void invalidateRange(uint64_t base, uint64_t size) = 0;
    // The owner or its intermediary was reset.
    virtual void resetOccurred() = 0;
    // The owner goes away: the route ends and nothing reaches the owner's ports any more.
    virtual void ownerGone() = 0;

    Observer* owningObserver() const { return owner_; }
    Observer* secondObserver() const { return second_; }

protected:
    void leaveSecondObserver();

private:
    friend class Observer;

    Observer* owner_;
    uint32_t ownerPlace_ = 0;
    Observer* second_;
    uint32_t secondPlace_ = 0;
};

// A component that must see every access of the routes a mapper builds for it; the mapper's channel handler
// calls its hooks, which perform the access through the generator they are handed.
class RemapTransactionIntermediary {
public:
    // The handlers that route through the intermediary; destroying it detaches each of them.
    class private_state_t : public ChannelHandlerBase::Observer {
    public:
        ~private_state_t() override;
    };

    RemapTransactionIntermediary();
    RemapTransactionIntermediary(const RemapTransactionIntermediary&) = delete;
    RemapTransactionIntermediary& operator=(const RemapTransactionIntermediary&) = delete;

    virtual Tx_Result* readHook(Tx_Result* result, uint64_t address, ReadTransaction* transaction,
                                RemapContextTransactionGenerator* generator) = 0;
    virtual Tx_Result* writeHook(Tx_Result* result, uint64_t address, WriteTransaction* transaction,
                                 RemapContextTransactionGenerator* generator) = 0;
    virtual void channelEstablished(RemapContextTransactionGenerator* generator) { (void)generator; }
    virtual ~RemapTransactionIntermediary();

    private_state_t* state() const { return state_; }

private:
    private_state_t* state_;
};

} // namespace pv
