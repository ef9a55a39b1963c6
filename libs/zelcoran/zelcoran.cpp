// Session key exchange and telegram encryption.
//
// GetRSASeedKey makes an ephemeral X25519 key pair, agrees a secret with the
// host's static X25519 key, derives the keys of both directions with
// HKDF-SHA256 and writes them into the caller's context block; the key block
// carries what the host needs to derive the same keys and a time stamp by
// which the host refuses a block it has seen before. Telegrams are sealed
// with AES-128-GCM under a per-direction key, with a nonce made of a
// per-direction prefix and a message counter.
//
// The caller's context block holds the whole session; the library keeps
// beside it, for a few blocks, the AES key schedules of both directions, so
// that a telegram costs little more than its AES-GCM (see "Cipher state
// cache" below).
#include "zelcoran.h"

#include "hostkey.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>

namespace zelcoran {
namespace {

constexpr size_t kContextSize = ZELCORAN_CONTEXT_SIZE;
constexpr size_t kKeyBlockSize = ZELCORAN_KEY_BLOCK_SIZE;
constexpr size_t kPlainSize = ZELCORAN_PLAIN_SIZE;
constexpr size_t kSealedSize = ZELCORAN_SEALED_SIZE;
constexpr size_t kSealedInputSize = ZELCORAN_SEALED_INPUT_SIZE;
constexpr size_t kTagSize = 16;
constexpr size_t kKeySize = 16;
constexpr size_t kPrefixSize = 4;
constexpr size_t kNonceSize = 12;

// Key block layout.
constexpr size_t kBlockMagicAt = 0;    // 4 bytes "ZLC2"
constexpr size_t kBlockKeyIdAt = 4;    // 8 bytes SHA-256(host public key)[0..8)
constexpr size_t kBlockClientAt = 12;  // 32 bytes client ephemeral public key
constexpr size_t kBlockSaltAt = 44;    // 32 bytes HKDF salt
constexpr size_t kBlockStampAt = 76;   // 8 bytes milliseconds since 1970-01-01 UTC, big-endian
constexpr size_t kBlockConfirmAt = 84; // 16 bytes HMAC-SHA256(confirm key, bytes 0..83)[0..16)
constexpr size_t kBlockPadAt = 100;    // 28 zero bytes
constexpr uint8_t kBlockMagic[4] = {'Z', 'L', 'C', '2'};

// HKDF info: the label, the client's ephemeral key, the host key and the
// block's stamp, so that a block with another stamp never gives the same
// keys (a salt the host has forgotten can come again only with a newer
// stamp). HKDF output: client->host key and nonce prefix, host->client key
// and nonce prefix, key-confirmation key.
constexpr char kInfoLabel[] = "ZLC2 session keys";
constexpr size_t kInfoLabelSize = sizeof kInfoLabel - 1;
constexpr size_t kInfoSize = kInfoLabelSize + 32 + 32 + 8;
constexpr size_t kOkmSize = 2 * (kKeySize + kPrefixSize) + 32;

// Context block layout. Bytes 0..72 hold the session; the rest stays zero
// and is never read.
constexpr size_t kCtxMagicAt = 0;        // 8 bytes
constexpr size_t kCtxSendKeyAt = 8;      // client->host key
constexpr size_t kCtxRecvKeyAt = 24;     // host->client key
constexpr size_t kCtxSendPrefixAt = 40;  // client->host nonce prefix
constexpr size_t kCtxRecvPrefixAt = 44;  // host->client nonce prefix
constexpr size_t kCtxSendCounterAt = 48; // next counter to send, big-endian
constexpr size_t kCtxRecvCounterAt = 56; // next counter expected, big-endian
constexpr size_t kCtxCheckedSize = 64;   // bytes covered by the check value
constexpr size_t kCtxCheckAt = 64;       // 8 bytes ContextCheck(bytes 0..63), big-endian
constexpr size_t kCtxStateSize = 72;
constexpr uint8_t kCtxMagic[8] = {'Z', 'L', 'C', 'C', 'T', 'X', '0', '2'};

static_assert(kBlockPadAt + 28 == kKeyBlockSize);
static_assert(kCtxRecvKeyAt == kCtxSendKeyAt + kKeySize); // the keys compared as one
static_assert(kCtxCheckAt + 8 == kCtxStateSize && kCtxStateSize <= kContextSize);

struct Session {
    uint8_t sendKey[kKeySize];
    uint8_t sendPrefix[kPrefixSize];
    uint8_t recvKey[kKeySize];
    uint8_t recvPrefix[kPrefixSize];

