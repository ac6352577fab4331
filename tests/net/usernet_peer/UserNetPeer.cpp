// The real host bridge with user-mode networking on the SystemC test top, and a relay in the Ethernet
// controller's place: it starts the bridge through "state" (select 4 and read, select 1 and write 2)
// and serves one client on 127.0.0.1 in the packet-pipe wire format. Data messages from the client go
// to the bridge as guest frames; frames for the guest go back as Data messages. A ClientSetup message
// runs the start sequence again (as a controller reset does); Stop or the end of the connection ends
// the run.
//
// usage: usernet_peer [--resolv-conf PATH] [-C name=value]...   (the bridge's parameters;
// userNetworking is set)
// Prints "port N" once it listens, then the bridge's messages and "actualUserNetPorts: ..." after
// every start.
#include "gen/scx_scheduler_mapping.h"
#include "net/HostBridgeComponent.h"
#include "net/InternalPacket.h"
#include "net/Sock.h"
#include "net/VirtualEthernet.h"
#include "runtime/clocks/AsyncSignal.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"
#include "runtime/platform/ResolvConf.h"
#include "tests/gen/SchedulerFixtures.h"
#include "tests/runtime/ClockFixtures.h"

#include <systemc>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Flushes each line, because stdout is block buffered when it goes to a pipe and a program waiting
// there for the port line would otherwise not see it in time.
void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Keeps the kernel waiting for requests from host threads while it has nothing else to do.
class HostWait : public sc_core::sc_prim_channel {
public:
    // An attached suspending channel makes sc_start wait for asynchronous updates when no event is
    // pending. Without it the simulation would end as soon as the bridge fell idle, before a
    // client had sent anything.
    HostWait() : sc_core::sc_prim_channel("usernet_peer_host_wait") { async_attach_suspending(); }
    void release() { async_detach_suspending(); }
};

// Two threads meet here. The reader thread takes messages off the socket and only queues them;
// drain() hands them to the bridge on the simulation thread, so the reader never calls into the
// bridge itself.
class Relay {
public:
    Relay(kl::SimulationContext& context, HostBridgeComponent& bridge)
        : bridge_(bridge), async_("relay_async", &context)
    {
        kl::bindMemberBehaviour<&Relay::message>(control_.message, this);
        kl::bindMemberBehaviour<&Relay::toGuest>(eth_.sendToMaster, this);
        kl::bindMemberBehaviour<&Relay::drain>(callback_.signal, this);
        callback_.connect(&async_.asyncCallback());
        control_.connect(bridge.findPort("$control"));
        eth_.connect(&bridge.eth());
        state_.connect(&bridge.state());
        // Port 0 asks the system for a free port, so the number is known only afterwards, through
        // port().
        listener_ = kl::platform::listenLoopback(0, 1);
    }

    // The reader uses the queue, the mutexes and the client socket, so it must be joined before
    // these members go. Destroying a std::thread that is still joinable would also terminate the
    // program.
    ~Relay()
    {
        stopping_.store(true);
        if (reader_.joinable())
            reader_.join();
    }

    bool listening() const { return listener_.valid(); }
    uint16_t port() const { return listener_.localPort(); }

    // Call this once onEnd is set: the reader starts here and may queue the end of the run at any
    // time afterwards.
    void elaborate(const kl::Params& params)
    {
        control_.configure(params);
        control_.init();
        reader_ = std::thread(&Relay::readClient, this);
    }

    // Accesses go in pairs: one setValue selects, the next setValue or getValue acts on the
    // selection. Hence 4 and a read, 1 and the write of 2, then 1 once more before state 1 is read
    // back. Runs on the simulation thread, both at the start and from drain().
    void startSequence()
    {
        state_.setValue(4);
        const uint64_t station = state_.getValue();
        state_.setValue(1);
        state_.setValue(2);
        state_.setValue(1);
        say("state 4: " + std::to_string(station) + ", state 1: " + std::to_string(state_.getValue()));
        say("actualUserNetPorts: " + bridge_.actualUserNetPorts());
    }

    std::function<void()> onEnd;

private:
    enum Kind { kFrame, kRestart, kEnd };
    struct Item {
        Kind kind;
        std::vector<uint8_t> frame;
    };

    void message(const std::string& text, int level) { say("message " + std::to_string(level) + ": " + text); }

    void toGuest(EthernetFrame* frame)
    {
        // The limit is checked before the length is narrowed to 16 bits for build(). A frame that
        // arrives before a client has connected is discarded without a message.
        if (frame->length < 0 || static_cast<uint32_t>(frame->length) > DataPacket::kLargestFrame) {
            say("relay: frame of " + std::to_string(frame->length) + " bytes dropped");
            return;
        }
        DataPacket packet;
        packet.build(0, frame->data, static_cast<uint16_t>(frame->length));
        std::lock_guard<std::mutex> lock(clientMutex_);
        if (client_)
            client_->send(packet.bytes(), packet.size());
    }

    void push(Item item)
    {
        {
            std::lock_guard<std::mutex> lock(queueMutex_);
            queue_.push_back(std::move(item));
        }
        // Signalled after the lock is released, so the handler does not have to wait for this
        // thread to let go of the queue.
        async_.signal();
    }

