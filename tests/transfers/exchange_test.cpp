// Sending, receiving, notice download and the detail list of the
// communication window against the in-process host simulator over loopback,
// with the real conversion library.
#include "common/text.h"
#include "paradox/pxwrite.h"
#include "platform/paths.h"
#include "session/C101B03.h"
#include "session/C101B04.h"
#include "session/C101B05.h"
#include "session/Convert.h"
#include "session/DataGrid.h"
#include "session/FileLists.h"
#include "session/sessionenv.h"
#include "shell/DMModule.h"
#include "zelcoran.h"

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;
using fm::MarkText;

namespace {

// Each record gets CR LF after it, the last one included, so N records give N lines. Lines() gives
// them back; an empty vector gives an empty string.
std::string Join(const std::vector<std::string> &records)
{
    std::string out;
    for (const auto &r : records) out += r + "\r\n";
    return out;
}

// Splits on CR LF. A final CR LF adds no empty element, because `at` then equals the size and the
// loop stops. For example "a\r\nb\r\n" gives {"a","b"}. A last piece with no CR LF is taken to the
// end. An empty text gives an empty vector.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t e = text.find("\r\n", at);
        if (e == std::string::npos) e = text.size();
        out.push_back(text.substr(at, e - at));
        at = e + 2;
    }
    return out;
}

} // namespace

// Fixture for the communication window: SessionEnv's window, host simulator and box recorder, plus
// a TDMLib published as fm::DMLib. The program folder is the build's bin folder, so the real
// conversion library is found. Tests that point it at an empty folder get the library-missing box
// instead.
class Exchange : public SessionEnv {
protected:
    // Owned here. fm::DMLib only points into it, so TearDown clears that global before resetting
    // this.
    std::unique_ptr<fm::TDMLib> dm;

    void SetUp() override
    {
        SessionEnv::SetUp();
        // The object is created before its pointer is published, and the program folder is set
        // only once DMLib exists.
        dm = std::make_unique<fm::TDMLib>();
        fm::DMLib = dm.get();
        fm::SetProgramFolder(FM_BINARY_DIR "/bin");
    }
    void TearDown() override
    {
        // The reverse of SetUp. The global pointer is cleared before the object it points to is
        // destroyed, so nothing is left dangling for the next test.
        fm::SetProgramFolder({});
        fm::DMLib = nullptr;
        dm.reset();
        SessionEnv::TearDown();
    }
    // The working folder that the window itself uses. Files written through `dir` and read through
    // inApp() meet there.
    std::string app() const { return dm->AppDir; }
    std::string inApp(const std::string &rel) const { return app() + "/" + rel; }
    std::string read(const std::string &rel) const { return dir.read(rel); }

    // The send list filled from send\, every row marked.
    void sendList(fm::TFileLists &lists)
    {
        // Row 0 is the title row, so marking starts at row 1. Column 10 is the mark column of this
        // list.
        lists.SetSendFileListTitle();
        lists.FillFileList(app() + "\\Send", "S", "S");
        for (int r = 1; r < w->SGrdDataLst->RowCount(); ++r) w->SGrdDataLst->SetCell(10, r, MarkText());
    }
    // send\S0001.txt holding `file`, logged in, the send list filled and marked.
    void listToSend(const std::string &file)
    {
        // The file is written before log-in and listing, so the list reads its counts and totals
        // from this content. Tests that rewrite the file later rely on that.
        dir.write("send/S0001.txt", file);
        login();
        auto l = lists();
        sendList(l);
    }
    // Built over the window's own grid, label, loaded file, record count and list kind. Filling it
    // therefore changes what the window shows. It is returned by value and kept by the caller.
    fm::TFileLists lists() { return fm::TFileLists(*w->SGrdDataLst, w->FLbHProc, fm::LoadedFile(), w->FileRecCount, w->ListKind); }

    // A result-list row: bank, kind, date, records, sequence, marked.
    void resultRow(int r, const std::string &bank, const std::string &kind, const std::string &date,
                   int records, int seq)
    {
        // Grows the grid only when row r does not yet exist, so filling row 2 after row 1 keeps
        // row 1. The sequence is zero-padded to three digits: 1 gives "001".
        auto &g = *w->SGrdDataLst;
        if (g.RowCount() <= r) g.SetRowCount(r + 1);
        g.SetCell(0, r, "R");
        g.SetCell(1, r, bank);
        g.SetCell(2, r, kind);
        g.SetCell(3, r, date);
        g.SetCell(6, r, std::to_string(records));
        g.SetCell(7, r, fm::PadLeftZero(std::to_string(seq), 3));
        // Result lists mark column 9, not the column 10 of the send list.
        g.SetCell(9, r, MarkText());
    }

