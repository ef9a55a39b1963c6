// Cost of the session-key exchange and of one telegram each way.
#include "hostcrypto.h"
#include "zelcoran.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The client library needs the host's public key file: a working folder of
// the benchmark's own holds the demo host's.
char g_dir[] = "/tmp/fm_bench_crypto_XXXXXX";
std::string g_keyFile;

void RemoveWorkingFolder()
{
    std::remove(g_keyFile.c_str());
    rmdir(g_dir);
}

bool UseDemoHostKey()
{
    static const bool ok = [] {
        if (!mkdtemp(g_dir)) return false;
        g_keyFile = std::string(g_dir) + "/" + hostsim::kHostPublicKeyFileName;
        std::atexit(RemoveWorkingFolder);
        return hostsim::HostKey::demo().writePublicKeyFile(g_keyFile) && chdir(g_dir) == 0;
    }();
    return ok;
}

// Client key block and the host's acceptance of it.
void BM_KeyExchange(benchmark::State &state)
{
    Bytes ctx(ZELCORAN_CONTEXT_SIZE), block(ZELCORAN_KEY_BLOCK_SIZE);
    hostsim::HostSession host(hostsim::HostKey::demo());
    // The replay cache is part of the host's cost; unbounded here so that
    // long runs are not refused.
    hostsim::KeyGuard guard(hostsim::WallClockMs(), hostsim::kKeyWindowMs, SIZE_MAX);
    if (!UseDemoHostKey()) state.SkipWithError("no working folder with the host key");
    for (auto _ : state) {
        if (GetRSASeedKey(ctx.data(), block.data()) != 128 || !host.acceptKeyBlock(block.data(), guard)) {
            state.SkipWithError("key exchange failed");
            break;
        }
    }
}
BENCHMARK(BM_KeyExchange);

// A client context with a session the demo host has taken.
struct Connected {
    Bytes ctx = Bytes(ZELCORAN_CONTEXT_SIZE);
    hostsim::HostSession host{hostsim::HostKey::demo()};
    hostsim::KeyGuard guard{hostsim::WallClockMs()};
    bool ok = start();

    bool start()
    {
        Bytes block(ZELCORAN_KEY_BLOCK_SIZE);
        return UseDemoHostKey() && GetRSASeedKey(ctx.data(), block.data()) == 128
               && host.acceptKeyBlock(block.data(), guard);
    }
};

// One telegram client -> host and one host -> client: encrypt and decrypt
// on both sides.
void BM_TelegramRoundTrip(benchmark::State &state)
{
    Connected c;
    if (!c.ok) state.SkipWithError("key exchange failed");
    Bytes plain(ZELCORAN_PLAIN_SIZE, 'A'), sealed(ZELCORAN_SEALED_INPUT_SIZE, 0), opened(ZELCORAN_SEALED_INPUT_SIZE);
    for (auto _ : state) {
        bool ok = rs_Encrypt(c.ctx.data(), plain.data(), 1024, sealed.data()) == 1040
                  && c.host.decrypt(sealed.data(), opened.data())
                  && c.host.encrypt(opened.data(), sealed.data())
                  && rs_Decrypt(c.ctx.data(), sealed.data(), 1041, opened.data()) == 1024;
        if (!ok) {
            state.SkipWithError("telegram failed");
            break;
        }
        benchmark::DoNotOptimize(opened.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * ZELCORAN_PLAIN_SIZE);
}
BENCHMARK(BM_TelegramRoundTrip);

// The client's part alone: sealing one telegram.
void BM_ClientSeal(benchmark::State &state)
{
    Connected c;
    if (!c.ok) state.SkipWithError("key exchange failed");
    Bytes plain(ZELCORAN_PLAIN_SIZE, 'A'), sealed(ZELCORAN_SEALED_SIZE);
    for (auto _ : state) {
        if (rs_Encrypt(c.ctx.data(), plain.data(), 1024, sealed.data()) != 1040) {
            state.SkipWithError("telegram failed");
            break;
        }
        benchmark::DoNotOptimize(sealed.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * ZELCORAN_PLAIN_SIZE);
}
BENCHMARK(BM_ClientSeal);

// The client's part alone: opening one host frame. The host seals the
// frames in batches outside the timed part.
void BM_ClientOpen(benchmark::State &state)
{
    Connected c;
    if (!c.ok) state.SkipWithError("key exchange failed");
    Bytes plain(ZELCORAN_PLAIN_SIZE, 'A'), opened(ZELCORAN_SEALED_INPUT_SIZE);
    std::vector<Bytes> frames(1024, Bytes(ZELCORAN_SEALED_INPUT_SIZE, 0));
    size_t next = frames.size();
    for (auto _ : state) {
        if (next == frames.size()) {
            state.PauseTiming();
            for (Bytes &frame : frames)
                if (!c.host.encrypt(plain.data(), frame.data())) state.SkipWithError("host failed to seal");
            next = 0;
            state.ResumeTiming();
        }
        if (rs_Decrypt(c.ctx.data(), frames[next++].data(), 1041, opened.data()) != 1024) {
            state.SkipWithError("telegram failed");
            break;
        }
        benchmark::DoNotOptimize(opened.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * ZELCORAN_PLAIN_SIZE);
}
BENCHMARK(BM_ClientOpen);

} // namespace

BENCHMARK_MAIN();
