// Scenario files: relative dates, the demo scenario, faults in a file, and
// a scenario's rules seen through a client.
#include "hostclient.h"

#include <QFile>

#include <algorithm>
#include <cstdio>

using namespace hstest;
using hostsim::ResolveDate;
using hostsim::Scenario;

namespace {

// Every load in this file resolves relative dates against this fixed day, so results do not depend
// on when the tests run.
const QDate kToday(2025, 3, 1);

std::optional<Scenario> Load(const std::string &json, std::string *error = nullptr)
{
    // fromJson always gets an error pointer; callers that pass none have the message go to this
    // local.
    std::string e;
    auto s = Scenario::fromJson(QByteArray::fromStdString(json), kToday, error ? error : &e);
    return s;
}

TEST(ScenarioDates, RelativeAndAbsolute)
{
    EXPECT_EQ(ResolveDate("today", kToday), "20250301");
    // 2025 is not a leap year: one day back from 1 March is 28 February; 60 back is 28 days of
    // February plus 31 of January to 1 January, one more to 31 December 2024.
    EXPECT_EQ(ResolveDate("today-1", kToday), "20250228") << "across the month";
    EXPECT_EQ(ResolveDate("today-60", kToday), "20241231") << "across the year";
    EXPECT_EQ(ResolveDate("today+31", kToday), "20250401");
    // 2024 is a leap year, so its 29 February passes; 2023's below fails.
    EXPECT_EQ(ResolveDate("20240229", kToday), "20240229");
    // Refused: an impossible date, seven or nine digits, a sign with no number or a number with no
    // sign, two signs, another word, trailing text, empty text and an offset too large.
    for (const char *bad : {"20230229", "2025031", "202503011", "today-", "today3", "today+-1",
                            "tomorrow", "today-1x", "", "today-99999999"})
        EXPECT_FALSE(ResolveDate(bad, kToday)) << bad;
}

TEST(ScenarioFile, DemoScenarioLoads)
{
    std::string error;
    auto s = Scenario::fromFile(FM_SOURCE_DIR "/tools/hostsim/demo-scenario.json", kToday, &error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->accounts.at("1234"), "1111");
    EXPECT_FALSE(s->loginNotice.empty());
    EXPECT_EQ(s->resultRows.size(), 30u);
    EXPECT_EQ(s->noticeRows.size(), 9u);
    for (const auto &row : s->resultRows) {
        ASSERT_EQ(row.size(), hostsim::kResultRowSize);
        EXPECT_TRUE(row[0] == 'R' || row[0] == 'S');
        // The date sits at 8 to 15 (after "R", four bank and three kind characters); yyyyMMdd
        // strings compare in date order, so every row lies in the week ending kToday.
        EXPECT_GE(row.substr(8, 8), "20250223");
        EXPECT_LE(row.substr(8, 8), "20250301");
    }
    for (const auto &row : s->noticeRows)
        ASSERT_EQ(row.size(), hostsim::kNoticeRowSize);
    // The newest notice row, the last, is dated kToday.
    EXPECT_EQ(s->noticeRows.back().substr(0, 8), "20250301");
    // Each result file's row counts what the file holds, header and trailer
    // included (a row: "R", bank, kind, date, times, the count at 28).
    ASSERT_FALSE(s->resultFiles.empty());
    for (const auto &file : s->resultFiles) {
        char seq[4];
        // The sequence is written as three zero-padded digits to match the row's field at 34: seq
        // 7 gives "007".
        std::snprintf(seq, sizeof seq, "%03d", file.seq);
        // A row is matched by its first 16 characters, "R", bank, kind and date, and by the
        // sequence at 34 to 36.
        const auto row = std::find_if(s->resultRows.begin(), s->resultRows.end(), [&](const std::string &r) {
            return r.substr(0, 16) == "R" + file.bank + file.kind + file.date && r.substr(34, 3) == seq;
        });
        ASSERT_NE(row, s->resultRows.end()) << file.baseName;
        // The six digits at 28 are the count compared with the file's records.
        EXPECT_EQ(std::stoi(row->substr(28, 6)), int(file.records.size())) << file.baseName;
    }
}

TEST(ScenarioFile, FieldsBecomeRows)
{
    auto s = Load(R"({
        "accounts": {"12": "pw", "가나": "비번"},
        "loginNotice": "공지",
        "results": [{"dir": "R", "bank": "0004", "kind": "100", "date": "today-2",
                     "start": "090000", "end": "091500", "records": 102, "seq": 7, "receptions": 3},
                    "S0011"],
        "notices": [{"date": "20250214", "time": "101500", "title": "제목", "file": "N1.TXT"}],
        "errors": [{"code": "0600100", "resp": "1 ", "times": -1}, {"resp": "AB"}],
        "answerDelayMs": 20, "refuseKeys": true, "passwordTries": 5, "closeOnLockout": false,
        "resultRowsPerBlock": 2, "noticeRowsPerBlock": 8
    })");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->accounts.at("12"), "pw");
    EXPECT_EQ(s->accounts.at(fmtest::K("가나")), fmtest::K("비번"));
    EXPECT_EQ(s->loginNotice, fmtest::K("공지"));
    ASSERT_EQ(s->resultRows.size(), 2u);
    // Traced: "R", 0004, 100, today-2 as 20250227, 090000, 091500, 102 as 000102, seq 7 as 007, 3
    // receptions as 0003; 41 characters.
    EXPECT_EQ(s->resultRows[0], "R0004100202502270900000915000001020070003");
    EXPECT_EQ(s->resultRows[1], Pad("S0011", 41)) << "a row given as text is fitted to 41";
    ASSERT_EQ(s->noticeRows.size(), 1u);
    // A notice row is the date and time (14 characters), the title padded to 80 and the file name
    // padded to 20.
    EXPECT_EQ(s->noticeRows[0], "20250214101500" + Pad(fmtest::K("제목"), 80) + Pad("N1.TXT", 20));
    ASSERT_EQ(s->errors.size(), 2u);
    EXPECT_EQ(s->errors[0].code, "0600100");
    EXPECT_EQ(s->errors[0].resp, "1 ");
    EXPECT_EQ(s->errors[0].times, -1);
    // The second rule gave neither code nor times: its code stays empty and it fires once, while
    // the first kept its -1.
    EXPECT_EQ(s->errors[1].code, "");
    EXPECT_EQ(s->errors[1].times, 1);
    EXPECT_EQ(s->answerDelayMs, 20);
    EXPECT_TRUE(s->refuseKeys);
    EXPECT_EQ(s->passwordTries, 5);
    EXPECT_FALSE(s->closeOnLockout);
    EXPECT_EQ(s->resultRowsPerBlock, 2);
}

