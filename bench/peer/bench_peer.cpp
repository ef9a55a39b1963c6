// A client of the host's telegram service written apart from the
// communication window and its libraries, for bench_transfer --peer to
// measure beside the window: plain C++ and OpenSSL's libcrypto, one blocking
// connection with TCP_NODELAY, one send() per frame and one recv() per frame
// as far as the kernel has it, and the cipher of each direction set up once.
//
//   bench_peer --port N --host-key FILE --file F --date D --out O
//              --company C --password W --bank B --kind K --serve
//
// Connects to 127.0.0.1:N, agrees the session keys with the host's public
// key in FILE (64 hex digits, white space around them allowed), logs in as
// company C with password W and prints "ready". Then it serves commands from
// its standard input, one a line:
//
//   send   sends F (lines of one length, ending in CR LF or LF) as a transfer
//          file of bank B and work kind K; answers "send <ms>"
//   recv   receives the result file of bank B, work kind K, date D (yyyymmdd)
//          and sequence 001 into O; answers "recv <ms>"
//   quit   ends the program (so does the end of the input)
//
// <ms> runs from the transfer request to the host's confirmation of a sent
// file, or to the confirmation of a received file sent to the host (O is
// written and closed before). O holds the records of the host's blocks in
// their order, each followed by CR LF: the form of the window's raw received
// file. Any fault ends the program with a message on stderr and exit code 1;
// bad arguments with exit code 2.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Die(const std::string &what)
{
    std::fprintf(stderr, "bench_peer: %s\n", what.c_str());
    std::exit(1);
}

// ---- the host key -----------------------------------------------------------------

// The host's X25519 public key from its key file: 64 hex digits, maybe with
// white space around them, a regular file of at most 4096 bytes.
std::vector<uint8_t> ReadHostKey(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st{};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 4096)
        Die("no usable host key file " + path);
    std::string text(size_t(st.st_size), '\0');
    const ssize_t n = ::read(fd, text.data(), text.size());
    ::close(fd);
    if (n != ssize_t(text.size())) Die("cannot read " + path);
    const char *space = " \t\r\n\v\f";
    const size_t begin = text.find_first_not_of(space), end = text.find_last_not_of(space);
    if (begin == std::string::npos || end + 1 - begin != 64) Die("no key in " + path);
    auto nibble = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::vector<uint8_t> key(32);
    for (size_t i = 0; i < 32; ++i) {
        const int hi = nibble(text[begin + 2 * i]), lo = nibble(text[begin + 2 * i + 1]);
        if (hi < 0 || lo < 0) Die("no key in " + path);
        key[i] = uint8_t(hi << 4 | lo);
    }
    return key;
}

// ---- the session key --------------------------------------------------------------

void PutBe64(uint8_t *at, uint64_t v)
{
    for (int i = 7; i >= 0; --i, v >>= 8) at[i] = uint8_t(v);
}

struct SessionKeys {
    uint8_t toHost[16], toHostPrefix[4], fromHost[16], fromHostPrefix[4];
};