    // Simulation thread: everything the client sent, in order.
    void drain()
    {
        // One call empties the queue, so there need not be one item per call: after three quick
        // pushes the first call may take all three, and the later calls find nothing and return.
        for (;;) {
            Item item;
            {
                // The lock covers only the removal of one item. The reader can go on queueing
                // while the bridge handles a frame or a restart runs.
                std::lock_guard<std::mutex> lock(queueMutex_);
                if (queue_.empty())
                    return;
                item = std::move(queue_.front());
                queue_.pop_front();
            }
            if (item.kind == kFrame) {
                EthernetFrame view(item.frame.data(), static_cast<int32_t>(item.frame.size()));
                eth_.sendToSlave(&view);
            } else if (item.kind == kRestart) {
                startSequence();
            } else {
                if (onEnd)
                    onEnd();
                // Nothing can follow kEnd, since it is the last item the reader pushes.
                return;
            }
        }
    }

    // Body of the reader thread. It accepts a single client; the bounded wait lets it look at
    // stopping_ regularly even if nobody ever connects.
    void readClient()
    {
        kl::platform::Socket accepted;
        while (!stopping_.load() && !accepted.valid()) {
            if (kl::platform::waitReadable(listener_.fd(), 200))
                accepted = kl::platform::acceptConnection(listener_);
        }
        if (!accepted.valid())
            return;
        kl::platform::setNoDelay(accepted);
        {
            // toGuest() may look at client_ at the same moment, hence the lock. The pointer is set
            // once and not replaced, so the stream below can keep its reference without holding
            // the mutex.
            std::lock_guard<std::mutex> lock(clientMutex_);
            client_ = std::make_unique<Sock>(std::move(accepted));
        }
        InternalPacketStream stream(*client_);
        InternalPacket packet;
        while (!stopping_.load() && stream.readPacket(packet)) {
            // The frame starts after two bytes of payload: 66 bytes of payload give a frame of 64.
            // A payload of two bytes or fewer holds no frame and is ignored.
            if (packet.type() == InternalPacket::kData && packet.payloadLength() > 2) {
                const uint8_t* frame = packet.payload() + 2;
                // The bytes are copied because the next readPacket() reuses the packet while this
                // frame may still be queued.
                push({kFrame, std::vector<uint8_t>(frame, frame + packet.payloadLength() - 2)});
            } else if (packet.type() == InternalPacket::kClientSetup) {
                push({kRestart, {}});
            } else if (packet.type() == InternalPacket::kStop) {
                break;
            }
        }
        // Stop and a lost connection both end up here. The end travels through the same queue as
        // the frames, so whatever the client sent before it is handled first.
        push({kEnd, {}});
    }

    HostBridgeComponent& bridge_;
    kl::KLControlProtocol control_;
    VirtualEthernet eth_;
    kl::ValueStatePort64 state_;
    kl::AsyncSignal async_;
    kl::AsyncCallback callback_;
    kl::platform::Socket listener_;
    std::thread reader_;
    std::atomic<bool> stopping_{false};
    std::mutex queueMutex_;
    std::deque<Item> queue_;
    std::mutex clientMutex_;
    std::unique_ptr<Sock> client_;
};

} // namespace

int main(int argc, char** argv)
{
    kl::Params params;
    // Set before the arguments are read, so a -C userNetworking=... on the command line replaces
    // it.
    params["userNetworking"] = "1";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--resolv-conf" && i + 1 < argc) {
            kl::platform::setResolvConfPath(argv[++i]);
        } else if (argument == "-C" && i + 1 < argc) {
            const std::string setting = argv[++i];
            // Splits at the first equals sign, so a value may contain more of them: a=b=c sets a
            // to "b=c".
            const size_t equals = setting.find('=');
            if (equals == std::string::npos) {
                std::fprintf(stderr, "usernet_peer: -C takes name=value, not '%s'\n", setting.c_str());
                return 2;
            }
            params[setting.substr(0, equals)] = setting.substr(equals + 1);
        } else {
            std::fprintf(stderr, "usage: usernet_peer [--resolv-conf PATH] [-C name=value]...\n");
            return 2;
        }
    }

    testsupport::RecordingReports reports;
    schedtest::AcknowledgingController controller(reports);
    scx::scheduler_mapping scheduler(&controller);
    clocktest::SchedulerContext context(&scheduler);
    HostBridgeComponent bridge("top.soc.hostbridge", &context, params);
    Relay relay(context, bridge);
    if (!relay.listening()) {
        std::fprintf(stderr, "usernet_peer: cannot listen on 127.0.0.1\n");
        return 1;
    }
    HostWait hostWait;
    // Runs on the simulation thread, called by drain(). The channel stops holding the kernel
    // before sc_stop() ends the run.
    relay.onEnd = [&] {
        hostWait.release();
        sc_core::sc_stop();
    };
    relay.elaborate(params);
    sc_core::sc_spawn([&] { relay.startSequence(); });
    // The reader is already running, so a client may connect as soon as it sees this line; what it
    // sends before sc_start() waits in the queue.
    say("port " + std::to_string(relay.port()));
    sc_core::sc_start();
    return 0;
}