TEST(ScenarioFile, FaultsAreReportedWithTheirPlace)
{
    // Each case names text its error must contain, so a fault points at the key or array index it
    // came from, such as a five-character account code, a password that is not a string, or a
    // one-character answer code.
    struct Case {
        const char *json;
        const char *mentions;
    } cases[] = {
        {"[1]", "object"},
        {"{\"accounts\": ", "JSON"},
        {R"({"acounts": {}})", "acounts"},
        {R"({"accounts": {"12345": "x"}})", "12345"},
        {R"({"accounts": {"1234": 1111}})", "password of 1234"},
        {R"({"loginNotice": "😀"})", "loginNotice"},
        {R"({"resultRowsPerBlock": 24})", "resultRowsPerBlock"},
        {R"({"noticeRowsPerBlock": 9})", "noticeRowsPerBlock"},
        {R"({"results": [{"dir": "X", "bank": "0004", "kind": "100", "date": "today",
             "start": "090000", "end": "091500"}]})", "results[0].dir"},
        {R"({"results": [{"dir": "R", "bank": "0004", "kind": "100", "date": "yesterday",
             "start": "090000", "end": "091500"}]})", "results[0].date"},
        {R"({"notices": [{"date": "today", "time": "090000", "file": "a",
             "title": "제목제목제목제목제목제목제목제목제목제목제목제목제목제목제목제목제목제목제목제목제"}]})",
         "notices[0].title"},
        {R"({"errors": [{"code": "0600100", "resp": "1"}]})", "errors[0].resp"},
    };
    for (const auto &c : cases) {
        std::string error;
        EXPECT_FALSE(Load(c.json, &error)) << c.json;
        // The message is echoed when the expected place is missing from it.
        EXPECT_NE(error.find(c.mentions), std::string::npos) << c.json << " -> " << error;
    }
}

TEST(ScenarioFile, MissingFile)
{
    std::string error;
    EXPECT_FALSE(Scenario::fromFile("/nonexistent/scenario.json", kToday, &error));
    // A file that cannot be read fails with its path in the message.
    EXPECT_NE(error.find("/nonexistent/scenario.json"), std::string::npos);
}

class ScenarioRules : public HostTest {};

TEST_F(ScenarioRules, ErrorRulesAndKeyRefusalFromAScenario)
{
    auto s = Load(R"({"accounts": {"1234": "1111"},
                      "errors": [{"code": "0800100", "resp": "05", "times": 2}]})");
    ASSERT_TRUE(s);
    host.setScenario(*s);
    Client c;
    // With times 2 the rule answers "05" twice, to the log-in and to the next request, and the
    // third request gets the normal "00".
    EXPECT_EQ(Resp(c.logIn(host.port(), "1234", "1111")), "05");
    c.send(Request('0', "0800100", "1234", "1111"));
    EXPECT_EQ(Resp(c.telegram()), "05");
    c.send(Request('0', "0800100", "1234", "1111"));
    EXPECT_EQ(Resp(c.telegram()), "00");

    // The changed copy is handed to the host again; a fresh connection's key exchange is then
    // refused with "SERR".
    s->refuseKeys = true;
    host.setScenario(*s);
    Client d;
    ASSERT_TRUE(d.connectTo(host.port()));
    EXPECT_EQ(d.exchangeKey(), "SERR");
}

} // namespace