    // Names in a folder of the working folder starting with `prefix`, sorted.
    std::vector<std::string> filesIn(const std::string &folder, const std::string &prefix = {}) const
    {
        // A directory_iterator over a missing folder throws, so callers only list folders that the
        // session keeps.
        std::vector<std::string> out;
        for (const auto &e : fs::directory_iterator(inApp(folder))) {
            const std::string name = e.path().filename().string();
            // rfind(prefix, 0) == 0 is a starts-with test; the empty default prefix matches every
            // name.
            if (name.rfind(prefix, 0) == 0) out.push_back(name);
        }
        // Sorted because directory order is unspecified, so whole vectors can be compared.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Waits for the n-th box whose text starts with `text`.
    bool waitBoxStarting(const char *text, size_t n = 1)
    {
        // Counts every box shown so far whose text starts with `text`, closed ones included. With
        // n = 2 it waits for the second such box, not only the first.
        return fmtest::WaitFor([&] {
            size_t found = 0;
            for (const auto &b : boxes.shown()) found += b.text.startsWith(q(text));
            return found >= n;
        });
    }

    // The code is read from bytes 1 to 7 of each telegram. The result keeps the order in which the
    // host received them.
    std::vector<std::string> telegramsWith(const std::string &code) const
    {
        std::vector<std::string> out;
        for (const auto &t : host.receivedTelegrams())
            if (t.substr(1, 7) == code) out.push_back(t);
        return out;
    }
};

// Ten and three records. The uploads expect totals of 12 and 5 lines, sent as blocks of 6+6 and 5,
// and one request per file.
TEST_F(Exchange, SendsTwoMarkedFilesAndMovesThemToSback)
{
    const auto one = hostsim::MakeResultRecords("26", "20240105", 10);
    const auto two = hostsim::MakeResultRecords("11", "20240105", 3);
    dir.write("send/S0001.txt", Join(one));
    dir.write("send/S0002.txt", Join(two));
    login();
    auto l = lists();
    sendList(l);
    ASSERT_EQ(w->SGrdDataLst->RowCount(), 3);

    w->BBtnFileSnd->setEnabled(true);
    w->BBtnFileSnd->click();
    // Pressed while the first file is still in progress. The expected uploads stay at two, so this
    // press must not start a second run.
    w->BBtnFileSnd->click(); // a second press during the run starts nothing
    // One completion box per file, so the wait is for the second.
    ASSERT_TRUE(waitBox("이체자료 파일송신이 완료되었습니다!!", 2)) << boxes.texts();
    ASSERT_TRUE(fmtest::WaitFor([&] { return !w->SendRunning(); }));

    const auto &ups = host.uploads();
    ASSERT_EQ(ups.size(), 2u);
    EXPECT_EQ(ups[0].records, one);
    EXPECT_EQ(ups[0].blockCounts, (std::vector<int>{6, 6}));
    EXPECT_EQ(ups[0].total, "000012");
    EXPECT_EQ(ups[1].records, two);
    EXPECT_EQ(ups[1].blockCounts, (std::vector<int>{5}));
    EXPECT_EQ(ups[1].total, "000005");
    EXPECT_TRUE(ups[0].ended && ups[1].ended);
    EXPECT_EQ(ups[0].bank, "0026");
    EXPECT_EQ(ups[0].kind, "2");
    EXPECT_EQ(telegramsWith("0700100").size(), 2u);

    // The unconverted files are in sback, none left in send.
    EXPECT_FALSE(fs::exists(inApp("send/S0001.txt")));
    EXPECT_FALSE(fs::exists(inApp("send/S0002.txt")));
    EXPECT_EQ(read("sback/S0001.txt"), Join(one));
    EXPECT_EQ(read("sback/S0002.txt"), Join(two));
    EXPECT_EQ(filesIn("sback"), (std::vector<std::string>{"S0001.txt", "S0002.txt"})); // no copies left
    // Marks are cleared per sent row.
    for (int r = 1; r <= 2; ++r) EXPECT_EQ(w->SGrdDataLst->Cells(10, r), "") << r;
    EXPECT_EQ(w->SGrdDataLst->Cells(0, 2), "S"); // rows stay
    EXPECT_TRUE(w->PnlFtp->isHidden());
    EXPECT_EQ(w->PnlStatus->text(), q("이체자료 송신완료!!"));
    EXPECT_TRUE(w->BBtnFileSnd->isEnabled());
    EXPECT_FALSE(w->BBtnDataList->isEnabled());
    w->FormKeyDown(fm::VK_F11, {}); // the log shows what was sent while it was hidden
    EXPECT_TRUE(w->Memo->toPlainText().contains("SEND==>"));
}

// Row 1 fails conversion, so row 2 must keep its mark and get no request or block.
TEST_F(Exchange, ConversionFailureStopsTheRun)
{
    auto bad = hostsim::MakeResultRecords("26", "20240105", 4);
    bad.back().replace(31, 7, "0000009"); // the trailer's count disagrees
    dir.write("send/S0001.txt", Join(bad));
    dir.write("send/S0002.txt", Join(hostsim::MakeResultRecords("11", "20240105", 2)));
    // A file of the same name is already in sback. The run must leave it as it is.
    dir.write("sback/S0001.txt", "sent before");
    login();
    auto l = lists();
    sendList(l);
    w->BBtnFileSnd->setEnabled(true);
    w->BBtnFileSnd->click();
    ASSERT_TRUE(waitBox("이체자료 송신실패!")) << boxes.texts();
    ASSERT_TRUE(fmtest::WaitFor([&] { return !w->SendRunning(); }));
    QTest::qWait(1300); // a further tick would have started row 2
    EXPECT_EQ(telegramsWith("0700100").size(), 1u);
    EXPECT_EQ(telegramsWith("0710100").size(), 0u);
    // The failed row's mark becomes two blanks rather than empty.
    EXPECT_EQ(w->SGrdDataLst->Cells(10, 1), "  ");
    EXPECT_EQ(w->SGrdDataLst->Cells(10, 2), MarkText());
    EXPECT_TRUE(fs::exists(inApp("send/S0001.txt")));
    // The earlier sent file of that name is not this conversion's to delete.
    EXPECT_EQ(read("sback/S0001.txt"), "sent before");
    EXPECT_EQ(filesIn("sback"), std::vector<std::string>{"S0001.txt"});
    // The failure box is the only one: no completion box and no box about deleting a copy.
    EXPECT_EQ(boxes.count(), 1u) << boxes.texts();
    EXPECT_TRUE(w->PnlFtp->isHidden());
}

// Listed with four records, then the file is rewritten with nine before Send is pressed. The box
// names both counts.
TEST_F(Exchange, AFileChangedAfterItWasListedIsRefusedWithNothingSent)
{
    listToSend(Join(hostsim::MakeResultRecords("26", "20240105", 4)));
    const std::string grown = Join(hostsim::MakeResultRecords("26", "20240105", 9));
    dir.write("send/S0001.txt", grown);
    w->BBtnFileSnd->setEnabled(true);
    w->BBtnFileSnd->click();
    ASSERT_TRUE(waitBoxStarting("이체자료 송신실패!\r\n")) << boxes.texts();
    ASSERT_TRUE(fmtest::WaitFor([&] { return !w->SendRunning(); }));
    EXPECT_TRUE(boxes.shown()[0].text.contains(q("목록 4건, 파일 9건"))) << boxes.texts();
    // The converted copy is made beside its sback name with kConvertedCopySuffix. Its deletion is
    // reported in a second box, and nothing is left in sback.
    const std::string copy = fm::NativePath(app() + "\\sback\\S0001.txt") + fm::kConvertedCopySuffix;
    ASSERT_EQ(boxes.count(), 2u) << boxes.texts();
    EXPECT_EQ(boxes.shown()[1].text, QString::fromStdString(copy) + q(" 파일삭제성공"));
    EXPECT_TRUE(telegramsWith("0710100").empty());
    EXPECT_TRUE(telegramsWith("0800800").empty());
    EXPECT_EQ(w->SGrdDataLst->Cells(10, 1), "  ");
    EXPECT_EQ(read("send/S0001.txt"), grown);
    EXPECT_TRUE(filesIn("sback").empty());
}

// Same record count, so only the amount check can catch it.
TEST_F(Exchange, AFileRewrittenWithTheSameCountButOtherAmountsIsRefusedWithNothingSent)
{
    const auto listed = hostsim::MakeResultRecords("26", "20240105", 4);
    listToSend(Join(listed));
    // One student's amount and the total rewritten after the list was read.
    auto changed = listed;
    // The trailer's total amount sits at offset 38 and is 13 digits wide. A student's amount sits
    // at offset 91 and is 8 digits wide. Adding 90000 to both keeps the file consistent in itself
    // but different from the listed total.
    const int64_t total = fm::StrToInt64(listed.back().substr(38, 13)) + 90000;
    changed[1].replace(91, 8, fm::PadLeftZero(std::to_string(fm::StrToInt64(listed[1].substr(91, 8)) + 90000), 8));
    changed.back().replace(38, 13, fm::PadLeftZero(std::to_string(total), 13));
    dir.write("send/S0001.txt", Join(changed));
    w->BBtnFileSnd->setEnabled(true);
    w->BBtnFileSnd->click();
    ASSERT_TRUE(waitBoxStarting("이체자료 송신실패!\r\n")) << boxes.texts();
    ASSERT_TRUE(fmtest::WaitFor([&] { return !w->SendRunning(); }));
    // Both totals are shown with thousands separators: the listed one is the original total, the
    // file one is that plus 90000.
    const QString amounts = q("목록 총금액 %1, 파일 총금액 %2")
                                .arg(fm::ToQ(fm::FormatThousands(total - 90000, 0)), fm::ToQ(fm::FormatThousands(total, 0)));
    EXPECT_TRUE(boxes.shown()[0].text.contains(amounts)) << boxes.texts();
    ASSERT_EQ(boxes.count(), 2u) << boxes.texts();
    EXPECT_TRUE(boxes.shown()[1].text.endsWith(q(" 파일삭제성공"))) << boxes.texts();
    EXPECT_TRUE(telegramsWith("0710100").empty());
    EXPECT_TRUE(telegramsWith("0800800").empty());
    EXPECT_EQ(w->SGrdDataLst->Cells(10, 1), "  ");
    EXPECT_EQ(read("send/S0001.txt"), Join(changed));
    EXPECT_TRUE(filesIn("sback").empty());
}

// The host answers the first block with code "12". The run must end with the copy closed, nothing
// sent kept in sback, and the send file in place.
TEST_F(Exchange, HostErrorDuringASendClosesTheCopyAndEndsTheRun)
{
    const std::string file = Join(hostsim::MakeResultRecords("26", "20240105", 20));
    dir.write("send/S0001.txt", file);
    dir.write("sback/S0001.txt", "sent before");
    login();
    auto l = lists();
    sendList(l);
    // Applies only to the next answer of that code, so the second run below goes through.
    host.failNext("0710100", "12");
    w->BBtnFileSnd->setEnabled(true);
    w->BBtnFileSnd->click();
    ASSERT_TRUE(waitBox("전문Size오류")) << boxes.texts() << " codes: " << testing::PrintToString(host.receivedCodes());
    EXPECT_FALSE(w->SendRunning());
    EXPECT_FALSE(w->SendState.IsOpen());
    EXPECT_TRUE(w->PnlFtp->isHidden());
    EXPECT_TRUE(fs::exists(inApp("send/S0001.txt")));
    // The sent folder is as it was: the copy is gone, the earlier file stays.
    EXPECT_EQ(filesIn("sback"), std::vector<std::string>{"S0001.txt"});
    EXPECT_EQ(read("sback/S0001.txt"), "sent before");
    // A new press starts a new run from the first marked row.
    boxes.clear();
    // The row kept its mark and the file stayed in send, so the same press sends it whole. It now
    // replaces the earlier sback file.
    w->BBtnFileSnd->click();
    ASSERT_TRUE(waitBox("이체자료 파일송신이 완료되었습니다!!")) << boxes.texts();
    EXPECT_EQ(filesIn("sback"), std::vector<std::string>{"S0001.txt"});
    EXPECT_EQ(read("sback/S0001.txt"), file);
}

// An error answer to a request unrelated to the send must not end the send in progress.
TEST_F(Exchange, HostErrorAnsweringAnotherRequestLeavesTheSendToFinish)
{
    const auto records = hostsim::MakeResultRecords("26", "20240105", 20);
    dir.write("send/S0001.txt", Join(records));
    login();
    auto l = lists();
    sendList(l);
    // A password change with a wrong old password, asked while the first
    // block is on its way: the host answers it with error 11. Each answer
    // takes a while, so the send is still under way when the dialog is done.
    host.setAnswerDelay(30);
    // The password dialog is filled and accepted as soon as it opens, so its request goes out
    // while blocks are still being sent.
    modals.then([](QDialog &d) {
        auto &dlg = dynamic_cast<fm::TFrmC101B03 &>(d);
        dlg.EdtCurrPswd->setText("wrong");
        dlg.EdtUpdtPswd->setText("new1");
        dlg.EdtConfiPswd->setText("new1");
        return int(fm::mrOk);
    });
    // Bytes 32 to 38 of "0710100" hold "0000001" for the first block. The click is queued with a
    // zero timer, so the modal dialog opens from the event loop and not inside the host's signal.
    QObject::connect(&host, &hostsim::HostServer::telegramReceived, w, [&](int, const QByteArray &t) {
        if (t.mid(1, 7) == "0710100" && t.mid(32, 7) == "0000001")
            QTimer::singleShot(0, w, [&] { w->BBtnPswd->click(); });
    });
    w->BBtnFileSnd->setEnabled(true);
    w->BBtnFileSnd->click();
    ASSERT_TRUE(waitBox("이체자료 파일송신이 완료되었습니다!!")) << boxes.texts();
    EXPECT_EQ(boxesWith("구비밀번호오류"), 1u) << boxes.texts();
    EXPECT_EQ(boxesWith(kBrokenBox), 0u) << boxes.texts();
    const auto codes = host.receivedCodes();
    // The order of codes shows that block telegrams followed the password request, so the send was
    // not stopped by its error.
    const auto password = std::find(codes.begin(), codes.end(), "0300100");
    ASSERT_NE(password, codes.end());
    EXPECT_NE(std::find(password, codes.end(), "0710100"), codes.end()); // blocks went on after it
    ASSERT_EQ(host.uploads().size(), 1u);
    EXPECT_TRUE(host.uploads()[0].ended);
    EXPECT_EQ(host.uploads()[0].records, records);
    EXPECT_EQ(read("sback/S0001.txt"), Join(records));
}

// A non-numeric answer code raises a conversion error box. It goes no further: the run, the open
// copy and the panel stay as they were.
TEST_F(Exchange, AnAnswerCodeThatIsNotANumberLeavesTheSendAsItWas)
{
    dir.write("send/S0001.txt", Join(hostsim::MakeResultRecords("26", "20240105", 20)));
    login();
    auto l = lists();
    sendList(l);
    host.failNext("0710100", "AB");
    w->BBtnFileSnd->setEnabled(true);
    w->BBtnFileSnd->click();
    ASSERT_TRUE(waitBox("'AB' is not a valid integer value")) << boxes.texts();
    // Only the conversion error: the run, the open copy and the panel stay.
    EXPECT_TRUE(w->SendRunning());
    EXPECT_TRUE(w->SendState.IsOpen());
    EXPECT_FALSE(w->PnlFtp->isHidden());
}

// Adds a host scenario with two result files and a result list with both rows marked. Each file
// has its own bank, sequence and raw base name: 8 records at sequence 1 and 3 records at sequence
// 2.
class Receiving : public Exchange {
protected:
    void SetUp() override
    {
        Exchange::SetUp();
        hostsim::Scenario s = host.scenario();
        hostsim::ResultFile a;
        a.bank = "0026";
        a.kind = "300";
        a.date = "20240105";
        a.seq = 1;
        a.baseName = "12340026";
        a.records = hostsim::MakeResultRecords("26", "20240105", 8);
        hostsim::ResultFile b = a;
        b.bank = "0011";
        b.seq = 2;
        b.baseName = "12340011";
        b.records = hostsim::MakeResultRecords("11", "20240105", 3);
        s.resultFiles = {a, b};
        host.setScenario(s);
        w->SetResultListTitle();
        resultRow(1, "0026", "300", "20240105", 8, 1);
        resultRow(2, "0011", "300", "20240105", 3, 2);
    }
    // The per-kind counter that the window keeps under RecvFileKey(). It reads "2" after two
    // receptions of kind 300.
    std::string counter(const char *kind) { return readValue(fm::reg::RecvFileKey(), kind); }
};

TEST_F(Receiving, TwoResultFilesAreWrittenConvertedAndUnmarked)
{
    login();
    w->BBtnFileRecv->setEnabled(true);
    w->BBtnFileRecv->click();
    ASSERT_TRUE(waitBox("이체결과자료 수신이 완료되었습니다!!", 2)) << boxes.texts();
    ASSERT_TRUE(fmtest::WaitFor([&] { return !w->Receiving(); }));

    // Result names start with S, the base name, and the kind plus the counter value. Here that is
    // 301 for the first file and 302 for the second.
    ASSERT_EQ(filesIn("recv", "S12340026_301_").size(), 1u);
    ASSERT_EQ(filesIn("recv", "S12340011_302_").size(), 1u);
    const std::string first = read("recv/" + filesIn("recv", "S12340026_301_")[0]);
    const std::string second = read("recv/" + filesIn("recv", "S12340011_302_")[0]);
    // 8 and 3 records give 10 and 5 lines. Only the first 148 bytes of a converted line are
    // compared with the host record.
    EXPECT_EQ(Lines(first).size(), 10u);
    EXPECT_EQ(Lines(second).size(), 5u);
    EXPECT_EQ(Lines(first)[1].substr(0, 148), host.scenario().resultFiles[0].records[1]);
    // The raw files are gone.
    EXPECT_FALSE(fs::exists(inApp("recv/12340026.301")));
    EXPECT_FALSE(fs::exists(inApp("recv/12340011.302")));
    EXPECT_EQ(counter("300"), "2");
    EXPECT_EQ(w->SGrdDataLst->Cells(9, 1), "");
    EXPECT_EQ(w->SGrdDataLst->Cells(9, 2), "");

    // The last end was confirmed before its box; the host reads it later.
    ASSERT_TRUE(fmtest::WaitFor([&] { return telegramsWith("0810800").size() >= 2; }));
    // One end acknowledgement per file. Bytes 39 and 40 hold "00", and bytes 64 to 69 hold the
    // line count: 10 for the first file, 5 for the second.
    const auto acks = telegramsWith("0810800");
    ASSERT_EQ(acks.size(), 2u);
    EXPECT_EQ(acks[0].substr(39, 2), "00");
    EXPECT_EQ(acks[0].substr(64, 6), "000010");
    EXPECT_EQ(acks[1].substr(64, 6), "000005");
    // Block acknowledgements echo the answer's CompCd in SubCode.
    const auto blockAcks = telegramsWith("0710100");
    // 10 lines arrive in two blocks and 5 lines in one, so three acknowledgements. Byte 41 is 'R'
    // on these, while sent data blocks carry 'S' there.
    ASSERT_EQ(blockAcks.size(), 2u + 1u);
    EXPECT_EQ(blockAcks[0].substr(12, 4), "1234");
    EXPECT_EQ(blockAcks[0].substr(41, 1), "R");
    EXPECT_EQ(w->PnlStatus->text(), q("이체결과자료 수신 완료!!"));
}

// Sends first with the log hidden, then receives with it shown. The window must keep every line
// both ways and in one order.
TEST_F(Receiving, F11ShowsEveryLoggedLineInOrderAndTheBarMovesOnceABlock)
{
    dir.write("send/S0001.txt", Join(hostsim::MakeResultRecords("26", "20240105", 10)));
    std::vector<int> bar;
    // Records each value the progress bar takes, so the number of moves can be counted.
    QObject::connect(w->PBarFtp, &QProgressBar::valueChanged, w->PBarFtp, [&](int v) { bar.push_back(v); });
    login();
    auto l = lists();
    sendList(l);
    w->BBtnFileSnd->setEnabled(true);
    w->BBtnFileSnd->click(); // logged while the log is hidden
    ASSERT_TRUE(waitBox("이체자료 파일송신이 완료되었습니다!!")) << boxes.texts();
    EXPECT_EQ(bar, (std::vector<int>{6, 10})); // two blocks of six lines, held at the bar's maximum

    QTest::keyClick(w->SGrdDataLst, Qt::Key_F11); // logged while it is shown
    ASSERT_FALSE(w->Memo->isHidden());
    bar.clear();
    w->SetResultListTitle();
    resultRow(1, "0026", "300", "20240105", 10, 1);
    w->BBtnFileRecv->setEnabled(true);
    w->BBtnFileRecv->click();
    ASSERT_TRUE(waitBox("이체결과자료 수신이 완료되었습니다!!")) << boxes.texts();
    ASSERT_TRUE(fmtest::WaitFor([&] { return telegramsWith("0810800").size() == 1; }));
    // Receiving ten lines in blocks of six: only the block that completes the file moves the bar,
    // and it moves to 10.
    EXPECT_EQ(bar.back(), 10); // the first block of six does not move it
    EXPECT_EQ(std::count_if(bar.begin(), bar.end(), [](int v) { return v > 0; }), 1);

    // The key line, then every telegram sent, a sent data block twice.
    QStringList expected;
    const std::string &key = host.receivedKeyBlocks()[0];
    // The key bytes are binary: a text box breaks its line at a CR or LF among
    // them, so the line is expected as such a box shows it.
    QPlainTextEdit keyLine;
    // The logged key line ends at the first NUL byte of the key. Passing it through a
    // QPlainTextEdit gives the same line breaks the Memo shows.
    keyLine.appendPlainText(fm::ToQ("SEND==>S00128" + key.substr(0, key.find('\0'))));
    expected << keyLine.toPlainText();
    for (const std::string &t : host.receivedTelegrams()) {
        // A sent data block is logged twice, once as "SEND==>" and once as "send==>". Every other
        // telegram is logged once, so the counts must match line for line.
        if (t.substr(1, 7) == "0710100" && t[41] == 'S') expected << fm::ToQ("SEND==>" + t);
        expected << fm::ToQ("send==>" + t);
    }
    ASSERT_GT(expected.size(), 8);
    EXPECT_EQ(w->Memo->toPlainText(), expected.join('\n'));
    // LogLineCount() must agree with the lines actually shown, not only the text.
    EXPECT_EQ(w->LogLineCount(), size_t(expected.size()));
    // Hidden and shown again: the same lines.
    QTest::keyClick(w->SGrdDataLst, Qt::Key_F11);
    QTest::keyClick(w->SGrdDataLst, Qt::Key_F11);
    EXPECT_EQ(w->Memo->toPlainText(), expected.join('\n'));
}

TEST_F(Receiving, ResultsOfTwoDaysAndOfCounters10And100AllStay)
{
    // A part file left behind must not survive the next reception, nor be taken as a result.
    dir.write("recv/12340026.301.part", "partial"); // left by a program that ended during a reception
    login();
    // Only row 1 is received in each round.
    w->SGrdDataLst->SetCell(9, 2, {});
    // The day's first file, its 10th and 100th (both suffix 10) and the
    // next day's first (the counters reset): raw names 301, 310, 310, 301.
    const char *counters[] = {"0", "9", "99", "0"};
    std::vector<std::string> sent;
    for (int i = 0; i < 4; ++i) {
        // The counter is set before each reception. The next number drives the raw suffix: counter
        // 9 and 99 both end in suffix 310, as the comment above shows.
        writeValue(fm::reg::RecvFileKey(), "300", counters[i]);
        // A different record count each round makes every file's content distinct. A result that
        // overwrote another would then show up in the sorted comparison.
        host.scenario().resultFiles[0].records = hostsim::MakeResultRecords("26", "20240105", i + 1);
        sent.push_back(Join(host.scenario().resultFiles[0].records));
        w->SGrdDataLst->SetCell(9, 1, MarkText());
        w->BBtnFileRecv->setEnabled(true);
        w->BBtnFileRecv->click();
        ASSERT_TRUE(waitBox("이체결과자료 수신이 완료되었습니다!!", size_t(i + 1))) << boxes.texts();
        ASSERT_TRUE(fmtest::WaitFor([&] { return !w->Receiving(); }));
    }
    std::vector<std::string> kept;
    for (const auto &name : filesIn("recv", "S12340026_3")) kept.push_back(read("recv/" + name));
    std::sort(kept.begin(), kept.end());
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(kept, sent);
    // Four results and nothing else: results with the same raw name did not replace each other.
    EXPECT_EQ(filesIn("recv").size(), 4u); // no raw file stays, the partial one neither
}

// The first file's records are 150 bytes with text past the 148 bytes of a transfer record. Its
// conversion fails, so its raw file is kept as .1 and the second file is still received.
TEST_F(Receiving, AResultThatCannotBeConvertedKeepsItsRawFile)
{
    auto &file = host.scenario().resultFiles[0];
    file.recordLength = 150;
    for (auto &r : file.records) r.resize(150, ' ');
    file.records[2][149] = 'X'; // text past the 148 bytes of a transfer record
    login();
    w->BBtnFileRecv->setEnabled(true);
    w->BBtnFileRecv->click();
    ASSERT_TRUE(waitBox("이체결과자료 수신이 완료되었습니다!!")) << boxes.texts(); // the second file
    const std::string kept = fm::NativePath(app() + "\\recv\\12340026.301") + ".1";
    EXPECT_EQ(boxes.shown()[0].text,
              q("이체결과자료 수신오류 발생!!\r\n수신한 자료는 ") + QString::fromStdString(kept) + q(" 파일에 남아 있습니다."));
    EXPECT_EQ(dir.read("recv/12340026.301.1"), Join(file.records));
    EXPECT_TRUE(filesIn("recv", "S12340026").empty());
    EXPECT_EQ(filesIn("recv", "S12340011").size(), 1u);
    // The mark is cleared even though conversion failed, because the reception itself was
    // confirmed.
    EXPECT_EQ(w->SGrdDataLst->Cells(9, 1), ""); // the host was told it arrived
}

TEST_F(Receiving, TheConfirmedFileIsOnDiskUnderItsRawNameAndTheNextReceptionOfThatNameKeepsIt)
{
    // The conversion is where a killed program stops: no library, so its
    // box stands for the moment of the kill, after the host got "00".
    fmtest::TempDir noLibrary;
    fm::SetProgramFolder(noLibrary.path());
    std::vector<std::string> atConversion;
    std::string rawAtConversion;
    // While the library-missing box is open, the handler waits for the end acknowledgement. It
    // then takes one snapshot of recv, the first time only.
    boxes.onShow([&](const fm::ShownBox &b) {
        if (b.text != q("Omvertis.DLL을 찾을수 없습니다") || !atConversion.empty()) return;
        fmtest::WaitFor([&] { return telegramsWith("0810800").size() == 1; });
        atConversion = filesIn("recv");
        rawAtConversion = read("recv/12340026.301");
    });
    w->SGrdDataLst->SetCell(9, 2, {});
    login();
    w->BBtnFileRecv->setEnabled(true);
    w->BBtnFileRecv->click();
    ASSERT_TRUE(waitBoxStarting("이체결과자료 수신오류 발생!!")) << boxes.texts();
    ASSERT_EQ(telegramsWith("0810800").size(), 1u);
    EXPECT_EQ(telegramsWith("0810800")[0].substr(39, 2), "00");
    EXPECT_EQ(atConversion, std::vector<std::string>{"12340026.301"});
    const std::string first = Join(host.scenario().resultFiles[0].records);
    EXPECT_EQ(rawAtConversion, first);

    // What the kill left: that file under its raw name, no result. The next
    // day's first file of the kind has the same raw name.
    fs::rename(inApp("recv/12340026.301.1"), inApp("recv/12340026.301"));
    fm::SetProgramFolder(FM_BINARY_DIR "/bin");
    // Resets the counter so the next reception of kind 300 gets raw name 301 again.
    writeValue(fm::reg::RecvFileKey(), "300", "0");
    host.scenario().resultFiles[0].records = hostsim::MakeResultRecords("26", "20240106", 2);
    boxes.clear();
    w->SGrdDataLst->SetCell(9, 1, MarkText());
    w->BBtnFileRecv->setEnabled(true);
    w->BBtnFileRecv->click();
    ASSERT_TRUE(waitBox("이체결과자료 수신이 완료되었습니다!!")) << boxes.texts();
    const std::string kept = fm::NativePath(app() + "\\recv\\12340026.301") + ".1";
    EXPECT_TRUE(boxes.anyWithText(q("변환되지 않은 이전 수신자료는 ") + QString::fromStdString(kept) +
                                  q(" 파일에 남아 있습니다.")))
        << boxes.texts();
    // The earlier raw content is moved aside to .1 rather than overwritten, and the new file
    // converts normally.
    EXPECT_EQ(read("recv/12340026.301.1"), first);
    const auto results = filesIn("recv", "S12340026_301_");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(Lines(read("recv/" + results[0]))[1].substr(0, 148), host.scenario().resultFiles[0].records[1]);
    EXPECT_EQ(filesIn("recv").size(), 2u); // no raw file, no part file
}

// The connection is closed after the first block is acknowledged. The part file must then go, the
// row keep its mark, and a later log-in receive the same name from scratch.
TEST_F(Receiving, AReceptionCutByTheEndOfTheConnectionLeavesNothingAndItsNameIsReceivedAgain)
{
    login();
    w->SGrdDataLst->SetCell(9, 2, {});
    // The connection ends once the first block was acknowledged, its
    // records in the part file.
    std::vector<std::string> atTheCut;
    QObject::connect(&host, &hostsim::HostServer::telegramReceived, w, [&](int, const QByteArray &t) {
        // Acts on the client's block acknowledgements only (byte 41 'R'). The close is queued so
        // it does not run inside the signal.
        if (t.mid(1, 7) != "0710100" || t.mid(41, 1) != "R") return;
        atTheCut = filesIn("recv");
        QTimer::singleShot(0, w, [&] { host.closeConnections(); });
    });
    w->BBtnFileRecv->setEnabled(true);
    w->BBtnFileRecv->click();
    ASSERT_TRUE(fmtest::WaitFor([&] { return !w->LoggedIn(); })) << boxes.texts();
    EXPECT_FALSE(w->Receiving());
    EXPECT_EQ(atTheCut, std::vector<std::string>{"12340026.301.part"});
    EXPECT_TRUE(filesIn("recv").empty()); // nothing of it was confirmed to the host
    EXPECT_EQ(w->SGrdDataLst->Cells(9, 1), MarkText());

    // Removes the closing handler so the second reception is not cut as well.
    QObject::disconnect(&host, &hostsim::HostServer::telegramReceived, w, nullptr);
    writeValue(fm::reg::RecvFileKey(), "300", "0");
    boxes.clear();
    login();
    w->BBtnFileRecv->setEnabled(true);
    w->BBtnFileRecv->click();
    ASSERT_TRUE(waitBox("이체결과자료 수신이 완료되었습니다!!")) << boxes.texts();
    for (const auto &b : boxes.shown()) EXPECT_FALSE(b.text.startsWith(q("변환되지 않은"))) << boxes.texts(); // nothing kept
    const auto results = filesIn("recv", "S12340026_301_");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(filesIn("recv"), results);
}

// With no library, every file's conversion fails. The next file's blocks must wait until the box
// opened by the previous read is closed, so two boxes never show at once.
TEST_F(Receiving, EachFileKeepsItsRawNameAndTheNextWaitsForTheLibraryBox)
{
    fmtest::TempDir noLibrary;
    fm::SetProgramFolder(noLibrary.path());
    bool waited = false;
    std::vector<std::string> inBox;
    boxes.onShow([&](const fm::ShownBox &b) {
        if (waited || b.text != q("Omvertis.DLL을 찾을수 없습니다")) return;
        waited = true;
        // Past the chain's one-second timer: the next file is asked for, but
        // its blocks wait until the box that the read opened is closed.
        fmtest::RunModalMoment(1500);
        inBox = filesIn("recv");
    });
    login();
    w->BBtnFileRecv->setEnabled(true);
    w->BBtnFileRecv->click();
    ASSERT_TRUE(waitBoxStarting("이체결과자료 수신오류 발생!!", 2)) << boxes.texts();
    EXPECT_EQ(inBox, std::vector<std::string>{"12340026.301"});
    // Each file shows the library-missing box followed by the reception-error box. Boxes 1 and 3
    // therefore name the kept .1 files.
    ASSERT_EQ(boxes.count(), 4u) << boxes.texts();
    EXPECT_EQ(boxes.mostOpenAtOnce(), 1);
    const auto keptAt = [&](const char *raw) {
        return QString::fromStdString(fm::NativePath(app() + "\\recv\\" + raw) + ".1");
    };
    EXPECT_TRUE(boxes.shown()[1].text.contains(keptAt("12340026.301"))) << boxes.texts();
    EXPECT_TRUE(boxes.shown()[3].text.contains(keptAt("12340011.302"))) << boxes.texts();
    EXPECT_EQ(dir.read("recv/12340026.301.1"), Join(host.scenario().resultFiles[0].records));
    EXPECT_EQ(dir.read("recv/12340011.302.1"), Join(host.scenario().resultFiles[1].records));
    EXPECT_EQ(filesIn("recv").size(), 2u);
}

// A trailer total off by one makes the window answer "13". The file and its part file are
// discarded, both rows stay marked, and no second file is requested.
TEST_F(Receiving, AWrongTotalSendsThirteenAndStopsTheChain)
{
    host.scenario().resultFiles[0].totalDelta = 1;
    login();
    w->BBtnFileRecv->setEnabled(true);
    w->BBtnFileRecv->click();
    ASSERT_TRUE(waitBox("파일수신을 실패하였습니다. 총 건수 오류")) << boxes.texts();
    // Waits past the chain's timer to show that no request for row 2 follows.
    QTest::qWait(1300);
    const auto acks = telegramsWith("0810800");
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].substr(39, 2), "13");
    EXPECT_EQ(acks[0].substr(64, 6), "000010");
    EXPECT_EQ(telegramsWith("0700100").size(), 1u);
    EXPECT_TRUE(filesIn("recv").empty()); // the part file neither
    EXPECT_EQ(w->SGrdDataLst->Cells(9, 1), MarkText());
    EXPECT_EQ(w->SGrdDataLst->Cells(9, 2), MarkText());
    // The counter moved to 1 before the failure and is not given back.
    EXPECT_EQ(counter("300"), "1"); // the number stays used
    EXPECT_FALSE(w->Receiving());
}