// The 128-byte key block for `hostKey` and the keys it gives both sides:
// an ephemeral X25519 key, HKDF-SHA256 over the shared secret (salt: the
// block's salt; info: "ZLC2 session keys", the client's and the host's
// public keys and the stamp), and the confirmation tag over the block.
std::vector<uint8_t> MakeKeyBlock(const std::vector<uint8_t> &hostKey, SessionKeys &keys)
{
    EVP_PKEY *own = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    EVP_PKEY *host = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, hostKey.data(), 32);
    EVP_PKEY_CTX *agree = own ? EVP_PKEY_CTX_new(own, nullptr) : nullptr;
    uint8_t ownPub[32], secret[32];
    size_t pubLen = sizeof ownPub, secretLen = sizeof secret;
    const bool agreed = agree && host && EVP_PKEY_get_raw_public_key(own, ownPub, &pubLen) == 1 &&
                        EVP_PKEY_derive_init(agree) == 1 && EVP_PKEY_derive_set_peer(agree, host) == 1 &&
                        EVP_PKEY_derive(agree, secret, &secretLen) == 1 && secretLen == 32;
    EVP_PKEY_CTX_free(agree);
    EVP_PKEY_free(host);
    EVP_PKEY_free(own);
    if (!agreed) Die("no shared secret with the host key");

    std::vector<uint8_t> block(128, 0);
    uint8_t *salt = &block[44], *stamp = &block[76];
    timespec now{};
    if (RAND_bytes(salt, 32) != 1 || ::clock_gettime(CLOCK_REALTIME, &now) != 0) Die("no salt or clock");
    PutBe64(stamp, uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
    std::memcpy(&block[0], "ZLC2", 4);
    uint8_t hostId[32];
    unsigned idLen = 0;
    if (EVP_Digest(hostKey.data(), 32, hostId, &idLen, EVP_sha256(), nullptr) != 1) Die("no SHA-256");
    std::memcpy(&block[4], hostId, 8);
    std::memcpy(&block[12], ownPub, 32);

    static const char kLabel[] = "ZLC2 session keys";
    std::vector<uint8_t> info(kLabel, kLabel + sizeof kLabel - 1);
    info.insert(info.end(), ownPub, ownPub + 32);
    info.insert(info.end(), hostKey.begin(), hostKey.end());
    info.insert(info.end(), stamp, stamp + 8);
    uint8_t okm[72];
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX *kctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, secret, sizeof secret),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt, 32),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
        OSSL_PARAM_construct_end(),
    };
    const bool derived = kctx && EVP_KDF_derive(kctx, okm, sizeof okm, params) == 1;
    EVP_KDF_CTX_free(kctx);
    EVP_KDF_free(kdf);
    OPENSSL_cleanse(secret, sizeof secret);
    if (!derived) Die("no session keys");

    uint8_t tag[32];
    unsigned tagLen = 0;
    if (!HMAC(EVP_sha256(), okm + 40, 32, block.data(), 84, tag, &tagLen)) Die("no confirmation tag");
    std::memcpy(&block[84], tag, 16);
    std::memcpy(keys.toHost, okm, 16);
    std::memcpy(keys.toHostPrefix, okm + 16, 4);
    std::memcpy(keys.fromHost, okm + 20, 16);
    std::memcpy(keys.fromHostPrefix, okm + 36, 4);
    OPENSSL_cleanse(okm, sizeof okm);
    return block;
}

// ---- telegram frames ---------------------------------------------------------------

constexpr size_t kTelegram = 1024, kSealed = 1040, kHeader = 6, kFrame = kHeader + kSealed;

// AES-128-GCM of one direction: the key set once, per telegram only the
// nonce (prefix || counter, big-endian), a 16-byte tag behind the 1024 bytes.
class Direction {
public:
    Direction(bool seal, const uint8_t key[16], const uint8_t prefix[4]) : seal_(seal)
    {
        std::memcpy(nonce_, prefix, 4);
        ctx_ = EVP_CIPHER_CTX_new();
        if (!ctx_ || EVP_CipherInit_ex2(ctx_, EVP_aes_128_gcm(), key, nullptr, seal ? 1 : 0, nullptr) != 1)
            Die("no cipher");
    }
    ~Direction() { EVP_CIPHER_CTX_free(ctx_); }
    Direction(const Direction &) = delete;
    Direction &operator=(const Direction &) = delete;

    // 1024 plain bytes -> 1040 sealed ones.
    void Seal(const uint8_t *plain, uint8_t *sealed)
    {
        int n = 0, fin = 0;
        if (!Start() || EVP_EncryptUpdate(ctx_, sealed, &n, plain, int(kTelegram)) != 1 || n != int(kTelegram) ||
            EVP_EncryptFinal_ex(ctx_, sealed + n, &fin) != 1 ||
            EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_GET_TAG, 16, sealed + kTelegram) != 1)
            Die("a telegram that does not seal");
        ++counter_;
    }
    // 1040 sealed bytes -> 1024 plain ones; a frame that does not open ends
    // the program (no later frame of the session would).
    void Open(const uint8_t *sealed, uint8_t *plain)
    {
        int n = 0, fin = 0;
        if (!Start() || EVP_DecryptUpdate(ctx_, plain, &n, sealed, int(kTelegram)) != 1 || n != int(kTelegram) ||
            EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_SET_TAG, 16, const_cast<uint8_t *>(sealed + kTelegram)) != 1 ||
            EVP_DecryptFinal_ex(ctx_, plain + n, &fin) != 1)
            Die("a host telegram that does not open");
        ++counter_;
    }

