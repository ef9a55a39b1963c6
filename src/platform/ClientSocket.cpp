#include "platform/ClientSocket.h"

#include "common/errors.h"
#include "common/guard.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QDeadlineTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fm {

namespace {

// "a.b.c.d" with four decimal parts of 0..255 and nothing else.
bool parseDottedIPv4(const std::string &text, quint32 &out)
{
    quint32 value = 0;
    int parts = 0;
    size_t i = 0;
    while (parts < 4) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
        unsigned part = 0;
        int digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            part = part * 10 + unsigned(text[i] - '0');
            if (++digits > 3 || part > 255) return false;
            ++i;
        }
        value = (value << 8) | part;
        ++parts;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.') return false;
            ++i;
        }
    }
    if (i != text.size()) return false;
    out = value;
    return true;
}

constexpr int kAddressNotAvailable = 10049;
constexpr int kHostNotFound = 11001;
// WSABASEERR, the base of the Windows socket numbers, names no error: the
// code of a system error without a counterpart, "Unknown error".
constexpr int kUnknownError = 10000;

// The bytes received and not yet taken by the program never exceed
// kReadBuffered: a connection whose handler does not take them is not read
// until it does (the rest waits in the system, and the peer is held back).
constexpr size_t kReadBuffered = 1024 * 1024;

// The send queue drops the bytes already sent from its front once they are
// this many, rather than moving what is left on every partial send.
constexpr size_t kSendCompactAt = 1024 * 1024;

// A connection is closed with nothing unread in the system, which would
// otherwise reset it rather than close it in order: what it holds is read
// and dropped first, in pieces of kDrainPiece bytes on the stack, at most
// kDrainLimit bytes at a time, so that a peer that keeps sending cannot
// hold the program.
constexpr size_t kDrainPiece = 4096;
constexpr size_t kDrainLimit = 1024 * 1024;

// What a receive brought: bytes, the peer's orderly end, or the system's
// error (0 when none).
struct Received {
    size_t got = 0;
    bool ended = false;
    int error = 0;
};

// One receive of at most `room` bytes into `to`; returns the bytes read
// and notes an end or an error in `r`. A receive that would wait reads
// nothing.
size_t ReceiveOnce(int fd, char *to, size_t room, Received &r)
{
    for (;;) {
        const ssize_t n = ::recv(fd, to, room, 0);
        if (n > 0) return size_t(n);
        if (n == 0) {
            r.ended = true;
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) r.error = errno;
        return 0;
    }
}

// The bytes received and not yet taken: [begin_, end_) of a block of twice
// kReadBuffered bytes, allocated at the first read and kept for the
// connection, never filled with zeros. Each read gets all the room the
// bound leaves. Taking everything starts the block afresh at its front;
// bytes left untaken are moved to the front only when the room behind them
// runs short, which takes more than kReadBuffered bytes taken from before
// them: no byte is moved more often than bytes are taken.
class ReadBuffer {
public:
    size_t size() const { return end_ - begin_; }
    bool empty() const { return begin_ == end_; }
    std::string_view view() const { return {block_.get() + begin_, size()}; }
    void take(size_t n)
    {
        begin_ += n;
        if (begin_ == end_) clear();
    }
    void clear() { begin_ = end_ = 0; }

    // Where the next read goes, with its room: kReadBuffered - size().
    char *room(size_t &room)
    {
        if (!block_) block_ = std::make_unique_for_overwrite<char[]>(kBlock);
        room = kReadBuffered - size();
        if (kBlock - end_ < room) {
            std::memmove(block_.get(), block_.get() + begin_, size());
            end_ = size();
            begin_ = 0;
        }
        return block_.get() + end_;
    }
    void filled(size_t n) { end_ += n; }

private:
    static constexpr size_t kBlock = 2 * kReadBuffered;
    std::unique_ptr<char[]> block_;
    size_t begin_ = 0, end_ = 0;
};

