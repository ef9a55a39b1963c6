/*
 * Builds client telegrams and streams a file to send. TSendState holds the whole copy in memory
 * and hands it out line by line. Each TTelegramBuilders method first calls Begin, which overwrites
 * every field of the shared record, then sets its own fields and calls Send. SendNextDataBlock
 * needs OpenCopy to have run on the same TSendState, because AtEnd and ReadLine throw when no copy
 * is open. It also needs the SendRowCountText seam for the announced record total.
 */
#include "session/TelegramBuilders.h"

#include "common/datetime.h"
#include "common/errors.h"
#include "common/text.h"

#include <algorithm>
#include <fstream>

namespace fm {

// ---- the file being sent ----------------------------------------------------

void TSendState::OpenCopy(const std::string &path)
{
    // Closing first means a failed open throws with no copy open and the earlier buffer already
    // released.
    Close();
    // ios::ate starts the stream at its end, so tellg gives the file size.
    std::ifstream file(path, std::ios::in | std::ios::binary | std::ios::ate);
    if (!file.is_open()) throw InOutError(Format("Cannot open file \"%s\"", path));
    const std::streamoff size = file.tellg();
    // tellg yields -1 on failure, so the size is clamped to zero for the allocation, and the check
    // below then refuses it.
    std::string copy(size_t(std::max<std::streamoff>(size, 0)), '\0');
    // A short read fails the stream, so a file that shrank after its size was taken is refused.
    if (size < 0 || !file.seekg(0) || !file.read(copy.data(), std::streamsize(copy.size())))
        throw InOutError("Read error");
    copy_ = std::move(copy);
    at_ = 0;
    open_ = true;
    CurFilePath = path;
    SendBlockSeq = 0;
    // The first line is read now and kept in BlockData, so the first block (mode 1) starts with it
    // and LinesRead begins at 1.
    BlockData = ReadLine();
    RecLen = static_cast<int>(BlockData.size());
    LinesRead = 1;
}

void TSendState::Close()
{
    open_ = false;
    copy_.clear();
    // clear alone would keep the capacity, which can be as large as the whole copy.
    copy_.shrink_to_fit();
    at_ = 0;
}

bool TSendState::AtEnd() const
{
    if (!open_) throw InOutError("File not open");
    // For "ab\ncd" the reads leave at_ at 3 and then at 6, past size 5. For "ab\n" at_ lands
    // exactly on size, so a final line end yields no extra empty line.
    return at_ >= copy_.size();
}

const std::string &TSendState::ReadLine()
{
    if (!open_) throw InOutError("File not open");
    // find returns npos when no line end follows, and the min turns that into the end of the copy.
    const size_t end = std::min(copy_.find('\n', at_), copy_.size());
    // Clamping the start keeps the assignment in range when at_ has passed the end, which gives an
    // empty line.
    line_.assign(copy_, std::min(at_, end), end - std::min(at_, end));
    at_ = end + 1;
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    return line_;
}

// ---- building ------------------------------------------------------------------

TTelegramBuilders::TTelegramBuilders(TTelegram &telegram, const std::string &compCd,
                                     TSendState &send)
    : t_(telegram), compCd_(compCd), send_(send)
{
}

void TTelegramBuilders::Begin(TTelegramCode code, std::string_view jobKind)
{
    // Every field is written, so nothing from the previous telegram carries over into this one.
    SetText(t_.JobKind, jobKind);
    SetText(t_.MsgCode, CodeText(code));
    SetText(t_.CompCd, compCd_);
    SetText(t_.SubCode, "ZEMA");
    PutStamp(t_.SendDateTime, Now());
    SetText(t_.RecCount, "00");
    SetText(t_.BlockSeq, "0000001");
    SetText(t_.RespCode, "00");
    SetText(t_.DirFlag, " ");
    SetText(t_.RecInfo, "");
    SetText(t_.Data, "");
}

void TTelegramBuilders::Send()
{
    // Without SendTelegram set, a builder only fills the record.
    if (SendTelegram) SendTelegram();
}

long long TTelegramBuilders::SendTotal() const
{
    if (!SendRowCountText) throw Error("No transfer file row is being sent");
    const int count = StrToInt(Trimmed(SendRowCountText()));
    if (count < 0)
        throw Error(Format("송신할 파일의 레코드 건수(%d)가 올바르지 않습니다.", count));
    return static_cast<long long>(count) + 2; // data records plus header and trailer
}

void TTelegramBuilders::SendLoginRequest(const std::string &password)
{
    Begin(TTelegramCode::tcLoginReq, "0");
    SetText(t_.Data, PadRightSpace(password, 10));
    Send();
}

void TTelegramBuilders::SendLogoutRequest()
{
    Begin(TTelegramCode::tcLogoutReq, "0");
    Send();
}

void TTelegramBuilders::SendResultListRequest(const std::string &fromDate,
                                              const std::string &toDate,
                                              const std::string &listLetter)
{
    Begin(TTelegramCode::tcResultListReq, "6");
    SetText(t_.Data, fromDate + toDate + listLetter);
    Send();
}

void TTelegramBuilders::SendResultListAck(const std::string &answerCode)
{
    Begin(TTelegramCode::tcResultListAck, "6");
    SetText(t_.RespCode, answerCode);
    Send();
}

void TTelegramBuilders::SendReceiveRequest(const std::string &bankCode,
                                           const std::string &fileKindCode,
                                           const std::string &sendDate,
                                           const std::string &sequence)
{
    // The job kind is the first character of fileKindCode, or empty when that string is empty.
    Begin(TTelegramCode::tcTransferReq, std::string_view(fileKindCode).substr(0, 1));
    SetText(t_.SubCode, bankCode);
    SetText(t_.DirFlag, "R");
    SetText(t_.Data, sendDate + sequence);
    Send();
}

void TTelegramBuilders::SendReceiveBlockAck(char jobKind, const std::string &subCode,
                                            const std::string &answerCode)
{
    // A one-character view over the parameter itself.
    Begin(TTelegramCode::tcTransferBlock, std::string_view(&jobKind, 1));
    SetText(t_.SubCode, subCode);
    SetText(t_.RespCode, answerCode);
    SetText(t_.DirFlag, "R");
    Send();
}

void TTelegramBuilders::SendReceiveEndAck(int count, const std::string &answerCode)
{
    Begin(TTelegramCode::tcTransferEndAck, "0");
    SetText(t_.RespCode, answerCode);
    SetText(t_.DirFlag, "R");
    SetText(t_.Data, PadLeftZero(std::to_string(count), 6));
    Send();
}

void TTelegramBuilders::SendTransmitRequest(const std::string &bankCode,
                                            const std::string &fileKindCode)
{
    Begin(TTelegramCode::tcTransferReq, std::string_view(fileKindCode).substr(0, 1));
    SetText(t_.SubCode, bankCode);
    SetText(t_.DirFlag, "S");
    Send();
}

void TTelegramBuilders::SendNextDataBlock(const std::string &subCode, char jobKind, int mode)
{
    TSendState &s = send_;
    // Any mode other than 1 is treated as a later block.
    const bool first = mode == 1;

    // The copy is exhausted: announce the end instead of a further block.
    if (s.AtEnd()) {
        SendTransmitEnd();
        return;
    }

    // Whole records that fit into Data. A record length outside 10..960
    // would divide by zero, overflow the two-digit record count or fit no
    // record at all: such a copy is refused before anything is sent.
    if (s.RecLen < MinRecLen || s.RecLen > MaxRecLen)
        throw Error(Format("송신할 파일의 레코드 길이(%d바이트)가 올바르지 않습니다. "
                           "10~960바이트의 레코드만 송신할 수 있습니다.",
                           s.RecLen));
    // Records per block, e.g. RecLen 150 gives 960 / 150 = 6.
    const long long k = MaxRecLen / s.RecLen;

    const long long total = SendTotal();
    // Records announced but not yet read, with the first line already counted.
    const long long left = total - s.LinesRead;

    // Every record the list announces has gone out while the copy still has
    // lines: the file ends here, with exactly the announced records sent.
    if (!first && left <= 0) {
        SendTransmitEnd();
        return;
    }

    long long n = k;
    // With total 20 and k 6, the first block has left 19, so n is 6 and 5 lines are read; blocks
    // then end at 12, 18 and 20 lines, and the next call sends the end. With total 5, the first
    // block takes n = total = 5, reading the 4 remaining lines.
    if (k > left) n = first ? total : left;

    // The first block keeps the first line, already read; the others start
    // empty.
    long long reads = n;
    if (first)
        --reads;
    else
        s.BlockData.clear();
    const int linesBefore = s.LinesRead;
    for (long long i = 0; i < reads; ++i) {
        // A copy with fewer lines than announced stops the loop early.
        if (s.AtEnd()) break;
        s.BlockData += s.ReadLine();
        ++s.LinesRead;
    }
    // The progress moves once a block, to where the last line read put it.
    if (OnLinesRead && s.LinesRead != linesBefore) OnLinesRead(s.LinesRead);
    // Lines longer than the first one would push records past Data and be cut.
    if (s.BlockData.size() > sizeof t_.Data)
        throw Error(Format("송신할 파일의 레코드 길이가 첫 레코드(%d바이트)와 달라 "
                           "블록을 만들 수 없습니다.",
                           s.RecLen));

    // Counted before building, so the first data block carries sequence 1.
    ++s.SendBlockSeq;

    Begin(TTelegramCode::tcTransferBlock, std::string_view(&jobKind, 1));
    SetText(t_.SubCode, subCode);
    SetNumber(t_.RecCount, n);
    SetNumber(t_.BlockSeq, s.SendBlockSeq);
    SetText(t_.DirFlag, "S");
    // The record length in three digits (it has at most three), blanks after.
    detail::PutNumber(t_.RecInfo, 3, s.RecLen);
    SetText(t_.Data, s.BlockData);

    // The record is logged as built, before SendTelegram takes it.
    if (LogSendLine) LogSendLine("SEND==>", t_.View());
    Send();
}

void TTelegramBuilders::SendTransmitEnd()
{
    // Taken before Begin, so a bad row count throws with the record untouched.
    const long long total = SendTotal();
    Begin(TTelegramCode::tcTransferEnd, "0");
    SetText(t_.DirFlag, "S");
    // The total includes the header and trailer, matching SendTotal's count + 2.
    SetText(t_.Data, PadLeftZero(std::to_string(total), 6));
    Send();
}

void TTelegramBuilders::SendPasswordChange(const std::string &currentPassword,
                                           const std::string &newPassword)
{
    Begin(TTelegramCode::tcPasswordReq, "3");
    // Two 10-character fields, current password first, 20 characters in all.
    SetText(t_.Data, PadRightSpace(currentPassword, 10) + PadRightSpace(newPassword, 10));
    Send();
}

void TTelegramBuilders::SendNoticeListRequest(const std::string &fromDate,
                                              const std::string &toDate)
{
    Begin(TTelegramCode::tcNoticeListReq, "4");
    SetText(t_.Data, fromDate + toDate);
    Send();
}

void TTelegramBuilders::SendNoticeListAck(const std::string &answerCode)
{
    Begin(TTelegramCode::tcNoticeListAck, "4");
    SetText(t_.RespCode, answerCode);
    Send();
}

void TTelegramBuilders::SendNoticeFileRequest(const std::string &fileName)
{
    Begin(TTelegramCode::tcNoticeFileReq, "5");
    SetText(t_.Data, fileName);
    Send();
}

void TTelegramBuilders::SendNoticeBlockAck(const std::string &answerCode)
{
    Begin(TTelegramCode::tcNoticeBlockAck, "5");
    SetText(t_.RespCode, answerCode);
    SetText(t_.DirFlag, "G");
    Send();
}

} // namespace fm