    ~Session() { OPENSSL_cleanse(this, sizeof *this); }
};

void PutBe64(uint8_t *p, uint64_t v)
{
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<uint8_t>(v);
        v >>= 8;
    }
}

uint64_t GetBe64(const uint8_t *p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
    return v;
}

uint64_t GetLe64(const uint8_t *p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

bool Sha256(const uint8_t *data, size_t len, uint8_t out[32])
{
    unsigned int outLen = 0;
    return EVP_Digest(data, len, out, &outLen, EVP_sha256(), nullptr) == 1 && outLen == 32;
}

// SipHash-2-4 of the context's first 64 bytes under the fixed key "Zelcoran
// context": a check against damage and against memory that never held a
// session, not a seal (whoever can write the block can read its keys). Its
// cost is that of 64 bytes, whatever the block holds.
uint64_t ContextCheck(const uint8_t *ctx)
{
    static constexpr uint8_t kKey[16] = {'Z', 'e', 'l', 'c', 'o', 'r', 'a', 'n',
                                         ' ', 'c', 'o', 'n', 't', 'e', 'x', 't'};
    const uint64_t k0 = GetLe64(kKey), k1 = GetLe64(kKey + 8);
    uint64_t v0 = k0 ^ 0x736f6d6570736575u, v1 = k1 ^ 0x646f72616e646f6du;
    uint64_t v2 = k0 ^ 0x6c7967656e657261u, v3 = k1 ^ 0x7465646279746573u;
    const auto rotl = [](uint64_t x, int b) { return x << b | x >> (64 - b); };
    const auto rounds = [&](int n) {
        for (int i = 0; i < n; ++i) {
            v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
            v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
            v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
            v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
        }
    };
    const auto absorb = [&](uint64_t m) {
        v3 ^= m;
        rounds(2);
        v0 ^= m;
    };
    for (size_t i = 0; i < kCtxCheckedSize; i += 8) absorb(GetLe64(ctx + i));
    absorb(uint64_t(kCtxCheckedSize) << 56); // the length; no bytes left over
    v2 ^= 0xff;
    rounds(4);
    return v0 ^ v1 ^ v2 ^ v3;
}

// Whether a context block holds a session: false for a block that was never
// initialised, holds no session or was damaged.
bool HoldsSession(const uint8_t *ctx)
{
    if (CRYPTO_memcmp(ctx + kCtxMagicAt, kCtxMagic, sizeof kCtxMagic) != 0) return false;
    uint8_t check[8];
    PutBe64(check, ContextCheck(ctx));
    return CRYPTO_memcmp(ctx + kCtxCheckAt, check, sizeof check) == 0;
}

void StoreSession(uint8_t *ctx, const Session &s)
{
    std::memcpy(ctx + kCtxMagicAt, kCtxMagic, sizeof kCtxMagic);
    std::memcpy(ctx + kCtxSendKeyAt, s.sendKey, kKeySize);
    std::memcpy(ctx + kCtxSendPrefixAt, s.sendPrefix, kPrefixSize);
    std::memcpy(ctx + kCtxRecvKeyAt, s.recvKey, kKeySize);
    std::memcpy(ctx + kCtxRecvPrefixAt, s.recvPrefix, kPrefixSize);
    PutBe64(ctx + kCtxSendCounterAt, 0);
    PutBe64(ctx + kCtxRecvCounterAt, 0);
    PutBe64(ctx + kCtxCheckAt, ContextCheck(ctx));
}

// ---- Cipher state cache ------------------------------------------------------
//
// For the last few context blocks used, the AES-128-GCM cipher contexts of
// both directions with their key schedules, so that a telegram only sets
// its nonce. The cache only saves work: a slot serves a block only while
// the block's session bytes are exactly those the slot last saw there (its
// image), and the block alone decides what happens. A block that holds no
// session is refused before a slot is made for it; a block copied
// elsewhere, restored or given a new session gets cipher contexts made from
// its own keys. Wiping a block, or starting a new session in it, frees
// every slot of its session, also one made for a copy of it at another
// address. A block the caller frees without wiping keeps its slot only
// until the slot is needed for another block. One lock guards the cache,
// so blocks used from different threads do not disturb each other.

constexpr size_t kSlots = 4;

struct Slot {
    const uint8_t *owner = nullptr; // the block served; nullptr: free
    uint8_t image[kCtxStateSize] = {};
    EVP_CIPHER_CTX *send = nullptr;
    EVP_CIPHER_CTX *recv = nullptr;
    uint64_t lastUse = 0;
};

struct Cache {
    std::mutex lock;
    EVP_CIPHER *gcm = nullptr; // fetched once for the process
    Slot slots[kSlots];
    uint64_t uses = 0;
};

// Never destroyed: what it holds is freed by wipes and evictions, and at
// the end of the process with it.
constinit Cache g_cache;

// Frees a slot's cipher contexts (OpenSSL clears their key schedules) and
// clears its copy of the session.
void Release(Slot &slot)
{
    EVP_CIPHER_CTX_free(slot.send);
    EVP_CIPHER_CTX_free(slot.recv);
    slot.send = slot.recv = nullptr;
    OPENSSL_cleanse(slot.image, sizeof slot.image);
    slot.owner = nullptr;
    slot.lastUse = 0;
}

// Frees the slots of the block at ctx and of its session wherever a copy of
// it was used. Called under the cache's lock.
void Forget(const uint8_t *ctx)
{
    for (Slot &slot : g_cache.slots) {
        if (slot.owner
            && (slot.owner == ctx
                || std::memcmp(slot.image + kCtxSendKeyAt, ctx + kCtxSendKeyAt, 2 * kKeySize) == 0))
            Release(slot);
    }
}

// The slot serving ctx, made from the block's keys when no slot holds the
// block's current state; nullptr when the block holds no session or the
// cipher contexts cannot be made. Called under the cache's lock.
Slot *Acquire(const uint8_t *ctx)
{
    Slot *victim = &g_cache.slots[0];
    for (Slot &slot : g_cache.slots) {
        if (slot.owner == ctx) {
            if (std::memcmp(slot.image, ctx, kCtxStateSize) == 0) {
                slot.lastUse = ++g_cache.uses;
                return &slot;
            }
            Release(slot);
        }
        if (slot.lastUse < victim->lastUse) victim = &slot; // a free slot, or the one unused longest
    }
    if (!HoldsSession(ctx)) return nullptr;
    Release(*victim);
    if (!g_cache.gcm) g_cache.gcm = EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr);
    victim->send = EVP_CIPHER_CTX_new();
    victim->recv = EVP_CIPHER_CTX_new();
    if (!g_cache.gcm || !victim->send || !victim->recv
        || EVP_EncryptInit_ex2(victim->send, g_cache.gcm, ctx + kCtxSendKeyAt, nullptr, nullptr) != 1
        || EVP_DecryptInit_ex2(victim->recv, g_cache.gcm, ctx + kCtxRecvKeyAt, nullptr, nullptr) != 1) {
        Release(*victim);
        return nullptr;
    }
    victim->owner = ctx;
    std::memcpy(victim->image, ctx, kCtxStateSize);
    victim->lastUse = ++g_cache.uses;
    return victim;
}

// The nonce of a direction's next telegram; false when its counter is used
// up.
bool NextNonce(const uint8_t *ctx, size_t prefixAt, size_t counterAt, uint8_t nonce[kNonceSize])
{
    std::memcpy(nonce, ctx + prefixAt, kPrefixSize);
    std::memcpy(nonce + kPrefixSize, ctx + counterAt, 8);
    return GetBe64(ctx + counterAt) != UINT64_MAX;
}

// Counts a direction's telegram in the block and in its slot's image.
void Advance(uint8_t *ctx, size_t counterAt, Slot &slot)
{
    PutBe64(ctx + counterAt, GetBe64(ctx + counterAt) + 1);
    PutBe64(ctx + kCtxCheckAt, ContextCheck(ctx));
    std::memcpy(slot.image, ctx, kCtxStateSize);
}

// AES-128-GCM over len bytes with a cipher context keyed for sealing, no
// additional data; writes len bytes and then the 16-byte tag.
bool GcmSeal(EVP_CIPHER_CTX *c, const uint8_t nonce[kNonceSize], const uint8_t *in, size_t len,
             uint8_t *out)
{
    int n = 0, fin = 0;
    return EVP_EncryptInit_ex2(c, nullptr, nullptr, nonce, nullptr) == 1
           && EVP_EncryptUpdate(c, out, &n, in, static_cast<int>(len)) == 1
           && static_cast<size_t>(n) == len
           && EVP_EncryptFinal_ex(c, out + n, &fin) == 1 && fin == 0
           && EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_GET_TAG, kTagSize, out + len) == 1;
}