// Fills `ss` with the address and port; its length, or 0 for an address
// that is neither IPv4 nor IPv6.
socklen_t sockAddressOf(const QHostAddress &address, quint16 port, sockaddr_storage &ss)
{
    std::memset(&ss, 0, sizeof ss);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto &a = reinterpret_cast<sockaddr_in &>(ss);
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(address.toIPv4Address());
        return sizeof a;
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto &a = reinterpret_cast<sockaddr_in6 &>(ss);
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        const Q_IPV6ADDR ip = address.toIPv6Address();
        std::memcpy(&a.sin6_addr, &ip, sizeof ip);
        const QString scope = address.scopeId();
        if (!scope.isEmpty()) {
            bool numeric = false;
            a.sin6_scope_id = scope.toUInt(&numeric);
            if (!numeric) a.sin6_scope_id = ::if_nametoindex(scope.toLocal8Bit().constData());
        }
        return sizeof a;
    }
    return 0;
}

} // namespace

struct TClientSocket::Handlers {
    int depth = 0;
    std::vector<Link *> retired;
    // Deletes a connection that is done once no handler of a connection
    // runs, else retires it until the outermost one has returned.
    void dispose(Link *l);
};

// Counts a handler of a connection's notifiers (or timers) while it runs;
// when the outermost one returns, the connections done with meanwhile go to
// deleteLater. Posted from here, the deletion runs once control is back in
// the event loop that dispatched the handler.
class TClientSocket::HandlerScope {
public:
    explicit HandlerScope(const std::shared_ptr<Handlers> &h) : h_(h) { ++h_->depth; }
    ~HandlerScope();
    HandlerScope(const HandlerScope &) = delete;
    HandlerScope &operator=(const HandlerScope &) = delete;

private:
    std::shared_ptr<Handlers> h_; // kept: a handler may destroy the TClientSocket
};