TEST_F(Receiving, AfterTheHostClosesBehindACompletionBoxANewLogInReceivesAsOnAFreshWindow)
{
    // The host ends the connection once it has the first file's end
    // acknowledgement, while that file's completion box is open; the box
    // stays open past the tick of the chain's one-second timer. The end is
    // taken once the box that the read opened is closed.
    bool closed = false, tickInBox = false;
    // Starts at 1 so the expectation of 0 fails if the handler never reached the count.
    size_t disconnectsInBox = 1;
    boxes.onShow([&](const fm::ShownBox &b) {
        if (closed || b.text != q("이체결과자료 수신이 완료되었습니다!!")) return;
        closed = true;
        // Runs inside the first completion box. After the acknowledgement, the host closes the
        // connection and the timer is allowed to tick.
        ASSERT_TRUE(fmtest::WaitFor([&] { return telegramsWith("0810800").size() == 1; }));
        host.closeConnections();
        // True only if the chain timer was running and fired while the box was open.
        tickInBox = w->TmrRecv->isActive() && fmtest::WaitFor([&] { return !w->TmrRecv->isActive(); });
        fmtest::RunModalMoment(200);
        // No disconnect box may appear while the completion box is still open; the end is handled
        // after it closes.
        disconnectsInBox = boxesWith(kDisconnectBox);
    });
    login();
    w->BBtnFileRecv->setEnabled(true);
    w->BBtnFileRecv->click();
    ASSERT_TRUE(fmtest::WaitFor([&] { return closed && !w->CSock->Active() && !w->LoggedIn(); })) << boxes.texts();
    EXPECT_TRUE(tickInBox);
    EXPECT_EQ(disconnectsInBox, 0u);
    boxes.onShow({});
    // Nothing of the ended chain acts offline: neither timer is left to fire.
    EXPECT_FALSE(w->TmrRecv->isActive());
    EXPECT_FALSE(w->TmrSnd->isActive());
    EXPECT_FALSE(w->Receiving());
    EXPECT_EQ(telegramsWith("0700100").size(), 1u);
    EXPECT_EQ(w->SGrdDataLst->Cells(9, 1), "");
    EXPECT_EQ(w->SGrdDataLst->Cells(9, 2), MarkText());

    // Logged in again: the file still marked is asked for and received.
    login();
    w->BBtnFileRecv->setEnabled(true);
    w->BBtnFileRecv->click();
    ASSERT_TRUE(waitBox("이체결과자료 수신이 완료되었습니다!!", 2)) << boxes.texts();
    ASSERT_TRUE(fmtest::WaitFor([&] { return !w->Receiving(); }));
    const auto requests = telegramsWith("0700100");
    ASSERT_EQ(requests.size(), 2u);
    // Bytes 12 to 15 of the second request carry the bank of row 2, the row still marked.
    EXPECT_EQ(requests[1].substr(12, 4), "0011");
    EXPECT_EQ(filesIn("recv", "S12340011_302_").size(), 1u);
    EXPECT_EQ(w->SGrdDataLst->Cells(9, 2), "");
    // Exactly one disconnect box, from the first session's close.
    EXPECT_EQ(boxesWith(kDisconnectBox), 1u) << boxes.texts();
}

