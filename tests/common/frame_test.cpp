/*
 * Tests the framing layer and the date helpers. FrameBuffer builds an outgoing frame by having the
 * payload written into its buffer first and then sealing it with a one-letter, five-digit header.
 * FrameAssembler takes chunks of a byte stream cut anywhere and hands out whole frames from next()
 * as they complete. The last test fixes a local time with mktime, checks the date formatters on
 * it, and overrides the clock for the today helper.
 */
#include "common/frame.h"
#include "common/datetime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace fm;

// Formed in place: the payload written first, the header put in front.
TEST(Frame, HeaderIsLetterAndFiveDigits)
{
    FrameBuffer b;
    std::fill_n(b.Payload(), FrameBuffer::kMaxPayload, 'x');
    // The header is the letter plus the length in five zero-padded digits: 1040 gives "D01040",
    // followed by exactly 1040 payload bytes, though the whole buffer was filled.
    EXPECT_EQ(b.Seal('D', 1040), "D01040" + std::string(1040, 'x'));
    EXPECT_EQ(b.Seal('V', 0), "V00000");
    std::string_view("abc").copy(b.Payload(), 3);
    EXPECT_EQ(b.Seal('D', 3), "D00003abc");
    // A third argument replaces the written length in the header while the payload stays the three
    // bytes written: 128 gives "S00128abc".
    EXPECT_EQ(b.Seal('S', 3, 128), "S00128abc");
    EXPECT_EQ(b.Seal('D', 3, 123456), "D23456abc"); // five digits, the lowest
}

TEST(FrameAssembler, JoinsSplitFramesAndSeparatesCoalescedOnes)
{
    FrameAssembler a;
    const std::string f1 = "D01040" + std::string(1040, 'a');
    const std::string f2 = "S00002OK";
    // Three header bytes, then 700 more, leave the frame unfinished, so next() yields nothing
    // until the last chunk, which also carries all of the next frame.
    a.feed(f1.substr(0, 3));
    EXPECT_FALSE(a.next());
    a.feed(f1.substr(3, 700));
    EXPECT_FALSE(a.next());
    a.feed(f1.substr(703) + f2);
    auto x = a.next();
    ASSERT_TRUE(x);
    EXPECT_EQ(x->letter, 'D');
    EXPECT_EQ(x->payload, std::string(1040, 'a'));
    auto y = a.next();
    ASSERT_TRUE(y);
    EXPECT_EQ(y->letter, 'S');
    EXPECT_EQ(y->payload, "OK");
    EXPECT_FALSE(a.next());
    EXPECT_EQ(a.pending(), 0u);
}

TEST(FrameAssembler, KeyAnswersAreKnownByTheirFormAndEveryOtherFrameIs1046Bytes)
{
    // A 'D' header need not hold digits: the frame is still taken as 1046 bytes, a 1040-byte
    // payload.
    const std::string telegram = "Dx1y2z" + std::string(1040, 'c');
    const std::string almostKey = "S00002OX" + std::string(1038, 'd'); // a telegram
    // "OK" or "ERR" after six bytes marks a key answer whatever those bytes are; almostKey's "OX"
    // rules that out, so it is read as a 1046-byte telegram.
    const std::string stream = std::string("S00128OK") + "S     OK" + "SxxxxxERR" + telegram + almostKey + "S";
    // Whole, then byte by byte: the same frames.
    for (bool bytewise : {false, true}) {
        SCOPED_TRACE(bytewise);
        FrameAssembler a;
        std::vector<std::pair<char, std::string>> got;
        auto drain = [&] {
            while (auto f = a.next()) got.emplace_back(f->letter, f->payload);
        };
        if (bytewise) {
            for (char c : stream) {
                a.feed(std::string_view(&c, 1));
                drain();
            }
        } else {
            a.feed(stream);
            drain();
        }
        ASSERT_EQ(got.size(), 5u);
        EXPECT_EQ(got[0], std::make_pair('S', std::string("OK")));
        EXPECT_EQ(got[1], std::make_pair('S', std::string("OK")));
        EXPECT_EQ(got[2], std::make_pair('S', std::string("ERR")));
        EXPECT_EQ(got[3], std::make_pair('D', telegram.substr(6)));
        EXPECT_EQ(got[4], std::make_pair('S', almostKey.substr(6)));
        EXPECT_EQ(a.pending(), 1u); // the last "S" waits for what follows
    }
    // A key answer not yet decided waits; one that cannot become one is a
    // telegram and waits for its 1046 bytes.
    for (const char *start : {"S12345", "S12345O", "S12345E", "S12345ER"}) {
        FrameAssembler a;
        a.feed(start);
        EXPECT_FALSE(a.next()) << start;
    }
    FrameAssembler a;
    // "EX" cannot start "ERR": 8 bytes here plus 1038 make the 1046-byte telegram.
    a.feed("S12345EX");
    EXPECT_FALSE(a.next());
    a.feed(std::string(1038, 'e'));
    auto f = a.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->payload.size(), 1040u);
}

TEST(DateTime, FormatsLocalDateAndStamp)
{
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    // tm_mon counts from zero, so 11 is December; tm_isdst -1 lets mktime choose daylight saving,
    // so the stamp reads back as local 23:05:09.
    tm.tm_mon = 11;
    tm.tm_mday = 8;
    tm.tm_hour = 23;
    tm.tm_min = 5;
    tm.tm_sec = 9;
    tm.tm_isdst = -1;
    std::time_t t = mktime(&tm);
    EXPECT_EQ(FormatYmd(t), "20261208");
    EXPECT_EQ(FormatStamp(t), "20261208230509");
    SetClockForTesting([t] { return t; });
    EXPECT_EQ(TodayYmd(), "20261208");
    // Clearing the override restores the normal clock for later tests.
    SetClockForTesting(nullptr);
}