// One connection attempt and, once established, the connection: the
// descriptor, a notifier for each direction (reused for every address
// tried), the timer, the bytes received and not yet taken and the bytes
// queued and not yet sent, and its state (LinkState in the header). `owner`
// is its socket while the state is one of the socket's (before Closing).
// The timer limits the attempt (the name look-up included) while
// connecting, and the close while closing.
class TClientSocket::Link : public QObject {
public:
    Link(TClientSocket *socket, LinkState initial)
        : QObject(socket), owner(socket), handlers(socket->handlers_), state(initial)
    {
        readNotifier = new QSocketNotifier(QSocketNotifier::Read, this);
        writeNotifier = new QSocketNotifier(QSocketNotifier::Write, this);
        readNotifier->setEnabled(false);
        writeNotifier->setEnabled(false);
        timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer); // a coarse one may end the attempt early
        QObject::connect(readNotifier, &QSocketNotifier::activated, this, [this] { ready(true); });
        QObject::connect(writeNotifier, &QSocketNotifier::activated, this, [this] { ready(false); });
        QObject::connect(timer, &QTimer::timeout, this, [this] {
            HandlerScope scope(handlers);
            if (state == LinkState::Closing)
                finish(); // the peer took too long to take what was queued
            else if (isOwned())
                owner->attemptFailed(this, ETIMEDOUT);
        });
    }
    ~Link() override { closeDescriptor(); }

    TClientSocket *owner;
    std::shared_ptr<Handlers> handlers;
    LinkState state;
    std::vector<QHostAddress> addresses;
    size_t nextAddress = 0;
    quint16 port = 0;
    int lastError = 0;
    int fd = -1;
    // The error of the send refused inside SendBuf, in SendRefused.
    int sendFailure = 0;
    // The attempt's deadline: the name look-up and the first address share it.
    QDeadlineTimer deadline;
    QSocketNotifier *readNotifier;
    QSocketNotifier *writeNotifier;
    QTimer *timer;
    ReadBuffer in;
    std::string out;
    size_t outAt = 0;

    // The connection is its socket's current one.
    bool isOwned() const { return state != LinkState::Closing && state != LinkState::Closed; }
    bool established() const
    {
        return state == LinkState::Connected || state == LinkState::Reading || state == LinkState::SendRefused;
    }
    size_t queued() const { return out.size() - outAt; }

    // Starts a connection to `address`: 0 connected at once, EINPROGRESS
    // under way, else the system's error (the descriptor is then closed).
    int connectTo(const QHostAddress &address)
    {
        sockaddr_storage ss;
        const socklen_t len = sockAddressOf(address, port, ss);
        if (len == 0) return EAFNOSUPPORT;
        fd = ::socket(ss.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return errno;
        readNotifier->setSocket(fd);
        writeNotifier->setSocket(fd);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&ss), len) == 0) return 0;
        const int e = errno;
        // An interrupted connect goes on in the background, as one under way.
        if (e == EINPROGRESS || e == EINTR) return EINPROGRESS;
        closeDescriptor();
        return e;
    }

    // The outcome of a connection attempt that has become writable.
    int connectError() const
    {
        int e = 0;
        socklen_t len = sizeof e;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &len) != 0) return errno;
        return e;
    }

    // One read of what the system holds, into all the room the bound leaves
    // (the caller reads only below it). A read that leaves room means the
    // system held no more: the notifier tells when more arrives.
    Received receive()
    {
        Received r;
        size_t room = 0;
        char *to = in.room(room);
        if (room == 0) return r; // at the bound: not read (a read of nothing would look like an end)
        r.got = ReceiveOnce(fd, to, room, r);
        in.filled(r.got);
        return r;
    }

    // Reads and drops what the system holds, at most kDrainLimit bytes.
    Received drain()
    {
        Received r;
        char piece[kDrainPiece];
        while (r.got < kDrainLimit) {
            const size_t n = ReceiveOnce(fd, piece, sizeof piece, r);
            r.got += n;
            if (n < sizeof piece) break;
        }
        return r;
    }

    // Sends from `data` as much as the system takes now; the bytes sent,
    // and in `error` the system's error (0 when none).
    size_t sendSome(const char *data, size_t len, int &error)
    {
        size_t sent = 0;
        error = 0;
        while (sent < len) {
            const ssize_t n = ::send(fd, data + sent, len - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += size_t(n);
                continue;
            }
            const int e = n < 0 ? errno : EPIPE;
            if (e == EINTR) continue;
            if (e != EAGAIN && e != EWOULDBLOCK) error = e;
            break;
        }
        return sent;
    }

    // Queues what the system did not take; the write notifier is on while
    // bytes wait.
    void queue(const char *data, size_t len)
    {
        out.append(data, len);
        writeNotifier->setEnabled(true);
    }

    // Sends what is queued as far as the system takes it; the write notifier
    // stays on while bytes remain. The system's error, or 0.
    int flush()
    {
        int e = 0;
        outAt += sendSome(out.data() + outAt, out.size() - outAt, e);
        if (e != 0) return e;
        if (outAt < out.size()) {
            if (outAt >= kSendCompactAt) {
                out.erase(0, outAt);
                outAt = 0;
            }
            writeNotifier->setEnabled(true);
            return 0;
        }
        out.clear();
        outAt = 0;
        writeNotifier->setEnabled(false);
        return 0;
    }

    void closeDescriptor()
    {
        timer->stop();
        readNotifier->setEnabled(false);
        writeNotifier->setEnabled(false);
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    // Enters Closed: what the system still holds is dropped (so that the
    // close is an orderly one), the descriptor closed, the connection
    // disposed of.
    void finish()
    {
        if (fd >= 0) drain();
        closeDescriptor();
        in.clear();
        out.clear();
        outAt = 0;
        owner = nullptr;
        state = LinkState::Closed;
        handlers->dispose(this);
    }

    // Enters Closing: what was queued still goes out, for at most `limitMs`.
    void close(int limitMs)
    {
        owner = nullptr;
        state = LinkState::Closing;
        readNotifier->setEnabled(true);
        writeNotifier->setEnabled(true);
        timer->start(limitMs);
    }

    // A readiness goes to the socket while the connection is its own, else
    // to the close.
    void ready(bool toRead)
    {
        HandlerScope scope(handlers);
        if (state == LinkState::Closing) {
            if (toRead)
                readWhileClosing();
            else
                writeWhileClosing();
        } else if (isOwned()) {
            if (toRead)
                owner->readable(this);
            else
                owner->writable(this);
        }
    }

    void readWhileClosing()
    {
        const Received r = drain();
        if (r.error != 0) {
            finish();
            return;
        }
        if (r.ended) {
            readNotifier->setEnabled(false); // the peer may still take what is queued
            if (queued() == 0) finish();
        }
    }

    void writeWhileClosing()
    {
        if (flush() != 0 || queued() == 0) finish();
    }
};