TEST_F(Receiving, ARequestThatCannotBeSealedIsNotSentAndEndsTheConnectionAndTheReception)
{
    login();
    // Frames whose first byte is 'D' count as data frames. The count before and after shows
    // nothing was sent once sealing failed.
    const auto dataFrames = [&] {
        return std::count_if(host.receivedFrames().begin(), host.receivedFrames().end(),
                             [](const std::string &f) { return f[0] == 'D'; });
    };
    const auto framesBefore = dataFrames();
    boxes.clear();
    // The session is gone from the context: the next telegram cannot be sealed.
    ZelcoranWipe(const_cast<unsigned char *>(w->CryptCtx()));
    w->BBtnFileRecv->setEnabled(true);
    w->BBtnFileRecv->click();
    ASSERT_TRUE(waitBox(kDisconnectBox)) << boxes.texts();
    // The broken-telegram box comes first, with its caption, and then the disconnect box. Nothing
    // else is shown.
    ASSERT_EQ(boxes.count(), 2u) << boxes.texts();
    EXPECT_EQ(boxes.shown()[0].text, q(kBrokenBox));
    EXPECT_EQ(boxes.shown()[0].caption, q("전문오류"));
    EXPECT_FALSE(w->CSock->Active());
    EXPECT_FALSE(w->LoggedIn());
    EXPECT_FALSE(w->Receiving());
    ASSERT_TRUE(fmtest::WaitFor([&] { return host.openConnections() == 0; }));
    EXPECT_EQ(dataFrames(), framesBefore); // no frame of zeros, nor any other
    EXPECT_TRUE(telegramsWith("0700100").empty());

    // The reception was ended with the connection: a new log-in receives.
    login();
    w->BBtnFileRecv->setEnabled(true);
    w->BBtnFileRecv->click();
    ASSERT_TRUE(waitBox("이체결과자료 수신이 완료되었습니다!!", 2)) << boxes.texts();
    EXPECT_EQ(telegramsWith("0700100").size(), 2u);
}

