// Client library against the host side: round trips and every way a frame
// must fail to open.
#include "cryptofix.h"

#include <deque>

using namespace zlctest;

namespace {

class Session : public Link {};

TEST_F(Session, TelegramsOfALongTransferRoundTripInBothDirectionsUntilTheWipe)
{
    connect();
    // As many telegrams as a long transfer, the client sending one to three
    // requests before each answer, every one checked by the host.
    constexpr int kRounds = 1500;
    uint64_t requests = 0;
    for (int i = 0; i < kRounds; ++i) {
        for (int r = 0; r <= i % 3; ++r, ++requests) {
            Bytes request = Telegram(i + r);
            Bytes frame = seal(request);
            ASSERT_NE(Bytes(frame.begin(), frame.begin() + 1024), request) << "frame carries the plain text";
            Bytes got;
            ASSERT_TRUE(hostOpen(frame, got)) << "request " << requests;
            ASSERT_EQ(got, request);
        }

        Bytes answer = Telegram(100 + i);
        Bytes out;
        ASSERT_EQ(open(hostSeal(answer), out), 1024) << "answer " << i;
        ASSERT_EQ(Bytes(out.begin(), out.begin() + 1024), answer);
        ASSERT_EQ(out[1024], 0) << "plain text is zero-terminated";
    }
    EXPECT_EQ(host.recvCounter(), requests);
    EXPECT_EQ(host.sendCounter(), uint64_t(kRounds));

    // The wipe ends the session in both directions.
    ZelcoranWipe(ctx.data());
    EXPECT_TRUE(AllZero(ctx));
    Bytes sealed(ZELCORAN_SEALED_SIZE, 0x77);
    EXPECT_EQ(rs_Encrypt(ctx.data(), Telegram(1).data(), 1024, sealed.data()), 0);
    EXPECT_TRUE(AllZero(sealed));
    Bytes out;
    EXPECT_EQ(open(hostSeal(Telegram(2)), out), 0);
    EXPECT_TRUE(AllZero(out));
}

TEST_F(Session, FlippedBitInCiphertextOrTagFailsAndLeavesCounter)
{
    connect();
    Bytes answer = Telegram(7);
    Bytes frame = hostSeal(answer);
    for (size_t pos : {size_t(0), size_t(500), size_t(1023), size_t(1024), size_t(1039)}) {
        Bytes bad = frame;
        bad[pos] ^= 0x01;
        Bytes out;
        EXPECT_EQ(open(bad, out), 0) << "client, byte " << pos;
        EXPECT_TRUE(AllZero(out)) << "client output not zeroed, byte " << pos;
    }
    // The genuine frame still opens: failures do not advance the counter.
    Bytes out;
    ASSERT_EQ(open(frame, out), 1024);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 1024), answer);

    Bytes request = seal(Telegram(8));
    for (size_t pos : {size_t(3), size_t(1023), size_t(1030)}) {
        Bytes bad = request;
        bad[pos] ^= 0x80;
        Bytes got;
        EXPECT_FALSE(hostOpen(bad, got)) << "host, byte " << pos;
        EXPECT_TRUE(AllZero(got));
    }
    Bytes got;
    EXPECT_TRUE(hostOpen(request, got));
}

TEST_F(Session, ReplayedFrameFails)
{
    connect();
    Bytes frame = hostSeal(Telegram(1));
    Bytes out;
    ASSERT_EQ(open(frame, out), 1024);
    EXPECT_EQ(open(frame, out), 0);
    EXPECT_TRUE(AllZero(out));

    Bytes request = seal(Telegram(2));
    Bytes got;
    ASSERT_TRUE(hostOpen(request, got));
    EXPECT_FALSE(hostOpen(request, got));
    EXPECT_TRUE(AllZero(got));
}

TEST_F(Session, ReorderedFrameFailsButTheRightOrderStillWorks)
{
    connect();
    Bytes first = hostSeal(Telegram(1));
    Bytes second = hostSeal(Telegram(2));
    Bytes out;
    EXPECT_EQ(open(second, out), 0);
    EXPECT_TRUE(AllZero(out));
    ASSERT_EQ(open(first, out), 1024);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 1024), Telegram(1));
    ASSERT_EQ(open(second, out), 1024);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 1024), Telegram(2));

    Bytes a = seal(Telegram(3));
    Bytes b = seal(Telegram(4));
    Bytes got;
    EXPECT_FALSE(hostOpen(b, got));
    EXPECT_TRUE(hostOpen(a, got));
    EXPECT_TRUE(hostOpen(b, got));
}

TEST_F(Session, FrameFromAnotherSessionFails)
{
    connect();
    Bytes otherCtx(ZELCORAN_CONTEXT_SIZE, 0);
    hostsim::HostSession otherHost(hostsim::HostKey::demo());
    connect(otherCtx, otherHost);

    // Both sessions are at counter 0, so only the keys tell them apart.
    Bytes foreign = hostSeal(Telegram(1), &otherHost);
    Bytes out;
    EXPECT_EQ(open(foreign, out), 0);
    EXPECT_TRUE(AllZero(out));
    Bytes foreignRequest = seal(Telegram(2), &otherCtx);
    Bytes got;
    EXPECT_FALSE(hostOpen(foreignRequest, got));
    EXPECT_TRUE(AllZero(got));

    // A new key exchange on the same context ends the old session.
    Bytes stale = hostSeal(Telegram(3));
    connect();
    EXPECT_EQ(open(stale, out), 0);
}