TClientSocket::HandlerScope::~HandlerScope()
{
    if (--h_->depth > 0) return;
    std::vector<Link *> retired;
    retired.swap(h_->retired);
    for (Link *l : retired) l->deleteLater();
}

void TClientSocket::Handlers::dispose(Link *l)
{
    if (depth == 0) {
        l->deleteLater();
        return;
    }
    if (std::find(retired.begin(), retired.end(), l) == retired.end()) retired.push_back(l);
}

TClientSocket::TClientSocket(QObject *parent) : QObject(parent), handlers_(std::make_shared<Handlers>()) {}

TClientSocket::~TClientSocket()
{
    // No event reaches the handlers any more. The current connection is
    // dropped with what it had queued; one closing finishes on its own.
    if (current_) {
        current_->out.clear();
        current_->outAt = 0;
        detach();
    }
    for (QObject *o : connections()) {
        auto *l = static_cast<Link *>(o);
        if (l->state == LinkState::Closing) {
            l->setParent(QCoreApplication::instance());
        } else if (handlers_->depth > 0) {
            // Destroyed from inside a handler of a connection: those done
            // with outlive this object until that handler returns.
            l->setParent(nullptr);
            handlers_->dispose(l);
        }
    }
}

std::vector<QObject *> TClientSocket::connections() const
{
    std::vector<QObject *> links;
    for (QObject *o : children())
        if (dynamic_cast<Link *>(o)) links.push_back(o);
    return links;
}

bool TClientSocket::Connected() const { return current_ && current_->established(); }

void TClientSocket::post(Link *l, std::function<void(TClientSocket &)> f)
{
    QTimer::singleShot(0, l, [l, f = std::move(f)] {
        HandlerScope scope(l->handlers);
        if (l->isOwned()) f(*l->owner);
    });
}

namespace {

// Raises an event through a copy of its handler: a handler may destroy the
// socket, and with it the handler it was called through.
template <class Handler, class... Args>
void Raise(const Handler &handler, Args &&...args)
{
    if (!handler) return;
    const Handler call = handler;
    call(std::forward<Args>(args)...);
}

// The socket layer's own error, after an error event whose code the handler
// left set; it needs nothing of the socket, which the handler may have
// destroyed.
void RaiseLayerError(const std::string &text)
{
    Guarded([&] { throw SocketError(text); });
}

// What is left of a deadline, in milliseconds.
int RemainingMs(const QDeadlineTimer &deadline)
{
    return int(std::clamp<qint64>(deadline.remainingTime(), 0, std::numeric_limits<int>::max()));
}

} // namespace

void TClientSocket::lookUp(Link *l, const QString &name)
{
    const auto found = [l](const QList<QHostAddress> &addresses) {
        HandlerScope scope(l->handlers);
        if (l->state != LinkState::LookingUp) return;
        l->timer->stop();
        TClientSocket &o = *l->owner;
        if (addresses.isEmpty()) {
            o.connectFailed(l, kHostNotFound);
            return;
        }
        l->addresses.assign(addresses.begin(), addresses.end());
        o.settle(l, o.startAttempt(l));
    };
    if (lookup_) {
        lookup_(name, l, found);
        return;
    }
    QHostInfo::lookupHost(name, l, [found](const QHostInfo &info) {
        found(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>());
    });
}