// Inverse of GcmSeal with a context keyed for opening: in holds len cipher
// bytes and then the tag. Writes len plain bytes only into out; out must be
// discarded when this fails.
bool GcmOpen(EVP_CIPHER_CTX *c, const uint8_t nonce[kNonceSize], const uint8_t *in, size_t len,
             uint8_t *out)
{
    uint8_t tag[kTagSize];
    std::memcpy(tag, in + len, kTagSize);
    int n = 0, fin = 0;
    return EVP_DecryptInit_ex2(c, nullptr, nullptr, nonce, nullptr) == 1
           && EVP_DecryptUpdate(c, out, &n, in, static_cast<int>(len)) == 1
           && static_cast<size_t>(n) == len
           && EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_SET_TAG, kTagSize, tag) == 1
           && EVP_DecryptFinal_ex(c, out + n, &fin) == 1 && fin == 0;
}

constexpr bool kSeal = true, kOpen = false;

// Seals a telegram for the host (kSeal) or opens one from it (kOpen) with
// its direction's next counter, and counts it in the block. False, with the
// block unchanged, when the block holds no session, the counter is used up
// or the frame does not open; no cipher state is kept after a failure.
bool OneTelegram(uint8_t *ctx, bool seal, const uint8_t *in, uint8_t *out)
{
    const size_t prefixAt = seal ? kCtxSendPrefixAt : kCtxRecvPrefixAt;
    const size_t counterAt = seal ? kCtxSendCounterAt : kCtxRecvCounterAt;
    std::lock_guard lock(g_cache.lock);
    Slot *slot = Acquire(ctx);
    uint8_t nonce[kNonceSize];
    const bool ok = slot && NextNonce(ctx, prefixAt, counterAt, nonce)
                    && (seal ? GcmSeal(slot->send, nonce, in, kPlainSize, out)
                             : GcmOpen(slot->recv, nonce, in, kPlainSize, out));
    if (ok)
        Advance(ctx, counterAt, *slot);
    else if (slot)
        Release(*slot);
    return ok;
}