TEST_F(Receiving, HostBytesThatWouldLeaveRecvOrDataAreRefused)
{
    // A base name with parent-folder parts must be refused before any block is acknowledged. No
    // file may appear two folders up.
    host.scenario().resultFiles[0].baseName = "../../x";
    login();
    w->BBtnFileRecv->setEnabled(true);
    w->BBtnFileRecv->click();
    ASSERT_TRUE(waitBox(kBrokenBox)) << boxes.texts();
    EXPECT_FALSE(w->Receiving());
    EXPECT_TRUE(telegramsWith("0710100").empty());
    EXPECT_FALSE(fs::exists(fs::path(dir.path()).parent_path() / "x.301"));

    // A block that claims more records than Data holds is refused whole.
    boxes.clear();
    host.scenario().resultFiles[0].baseName = "12340026";
    // The answer to the request is rewritten to claim 7 records of 148 bytes, more than its Data
    // holds. The whole block must be refused with no acknowledgement.
    host.setHandler("0700100", [](hostsim::HostConnection &c, const std::string &req) {
        std::string a = c.answerFor(req, "0720100");
        hostsim::wire::Put(a, hostsim::wire::kRecCount, "07");
        hostsim::wire::Put(a, hostsim::wire::kRecInfo, "148");
        c.sendTelegram(a);
    });
    w->BBtnFileRecv->setEnabled(true);
    w->BBtnFileRecv->click();
    ASSERT_TRUE(waitBox(kBrokenBox)) << boxes.texts();
    EXPECT_FALSE(w->Receiving());
    EXPECT_TRUE(telegramsWith("0710100").empty());
}

