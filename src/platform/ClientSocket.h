#pragma once
// TClientSocket: the non-blocking, event-driven client socket of the window
// framework, over the system's own sockets: a non-blocking ::socket, whose
// ::connect, ::recv and ::send are watched by QSocketNotifier, so that every
// error is known by the system's error number of the call that failed.
// This comment is the socket's contract.
//
// Opening
// - Address is a dotted IPv4 address ("a.b.c.d"), never looked up. Host is a
//   host name or an address (IPv4 or IPv6), used when Address is empty: an
//   address is taken as it stands, a name is looked up and its addresses
//   are tried in turn. With neither set, Open() raises SocketError "No
//   address specified" at once.
// - Open() starts the connection attempt and returns at once; the outcome
//   comes later as OnConnect or as an error event of kind connect: 10049 for
//   an Address that is not a dotted IPv4 address or a port outside 0..65535,
//   11001 for a name that cannot be found, else the error of the last
//   address tried. An attempt not decided after kConnectTimeoutMs fails with
//   10060 (for the first address counted from Open(), look-up included; for
//   each further address from its own start).
// - Active() is true from Open() until the attempt fails or the connection
//   ends; Connected() from OnConnect until it ends.
//
// Events (each raised inside the guard, common/guard.h, through a copy of
// its handler: a handler may destroy the TClientSocket in any event)
// - OnRead: bytes have arrived; the handler takes them with ReceiveView,
//   ReceiveBuf or ReceiveAll. Never raised again while an OnRead handler
//   runs (it may run a modal box): the connection is not read until the
//   handler returns, and what arrives meanwhile waits in the system. Bytes
//   received and not taken are kept up to 1 MiB; beyond that the connection
//   is not read until the program takes some.
// - OnDisconnect: the connection ended, raised the same way whether the host
//   closed it or the program did (Close(), also during the attempt); once
//   per connection, synchronously inside Close(). When the host closes, the
//   bytes that arrived before are offered to OnRead first, and again after
//   every handler that took some of them, until all are taken or a handler
//   takes none; what is then left is dropped.
// - OnError(kind, errorCode): errorCode is the Windows socket number of the
//   system's error (WinSockCode of the failed call's errno, or of SO_ERROR
//   of a failed attempt). When the handler leaves it non-zero, the socket
//   layer then raises, inside the guard, SocketError "Asynchronous socket
//   error %d" (a failed attempt) or "Windows socket error: %s (%d), on API
//   '%s'" (a refused send or read).
// - A send or read the system refuses (a reset by the host is a refused
//   read) is raised once per connection: the connection is let go first
//   (no further event of it, nothing queued goes out, nothing untaken is
//   offered any more), then OnError, then
//   OnDisconnect (the close), then the socket layer's error. A send refused
//   inside SendBuf is raised from the event loop, not inside the caller.
//
// Sending and closing
// - SendBuf: bytes the system cannot take at once are queued and sent as
//   soon as it can. A connection the program closes still sends what was
//   queued before the close, for at most kCloseTimeoutMs, then it is
//   dropped; it goes on after the TClientSocket is destroyed too.
// - Destroying the TClientSocket raises no event; its current connection
//   (one not closed) is closed at once and what it had queued is dropped.
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fm {

enum class TErrorEvent { eeGeneral, eeSend, eeReceive, eeConnect, eeDisconnect, eeAccept };

class TClientSocket : public QObject {
public:
    explicit TClientSocket(QObject *parent = nullptr);
    ~TClientSocket() override;

    std::string Address;
    std::string Host;
    int Port = 0;

    std::function<void()> OnConnect;
    std::function<void()> OnRead;
    std::function<void()> OnDisconnect;
    std::function<void(TErrorEvent kind, int &errorCode)> OnError;

    bool Active() const { return current_ != nullptr; }
    // The connection is established (not merely being attempted).
    bool Connected() const;

    void Open();
    void Close();

    // Queues bytes for sending; returns the number taken (all of them), or
    // 0 when no connection is established or the system refused the send.
    int SendBuf(const char *data, int count);
    int SendText(const std::string &bytes) { return SendBuf(bytes.data(), int(bytes.size())); }

    // Bytes taken by SendBuf that the system has not taken yet.
    int SendQueued() const;

    // Bytes waiting to be taken.
    int ReceiveLength() const;
    // Takes at most `count` bytes into `buffer`; returns how many.
    int ReceiveBuf(char *buffer, int count);
    // Takes everything waiting.
    std::string ReceiveAll();
    // Takes everything waiting, without a copy: the view is valid until the
    // connection is next read (never while an OnRead handler runs), closed,
    // or the socket destroyed.
    std::string_view ReceiveView();

    // The Windows socket number for a system error number (errno); 10000,
    // whose text is "Unknown error", for one without a counterpart. And the
    // text for a Windows socket number.
    static int WinSockCode(int systemError);
    static std::string WinSockMessage(int code);

    // How long an attempt to connect to one address may take.
    static constexpr int kConnectTimeoutMs = 30000;
    // How long a connection the program closed may go on sending what was
    // queued before it.
    static constexpr int kCloseTimeoutMs = 10000;

private:
    friend class TClientSocketTestAccess; // tests/support/socketaccess.h

    // One connection: its descriptor, notifiers, timer and buffers; a child
    // of this socket, and of the application once this socket is destroyed
    // while it is closing.
    class Link;
    // Handlers of a connection's notifiers run while the notifier's
    // activation is on the stack, and a handler may run an event loop
    // meanwhile (a modal box). A connection done with while such a handler
    // runs is kept until the outermost one has returned (the state outlives
    // this object, which a handler may destroy).
    struct Handlers;
    class HandlerScope;

    // The states of a connection. The socket's current connection is in
    // one of the first five; Close() and the ends of a connection move it
    // on to Closing or Closed and the socket has no connection after that.
    //   LookingUp:   Host's name is being looked up (the attempt's limit runs).
    //   Connecting:  an attempt to one of the addresses is under way.
    //   Connected:   established; read while fewer than 1 MiB wait untaken.
    //   Reading:     established, OnRead's handler runs: not read meanwhile.
    //   SendRefused: established; a send the system refused inside SendBuf
    //                waits to be raised from the event loop.
    //   Closing:     let go with bytes queued: sends them and drops what
    //                arrives, until all is sent, the peer resets it, or the
    //                close limit; no event reaches the program.
    //   Closed:      descriptor closed, no event; deleted once no handler of
    //                a connection runs.
    // Transitions: Open() -> LookingUp or Connecting -> Connected (OnConnect)
    // -> Reading -> Connected; Connected or Reading -> SendRefused; a failed
    // attempt and a refusal -> Closed; Close(), the host's close and the
    // socket's destruction -> Closing (established, bytes queued, and not
    // by the destruction) or Closed; Closing -> Closed.
    enum class LinkState { LookingUp, Connecting, Connected, Reading, SendRefused, Closing, Closed };
    // What trying the next addresses came to: under way (a later event
    // decides it), or known at once.
    enum class Attempt { UnderWay, Connected, Failed };

    // How host names are looked up: `found` gets the addresses (none when
    // the name is unknown) and must not be called once `context` is
    // destroyed. The system's resolver (QHostInfo) when empty.
    using NameLookup = std::function<void(const QString &name, QObject *context,
                                          std::function<void(const QList<QHostAddress> &)> found)>;

    // The events of a connection, each with the states it comes from; in
    // any other state it does nothing.
    // Starts the look-up of `name`; its answer is an event from LookingUp.
    void lookUp(Link *l, const QString &name);
    // Tries the link's addresses from the next untried one on, entering
    // Connecting. From LookingUp (addresses found or limit reached) and
    // Connecting.
    Attempt startAttempt(Link *l);
    // Acts on an outcome known at once. From Connecting.
    void settle(Link *l, Attempt outcome);
    // The attempt has become writable (decided). From Connecting.
    void connectionReady(Link *l);
    // The attempt on one address failed, or the limit was reached. From
    // LookingUp and Connecting.
    void attemptFailed(Link *l, int systemError);
    // Every address failed: the connection is let go, then OnError.
    // From LookingUp and Connecting.
    void connectFailed(Link *l, int code);
    // The read notifier. From Connected (a read); Reading (the handler runs
    // an event loop: the notifier is off until it returns); SendRefused (the
    // refusal is raised first: the system tells its error only once, and a
    // read after it may look like an orderly end).
    void readable(Link *l);
    // Raises OnRead in Reading; true when the connection is Connected again
    // afterwards (the handler neither closed it nor destroyed the socket).
    // From Connected.
    bool offerRead(Link *l);
    // Reads again unless what waits untaken is at the bound. From Connected.
    void resumeReading(Link *l);
    // The write notifier. From Connecting (the attempt decided); Connected
    // and Reading (queued bytes go out); SendRefused (raised).
    void writable(Link *l);
    // A send or read the system refused: the connection is let go, OnError,
    // OnDisconnect, the socket layer's error. From Connected, Reading and
    // SendRefused.
    void refused(Link *l, TErrorEvent kind, int code, const char *api);
    // The current connection goes to Closing or Closed; the socket has none
    // afterwards. Returns it, or nullptr when there was none.
    Link *detach();
    // Runs `f` with the connection's socket from the event loop, unless the
    // connection has been let go by then.
    void post(Link *l, std::function<void(TClientSocket &)> f);
    void raiseDisconnect();

    // The socket layer's reaction to an error the system reported on the
    // current connection, `systemError` being the errno of the failed call:
    // during the attempt the attempt fails; on an established connection it
    // is a refused send (when bytes are queued) or read. For faults a
    // loopback connection cannot produce (tests).
    void socketFailed(int systemError);
    // The connections this socket holds: the current one, those closing,
    // and those done with and not yet deleted.
    std::vector<QObject *> connections() const;

    // The current connection, in a state before Closing; none when inactive.
    Link *current_ = nullptr;
    std::shared_ptr<Handlers> handlers_;
    NameLookup lookup_;
    int connectLimitMs_ = kConnectTimeoutMs;
    int closeLimitMs_ = kCloseTimeoutMs;
};

} // namespace fm
