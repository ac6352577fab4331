#pragma once

#include "runtime/platform/ConnectionPlace.h"
#include "runtime/platform/Socket.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/socket.h>

namespace kl::platform {

// True for the error of a call that found no free descriptor (the process's or the system's limit).
bool isOutOfDescriptors(int error);
// The process's limit on open descriptors: the soft limit in decimal, "unlimited" or "unknown".
std::string descriptorLimitText();

// The process's one descriptor held back for the moment descriptors run out. A listener whose accept
// fails for want of a descriptor stays readable with its client pending, so a loop that polls it spins
// and the client waits unanswered; freed for a moment, the reserve lets that client be accepted, and
// then refused or kept.
//
// One reserve serves every server and terminal of the process, so that a descriptor freed by one is
// never taken by another's accept: every accept here runs under the reserve's lock and takes the
// reserve back first when it is owed, and a socket closed while it is owed becomes the reserve in the
// same call (its number is taken over, with no moment in which it is free). A client refused on the
// reserve therefore hands it straight back; one kept on it leaves it owed until a socket closes.
namespace descriptorReserve {

// How long a connection that has been served keeps its place at the limit after its last useful
// message: the debug server's grace, for every server.
constexpr std::chrono::milliseconds kNewcomerGrace = DisplacementChoice::kGrace;

// Takes the reserve when it is not held; true when it is held afterwards. Servers call it as they
// start listening, so that it is there before descriptors run out.
bool renew();
// After an accept failed for want of descriptors: the next pending client of `listener` on the
// reserved descriptor. Invalid, errno EMFILE, when the reserve is out (the caller waits until a
// descriptor comes back: a socket closes, or renew() succeeds); EAGAIN when nothing was pending.
Socket acceptOnReserve(const Socket& listener);
// acceptOnReserve, then the client reset at once; false when none was taken.
bool refusePending(const Socket& listener);

// Servers whose connections may be closed for a client of any server at the limit. `offer` offers every
// connection its server would let go to the choice and answers whether one of them is the choice now;
// `yield` closes the one its server lets go first if it gives way no later than the choice's (its
// descriptor closed by then) and answers true, else false. Both may be called on any thread, their own
// server's too. Removing a room maker waits for a call under way.
struct RoomMaker {
    std::function<bool(DisplacementChoice& choice)> offer;
    std::function<bool(const DisplacementChoice& choice)> yield;
};
int addRoomMaker(RoomMaker maker);
void removeRoomMaker(int id);
// After a client was taken on the reserve: true when a server closed a connection for it (its
// descriptor is the reserve again), so that the client may be kept. The connection closed is the one
// DisplacementChoice picks among those of every server, as though all were one server's.
bool makeRoom();

} // namespace descriptorReserve

// Every accept of the process goes through here (acceptConnection, acceptIPv4): with `peer` null the
// peer's address is not asked for. The new descriptor (non-blocking, close-on-exec) or -1 with errno.
int acceptGuarded(int listener, sockaddr* peer, socklen_t* length);
// Every socket's close: the descriptor becomes the reserve when it is owed, else it is closed.
void closeSocketDescriptor(int fd);

} // namespace kl::platform