TEST_F(Exchange, NoticeOfThreeBlocksIsStoredInGongAndShown)
{
    std::string text;
    // The notice is cut to exactly 2000 bytes. It is stored padded with 880 blanks to 2880, in
    // three blocks that match the three "0510100" telegrams and the count 3 in the end
    // acknowledgement.
    for (int i = 0; text.size() < 2000; ++i) text += "notice line " + std::to_string(i) + "\r\n";
    text.resize(2000);
    host.scenario().noticeFiles["GONG0001.TXT"] = text;
    login();
    auto &g = *w->SGrdDataLst;
    // A notice list has five columns: date in column 0, file name in 3, mark in 4. Only row 1 is
    // marked.
    g.SetColCount(5);
    g.SetRowCount(3);
    g.SetCell(0, 1, "20240105");
    g.SetCell(3, 1, "GONG0001.TXT");
    g.SetCell(4, 1, MarkText());
    g.SetCell(0, 2, "20240106");
    g.SetCell(3, 2, "GONG0002.TXT");

    QString shown;
    QString caption;
    // Records the viewer's text and title and closes it with OK.
    modals.then([&](QDialog &d) {
        auto &viewer = dynamic_cast<fm::TFrmC101B04 &>(d);
        shown = viewer.REdtMemo->toPlainText();
        caption = viewer.windowTitle();
        return int(fm::mrOk);
    });
    w->BBtnFileRecv->setEnabled(true);
    w->BBtnFileRecv->click();
    ASSERT_TRUE(fmtest::WaitFor([&] { return modals.shownCount() == 2; })) << boxes.texts();

    const std::string stored = read("gong/GONG0001.TXT");
    EXPECT_EQ(stored.size(), 2880u);
    EXPECT_EQ(stored.substr(0, 2000), text);
    EXPECT_EQ(stored.substr(2000), std::string(880, ' '));
    EXPECT_TRUE(shown.startsWith("notice line 0"));
    EXPECT_EQ(caption, q("공지사항"));
    // The end was confirmed before the viewer opened; the host reads it later.
    ASSERT_TRUE(fmtest::WaitFor([&] { return !telegramsWith("0810800").empty(); }));
    const auto acks = telegramsWith("0810800");
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].substr(64, 6), "000003");
    EXPECT_EQ(telegramsWith("0510100").size(), 3u);
    EXPECT_EQ(g.Cells(4, 1), "");
    EXPECT_FALSE(w->Receiving());
}