private:
    bool Start()
    {
        PutBe64(nonce_ + 4, counter_);
        return EVP_CipherInit_ex2(ctx_, nullptr, nullptr, nonce_, seal_ ? 1 : 0, nullptr) == 1;
    }

    EVP_CIPHER_CTX *ctx_ = nullptr;
    bool seal_;
    uint8_t nonce_[12] = {};
    uint64_t counter_ = 0;
};

// ---- the telegram record -------------------------------------------------------------

// Offsets and widths of the 1024-byte record's fields.
struct Field {
    size_t at, width;
};
constexpr Field kJobKind{0, 1}, kMsgCode{1, 7}, kCompCd{8, 4}, kSubCode{12, 4}, kStamp{16, 14}, kRecCount{30, 2},
    kBlockSeq{32, 7}, kResp{39, 2}, kDir{41, 1}, kRecInfo{42, 22}, kData{64, 960};

// A text left-aligned and blank-filled, cut to the field.
void Put(std::string &t, Field f, const std::string &value)
{
    const size_t n = std::min(value.size(), f.width);
    t.replace(f.at, n, value, 0, n);
    t.replace(f.at + n, f.width - n, f.width - n, ' ');
}

std::string Get(const std::string &t, Field f) { return t.substr(f.at, f.width); }

std::string ZeroPadded(long long value, size_t width)
{
    std::string s = std::to_string(value);
    return s.size() >= width ? s : std::string(width - s.size(), '0') + s;
}

double MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Options {
    int port = 0;
    std::string hostKey, file, date, out, company, password, bank, kind;
};

// ---- the client ---------------------------------------------------------------------

class Peer {
public:
    explicit Peer(const Options &o) : o_(o)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(o.port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0 ||
            ::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
            Die("cannot connect to port " + std::to_string(o.port));
        SessionKeys keys{};
        std::vector<uint8_t> frame = {'S', '0', '0', '1', '2', '8'};
        const std::vector<uint8_t> block = MakeKeyBlock(ReadHostKey(o.hostKey), keys);
        frame.insert(frame.end(), block.begin(), block.end());
        SendAll(frame.data(), frame.size());
        uint8_t answer[8];
        RecvAll(answer, sizeof answer);
        if (std::memcmp(answer, "S00002OK", 8) != 0) Die("the host refused the key block");
        seal_ = std::make_unique<Direction>(true, keys.toHost, keys.toHostPrefix);
        open_ = std::make_unique<Direction>(false, keys.fromHost, keys.fromHostPrefix);
        OPENSSL_cleanse(&keys, sizeof keys);
    }
    ~Peer() { ::close(fd_); }

    void Login()
    {
        std::string t = NewTelegram("0800100", '0');
        Put(t, {kData.at, 10}, o_.password);
        Send(t);
        Expect("0810100");
    }

    // Sends the file: the request, its lines in blocks of whole records, the
    // end with the count of lines.
    double SendFile()
    {
        const auto start = std::chrono::steady_clock::now();
        std::string t = NewTelegram("0700100", o_.kind[0]);
        Put(t, kSubCode, o_.bank);
        Put(t, kDir, "S");
        Send(t);
        const std::string accepted = Expect("0720100");

        const std::vector<std::string> lines = ReadLines(o_.file);
        const size_t recLen = lines.front().size();
        if (recLen < 10 || recLen > kData.width) Die("record length " + std::to_string(recLen) + " in " + o_.file);
        const size_t perBlock = kData.width / recLen;
        std::string records;
        long long seq = 0;
        for (size_t first = 0; first < lines.size(); first += perBlock) {
            const size_t n = std::min(perBlock, lines.size() - first);
            records.clear();
            for (size_t i = first; i < first + n; ++i) {
                if (lines[i].size() != recLen) Die("lines of different lengths in " + o_.file);
                records += lines[i];
            }
            std::string b = NewTelegram("0710100", accepted[kJobKind.at]);
            Put(b, kSubCode, Get(accepted, kCompCd));
            Put(b, kRecCount, ZeroPadded((long long)n, 2));
            Put(b, kBlockSeq, ZeroPadded(++seq, 7));
            Put(b, kDir, "S");
            Put(b, kRecInfo, ZeroPadded((long long)recLen, 3));
            Put(b, kData, records);
            Send(b);
            Expect("0730100");
        }
        std::string end = NewTelegram("0800800", '0');
        Put(end, kDir, "S");
        Put(end, kData, ZeroPadded((long long)lines.size(), 6));
        Send(end);
        Expect("0810800");
        return MsSince(start);
    }

