/*
 * A host-side server that speaks the frame protocol to clients over local TCP, for tests and
 * tools. Bytes from each socket are cut into frames. A key frame sets up that connection's
 * session, checked for freshness against a key state file holding the highest block stamp taken.
 * Data frames are opened and dispatched by message code to handlers, whose answers are sealed and
 * pass through queueFrame, enqueue and pump before they reach the socket. The server holds the
 * logs, scenario, armed faults and error rules that all connections share. The key state must be
 * open before any block is accepted, and it is rewritten after each block that is.
 */
#include "hostserver.h"

#include "common/regularfile.h"

#include <QDateTime>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hostsim {

using namespace wire;

namespace {

// How long a frame held back to be coalesced waits for its partner.
constexpr int kCoalesceWaitMs = 500;
// Offset of the ciphertext byte that TamperFrame flips.
constexpr size_t kTamperAt = kFrameHeaderSize + 100;

std::string Stamp()
{
    // Local time as fourteen digits, from year down to second. It is written into the stamp field
    // of every answer, and written again when a held list or transfer block is finally sent.
    return QDateTime::currentDateTime().toString("yyyyMMddhhmmss").toStdString();
}

// The highest stamp a key state file may hold: one above it is still a
// stamp (the next run's start).
constexpr int64_t kMaxKeyState = INT64_MAX - 1;

// How a host that cannot keep its key state where it is told is told
// another place.
constexpr const char *kAnotherPlace =
    "; give the host another file with --state FILE (or a state folder with XDG_STATE_HOME)";

} // namespace

// The host's key state: the file keeping the highest key-block stamp the
// host took (H), open and locked for the host's life (see
// HostServer::setKeyStateFile), and the stamp it held when opened.
class KeyState {
public:
    // Opens, locks and reads the file at `path`, making it and its folder
    // when missing. Nothing, with `error` naming the file, when it cannot be
    // kept.
    static std::unique_ptr<KeyState> open(const QString &path, std::string &error);

    const QString &path() const { return path_; }
    // The stamp the file held when opened; -1 when it held none (no earlier
    // run).
    int64_t highest() const { return highest_; }
    // Writes `stamp` over the file. The value only grows, and from the
    // first write on it is a stamp of the clock's thirteen digits, so a
    // write cut short can leave no lower number behind.
    bool write(int64_t stamp, std::string &why);

private:
    // Private, so only open builds a KeyState: every instance holds a file that was opened, locked
    // and read without error.
    KeyState(const QString &path, std::unique_ptr<fm::RegularFile> file, int64_t highest)
        : path_(path), file_(std::move(file)), highest_(highest)
    {
    }

    QString path_;
    std::unique_ptr<fm::RegularFile> file_;
    int64_t highest_;
};

std::unique_ptr<KeyState> KeyState::open(const QString &path, std::string &error)
{
    const std::string name = path.toLocal8Bit().toStdString();
    // A path that turns into an empty local name could open no file, so it is refused before any
    // filesystem call.
    if (name.empty()) {
        error = "the key state file has an empty name; give the host a file with --state FILE";
        return nullptr;
    }
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(name).parent_path();
    // parent_path is empty for a bare file name, which then lives in the working folder and needs
    // no folder made. With an error_code, is_directory reports false for a missing folder instead
    // of throwing.
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            error = "cannot make the folder " + folder.string() + " of the key state file " + name + ": " +
                    ec.message() + kAnotherPlace;
            return nullptr;
        }
    }
    // O_CREAT without O_TRUNC: an existing file keeps its stamp for the read below, and a missing
    // one is made empty with mode 0644.
    auto file = std::make_unique<fm::RegularFile>(name, O_RDWR | O_CREAT, 0644);
    if (!file->isOpen()) {
        error = "cannot open the key state file " + name + ": " + file->why() + kAnotherPlace;
        return nullptr;
    }
    // One host a file: two that each wrote their own highest stamp would
    // let the last write put it back.
    if (::flock(file->fd(), LOCK_EX | LOCK_NB) != 0) {
        // LOCK_NB makes a second host fail at once with EWOULDBLOCK instead of waiting. The lock
        // stays held while this file stays open.
        error = errno == EWOULDBLOCK
                    ? "another host is running on the key state file " + name +
                          "; a host key serves one host at a time: stop the other one first"
                    : "cannot lock the key state file " + name + ": " + std::strerror(errno);
        return nullptr;
    }
    std::string text;
    if (!file->readAll(text, 64)) {
        error = "cannot read the key state file " + name + ": " + file->why();
        return nullptr;
    }
    // trimmed drops the newline that write puts after the digits, and any other surrounding
    // whitespace.
    const QByteArray digits = QByteArray::fromStdString(text).trimmed();
    // Just made, or left empty by a host that ended before its first write:
    // no earlier run took a block (a host writes the file before it takes
    // any).
    if (digits.isEmpty()) return std::unique_ptr<KeyState>(new KeyState(path, std::move(file), -1));
    // At most 19 characters, the length of INT64_MAX, and digits only, so a sign, an inner space
    // or a letter fails here. For example, "42" passes, while "-1" and "4 2" are refused.
    bool number = digits.size() <= 19;
    for (char c : digits) number = number && c >= '0' && c <= '9';
    // toULongLong clears number if the digits still do not parse as an unsigned long long.
    const qulonglong value = number ? digits.toULongLong(&number) : 0;
    // Anything above kMaxKeyState is refused, so highest() + 1 in openKeyStateAt always fits in
    // int64_t.
    if (!number || value > qulonglong(kMaxKeyState)) {
        error = "the key state file " + name + " holds no stamp from 0 to " + std::to_string(kMaxKeyState) +
                ": '" + digits.left(40).toStdString() + "'";
        return nullptr;
    }
    return std::unique_ptr<KeyState>(new KeyState(path, std::move(file), int64_t(value)));
}