// A notice name containing "../" is refused before any request is sent.
TEST_F(Exchange, NoticeNameThatWouldLeaveGongIsNotAskedFor)
{
    login();
    auto &g = *w->SGrdDataLst;
    g.SetColCount(5);
    g.SetCell(0, 1, "20240105");
    g.SetCell(3, 1, "../GONG0001.TXT");
    g.SetCell(4, 1, MarkText());
    w->BBtnFileRecv->setEnabled(true);
    w->BBtnFileRecv->click();
    ASSERT_TRUE(waitBox(kBrokenBox)) << boxes.texts();
    EXPECT_TRUE(telegramsWith("0500100").empty());
    EXPECT_FALSE(w->Receiving());
}

TEST_F(Exchange, RichTextNoticeIsShownAsItsText)
{
    fm::TFrmC101B04 viewer;
    // Rich text is shown as its plain text, with \par becoming a line break.
    viewer.ShowNoticeText("{\\rtf1\\ansi{\\fonttbl{\\f0 Gulim;}}\\f0 Hello\\par World}");
    EXPECT_EQ(viewer.REdtMemo->toPlainText(), q("Hello\nWorld"));
    EXPECT_EQ(viewer.size(), QSize(628, 482));
}

TEST_F(Exchange, NoticeViewerIsReadOnlyAndAClickPastBlanksKeepsTheTextInView)
{
    fm::TFrmC101B04 viewer;
    // A notice ends in the blanks that fill its last block.
    viewer.ShowNoticeText(fmtest::K("공지사항 제목\r\n둘째 줄\r\n") + std::string(880, ' '));
    viewer.show();
    const QString before = viewer.REdtMemo->toPlainText();
    // Typing and Delete must change nothing in the read-only viewer.
    QTest::keyClicks(viewer.REdtMemo, "typed");
    QTest::keyClick(viewer.REdtMemo, Qt::Key_Delete);
    EXPECT_EQ(viewer.REdtMemo->toPlainText(), before);

    // A click below the text, past the blanks, leaves the text where it is.
    QWidget *area = viewer.REdtMemo->viewport();
    // A click near the bottom of the viewport lands below the text, past the trailing blanks. The
    // horizontal scroll must stay at 0 so the text stays in view.
    QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(20, area->height() - 10));
    EXPECT_EQ(viewer.REdtMemo->horizontalScrollBar()->value(), 0);
}

// Writes a Paradox table of result reasons keyed by bank and result code. Bank "99" holds the
// entries used for banks not listed on their own.
class DetailList : public Exchange {
protected:
    void SetUp() override
    {
        Exchange::SetUp();
        fm::pxwrite::WriteAlphaTable(inApp("DSBBRslt.DB"), "DSBBRslt",
                                     {{"BankCd", 2}, {"StdRsltCd", 4}, {"StdRsltContent", 100}},
                                     {{"26", "0011", fmtest::K("잔액부족")},
                                      {"99", "0012", fmtest::K("계좌없음")},
                                      {"99", "0000", fmtest::K("정상")}});
    }
};

TEST_F(DetailList, ReceivedFileShowsReasonsAndOkRemovesTheMarks)
{
    auto records = hostsim::MakeResultRecords("26", "20240105", 3);
    // Bank "20" has no row of its own, so its code "12  " is expected to find the "0012" entry
    // under "99".
    records[1].replace(65, 2, "20");  // another bank: looked up under "99"
    records[1].replace(119, 4, "12  ");
    // Offset 108 holds the 11-digit unprocessed amount. It shows as "  1,234,567" in column 7,
    // with code 0011 under bank 26.
    records[2].replace(108, 11, "00001234567");
    records[2].replace(119, 4, "0011");
    dir.write("recv/S12340026_301_20240105093000.txt", Join(records));
    auto l = lists();
    l.SetRecvFileListTitle();
    l.FillFileList(app() + "\\Recv", "R", "L");
    // Loads the listed file into fm::LoadedFile(), which the detail dialog reads.
    ASSERT_EQ(l.LoadTransferFile(1, app() + "\\Recv"), fm::LoadResult::Loaded);
    w->SGrdDataLst->SetCell(10, 1, MarkText());
    w->BBtnDataList->setEnabled(true);

    std::vector<std::vector<std::string>> cells;
    int cols = 0;
    modals.then([&](QDialog &d) {
        auto &dlg = dynamic_cast<fm::TFrmC101B05 &>(d);
        cols = dlg.SGrdDataLst->ColCount();
        for (int r = 0; r < dlg.SGrdDataLst->RowCount(); ++r) {
            std::vector<std::string> row;
            for (int c = 0; c < cols; ++c) row.push_back(dlg.SGrdDataLst->Cells(c, r));
            cells.push_back(row);
        }
        return int(fm::mrOk);
    });
    w->BBtnDataList->click();
    ASSERT_EQ(modals.shownCount(), 1) << boxes.texts();
    EXPECT_TRUE(boxes.shown().empty()) << boxes.texts();
    ASSERT_EQ(cols, 9);
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[0][7], fmtest::K("미처리금액"));
    EXPECT_EQ(cells[0][8], fmtest::K("불능사유"));
    EXPECT_EQ(cells[1][0], "1");
    fm::TBankList banks;
    // Column 3 shows 20 characters from offset 5 of the bank list's entry for the record's bank.
    EXPECT_EQ(cells[1][3], banks.Items()[size_t(banks.FindString(0, "0020"))].substr(5, 20));
    EXPECT_EQ(cells[3][3], banks.Items()[size_t(banks.FindString(0, "0026"))].substr(5, 20));
    EXPECT_EQ(cells[1][8], fmtest::K("계좌없음"));
    EXPECT_EQ(cells[2][7], "  1,234,567");
    EXPECT_EQ(cells[2][8], fmtest::K("잔액부족"));
    EXPECT_EQ(cells[1][5], records[1].substr(67, 16));
    // OK clears the row's mark; the list button is disabled either way.
    EXPECT_EQ(w->SGrdDataLst->Cells(10, 1), "");
    EXPECT_FALSE(w->BBtnDataList->isEnabled());
}