TEST_F(Session, OwnFrameDoesNotOpenInTheOtherDirection)
{
    connect();
    Bytes frame = seal(Telegram(1));
    frame.push_back(0);
    Bytes out;
    EXPECT_EQ(open(frame, out), 0);
    EXPECT_TRUE(AllZero(out));
}

TEST_F(Session, UninitialisedOrDamagedContextFailsCleanly)
{
    Bytes plain = Telegram(1);
    Bytes frame(ZELCORAN_SEALED_INPUT_SIZE, 0x11);
    frame[1040] = 0;
    for (uint8_t fill : {uint8_t(0x00), uint8_t(0xCD), uint8_t(0xFF)}) {
        Bytes raw(ZELCORAN_CONTEXT_SIZE, fill);
        Bytes sealed(ZELCORAN_SEALED_SIZE, 0x77);
        EXPECT_EQ(rs_Encrypt(raw.data(), plain.data(), 1024, sealed.data()), 0);
        EXPECT_TRUE(AllZero(sealed));
        Bytes out(ZELCORAN_SEALED_INPUT_SIZE, 0x77);
        EXPECT_EQ(rs_Decrypt(raw.data(), frame.data(), 1041, out.data()), 0);
        EXPECT_TRUE(AllZero(out));
    }

    // A session whose counters or keys were overwritten is refused too.
    connect();
    Bytes damaged = ctx;
    damaged[50] ^= 1; // send counter
    Bytes sealed(ZELCORAN_SEALED_SIZE, 0x77);
    EXPECT_EQ(rs_Encrypt(damaged.data(), plain.data(), 1024, sealed.data()), 0);
    EXPECT_TRUE(AllZero(sealed));
    damaged = ctx;
    damaged[10] ^= 1; // key
    Bytes out(ZELCORAN_SEALED_INPUT_SIZE, 0x77);
    Bytes answer = hostSeal(Telegram(1));
    EXPECT_EQ(rs_Decrypt(damaged.data(), answer.data(), 1041, out.data()), 0);
    EXPECT_TRUE(AllZero(out));

    // The same in the block whose session is in use; once mended, it goes
    // on where it stood.
    ASSERT_EQ(open(answer, out), 1024);
    for (size_t pos : {size_t(3), size_t(30), size_t(60), size_t(66)}) { // marker, key, counter, check value
        ctx[pos] ^= 0x20;
        EXPECT_EQ(rs_Encrypt(ctx.data(), plain.data(), 1024, sealed.data()), 0) << pos;
        EXPECT_TRUE(AllZero(sealed));
        ctx[pos] ^= 0x20;
    }
    Bytes got;
    EXPECT_TRUE(hostOpen(seal(plain), got));
    ASSERT_EQ(open(hostSeal(Telegram(2)), out), 1024);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 1024), Telegram(2));
}

TEST_F(Session, WipeClearsTheWholeContextAndEndsTheSession)
{
    // A second host takes the same key block (a replay cache of its own), so
    // that frames under the wiped session's keys can still be made.
    hostsim::KeyGuard otherGuard{hostsim::WallClockMs()};
    hostsim::HostSession oldKeys(hostsim::HostKey::demo());
    Bytes block(ZELCORAN_KEY_BLOCK_SIZE, 0);
    ASSERT_EQ(GetRSASeedKey(ctx.data(), block.data()), 128);
    ASSERT_TRUE(host.acceptKeyBlock(block.data(), guard));
    ASSERT_TRUE(oldKeys.acceptKeyBlock(block.data(), otherGuard));
    Bytes out, got;
    ASSERT_EQ(open(hostSeal(Telegram(1)), out), 1024);
    ASSERT_TRUE(hostOpen(seal(Telegram(2)), got));

    ASSERT_FALSE(AllZero(ctx));
    ZelcoranWipe(ctx.data());
    EXPECT_TRUE(AllZero(ctx));
    Bytes sealed(ZELCORAN_SEALED_SIZE, 0x77);
    EXPECT_EQ(rs_Encrypt(ctx.data(), Telegram(1).data(), 1024, sealed.data()), 0);
    EXPECT_TRUE(AllZero(sealed));
    EXPECT_EQ(open(hostSeal(Telegram(3)), out), 0);
    EXPECT_TRUE(AllZero(out));
    ZelcoranWipe(nullptr);

    // A new session in the same block: nothing of the old keys is used in
    // either direction, also where both sessions stand at counter 0.
    connect();
    EXPECT_EQ(open(hostSeal(Telegram(4), &oldKeys), out), 0);
    EXPECT_TRUE(AllZero(out));
    Bytes request = seal(Telegram(5));
    Bytes old(ZELCORAN_PLAIN_SIZE);
    EXPECT_FALSE(oldKeys.decrypt(request.data(), old.data()));
    ASSERT_TRUE(hostOpen(request, got));
    EXPECT_EQ(got, Telegram(5));
    ASSERT_EQ(open(hostSeal(Telegram(6)), out), 1024);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 1024), Telegram(6));
}