    // Receives the result file into the output file: each block's records
    // written behind each other with CR LF, each block acknowledged, the
    // host's total compared with the records received and confirmed.
    double ReceiveFile()
    {
        const auto start = std::chrono::steady_clock::now();
        std::string t = NewTelegram("0700100", o_.kind[0]);
        Put(t, kSubCode, o_.bank);
        Put(t, kDir, "R");
        Put(t, kData, o_.date + "001");
        Send(t);
        std::FILE *out = std::fopen(o_.out.c_str(), "wb");
        if (!out) Die("cannot write " + o_.out);
        std::vector<char> buffer(1 << 16);
        std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
        long long count = 0;
        std::string block = Expect("0720100"), lines;
        while (Get(block, kMsgCode) != "0800800") {
            const std::string lenText = Get(block, kRecInfo).substr(0, 3), countText = Get(block, kRecCount);
            const size_t recLen = size_t(std::atoi(lenText.c_str())), n = size_t(std::atoi(countText.c_str()));
            if (lenText.find_first_not_of("0123456789") != std::string::npos ||
                countText.find_first_not_of("0123456789") != std::string::npos || recLen == 0 ||
                n * recLen > kData.width)
                Die("a block of " + countText + " records of length " + lenText);
            lines.clear();
            for (size_t i = 0; i < n; ++i) lines.append(block, kData.at + i * recLen, recLen).append("\r\n");
            if (std::fwrite(lines.data(), 1, lines.size(), out) != lines.size()) Die("cannot write " + o_.out);
            count += (long long)n;
            std::string ack = NewTelegram("0710100", block[kJobKind.at]);
            Put(ack, kSubCode, Get(block, kCompCd));
            Put(ack, kDir, "R");
            Send(ack);
            block = Receive();
            const std::string code = Get(block, kMsgCode);
            if ((code != "0730100" && code != "0800800") || Get(block, kResp) != "00")
                Die("unexpected answer " + block.substr(0, kData.at));
        }
        if (std::fclose(out) != 0) Die("cannot write " + o_.out);
        const std::string totalText = Get(block, kData);
        const bool right = std::atoll(totalText.c_str()) == count && totalText.find_first_of("0123456789") == 0;
        std::string end = NewTelegram("0810800", '0');
        Put(end, kResp, right ? "00" : "13");
        Put(end, kDir, "R");
        Put(end, kData, ZeroPadded(count, 6));
        Send(end);
        const double ms = MsSince(start);
        if (!right) Die("the host's total differs from the " + std::to_string(count) + " records received");
        return ms;
    }

private:
    // A client telegram: the code, the job kind, the company, "ZEMA", the
    // local time, no records, block 1, answer 00, blanks elsewhere.
    std::string NewTelegram(const char *code, char jobKind)
    {
        std::string t(kTelegram, ' ');
        t[kJobKind.at] = jobKind;
        Put(t, kMsgCode, code);
        Put(t, kCompCd, o_.company);
        Put(t, kSubCode, "ZEMA");
        const std::time_t now = std::time(nullptr);
        if (now != stampTime_) {
            std::tm local{};
            char text[16];
            ::localtime_r(&now, &local);
            std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
            stamp_ = text;
            stampTime_ = now;
        }
        Put(t, kStamp, stamp_);
        Put(t, kRecCount, "00");
        Put(t, kBlockSeq, "0000001");
        Put(t, kResp, "00");
        return t;
    }