// The sent list marks column 11. Its dialog has eight columns, with the transfer amount in column
// 7.
TEST_F(DetailList, SentFileHasEightColumnsAndTheCloseBoxKeepsTheMarks)
{
    const auto records = hostsim::MakeResultRecords("11", "20240105", 2);
    dir.write("sback/S0001.txt", Join(records));
    auto l = lists();
    l.SetSentFileListTitle();
    l.FillFileList(app() + "\\SBack", "S", "L");
    ASSERT_EQ(l.LoadTransferFile(1, app() + "\\SBack"), fm::LoadResult::Loaded);
    w->SGrdDataLst->SetCell(11, 1, MarkText());
    w->BBtnDataList->setEnabled(true);

    int cols = 0;
    std::string amount, title;
    modals.then([&](QDialog &d) {
        auto &dlg = dynamic_cast<fm::TFrmC101B05 &>(d);
        cols = dlg.SGrdDataLst->ColCount();
        title = dlg.SGrdDataLst->Cells(7, 0);
        amount = dlg.SGrdDataLst->Cells(7, 1);
        // Cancel, as from the close box, must leave the mark set.
        return int(fm::mrCancel);
    });
    w->BBtnDataList->click();
    EXPECT_EQ(cols, 8);
    EXPECT_EQ(title, fmtest::K("이체금액"));
    EXPECT_EQ(amount, fm::FormatThousands(fm::StrToInt64(records[1].substr(91, 8)), 8));
    EXPECT_EQ(w->SGrdDataLst->Cells(11, 1), MarkText());
    EXPECT_FALSE(w->BBtnDataList->isEnabled());
}

TEST_F(DetailList, AllColumnsShowBesideFixedRowNumbersAndAnEmptyFileShowsTitlesAlone)
{
    const auto records = hostsim::MakeResultRecords("11", "20240105", 3);
    // Copies the three data records into the loaded file's record buffers, which the dialog is
    // built from.
    for (int i = 0; i < 3; ++i)
        std::copy(records[size_t(i) + 1].begin(), records[size_t(i) + 1].end(),
                  fm::LoadedFile().FileRecords[size_t(i)].Bytes.begin());
    for (const char *kind : {"R", "S"}) {
        fm::TFrmC101B05 dlg(fm::LoadedFile(), 3, kind);
        dlg.show();
        auto &g = *dlg.SGrdDataLst;
        // At the default size no column is cut off, so no sideways scrolling is possible.
        EXPECT_EQ(g.horizontalScrollBar()->maximum(), 0) << kind << ": a column is cut off";
        EXPECT_EQ(g.FixedCols(), 1);
        EXPECT_EQ(g.ColWidths(0), 20);
        EXPECT_EQ(g.verticalHeader()->sectionSize(0), 20);
        // The row numbers keep the title colour in the current row and stay
        // in place when the grid scrolls sideways.
        EXPECT_EQ(g.Row(), 1);
        dlg.resize(300, 300);
        QCoreApplication::processEvents();
        g.horizontalScrollBar()->setValue(g.horizontalScrollBar()->maximum());
        QHeaderView *numbers = g.verticalHeader();
        EXPECT_TRUE(numbers->isVisible());
        // After scrolling fully sideways in a smaller window, the row-number header is still
        // visible and painted in the palette's Button colour.
        EXPECT_EQ(numbers->grab().toImage().pixelColor(10, 5), g.palette().color(QPalette::Button));
    }
    // With zero records, row 0 is hidden while the titles remain in the grid's cells.
    fm::TFrmC101B05 empty(fm::LoadedFile(), 0, "R");
    EXPECT_TRUE(empty.SGrdDataLst->isRowHidden(0));
    EXPECT_EQ(empty.SGrdDataLst->Cells(8, 0), fmtest::K("불능사유"));
}

TEST_F(DetailList, AnAmountThatIsNotANumberEndsTheFillingButTheDialogShows)
{
    auto records = hostsim::MakeResultRecords("11", "20240105", 3);
    // The student amount field at offset 91 holds text that does not convert to a number.
    records[2].replace(91, 8, "12ab5678");
    fm::LoadedFile().FileRecords[0].Bytes.fill(' ');
    for (int i = 0; i < 3; ++i)
        std::copy(records[size_t(i) + 1].begin(), records[size_t(i) + 1].end(),
                  fm::LoadedFile().FileRecords[size_t(i)].Bytes.begin());
    fm::TFrmC101B05 dlg(fm::LoadedFile(), 3, "S");
    EXPECT_TRUE(boxes.anyWithText(QString::fromUtf8("'12ab5678' is not a valid integer value"))) << boxes.texts();
    // The error box is shown from the constructor, yet the grid keeps all four rows. Row 1 is
    // filled, row 2 only up to its date, and row 3 is left empty.
    EXPECT_EQ(dlg.SGrdDataLst->RowCount(), 4);
    EXPECT_FALSE(dlg.SGrdDataLst->Cells(7, 1).empty());
    EXPECT_EQ(dlg.SGrdDataLst->Cells(6, 2), "20240105"); // filled before the error
    EXPECT_EQ(dlg.SGrdDataLst->Cells(7, 2), "");
    EXPECT_EQ(dlg.SGrdDataLst->Cells(0, 3), "");
}

// The host closes after the first block telegram. The panel was visible then and must be hidden
// after the disconnect box, with no completion box.
TEST_F(Exchange, AHostCloseInTheMiddleOfASendLeavesNoProgressPanel)
{
    listToSend(Join(hostsim::MakeResultRecords("26", "20240105", 40)));
    bool shownAtClose = false;
    QObject::connect(&host, &hostsim::HostServer::telegramReceived, w, [&](int, const QByteArray &t) {
        if (t.mid(1, 7) != "0710100" || shownAtClose) return;
        shownAtClose = w->PnlFtp->isVisible();
        // Queued on the host so the close happens outside the signal handler.
        QTimer::singleShot(0, &host, [&] { host.closeConnections(); });
    });
    w->BBtnFileSnd->setEnabled(true);
    w->BBtnFileSnd->click();
    ASSERT_TRUE(waitBox(kDisconnectBox)) << boxes.texts();
    EXPECT_TRUE(shownAtClose);
    EXPECT_TRUE(w->PnlFtp->isHidden());
    EXPECT_FALSE(boxes.anyWithText(q("이체자료 파일송신이 완료되었습니다!!")));
    login();
    // Logged in again and waited past the chain's one-second timer. The panel stays hidden, so no
    // step of the ended run is still pending.
    QTest::qWait(1200); // past the chain's timer: nothing of the ended run shows it again
    EXPECT_TRUE(w->PnlFtp->isHidden());
}
