/*
 * Formats local time stamps, taking the current time from Now, whose clock tests may replace.
 * FormatYmd and FormatStamp go through snprintf. PutStamp writes the same 14 characters as
 * FormatStamp straight into a buffer, and keeps a per-thread copy of the last second's stamp so
 * that repeated calls within one second only copy bytes.
 */
#include "common/datetime.h"

#include <cstdio>
#include <cstring>

namespace fm {
namespace {
// Stays empty until SetClockForTesting is called; while it is empty, Now uses std::time.
std::function<std::time_t()> g_clock;

std::tm local(std::time_t t)
{
    std::tm tm{};
    // If localtime_r fails, tm stays all zero, which formats as year 1900.
    localtime_r(&t, &tm);
    return tm;
}
} // namespace

std::time_t Now() { return g_clock ? g_clock() : std::time(nullptr); }

void SetClockForTesting(std::function<std::time_t()> clock) { g_clock = std::move(clock); }

std::string FormatYmd(std::time_t t)
{
    std::tm tm = local(t);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

void PutStamp(char *out, std::time_t t)
{
    // Telegrams go out many a second: the stamp of one second is formed once.
    thread_local std::time_t lastTime = -1;
    thread_local char last[14];
    // -1 is excluded because lastTime starts at -1 as the "nothing cached" mark.
    if (t == lastTime && t != -1) {
        std::memcpy(out, last, sizeof last);
        return;
    }
    char *const start = out;
    const std::tm tm = local(t);
    const int year = tm.tm_year + 1900;
    // Such a year does not fit four digits (10000 needs five), so the stamp is left uncached.
    if (year < 0 || year > 9999) {
        // Not four digits: as FormatStamp writes it.
        std::memcpy(out, FormatStamp(t).data(), 14);
        return;
    }
    // Fills the digits from right to left, padding with zeros. For example, 7 with width 2 gives
    // "07", and then out advances past them.
    const auto put = [&out](int value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = char('0' + value % 10);
        out += width;
    };
    put(year, 4);
    put(tm.tm_mon + 1, 2);
    put(tm.tm_mday, 2);
    put(tm.tm_hour, 2);
    put(tm.tm_min, 2);
    put(tm.tm_sec, 2);
    // Copies from start because out has moved 14 bytes forward by now.
    std::memcpy(last, start, sizeof last);
    lastTime = t;
}

std::string FormatStamp(std::time_t t)
{
    std::tm tm = local(t);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

} // namespace fm