// pwrite at offset 0, then a truncate to the written length drops any longer tail of the old text,
// and fdatasync puts the new stamp on disk before the call reports success. For example, writing
// "5000\n" over "123456\n" leaves exactly "5000\n".
bool KeyState::write(int64_t stamp, std::string &why)
{
    const std::string text = std::to_string(stamp) + "\n";
    const ssize_t n = ::pwrite(file_->fd(), text.data(), text.size(), 0);
    if (n >= 0 && size_t(n) != text.size()) {
        // Not cut to the short write's length: that would leave a lower
        // number.
        why = "only " + std::to_string(n) + " of " + std::to_string(text.size()) + " bytes written";
        return false;
    }
    // Short-circuit order decides errno: with n < 0 it is pwrite's error, and otherwise it is the
    // error of whichever of ftruncate or fdatasync failed first.
    if (n < 0 || ::ftruncate(file_->fd(), off_t(n)) != 0 || ::fdatasync(file_->fd()) != 0) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

// Only absolute values count: XDG_STATE_HOME first, then HOME with "/.local/state" added. When
// neither starts with '/', the result is empty, which openKeyState reports as an error. The file
// name is the lowercase hex of the key id, so each key pair has its own state file; id bytes 0xAB
// 0x01 give "ab01.state".
QString DefaultKeyStateFile(const HostKey &key)
{
    const QByteArray xdg = qgetenv("XDG_STATE_HOME"), home = qgetenv("HOME");
    if (!xdg.startsWith('/') && !home.startsWith('/')) return {};
    const QString base = xdg.startsWith('/') ? QString::fromLocal8Bit(xdg) : QString::fromLocal8Bit(home) + "/.local/state";
    const auto id = key.keyId();
    const QByteArray hex = QByteArray(reinterpret_cast<const char *>(id.data()), qsizetype(id.size())).toHex();
    return base + "/fennimarch/hostsim/" + QString::fromLatin1(hex) + ".state";
}

// Maps a request's message code to the code its answer carries. A code with no entry is answered
// with itself, so sendError can still answer an unknown request. For example, "0800100" gives
// "0810100", and "1234567" gives "1234567".
std::string AnswerCode(const std::string &requestCode)
{
    static const std::map<std::string, std::string> answers = {
        {"0800100", "0810100"}, {"0800900", "0810900"}, {"0300100", "0310100"},
        {"0600100", "0610100"}, {"0620100", "0630100"}, {"0400100", "0410100"},
        {"0420100", "0430100"}, {"0700100", "0720100"}, {"0710100", "0730100"},
        {"0500100", "0520100"}, {"0510100", "0530100"}, {"0800800", "0810800"},
    };
    auto it = answers.find(requestCode);
    return it == answers.end() ? requestCode : it->second;
}

// ---- HostConnection ----------------------------------------------------------

HostConnection::HostConnection(HostServer &server, QTcpSocket *socket, int id)
    : QObject(&server), server_(server), socket_(socket), id_(id), crypto_(server.hostKey()),
      pumpTimer_(new QTimer(this)), holdTimer_(new QTimer(this))
{
    // Reparenting ties the socket's lifetime to this connection, which the server deletes after
    // the disconnect.
    socket->setParent(this);
    // Turns off send coalescing in the TCP stack, so each frame goes out when pump writes it and
    // the configured delays and split pauses show on the wire as set.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The due times in outbox_ are milliseconds on this clock.
    clock_.start();
    // Both timers fire once. pump and queueFrame re-arm them only while something is waiting.
    pumpTimer_->setSingleShot(true);
    holdTimer_->setSingleShot(true);
    connect(pumpTimer_, &QTimer::timeout, this, &HostConnection::pump);
    connect(holdTimer_, &QTimer::timeout, this, &HostConnection::flushHeld);
    connect(socket, &QTcpSocket::readyRead, this, &HostConnection::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &HostConnection::onDisconnected);
}

// Cuts the socket's signals to this object, so a disconnected signal emitted while the socket is
// torn down with it cannot reach onDisconnected.
HostConnection::~HostConnection()
{
    if (socket_)
        socket_->disconnect(this);
}

// Counts only a connected socket with no close under way. lastConnection and openConnections rely
// on this, so a connection that is closing gets no more pushed telegrams.
bool HostConnection::open() const
{
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState && !closing_;
}

void HostConnection::onReadyRead()
{
    if (!socket_)
        return;
    // Bytes are still read while closing, so the socket buffer is drained; they are then dropped.
    QByteArray bytes = socket_->readAll();
    if (closing_)
        return;
    // reader_ keeps partial frames across reads, and next() yields whole frames in arrival order.
    reader_.feed(std::string_view(bytes.constData(), size_t(bytes.size())));
    // closing_ is checked before each frame because a handler may close the connection, for
    // instance after a data frame that fails to open. Frames still buffered after that are
    // ignored.
    while (!closing_) {
        auto frame = reader_.next();
        if (!frame)
            break;
        // Every frame's raw bytes are logged before handling, including frames that are later
        // refused.
        server_.frames_.push_back(frame->raw);
        handleFrame(*frame);
    }
    // Without a valid length no later frame boundary can be found, so nothing more can be read
    // from this connection.
    if (reader_.broken() && !closing_) {
        server_.reportError(*this, "frame header without a five-digit length");
        closeNow();
    }
}

void HostConnection::onDisconnected()
{
    // Stopping both timers keeps pump and flushHeld from running on a connection the server is
    // about to delete.
    closing_ = true;
    pumpTimer_->stop();
    holdTimer_->stop();
    server_.connectionClosed(this);
}

void HostConnection::handleFrame(const Frame &frame)
{
    // Letters other than 'S' and 'D' go to handlers set with setFrameHandler. An unknown letter is
    // only reported, and the connection stays open.
    if (frame.letter == 'S')
        handleKey(frame.payload);
    else if (frame.letter == 'D')
        handleTelegram(frame.payload);
    else if (auto it = server_.frameHandlers_.find(frame.letter); it != server_.frameHandlers_.end())
        it->second(*this, frame.payload);
    else
        server_.reportError(*this, std::string("frame of unknown kind '") + frame.letter + "'");
}

// Drops the session key along with login, password count and list state, so a new key exchange
// starts logged out.
void HostConnection::resetSession()
{
    crypto_.reset();
    loggedIn = false;
    wrongPasswords = 0;
    pendingBlocks.clear();
    pendingAck.clear();
}

void HostConnection::handleKey(const std::string &payload)
{
    // Logged and signalled before any check, so tests see refused and second key blocks as well.
    server_.keyBlocks_.push_back(payload);
    emit server_.keyBlockReceived(id_, QByteArray(payload.data(), qsizetype(payload.size())));
    // Reset comes first: any key frame, even a refused one, ends the session that came before it.
    resetSession();
    // A client sends one key frame a connection. More would let one
    // connection fill the replay cache with blocks of its own making.
    if (++keyFrames_ > 1) {
        server_.reportError(*this, "a second key frame on one connection");
        // Sent through enqueue directly, past queueFrame's faults, with close-after set, so the
        // connection ends once this answer is written.
        enqueue(MakeFrame('S', "ERR"), 0, /*closeAfter=*/true);
        return;
    }
    // takeFault runs before the size check below, so an armed RefuseKey is used up even by a block
    // of the wrong size.
    bool refuse = server_.takeFault(HostServer::Fault::RefuseKey) || server_.scenario_.refuseKeys;
    bool ok = false;
    std::string stateError;
    if (payload.size() != kKeyBlockSize) {
        server_.reportError(*this, "key frame of " + std::to_string(payload.size()) + " bytes");
    } else if (refuse) {
        // answered "ERR" below
    } else if (!server_.openKeyState(&stateError)) {
        // Without the highest stamp of the earlier runs no block is fresh
        // for certain.
        server_.reportError(*this, stateError);
    } else {
        // The guard is the server's, shared by every connection and started from the key state. A
        // block is judged against the highest stamp of this run and of earlier runs.
        ok = crypto_.acceptKeyBlock(reinterpret_cast<const uint8_t *>(payload.data()), server_.keyGuard_);
        // An authentic block that is not fresh: a replay or a client clock
        // far off. Nothing of this connection is dispatched until a fresh
        // block comes.
        if (!ok && crypto_.verdict() != KeyVerdict::Malformed)
            server_.reportError(*this, KeyVerdictText(crypto_.verdict()));
        // The new highest stamp must reach the file before OK goes out. If it cannot be written,
        // the block counts as refused and the answer is ERR.
        if (ok && !server_.recordKeyState(stateError)) {
            server_.reportError(*this, stateError);
            emit server_.keyStateWriteFailed(QString::fromStdString(stateError));
            ok = false;
        }
    }
    // After any failure the connection holds no key, so each later data frame is refused as having
    // no accepted key until a good key frame comes.
    if (!ok)
        crypto_.reset();
    // Passed as not a telegram, so TamperFrame never touches key answers, while the other faults
    // still apply.
    queueFrame(MakeFrame('S', ok ? "OK" : "ERR"), false);
}

void HostConnection::handleTelegram(const std::string &payload)
{
    // Wrong-sized frames, and frames with no key below, are only reported; the connection stays
    // open for the next frame.
    if (payload.size() != kSealedSize) {
        server_.reportError(*this, "data frame of " + std::to_string(payload.size()) + " bytes");
        return;
    }
    if (!crypto_.established()) {
        server_.reportError(*this, "data frame without an accepted key");
        return;
    }
    std::string plain(kTelegramSize, '\0');
    if (!crypto_.decrypt(reinterpret_cast<const uint8_t *>(payload.data()),
                         reinterpret_cast<uint8_t *>(plain.data()))) {
        // The client's send counter has moved past the one expected here, so
        // no later frame of this connection would open either.
        server_.reportError(*this, "data frame does not open with the session key");
        closeNow();
        return;
    }
    // Logged and signalled before the CloseOnTelegram fault, so tests can see the telegram that
    // the connection closed on.
    server_.telegrams_.push_back(plain);
    emit server_.telegramReceived(id_, QByteArray(plain.data(), qsizetype(plain.size())));
    if (server_.takeFault(HostServer::Fault::CloseOnTelegram)) {
        closeNow();
        return;
    }
    server_.dispatch(*this, plain);
}

std::string HostConnection::answerFor(const std::string &request, std::string_view code) const
{
    // The answer starts from a blank record. The request's job kind, company, sub code and
    // direction are copied in, record count is 00, block number is 0000001 and response is 00, and
    // callers overwrite fields afterwards.
    std::string t = BlankRecord();
    Put(t, kJobKind, Get(request, kJobKind));
    Put(t, kMsgCode, code);
    Put(t, kCompCd, Get(request, kCompCd));
    Put(t, kSubCode, Get(request, kSubCode));
    Put(t, kStamp, Stamp());
    Put(t, kRecCount, "00");
    Put(t, kBlockSeq, "0000001");
    Put(t, kRespCode, "00");
    Put(t, kDirFlag, Get(request, kDirFlag));
    return t;
}

bool HostConnection::sendTelegram(const std::string &telegram)
{
    if (!crypto_.established() || closing_)
        return false;
    // Cut or padded with spaces to exactly kTelegramSize. A 10-character telegram goes out as
    // those ten characters followed by spaces.
    std::string plain = telegram.substr(0, kTelegramSize);
    plain.resize(kTelegramSize, ' ');
    std::string sealed(kSealedSize, '\0');
    // If sealing fails, nothing is logged or queued and the caller gets false.
    if (!crypto_.encrypt(reinterpret_cast<const uint8_t *>(plain.data()),
                         reinterpret_cast<uint8_t *>(sealed.data())))
        return false;
    // The log keeps the plain text that was sealed, not the frame.
    server_.sent_.push_back(plain);
    queueFrame(MakeFrame('D', sealed), true);
    return true;
}

void HostConnection::sendError(const std::string &request, std::string_view resp)
{
    // The answer code comes from AnswerCode on the request's own code, and only the response field
    // differs from a normal answer.
    std::string t = answerFor(request, AnswerCode(Get(request, kMsgCode)));
    Put(t, kRespCode, resp);
    sendTelegram(t);
}

void HostConnection::sendRaw(const std::string &bytes)
{
    // Raw bytes skip sealing and TamperFrame, but the coalesce, split and close faults of
    // queueFrame still apply to them.
    if (!closing_)
        queueFrame(bytes, false);
}

void HostConnection::queueFrame(std::string frame, bool telegram)
{
    // Flips one ciphertext bit at a fixed offset past the header, and only for data frames long
    // enough to have that byte.
    if (telegram && frame.size() > kTamperAt && server_.takeFault(HostServer::Fault::TamperFrame))
        frame[kTamperAt] = char(frame[kTamperAt] ^ 0x01);
    // Taken for every frame, so a frame that is about to be held can still carry close-after.
    bool closeAfter = server_.takeFault(HostServer::Fault::CloseAfterFrame);
    // A frame held earlier goes out joined to this one in a single write, and a close-after on
    // either of them applies to the joined write.
    if (!held_.empty()) {
        frame = held_ + frame;
        closeAfter = closeAfter || heldCloseAfter_;
        held_.clear();
        holdTimer_->stop();
    } else if (server_.takeFault(HostServer::Fault::CoalesceFrames)) {
        held_ = frame;
        heldCloseAfter_ = closeAfter;
        holdTimer_->start(kCoalesceWaitMs);
        return;
    }
    if (frame.size() > 1 && server_.takeFault(HostServer::Fault::SplitFrame)) {
        // A splitAt_ of 0 means half. Otherwise it is capped so the second part keeps at least one
        // byte: a 100-byte frame splits 50/50 at 0, and 99/1 at 500. The second part waits
        // splitPauseMs_ longer.
        size_t at = server_.splitAt_ > 0 ? std::min(size_t(server_.splitAt_), frame.size() - 1)
                                         : frame.size() / 2;
        enqueue(frame.substr(0, at), 0, false);
        enqueue(frame.substr(at), server_.splitPauseMs_, closeAfter);
    } else {
        enqueue(std::move(frame), 0, closeAfter);
    }
}

void HostConnection::flushHeld()
{
    if (held_.empty())
        return;
    std::string frame;
    // The swap leaves held_ empty before the write is queued, so the held frame cannot be sent
    // twice.
    frame.swap(held_);
    enqueue(std::move(frame), 0, heldCloseAfter_);
}

void HostConnection::enqueue(std::string bytes, qint64 extraDelay, bool closeAfter)
{
    // Each due time is at least the previous one, so writes never overtake each other and sealed
    // telegrams reach the client in counter order. With a 200 ms delay, elapsed time 1000 and a
    // last due time of 1500, the new write is due at 1500 plus extraDelay.
    qint64 due = std::max(clock_.elapsed() + server_.answerDelayMs_, lastDue_) + extraDelay;
    lastDue_ = due;
    outbox_.push_back({std::move(bytes), due, closeAfter});
    // Writes whatever is already due, which is at once when no delay is set.
    pump();
}

void HostConnection::pump()
{
    if (!socket_ || closing_)
        return;
    qint64 now = clock_.elapsed();
    // Due times never decrease, so the head of the queue is always the earliest write and the loop
    // can stop at the first one not yet due.
    while (!outbox_.empty() && outbox_.front().due <= now) {
        Write w = std::move(outbox_.front());
        outbox_.pop_front();
        socket_->write(w.bytes.data(), qint64(w.bytes.size()));
        socket_->flush();
        // A closing write drops everything queued after it, and closing_ makes later sends refuse.
        if (w.closeAfter) {
            outbox_.clear();
            closing_ = true;
            socket_->disconnectFromHost();
            return;
        }
    }
    if (!outbox_.empty())
        pumpTimer_->start(int(std::max<qint64>(0, outbox_.front().due - now)));
}

void HostConnection::closeNow()
{
    // Queued and held frames are dropped. Bytes already handed to the socket are still written
    // before disconnectFromHost closes it, and the disconnected signal then reaches
    // onDisconnected.
    outbox_.clear();
    held_.clear();
    pumpTimer_->stop();
    holdTimer_->stop();
    closing_ = true;
    if (socket_)
        socket_->disconnectFromHost();
}

void HostConnection::resetNow()
{
    // A close with a zero linger time ends the connection with a reset.
    if (socket_ && socket_->socketDescriptor() >= 0) {
        // On with a zero linger time: the close that follows sends a reset instead of the normal
        // close.
        const linger hard{1, 0};
        ::setsockopt(int(socket_->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    closeNow();
}

void HostConnection::closeWhenSent()
{
    // The close goes on the last frame still pending, either held or queued, so every answer
    // already queued reaches the client first. With nothing pending, the connection closes now.
    if (!held_.empty())
        heldCloseAfter_ = true;
    else if (!outbox_.empty())
        outbox_.back().closeAfter = true;
    else
        closeNow();
}

// ---- HostServer ----------------------------------------------------------------

HostServer::HostServer(QObject *parent)
    : QObject(parent), server_(new QTcpServer(this)), key_(HostKey::demo()), keyGuard_(WallClockMs())
{
    // One signal may stand for several connections; onNewConnection takes every pending one.
    connect(server_, &QTcpServer::newConnection, this, &HostServer::onNewConnection);
    // Handlers set later with setHandler replace these defaults code by code.
    installDefaultHandlers();
}

HostServer::~HostServer()
{
    // QPointer entries of connections already deleted are null here, and deleting a null pointer
    // does nothing.
    for (auto &c : connections_)
        delete c.data();
    connections_.clear();
}

void HostServer::setHostKey(const HostKey &key)
{
    key_ = key;
    // H is that of a key pair: the default state is the file of the new key
    // (opened by openKeyState), also after a key pair made for this run,
    // which a key given from outside replaces. A file the host was given
    // stays.
    if (keyStatePlace_ == KeyStatePlace::Named) return;
    keyStatePlace_ = KeyStatePlace::Default;
    // Dropping the open state releases the old key's file and its lock, and the next openKeyState
    // opens the file of the new key.
    keyState_.reset();
}

bool HostServer::setKeyStateFile(const QString &path, std::string *error)
{
    // On failure the place, the open state and the guard all stay as they were.
    if (!openKeyStateAt(path, error)) return false;
    keyStatePlace_ = KeyStatePlace::Named;
    return true;
}

bool HostServer::openKeyState(std::string *error)
{
    // A named file or no file at all needs nothing here, and a default file already open stays, so
    // calls after the first one cost nothing.
    if (keyStatePlace_ != KeyStatePlace::Default || keyState_) return true;
    const QString path = DefaultKeyStateFile(key_);
    if (path.isEmpty()) {
        if (error)
            *error = "neither XDG_STATE_HOME nor HOME names a folder for the key state file; "
                     "give the host one with --state FILE";
        return false;
    }
    return openKeyStateAt(path, error);
}

bool HostServer::openKeyStateAt(const QString &path, std::string *error)
{
    std::string why;
    auto state = KeyState::open(path, why);
    // The start: the clock when the host was made, or above the stamp an
    // earlier run took last.
    const KeyGuard guard(std::max(keyGuard_.startMs(), (state ? state->highest() : -1) + 1));
    // start - 1 is written at once, before any block is taken, so from here on the file holds a
    // stamp; in the example it holds 5000.
    if (state && !state->write(guard.startMs() - 1, why)) {
        why = "cannot write the key state file " + path.toLocal8Bit().toStdString() + ": " + why + kAnotherPlace;
        state.reset();
    }
    if (!state) {
        if (error) *error = why;
        return false;
    }
    // State and guard are replaced only on success, so a failed open keeps the previous file and
    // guard in use.
    keyState_ = std::move(state);
    keyGuard_ = guard;
    return true;
}

bool HostServer::useNewKeyPair()
{
    auto key = HostKey::generate();
    // When generation fails, the key and the key state stay unchanged.
    if (!key) return false;
    key_ = *key;
    // A key made for this run keeps no state file, so recordKeyState always succeeds for it.
    keyStatePlace_ = KeyStatePlace::None;
    keyState_.reset();
    return true;
}

bool HostServer::recordKeyState(std::string &error)
{
    if (keyStatePlace_ == KeyStatePlace::None) return true;
    if (!keyState_) {
        error = "the key state file is not open";
        return false;
    }
    // Never below the start - 1 written at open, so the file's value only grows, even when no
    // block above the start has been accepted.
    const int64_t highest = std::max(keyGuard_.highestAccepted(), keyGuard_.startMs() - 1);
    std::string why;
    if (keyState_->write(highest, why)) return true;
    error = "cannot write the key state file " + keyState_->path().toLocal8Bit().toStdString() + ": " + why;
    return false;
}

bool HostServer::listen(quint16 port)
{
    std::string error;
    listenError_.clear();
    // The key state is opened before listening, so a host that cannot keep its state never takes a
    // connection. The server listens on localhost only.
    if (!openKeyState(&error)) {
        listenError_ = QString::fromStdString(error);
        return false;
    }
    return server_->listen(QHostAddress::LocalHost, port);
}

quint16 HostServer::port() const { return server_->serverPort(); }

// A key state error from listen takes precedence over the socket's error string.
QString HostServer::errorString() const { return listenError_.isEmpty() ? server_->errorString() : listenError_; }

void HostServer::close()
{
    server_->close();
    closeConnections();
}

void HostServer::setScenario(Scenario s)
{
    scenario_ = std::move(s);
    // The rules are copied, so takeErrorRule's counting leaves scenario_ untouched. A new scenario
    // also drops rules that failNext added earlier.
    errorRules_ = scenario_.errors;
    answerDelayMs_ = scenario_.answerDelayMs;
}

void HostServer::setHandler(const std::string &code, TelegramHandler handler)
{
    handlers_[code] = std::move(handler);
}

void HostServer::setFrameHandler(char letter, FrameHandler handler)
{
    frameHandlers_[letter] = std::move(handler);
}

void HostServer::failNext(const std::string &code, const std::string &resp, int times)
{
    // A count of 0 would add a rule that can never fire. A negative count fires on every match,
    // since takeErrorRule only counts down positive values.
    if (times != 0)
        errorRules_.push_back({code, resp, times});
}

// The count follows the same rule as error rules: n fires n times, a negative count fires forever,
// and 0 turns the fault off.
void HostServer::armFault(Fault fault, int times) { faults_[fault] = times; }

void HostServer::clearFaults() { faults_.clear(); }

void HostServer::setSplit(int atByte, int pauseMs)
{
    // Negative values become 0, and a split position of 0 means the frame is cut in half.
    splitAt_ = std::max(0, atByte);
    splitPauseMs_ = std::max(0, pauseMs);
}

void HostServer::closeConnections()
{
    for (auto &c : connections_)
        if (c)
            c->closeNow();
}

bool HostServer::pushTelegram(const std::string &telegram)
{
    HostConnection *c = lastConnection();
    // Goes to the newest open connection, and returns false when there is none or it has no
    // accepted key.
    return c && c->sendTelegram(telegram);
}

bool HostServer::pushRaw(const std::string &bytes)
{
    HostConnection *c = lastConnection();
    if (!c)
        return false;
    c->sendRaw(bytes);
    return true;
}

std::vector<std::string> HostServer::receivedCodes() const
{
    std::vector<std::string> codes;
    for (const auto &t : telegrams_)
        codes.push_back(Get(t, kMsgCode));
    return codes;
}

void HostServer::clearLog()
{
    telegrams_.clear();
    keyBlocks_.clear();
    frames_.clear();
    sent_.clear();
    errors_.clear();
}

int HostServer::openConnections() const
{
    return int(std::count_if(connections_.begin(), connections_.end(),
                             [](const QPointer<HostConnection> &c) { return c && c->open(); }));
}

HostConnection *HostServer::lastConnection() const
{
    // Searches from the newest connection, skipping ones already deleted or closing.
    for (auto it = connections_.rbegin(); it != connections_.rend(); ++it)
        if (*it && (*it)->open())
            return it->data();
    return nullptr;
}

void HostServer::onNewConnection()
{
    while (QTcpSocket *socket = server_->nextPendingConnection()) {
        // Connection ids start at 1 and never repeat within one server.
        auto *c = new HostConnection(*this, socket, ++accepted_);
        connections_.push_back(c);
        emit clientConnected(c->id());
    }
}

void HostServer::connectionClosed(HostConnection *c)
{
    // Removed from the list before deletion, so pushTelegram and lastConnection can no longer find
    // it.
    connections_.erase(std::remove(connections_.begin(), connections_.end(), c),
                       connections_.end());
    emit clientDisconnected(c->id());
    // deleteLater, because this runs inside the connection's own disconnected slot.
    c->deleteLater();
}

void HostServer::reportError(HostConnection &c, const std::string &what)
{
    errors_.push_back(what);
    emit protocolError(c.id(), QString::fromStdString(what));
}

bool HostServer::takeFault(Fault f)
{
    auto it = faults_.find(f);
    if (it == faults_.end() || it->second == 0)
        return false;
    // Positive counts are used up one by one, while a negative count never runs out.
    if (it->second > 0)
        --it->second;
    return true;
}

bool HostServer::takeErrorRule(const std::string &code, std::string &resp)
{
    for (auto it = errorRules_.begin(); it != errorRules_.end(); ++it) {
        // Rules are tried in the order they were added. An empty code matches any request.
        if (!it->code.empty() && it->code != code)
            continue;
        resp = it->resp;
        // The rule is erased after its last use, and the loop returns at once, so the iterator
        // made invalid by erase is never touched again.
        if (it->times > 0 && --it->times == 0)
            errorRules_.erase(it);
        return true;
    }
    return false;
}

void HostServer::dispatch(HostConnection &c, const std::string &request)
{
    std::string code = Get(request, kMsgCode);
    std::string resp;
    // Error rules come before handlers, and so also apply to codes that have no handler.
    if (takeErrorRule(code, resp)) {
        c.sendError(request, resp);
        return;
    }
    auto it = handlers_.find(code);
    if (it == handlers_.end()) {
        // An unknown code still gets an answer, with response "01".
        c.sendError(request, "01");
        return;
    }
    it->second(c, request);
}

void HostServer::installDefaultHandlers()
{
    setHandler("0800100", [this](HostConnection &c, const std::string &r) { onLogin(c, r); });
    setHandler("0800900", [this](HostConnection &c, const std::string &r) { onLogout(c, r); });
    setHandler("0300100",
               [this](HostConnection &c, const std::string &r) { onPasswordChange(c, r); });
    setHandler("0600100", [this](HostConnection &c, const std::string &r) { onResultList(c, r); });
    setHandler("0400100", [this](HostConnection &c, const std::string &r) { onNoticeList(c, r); });
    // Both list acknowledgements go to onListAck, which takes only the code the current list
    // expects.
    setHandler("0620100", [this](HostConnection &c, const std::string &r) { onListAck(c, r); });
    setHandler("0420100", [this](HostConnection &c, const std::string &r) { onListAck(c, r); });
    setHandler("0700100",
               [this](HostConnection &c, const std::string &r) { onTransferRequest(c, r); });
    setHandler("0710100", [this](HostConnection &c, const std::string &r) { onTransferBlock(c, r); });
    setHandler("0800800", [this](HostConnection &c, const std::string &r) { onTransferEnd(c, r); });
    setHandler("0500100", [this](HostConnection &c, const std::string &r) { onNoticeFile(c, r); });
    setHandler("0510100",
               [this](HostConnection &c, const std::string &r) { sendNextTransferBlock(c, r); });
    // The client's end acknowledgement of a received file or notice: kept in
    // the log, not answered.
    setHandler("0810800", [](HostConnection &c, const std::string &) {
        c.transferBlocks.clear();
        c.transferEnd.clear();
    });
}

void HostServer::onTransferRequest(HostConnection &c, const std::string &req)
{
    const std::string dir = Get(req, kDirFlag);
    c.transferBlocks.clear();
    c.transferEnd.clear();
    // "S" starts an upload. The upload's index in uploads_ is kept in c.upload so onTransferBlock
    // and onTransferEnd can add to it.
    if (dir == "S") {
        Upload u;
        u.bank = Trim(Get(req, kSubCode));
        u.kind = Get(req, kJobKind);
        uploads_.push_back(u);
        c.upload = int(uploads_.size()) - 1;
        c.sendTelegram(c.answerFor(req, "0720100"));
        return;
    }
    if (dir != "R") {
        c.sendError(req, "07");
        return;
    }
    const std::string bank = Trim(Get(req, kSubCode));
    const std::string kind = Get(req, kJobKind);
    const std::string data = Get(req, kData);
    // The request's data holds the date in its first eight characters and the sequence in the next
    // three.
    const std::string date = data.substr(0, 8);
    const std::string seqText = Trim(data.substr(8, 3));
    const ResultFile *found = nullptr;
    for (const ResultFile &f : scenario_.resultFiles) {
        if (f.bank != bank || f.kind.substr(0, 1) != kind || f.date != date)
            continue;
        // The sequence must be all digits before stoi, so stoi cannot throw. A blank or
        // non-numeric sequence matches no file.
        if (!seqText.empty() && seqText.find_first_not_of("0123456789") == std::string::npos &&
            std::stoi(seqText) == f.seq) {
            found = &f;
            break;
        }
    }
    if (!found) {
        c.sendError(req, "10");
        return;
    }
    const size_t len = size_t(found->recordLength);
    // Records per block is the data width divided by the record length, at least 1 and at most 99,
    // because the count field has two digits. With a 1000-character field and 120-character
    // records, that is 8 per block.
    const size_t per = std::max<size_t>(1, std::min<size_t>(kData.width / len, 99));
    std::vector<std::string> blocks;
    size_t first = 0;
    // A do-while, so even a file with no records gets one block, with count 00.
    do {
        const size_t n = std::min(per, found->records.size() - first);
        std::string block = c.answerFor(req, blocks.empty() ? "0720100" : "0730100");
        // The base name's first four characters go into the company field and the next four into
        // the sub code.
        Put(block, kCompCd, found->baseName.substr(0, 4));
        Put(block, kSubCode, found->baseName.substr(4, 4));
        Put(block, kRecCount, ZeroPad(static_cast<long long>(n), 2));
        Put(block, kRecInfo, ZeroPad(static_cast<long long>(len), 3));
        std::string payload;
        for (size_t i = first; i < first + n; ++i)
            payload += found->records[i];
        Put(block, kData, payload);
        blocks.push_back(block);
        first += n;
    } while (first < found->records.size());
    std::string end = c.answerFor(req, "0800800");
    Put(end, kDirFlag, "R");
    // The announced total differs from the real record count by the scenario's totalDelta.
    Put(end, kData,
        std::to_string(static_cast<long long>(found->records.size()) + found->totalDelta));
    // Only the first block goes out now. The rest, and after them the end telegram, follow one for
    // each acknowledgement through sendNextTransferBlock.
    c.sendTelegram(blocks.front());
    c.transferBlocks.assign(blocks.begin() + 1, blocks.end());
    c.transferEnd = end;
}

void HostServer::onTransferBlock(HostConnection &c, const std::string &req)
{
    // A block code with direction "R" acknowledges a block the client received, so the next block
    // is sent.
    if (Get(req, kDirFlag) == "R") {
        sendNextTransferBlock(c, req);
        return;
    }
    if (c.upload < 0 || size_t(c.upload) >= uploads_.size()) {
        reportError(c, "a data block without a file being sent");
        c.sendError(req, "07");
        return;
    }
    Upload &u = uploads_[size_t(c.upload)];
    const std::string countText = Get(req, kRecCount);
    const std::string lenText = Get(req, kRecInfo).substr(0, 3);
    // The digits are checked before stoi, so it cannot throw. A record length of 0 is refused
    // because records are cut at that length.
    if (!IsDigits(countText, 2) || !IsDigits(lenText, 3) || std::stoi(lenText) == 0) {
        reportError(c, "a data block with a bad record count or length");
        c.sendError(req, "12");
        return;
    }
    const size_t n = size_t(std::stoi(countText));
    const size_t len = size_t(std::stoi(lenText));
    const std::string data = Get(req, kData);
    // The announced count is logged even when fewer records are stored.
    u.blockCounts.push_back(int(n));
    // Stops at n records, at the end of the data, or at the first blank record. With n = 5, length
    // 100 and 350 characters of data, at most three records are stored.
    for (size_t i = 0; i < n && (i + 1) * len <= data.size(); ++i) {
        std::string rec = data.substr(i * len, len);
        if (Trim(rec).empty())
            break; // the block announced more records than it holds
        u.records.push_back(rec);
    }
    c.sendTelegram(c.answerFor(req, "0730100"));
}

void HostServer::onTransferEnd(HostConnection &c, const std::string &req)
{
    if (c.upload < 0 || size_t(c.upload) >= uploads_.size()) {
        reportError(c, "an end telegram without a file being sent");
        c.sendError(req, "07");
        return;
    }
    Upload &u = uploads_[size_t(c.upload)];
    u.total = Trim(Get(req, kData));
    u.ended = true;
    // With no upload under way, later blocks and end telegrams are refused with "07".
    c.upload = -1;
    c.sendTelegram(c.answerFor(req, "0810800"));
}

void HostServer::onNoticeFile(HostConnection &c, const std::string &req)
{
    c.transferBlocks.clear();
    c.transferEnd.clear();
    auto it = scenario_.noticeFiles.find(Trim(Get(req, kData)));
    if (it == scenario_.noticeFiles.end()) {
        c.sendError(req, "10");
        return;
    }
    const std::string &content = it->second;
    std::vector<std::string> blocks;
    size_t at = 0;
    // The content is cut into pieces one data field wide. With a 1000-character field, 2500
    // characters give three blocks, and empty content gives one empty block.
    do {
        std::string block = c.answerFor(req, blocks.empty() ? "0520100" : "0530100");
        Put(block, kData, content.substr(at, kData.width));
        blocks.push_back(block);
        at += kData.width;
    } while (at < content.size());
    std::string end = c.answerFor(req, "0800800");
    Put(end, kDirFlag, "G");
    c.sendTelegram(blocks.front());
    c.transferBlocks.assign(blocks.begin() + 1, blocks.end());
    c.transferEnd = end;
}

void HostServer::sendNextTransferBlock(HostConnection &c, const std::string &req)
{
    // Blocks go out first, then the end telegram once. Each gets a fresh stamp when it is sent.
    if (!c.transferBlocks.empty()) {
        std::string block = c.transferBlocks.front();
        c.transferBlocks.pop_front();
        Put(block, kStamp, Stamp());
        c.sendTelegram(block);
        return;
    }
    if (!c.transferEnd.empty()) {
        std::string end = c.transferEnd;
        c.transferEnd.clear();
        Put(end, kStamp, Stamp());
        c.sendTelegram(end);
        return;
    }
    // Once both are used up, an acknowledgement is only reported and gets no answer.
    reportError(c, "block acknowledgement " + Get(req, kMsgCode) + " without a transfer under way");
}

void HostServer::onLogin(HostConnection &c, const std::string &req)
{
    std::string code = Trim(Get(req, kCompCd));
    // The password is the first ten characters of the data, trimmed.
    std::string password = Trim(Get(req, kData).substr(0, 10));
    auto account = scenario_.accounts.find(code);
    if (account == scenario_.accounts.end()) {
        c.sendError(req, "02");
        return;
    }
    if (account->second != password) {
        // The count keeps rising on this connection. Below passwordTries each wrong password gets
        // "03"; the try that reaches the limit, and every try after it, gets "15". With 3 tries
        // that gives "03", "03", then "15".
        if (++c.wrongPasswords >= scenario_.passwordTries) {
            c.sendError(req, "15");
            if (scenario_.closeOnLockout)
                c.closeWhenSent();
        } else {
            c.sendError(req, "03");
        }
        return;
    }
    // A correct password clears the count, so only wrong tries in a row lead to lockout.
    c.wrongPasswords = 0;
    c.loggedIn = true;
    std::string answer = c.answerFor(req, "0810100");
    Put(answer, kData, scenario_.loginNotice);
    c.sendTelegram(answer);
}

void HostServer::onLogout(HostConnection &c, const std::string &req)
{
    // The session key stays, so the client can log in again on the same session without a new key
    // exchange.
    c.loggedIn = false;
    c.pendingBlocks.clear();
    c.pendingAck.clear();
    c.sendTelegram(c.answerFor(req, "0810900"));
}

void HostServer::onPasswordChange(HostConnection &c, const std::string &req)
{
    std::string code = Trim(Get(req, kCompCd));
    std::string data = Get(req, kData);
    // The data holds the current password in its first ten characters and the new one in the next
    // ten.
    std::string current = Trim(data.substr(0, 10));
    std::string changed = Trim(data.substr(10, 10));
    auto account = scenario_.accounts.find(code);
    if (account == scenario_.accounts.end()) {
        c.sendError(req, "02");
        return;
    }
    if (account->second != current) {
        c.sendError(req, "11");
        return;
    }
    // The change is made to the scenario's accounts, so later logins on any connection need the
    // new password.
    account->second = changed;
    c.sendTelegram(c.answerFor(req, "0310100"));
}

void HostServer::onResultList(HostConnection &c, const std::string &req)
{
    std::string data = Get(req, kData);
    std::string from = data.substr(0, 8), to = data.substr(8, 8);
    // Byte 16 of the data must be "R"; any other value gets "08".
    if (data.substr(16, 1) != "R") {
        c.sendError(req, "08");
        return;
    }
    std::vector<std::string> rows;
    for (const auto &row : scenario_.resultRows) {
        std::string date = row.substr(8, 8);
        // Both bounds are inclusive. The dates are compared as strings, which orders equal-width
        // digit strings as numbers.
        if (date >= from && date <= to)
            rows.push_back(row);
    }
    startList(c, req, rows, kResultRowSize, scenario_.resultRowsPerBlock, "0610100", "0630100",
              "0620100");
}

void HostServer::onNoticeList(HostConnection &c, const std::string &req)
{
    std::string data = Get(req, kData);
    std::string from = data.substr(0, 8), to = data.substr(8, 8);
    std::vector<std::string> rows;
    for (const auto &row : scenario_.noticeRows) {
        // Notice rows carry their date in their first eight characters.
        std::string date = row.substr(0, 8);
        if (date >= from && date <= to)
            rows.push_back(row);
    }
    startList(c, req, rows, kNoticeRowSize, scenario_.noticeRowsPerBlock, "0410100", "0430100",
              "0420100");
}

void HostServer::startList(HostConnection &c, const std::string &req,
                           const std::vector<std::string> &rows, size_t rowSize, int perBlock,
                           const char *startCode, const char *blockCode, const char *ackCode)
{
    // A new list replaces any list still under way on this connection.
    c.pendingBlocks.clear();
    c.pendingAck.clear();
    if (rows.empty()) {
        c.sendError(req, "16");
        return;
    }
    // Clamped between 1 and the number of rows that fit in the data field. A perBlock of 0 becomes
    // 1, and 50 becomes 10 when only ten rows fit.
    size_t per = size_t(std::clamp(perBlock, 1, int(kData.width / rowSize)));
    for (size_t first = 0; first < rows.size(); first += per) {
        size_t n = std::min(per, rows.size() - first);
        std::string block = c.answerFor(req, blockCode);
        Put(block, kRecCount, ZeroPad(static_cast<long long>(n), 2));
        Put(block, kRecInfo, std::to_string(rowSize));
        std::string data;
        for (size_t i = first; i < first + n; ++i) {
            // Each row is cut or padded with spaces to exactly rowSize, so the records line up in
            // the data field.
            std::string row = rows[i].substr(0, rowSize);
            row.resize(rowSize, ' ');
            data += row;
        }
        Put(block, kData, data);
        c.pendingBlocks.push_back(block);
    }
    c.pendingAck = ackCode;
    // The start answer and the first block go out together. Each later block waits for an
    // acknowledgement carrying ackCode.
    c.sendTelegram(c.answerFor(req, startCode));
    std::string first = c.pendingBlocks.front();
    c.pendingBlocks.pop_front();
    c.sendTelegram(first);
}

void HostServer::onListAck(HostConnection &c, const std::string &req)
{
    std::string code = Get(req, kMsgCode);
    // An acknowledgement with the wrong code, or one sent after the list is done, is only reported
    // and not answered.
    if (c.pendingAck != code) {
        reportError(c, "acknowledgement " + code + " without a list block to acknowledge");
        return;
    }
    if (c.pendingBlocks.empty()) { // the last block is acknowledged: the list is done
        c.pendingAck.clear();
        return;
    }
    std::string block = c.pendingBlocks.front();
    c.pendingBlocks.pop_front();
    Put(block, kStamp, Stamp());
    c.sendTelegram(block);
}

} // namespace hostsim