void TClientSocket::Open()
{
    if (current_) return;
    if (Address.empty() && Host.empty()) throw SocketError("No address specified");

    quint32 ip = 0;
    const bool byAddress = !Address.empty();
    const QString host = QString::fromStdString(Host);
    QHostAddress literal;
    if ((byAddress && !parseDottedIPv4(Address, ip)) || Port < 0 || Port > 65535) {
        Link *l = current_ = new Link(this, LinkState::Connecting);
        post(l, [l](TClientSocket &o) { o.connectFailed(l, kAddressNotAvailable); });
        return;
    }
    // An address given as the host is taken as it stands: looking it up
    // would only ask the name servers for its name.
    const bool byName = !byAddress && !literal.setAddress(host);
    Link *l = current_ = new Link(this, byName ? LinkState::LookingUp : LinkState::Connecting);
    l->port = quint16(Port);
    // The attempt's time limit runs from here: a name look-up is part of it.
    l->deadline = QDeadlineTimer(connectLimitMs_, Qt::PreciseTimer);
    if (byName) {
        l->timer->start(RemainingMs(l->deadline));
        lookUp(l, host);
        return;
    }
    l->addresses = {byAddress ? QHostAddress(ip) : literal};
    // An outcome known at once is handled once Open() has returned, like
    // every other event.
    if (const Attempt outcome = startAttempt(l); outcome != Attempt::UnderWay)
        post(l, [l, outcome](TClientSocket &o) { o.settle(l, outcome); });
}

TClientSocket::Attempt TClientSocket::startAttempt(Link *l)
{
    l->state = LinkState::Connecting;
    while (l->nextAddress < l->addresses.size()) {
        // The first address has what the look-up left of the time limit,
        // every further one a limit of its own.
        if (l->nextAddress > 0) l->deadline.setRemainingTime(connectLimitMs_, Qt::PreciseTimer);
        const int e = l->connectTo(l->addresses[l->nextAddress++]);
        if (e == 0) return Attempt::Connected;
        if (e == EINPROGRESS) {
            l->writeNotifier->setEnabled(true); // writable once the attempt is decided
            l->timer->start(RemainingMs(l->deadline));
            return Attempt::UnderWay;
        }
        l->lastError = e;
    }
    return Attempt::Failed;
}

void TClientSocket::settle(Link *l, Attempt outcome)
{
    if (outcome == Attempt::Connected)
        connectionReady(l);
    else if (outcome == Attempt::Failed)
        connectFailed(l, WinSockCode(l->lastError));
}

void TClientSocket::connectionReady(Link *l)
{
    if (l->state != LinkState::Connecting) return;
    l->timer->stop();
    if (const int e = l->connectError(); e != 0) {
        attemptFailed(l, e);
        return;
    }
    l->writeNotifier->setEnabled(false);
    l->readNotifier->setEnabled(true);
    l->state = LinkState::Connected;
    Guarded([&] { Raise(OnConnect); });
}

void TClientSocket::attemptFailed(Link *l, int systemError)
{
    if (l->state != LinkState::LookingUp && l->state != LinkState::Connecting) return;
    l->closeDescriptor();
    l->lastError = systemError;
    settle(l, startAttempt(l)); // the next address, or the failure
}

void TClientSocket::connectFailed(Link *l, int code)
{
    if (l->state != LinkState::LookingUp && l->state != LinkState::Connecting) return;
    detach();
    int errorCode = code;
    Guarded([&] { Raise(OnError, TErrorEvent::eeConnect, errorCode); });
    // Only what is on the stack from here: the handler may have destroyed the socket.
    if (errorCode != 0) RaiseLayerError(Format("Asynchronous socket error %d", errorCode));
}

void TClientSocket::resumeReading(Link *l)
{
    if (l->state != LinkState::Connected) return;
    l->readNotifier->setEnabled(l->in.size() < kReadBuffered);
}

bool TClientSocket::offerRead(Link *l)
{
    // The read handler is never entered again while it runs (it may run a
    // box): the connection is not read until it has returned, and what
    // arrives meanwhile waits in the system.
    // The read notifier is turned off only when it fires while the handler
    // runs (readable() in Reading): switching it costs the event loop a
    // wake-up each time, and most handlers run no event loop of their own.
    l->state = LinkState::Reading;
    Guarded([&] { Raise(OnRead); });
    // The connection outlives the handler, whatever it did; the socket may not.
    if (l->state != LinkState::Reading) return false;
    l->state = LinkState::Connected;
    return true;
}