// Makes the ephemeral key pair and the shared secret with the host key.
bool Agree(const uint8_t hostPub[32], uint8_t clientPub[32], uint8_t secret[32])
{
    EVP_PKEY *eph = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    EVP_PKEY *peer = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, hostPub, 32);
    EVP_PKEY_CTX *dc = eph ? EVP_PKEY_CTX_new(eph, nullptr) : nullptr;
    size_t pubLen = 32, secretLen = 32;
    bool ok = eph && peer && dc
              && EVP_PKEY_get_raw_public_key(eph, clientPub, &pubLen) == 1 && pubLen == 32
              && EVP_PKEY_derive_init(dc) == 1
              && EVP_PKEY_derive_set_peer(dc, peer) == 1
              && EVP_PKEY_derive(dc, secret, &secretLen) == 1 && secretLen == 32;
    EVP_PKEY_CTX_free(dc);
    EVP_PKEY_free(peer);
    EVP_PKEY_free(eph);
    return ok;
}

bool Hkdf(const uint8_t *ikm, size_t ikmLen, const uint8_t *salt, size_t saltLen,
          const uint8_t *info, size_t infoLen, uint8_t *out, size_t outLen)
{
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX *kc = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    bool ok = false;
    if (kc) {
        char digest[] = "SHA256";
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<uint8_t *>(ikm), ikmLen),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<uint8_t *>(salt), saltLen),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<uint8_t *>(info), infoLen),
            OSSL_PARAM_construct_end(),
        };
        ok = EVP_KDF_derive(kc, out, outLen, params) == 1;
    }
    EVP_KDF_CTX_free(kc);
    EVP_KDF_free(kdf);
    return ok;
}

bool HmacSha256(const uint8_t *key, size_t keyLen, const uint8_t *data, size_t len, uint8_t out[32])
{
    size_t outLen = 0;
    return EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key, keyLen, data, len, out, 32,
                     &outLen)
               != nullptr
           && outLen == 32;
}

// The wall clock in whole milliseconds since 1970-01-01 UTC; false when
// the clock cannot be read or stands before 1970.
bool WallClockMs(uint64_t &ms)
{
    timespec ts{};
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return false;
    ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return true;
}

