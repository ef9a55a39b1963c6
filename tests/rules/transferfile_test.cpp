// Reading one transfer file into the loaded-file store.
#include "common/text.h"
#include "session/TransferFile.h"
#include "support/coreutil.h"
#include "support/transfer_builder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

using namespace fm;
using listtest::FileSpec;

namespace {

class TransferFileTest : public ::testing::Test {
protected:
    fmtest::TempDir dir;
    std::unique_ptr<TLoadedFile> store = std::make_unique<TLoadedFile>();
    int recCount = -7;

    TLoadOutcome load(const std::string &name) { return LoadTransferFile(dir.file(name), *store, recCount); }
    std::string studentNo(int r) const { return Trimmed(data::StudentNo(store->Record(r))); }

    // Loads a known file, so that a refusal can be seen to leave it.
    void preload()
    {
        FileSpec s;
        s.records = 2;
        s.receipt = "PRE01";
        dir.write("Spre.txt", listtest::File(s));
        ASSERT_EQ(load("Spre.txt").Result, LoadResult::Loaded);
    }
    // The refusal comes with the text and caption of its error box.
    void expectRefused(const TLoadOutcome &got, LoadResult want, const QString &text)
    {
        EXPECT_EQ(got.Result, want);
        EXPECT_EQ(got.Text.toStdString(), text.toStdString());
        EXPECT_EQ(got.Caption, QStringLiteral("오류"));
        EXPECT_EQ(recCount, 2);
        EXPECT_EQ(header::ReceiptNo(store->FileHeader), "PRE01");
        EXPECT_EQ(studentNo(2), "2");
    }
};

TEST_F(TransferFileTest, SizeRuleWithAndWithoutTrailerLineEnd)
{
    // 298 and 300 bytes: no data records; 10 records either way; up to 147
    // bytes after a whole file change nothing, 148 make one record more.
    struct Case {
        int records;
        bool crlf;
        int extra, wantN;
    } cases[] = {{0, false, 0, 0}, {0, true, 0, 0}, {10, true, 0, 10}, {10, false, 0, 10},
                 {3, true, 147, 3}, {3, true, 148, 4}};
    for (const Case &c : cases) {
        FileSpec s;
        s.records = c.records;
        s.trailerCrLf = c.crlf;
        s.count = "00000" + std::to_string(c.wantN + 10);
        dir.write("S.txt", listtest::File(s) + std::string(size_t(c.extra), 'x'));
        const TLoadOutcome loaded = load("S.txt");
        ASSERT_EQ(loaded.Result, LoadResult::Loaded);
        EXPECT_TRUE(loaded.Text.isEmpty()) << loaded.Text.toStdString();
        EXPECT_EQ(recCount, c.wantN);
        for (int r = 1; r <= c.records; ++r) EXPECT_EQ(studentNo(r), std::to_string(r));
        if (c.wantN == c.records) {
            EXPECT_EQ(trailer::TotalCount(store->FileTrailer), s.count);
            EXPECT_EQ(store->FileTrailer.View().substr(148), "\r\n"); // completed when missing
        }
    }
}

TEST_F(TransferFileTest, RefusedFilesLeaveTheStore)
{
    preload();
    expectRefused(load("Snone.txt"), LoadResult::CannotOpen, QStringLiteral("파일이 없습니다!"));
    std::filesystem::create_directory(dir.file("Sdir.txt"));
    expectRefused(load("Sdir.txt"), LoadResult::CannotOpen, QStringLiteral("파일이 없습니다!"));
    for (size_t size : {297, 148, 0}) {
        dir.write("Sshort.txt", listtest::File(FileSpec{}).substr(0, size));
        expectRefused(load("Sshort.txt"), LoadResult::NotTransferFile,
                      QStringLiteral("이체파일이 아닙니다!\r\nSshort.txt (%1바이트)").arg(size));
    }
}

TEST_F(TransferFileTest, StoreTakesTenThousandAndOneRecordsButNoMore)
{
    FileSpec s;
    s.records = kMaxFileRecords;
    dir.write("Sfull.txt", listtest::File(s));
    ASSERT_EQ(load("Sfull.txt").Result, LoadResult::Loaded);
    EXPECT_EQ(recCount, kMaxFileRecords);
    EXPECT_EQ(studentNo(kMaxFileRecords), "10001");
    EXPECT_EQ(trailer::TotalCount(store->FileTrailer), s.count);

    preload();
    s.records = kMaxFileRecords + 1;
    dir.write("Sbig.txt", listtest::File(s));
    expectRefused(load("Sbig.txt"), LoadResult::TooLarge,
                  QStringLiteral("이체자료가 10001건을 넘어 읽을 수 없습니다!\r\nSbig.txt (10002건)"));
    EXPECT_EQ(store->FileRecords.size(), size_t(kMaxFileRecords));
}

// The copy made for sending is read from its end for its trailer: its last
// line that is not empty, wherever the piece read from the end cuts it.
TEST_F(TransferFileTest, TheCopysTrailerTotalsAreThoseOfItsLastNonEmptyLine)
{
    FileSpec s;
    s.records = kMaxFileRecords;
    s.count = "0010001";
    const std::string copy = listtest::File(s);
    const auto totals = [&](const std::string &content) {
        dir.write("S.cnv", content);
        return CopyTrailerTotals(dir.file("S.cnv"));
    };
    for (const std::string &after : {std::string(), std::string("\r\n\n\r\n"), std::string(5000, '\n')}) {
        const TTrailerTotals t = totals(copy + after);
        EXPECT_EQ(t.Count, 10001) << after.size();
        EXPECT_EQ(t.Amount, 1234567) << after.size();
    }
    // A last line longer than the pieces read from the end.
    const std::string longTrailer = std::string(31, ' ') + "0000042" + std::string(20000, ' ');
    EXPECT_EQ(totals(copy + longTrailer + "\r\n").Count, 42);
    EXPECT_EQ(totals(longTrailer).Count, 42); // the file's only line
    EXPECT_FALSE(totals("").Count);
    EXPECT_FALSE(totals("\r\n\n").Count);
    EXPECT_FALSE(CopyTrailerTotals(dir.file("missing.cnv")).Count);
}

} // namespace