// More sessions than the library keeps cipher state for, used in turn, and
// a session moved to another block: every block goes on with its own keys
// and counters.
TEST_F(Session, SessionsUsedInTurnAndMovedToAnotherBlockKeepTheirKeysAndCounters)
{
    constexpr size_t kSessions = 6;
    std::vector<Bytes> contexts(kSessions, Bytes(ZELCORAN_CONTEXT_SIZE, 0xCD));
    std::deque<hostsim::HostSession> hosts;
    for (Bytes &context : contexts) connect(context, hosts.emplace_back(hostsim::HostKey::demo()));
    const auto roundTrip = [&](size_t k, int seed) {
        Bytes got(ZELCORAN_PLAIN_SIZE), out;
        EXPECT_TRUE(hosts[k].decrypt(seal(Telegram(seed), &contexts[k]).data(), got.data())) << k;
        EXPECT_EQ(got, Telegram(seed)) << k;
        EXPECT_EQ(open(hostSeal(Telegram(seed + 1), &hosts[k]), out, &contexts[k]), 1024) << k;
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 1024), Telegram(seed + 1)) << k;
    };
    for (int round = 0; round < 10; ++round)
        for (size_t k = 0; k < kSessions; ++k) roundTrip(k, round * 10 + static_cast<int>(k));

    // The first session moves: its bytes are copied to a new block and the
    // old block is wiped. The second block is given over to a new session,
    // as memory freed without a wipe and used again would be.
    Bytes moved = contexts[0];
    ZelcoranWipe(contexts[0].data());
    contexts[0] = std::move(moved); // the old block is freed
    contexts[1].assign(ZELCORAN_CONTEXT_SIZE, 0xCD);
    Bytes sealed(ZELCORAN_SEALED_SIZE, 0x77);
    EXPECT_EQ(rs_Encrypt(contexts[1].data(), Telegram(1).data(), 1024, sealed.data()), 0);
    EXPECT_TRUE(AllZero(sealed));
    connect(contexts[1], hosts[1]);
    for (int round = 10; round < 15; ++round)
        for (size_t k = 0; k < kSessions; ++k) roundTrip(k, round * 10 + static_cast<int>(k));
    EXPECT_EQ(hosts[0].recvCounter(), 15u);
    EXPECT_EQ(hosts[1].recvCounter(), 5u);
}

TEST_F(Session, WrongLengthsAndMissingBuffersAreRefused)
{
    connect();
    Bytes plain = Telegram(1);
    Bytes sealed(ZELCORAN_SEALED_SIZE, 0x77);
    for (int len : {0, 1023, 1025, -1}) {
        EXPECT_EQ(rs_Encrypt(ctx.data(), plain.data(), len, sealed.data()), 0) << len;
        EXPECT_TRUE(AllZero(sealed));
    }
    EXPECT_EQ(rs_Encrypt(ctx.data(), nullptr, 1024, sealed.data()), 0);
    EXPECT_EQ(rs_Encrypt(nullptr, plain.data(), 1024, sealed.data()), 0);
    EXPECT_EQ(rs_Encrypt(ctx.data(), plain.data(), 1024, nullptr), 0);

    Bytes frame = hostSeal(Telegram(2));
    Bytes out(ZELCORAN_SEALED_INPUT_SIZE, 0x77);
    for (int len : {1040, 1042, 0}) {
        out.assign(out.size(), 0x77);
        EXPECT_EQ(rs_Decrypt(ctx.data(), frame.data(), len, out.data()), 0) << len;
        EXPECT_TRUE(AllZero(out));
    }
    Bytes trailing = frame;
    trailing[1040] = 'X';
    EXPECT_EQ(rs_Decrypt(ctx.data(), trailing.data(), 1041, out.data()), 0);
    EXPECT_TRUE(AllZero(out));
    EXPECT_EQ(rs_Decrypt(nullptr, frame.data(), 1041, out.data()), 0);
    EXPECT_EQ(rs_Decrypt(ctx.data(), nullptr, 1041, out.data()), 0);
    EXPECT_EQ(rs_Decrypt(ctx.data(), frame.data(), 1041, nullptr), 0);

    // None of the refused calls used up the first frame or the send counter.
    ASSERT_EQ(rs_Decrypt(ctx.data(), frame.data(), 1041, out.data()), 1024);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 1024), Telegram(2));
    Bytes got;
    EXPECT_TRUE(hostOpen(seal(plain), got));

    Bytes block(ZELCORAN_KEY_BLOCK_SIZE, 0x33);
    EXPECT_LT(GetRSASeedKey(nullptr, block.data()), 1);
    EXPECT_TRUE(AllZero(block));
    EXPECT_LT(GetRSASeedKey(ctx.data(), nullptr), 1);
}

} // namespace