void TClientSocket::readable(Link *l)
{
    if (l->state == LinkState::SendRefused) {
        writable(l);
        return;
    }
    if (l->state == LinkState::Reading) {
        // Bytes arrive while the read handler runs an event loop (a box):
        // they wait in the system until it has returned.
        l->readNotifier->setEnabled(false);
        return;
    }
    if (l->state != LinkState::Connected) return;
    const Received r = l->receive();
    // Bytes that came with a close or an error are offered first, as they
    // arrived first.
    size_t offered = 0; // bytes waiting when OnRead was last raised
    if (r.got > 0) {
        offered = l->in.size();
        if (!offerRead(l)) return;
    }
    if (r.error != 0) {
        refused(l, TErrorEvent::eeReceive, WinSockCode(r.error), "recv");
        return;
    }
    if (r.ended) {
        // The host has closed: what is left untaken is offered again as
        // long as each handler takes some of it.
        while (!l->in.empty() && l->in.size() != offered) {
            offered = l->in.size();
            if (!offerRead(l)) return;
        }
        Close();
        return;
    }
    resumeReading(l);
}

void TClientSocket::writable(Link *l)
{
    switch (l->state) {
    case LinkState::Connecting:
        connectionReady(l);
        return;
    case LinkState::Connected:
    case LinkState::Reading:
        if (const int e = l->flush(); e != 0) refused(l, TErrorEvent::eeSend, WinSockCode(e), "send");
        return;
    case LinkState::SendRefused:
        refused(l, TErrorEvent::eeSend, WinSockCode(l->sendFailure), "send");
        return;
    default:
        return;
    }
}

TClientSocket::Link *TClientSocket::detach()
{
    Link *l = current_;
    if (!l) return nullptr;
    current_ = nullptr;
    l->in.clear();
    // What was queued still goes out, for a while; the connection closes
    // and goes away once it has been sent, or at the limit.
    if (l->established() && l->fd >= 0 && l->queued() > 0)
        l->close(closeLimitMs_);
    else
        l->finish();
    return l;
}

void TClientSocket::Close()
{
    // A close made by the program raises the disconnect event like a close
    // by the host, also while the connection attempt is still under way.
    if (!detach()) return;
    raiseDisconnect();
}

void TClientSocket::raiseDisconnect()
{
    Guarded([&] { Raise(OnDisconnect); });
}

void TClientSocket::socketFailed(int systemError)
{
    Link *l = current_;
    if (!l) return;
    const int code = WinSockCode(systemError);
    if (!l->established()) {
        connectFailed(l, code);
        return;
    }
    const bool sending = l->queued() > 0;
    refused(l, sending ? TErrorEvent::eeSend : TErrorEvent::eeReceive, code, sending ? "send" : "recv");
}

void TClientSocket::refused(Link *l, TErrorEvent kind, int code, const char *api)
{
    if (!l->established()) return;
    // The connection is let go before anybody hears of it: none of its
    // events can come while the handlers run (they may run boxes), so the
    // refusal is raised once, and nothing queued goes out any more.
    l->out.clear();
    l->outAt = 0;
    detach();
    QPointer<TClientSocket> self(this);
    int errorCode = code;
    Guarded([&] { Raise(OnError, kind, errorCode); });
    // The close that follows, as a close by the program: its disconnect event.
    if (self) raiseDisconnect();
    // Only what is on the stack from here: a handler may have destroyed the socket.
    if (errorCode != 0)
        RaiseLayerError("Windows socket error: " + WinSockMessage(errorCode) + " (" + std::to_string(errorCode) +
                        "), on API '" + api + "'");
}

int TClientSocket::SendBuf(const char *data, int count)
{
    if (!Connected() || count <= 0) return 0;
    Link *l = current_;
    if (l->state == LinkState::SendRefused) return 0; // raised from the event loop
    // What the system takes now goes out now; the rest stays queued and
    // goes out as soon as the system can take it. With nothing queued before
    // them, the bytes go out straight from the caller's buffer.
    int e = 0;
    if (l->queued() == 0) {
        const size_t sent = l->sendSome(data, size_t(count), e);
        if (e == 0 && sent < size_t(count)) l->queue(data + sent, size_t(count) - sent);
    } else {
        l->out.append(data, size_t(count));
        e = l->flush();
    }
    if (e != 0) {
        // Raised from the event loop, like every event of the socket, not
        // inside the caller's send.
        l->sendFailure = e;
        l->state = LinkState::SendRefused;
        post(l, [l](TClientSocket &o) { o.writable(l); });
        return 0;
    }
    return count;
}