    void Send(const std::string &telegram)
    {
        uint8_t frame[kFrame] = {'D', '0', '1', '0', '4', '0'};
        seal_->Seal(reinterpret_cast<const uint8_t *>(telegram.data()), frame + kHeader);
        SendAll(frame, sizeof frame);
    }

    // The next host telegram, opened.
    std::string Receive()
    {
        uint8_t frame[kFrame];
        RecvAll(frame, sizeof frame);
        if (std::memcmp(frame, "D01040", kHeader) != 0) Die("a host frame that is no telegram");
        std::string t(kTelegram, '\0');
        open_->Open(frame + kHeader, reinterpret_cast<uint8_t *>(t.data()));
        return t;
    }

    // The next host telegram, which must carry `code` and answer 00.
    std::string Expect(const char *code)
    {
        std::string t = Receive();
        if (Get(t, kMsgCode) != code || Get(t, kResp) != "00")
            Die("expected " + std::string(code) + ", got " + t.substr(0, kData.at));
        return t;
    }

    // The lines of a file without their line ends (CR LF or LF).
    static std::vector<std::string> ReadLines(const std::string &path)
    {
        std::FILE *in = std::fopen(path.c_str(), "rb");
        if (!in) Die("cannot read " + path);
        std::string text;
        char chunk[1 << 16];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) text.append(chunk, n);
        const bool failed = std::ferror(in);
        std::fclose(in);
        if (failed) Die("cannot read " + path);
        std::vector<std::string> lines;
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            const size_t stop = end > at && text[end - 1] == '\r' ? end - 1 : end;
            lines.emplace_back(text, at, stop - at);
            at = end + 1;
        }
        if (lines.empty()) Die(path + " is empty");
        return lines;
    }

    void SendAll(const uint8_t *bytes, size_t size)
    {
        for (size_t at = 0; at < size;) {
            const ssize_t n = ::send(fd_, bytes + at, size - at, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) Die("the connection broke while sending");
            at += size_t(n);
        }
    }
    // Exactly `size` bytes, in one recv() when the kernel has them (or gets
    // them before a signal).
    void RecvAll(uint8_t *to, size_t size)
    {
        for (size_t at = 0; at < size;) {
            const ssize_t n = ::recv(fd_, to + at, size - at, MSG_WAITALL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) Die("the host ended the connection");
            at += size_t(n);
        }
    }

    const Options &o_;
    int fd_ = -1;
    std::unique_ptr<Direction> seal_, open_;
    std::string stamp_;
    std::time_t stampTime_ = -1;
};

[[noreturn]] void Usage()
{
    std::fprintf(stderr, "usage: bench_peer --port N --host-key FILE --file F --date yyyymmdd --out O "
                         "--company C --password W --bank B --kind K --serve\n");
    std::exit(2);
}

Options ParseOptions(int argc, char **argv)
{
    Options o;
    std::map<std::string, std::string *> texts = {
        {"--host-key", &o.hostKey}, {"--file", &o.file},         {"--date", &o.date}, {"--out", &o.out},
        {"--company", &o.company},  {"--password", &o.password}, {"--bank", &o.bank}, {"--kind", &o.kind}};
    bool serve = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--serve") {
            serve = true;
        } else if (a == "--port" && i + 1 < argc) {
            o.port = std::atoi(argv[++i]);
        } else if (texts.count(a) && i + 1 < argc) {
            *texts[a] = argv[++i];
        } else {
            Usage();
        }
    }
    for (const auto &[name, value] : texts)
        if (value->empty()) Usage();
    if (!serve || o.port <= 0 || o.port > 65535 || o.date.size() != 8) Usage();
    return o;
}

} // namespace

int main(int argc, char **argv)
{
    const Options options = ParseOptions(argc, argv);
    Peer peer(options);
    peer.Login();
    std::printf("ready\n");
    std::fflush(stdout);
    std::string command;
    while (std::getline(std::cin, command)) {
        if (!command.empty() && command.back() == '\r') command.pop_back();
        if (command == "quit") break;
        if (command == "send")
            std::printf("send %.3f\n", peer.SendFile());
        else if (command == "recv")
            std::printf("recv %.3f\n", peer.ReceiveFile());
        else
            Die("unknown command \"" + command + "\"");
        std::fflush(stdout);
    }
    return 0;
}