// Builds the key block and the session; false on any failure.
bool NewSession(const uint8_t hostPub[32], uint8_t block[kKeyBlockSize], Session &s)
{
    uint8_t clientPub[32], secret[32], salt[32], digest[32], okm[kOkmSize], mac[32];
    uint8_t info[kInfoSize];
    uint64_t stamp = 0;
    bool ok = Agree(hostPub, clientPub, secret) && RAND_bytes(salt, sizeof salt) == 1
              && Sha256(hostPub, 32, digest) && WallClockMs(stamp);
    if (ok) {
        std::memcpy(info, kInfoLabel, kInfoLabelSize);
        std::memcpy(info + kInfoLabelSize, clientPub, 32);
        std::memcpy(info + kInfoLabelSize + 32, hostPub, 32);
        PutBe64(info + kInfoLabelSize + 64, stamp);
        ok = Hkdf(secret, sizeof secret, salt, sizeof salt, info, sizeof info, okm, sizeof okm);
    }
    if (ok) {
        std::memset(block, 0, kKeyBlockSize);
        std::memcpy(block + kBlockMagicAt, kBlockMagic, sizeof kBlockMagic);
        std::memcpy(block + kBlockKeyIdAt, digest, 8);
        std::memcpy(block + kBlockClientAt, clientPub, 32);
        std::memcpy(block + kBlockSaltAt, salt, 32);
        PutBe64(block + kBlockStampAt, stamp);
        ok = HmacSha256(okm + 40, 32, block, kBlockConfirmAt, mac);
        std::memcpy(block + kBlockConfirmAt, mac, 16);
    }
    if (ok) {
        std::memcpy(s.sendKey, okm, kKeySize);
        std::memcpy(s.sendPrefix, okm + 16, kPrefixSize);
        std::memcpy(s.recvKey, okm + 20, kKeySize);
        std::memcpy(s.recvPrefix, okm + 36, kPrefixSize);
    }
    OPENSSL_cleanse(secret, sizeof secret);
    OPENSSL_cleanse(okm, sizeof okm);
    OPENSSL_cleanse(mac, sizeof mac);
    return ok;
}

} // namespace
} // namespace zelcoran

using namespace zelcoran;

extern "C" int GetRSASeedKey(unsigned char *ctx, unsigned char *keyBlock)
{
    if (keyBlock) std::memset(keyBlock, 0, kKeyBlockSize);
    if (!ctx || !keyBlock) return -1;
    {
        std::lock_guard lock(g_cache.lock);
        Forget(ctx);
    }
    OPENSSL_cleanse(ctx, kContextSize);

    uint8_t hostPub[32];
    if (!LoadHostPublicKey(hostPub)) return -2;

    uint8_t block[kKeyBlockSize];
    Session s;
    if (!NewSession(hostPub, block, s)) return -3;
    StoreSession(ctx, s);
    std::memcpy(keyBlock, block, kKeyBlockSize);
    return static_cast<int>(kKeyBlockSize);
}

extern "C" int rs_Encrypt(unsigned char *ctx, const unsigned char *plain, int len, unsigned char *out)
{
    if (!out) return 0;
    // The frame goes on the wire as it is: nothing in it to clear afterwards.
    uint8_t sealed[kSealedSize];
    const bool ok = ctx && plain && len == static_cast<int>(kPlainSize) && OneTelegram(ctx, kSeal, plain, sealed);
    if (ok)
        std::memcpy(out, sealed, kSealedSize);
    else
        std::memset(out, 0, kSealedSize);
    return ok ? static_cast<int>(kSealedSize) : 0;
}

extern "C" int rs_Decrypt(unsigned char *ctx, const unsigned char *in, int len, unsigned char *out)
{
    if (!out) return 0;
    uint8_t plain[kPlainSize];
    const bool ok = ctx && in && len == static_cast<int>(kSealedInputSize) && in[kSealedSize] == 0
                    && OneTelegram(ctx, kOpen, in, plain);
    if (ok) {
        std::memcpy(out, plain, kPlainSize);
        out[kPlainSize] = 0;
    } else {
        std::memset(out, 0, kSealedInputSize);
    }
    OPENSSL_cleanse(plain, sizeof plain);
    return ok ? static_cast<int>(kPlainSize) : 0;
}

extern "C" void ZelcoranWipe(unsigned char *ctx)
{
    if (!ctx) return;
    {
        std::lock_guard lock(g_cache.lock);
        Forget(ctx);
    }
    OPENSSL_cleanse(ctx, kContextSize);
}