int TClientSocket::SendQueued() const { return current_ ? int(current_->queued()) : 0; }

int TClientSocket::ReceiveLength() const { return Connected() ? int(current_->in.size()) : 0; }

int TClientSocket::ReceiveBuf(char *buffer, int count)
{
    if (!Connected() || count <= 0) return 0;
    const std::string_view waiting = current_->in.view();
    const size_t n = std::min(waiting.size(), size_t(count));
    std::memcpy(buffer, waiting.data(), n);
    current_->in.take(n);
    resumeReading(current_);
    return int(n);
}

std::string TClientSocket::ReceiveAll() { return std::string(ReceiveView()); }

std::string_view TClientSocket::ReceiveView()
{
    if (!Connected()) return {};
    // The bytes stay where they are until the next read.
    const std::string_view waiting = current_->in.view();
    current_->in.clear();
    resumeReading(current_);
    return waiting;
}

int TClientSocket::WinSockCode(int systemError)
{
    switch (systemError) {
    case EACCES:
    case EPERM: return 10013;
    case EINVAL: return 10022;
    case EAGAIN: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case EBADF:
    case ENOTSOCK: return 10038;
    case EMSGSIZE: return 10040;
    case EAFNOSUPPORT:
    case EPROTONOSUPPORT:
    case EOPNOTSUPP: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET:
    case EPIPE: return 10054;
    case ENOBUFS:
    case ENOMEM:
    case EMFILE:
    case ENFILE: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    default: return kUnknownError;
    }
}

std::string TClientSocket::WinSockMessage(int code)
{
    switch (code) {
    case 10013: return "An attempt was made to access a socket in a way forbidden by its access permissions.";
    case 10022: return "An invalid argument was supplied.";
    case 10035: return "A non-blocking socket operation could not be completed immediately.";
    case 10036: return "A blocking operation is currently executing.";
    case 10037: return "An operation was attempted on a non-blocking socket that already had an operation in progress.";
    case 10038: return "An operation was attempted on something that is not a socket.";
    case 10040:
        return "A message sent on a datagram socket was larger than the internal message buffer or some "
               "other network limit, or the buffer used to receive a datagram into was smaller than the "
               "datagram itself.";
    case 10047: return "An address incompatible with the requested protocol was used.";
    case 10048: return "Only one usage of each socket address (protocol/network address/port) is normally permitted.";
    case 10049: return "The requested address is not valid in its context.";
    case 10050: return "A socket operation encountered a dead network.";
    case 10051: return "A socket operation was attempted to an unreachable network.";
    case 10052:
        return "The connection has been broken due to keep-alive activity detecting a failure while the "
               "operation was in progress.";
    case 10053: return "An established connection was aborted by the software in your host machine.";
    case 10054: return "An existing connection was forcibly closed by the remote host.";
    case 10055:
        return "An operation on a socket could not be performed because the system lacked sufficient "
               "buffer space or because a queue was full.";
    case 10056: return "A connect request was made on an already connected socket.";
    case 10057:
        return "A request to send or receive data was disallowed because the socket is not connected.";
    case 10058:
        return "A request to send or receive data was disallowed because the socket had already been shut "
               "down in that direction with a previous shutdown call.";
    case 10060:
        return "A connection attempt failed because the connected party did not properly respond after a "
               "period of time, or established connection failed because connected host has failed to "
               "respond.";
    case 10061: return "No connection could be made because the target machine actively refused it.";
    case 10064: return "A socket operation failed because the destination host was down.";
    case 10065: return "A socket operation was attempted to an unreachable host.";
    case 11001: return "No such host is known.";
    default: return "Unknown error";
    }
}

} // namespace fm
