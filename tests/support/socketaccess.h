#pragma once
// The client socket's test hooks, kept out of its public interface: faults
// a loopback connection cannot produce, a name server of the test's own,
// shorter time limits, and the connections a socket holds.
#include "platform/ClientSocket.h"

#include <QObject>

#include <utility>
#include <vector>

namespace fm {

class TClientSocketTestAccess {
public:
    // The socket layer's reaction to the system error `systemError` (an
    // errno) on the current connection: the attempt fails, or a send (bytes
    // queued) or read is refused.
    static void SocketFailed(TClientSocket &s, int systemError) { s.socketFailed(systemError); }

    // How the socket looks up host names: `found` gets the addresses (none
    // when the name is unknown) and must not be called once `context` is
    // destroyed. nullptr restores the system's resolver.
    using NameLookup = TClientSocket::NameLookup;
    static void SetNameLookup(TClientSocket &s, NameLookup lookup) { s.lookup_ = std::move(lookup); }

    // The limits of the connection attempt and of a close still sending.
    static void SetLimits(TClientSocket &s, int connectMs, int closeMs)
    {
        s.connectLimitMs_ = connectMs;
        s.closeLimitMs_ = closeMs;
    }

    // The connections the socket holds: the current one, those closing, and
    // those done with and not yet deleted.
    static std::vector<QObject *> Connections(const TClientSocket &s) { return s.connections(); }
};

} // namespace fm
