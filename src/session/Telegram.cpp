/*
 * Holds the one telegram record, writes values into its fixed-width fields, and maps telegram
 * codes to their seven-digit texts and names. The code table is kept in the enum's order, so a
 * code's value is its row: CodeText and CodeName index the table, and CodeFromText searches it by
 * text.
 */
#include "session/Telegram.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>

namespace fm {

// Zero-initialised: until a field is written it is all zero bytes, and FieldText reads it as
// empty.
TTelegram Telegram{};

namespace detail {

// The formed value is written in place: PadRightSpace and PadLeftZero never
// shorten, so a value cut to the width keeps its leftmost bytes, and one
// shorter than the width gets the blanks or zeros of its padding.

void PutText(char *field, std::size_t width, std::string_view value)
{
    // Width 4: "AB" becomes "AB" plus two blanks; "ABCDEF" becomes "ABCD".
    const std::size_t n = std::min(value.size(), width);
    if (n > 0) std::memcpy(field, value.data(), n);
    std::memset(field + n, ' ', width - n);
}

void PutNumber(char *field, std::size_t width, long long value)
{
    // 24 characters hold the digits and sign of any long long.
    char digits[24];
    const std::size_t len = static_cast<std::size_t>(std::to_chars(digits, std::end(digits), value).ptr - digits);
    // Width 7, value 42: five zeros, then "42", giving "0000042". Width 2, value 123: no zeros,
    // and only "12" is copied.
    const std::size_t zeros = width > len ? width - len : 0;
    std::memset(field, '0', zeros);
    std::memcpy(field + zeros, digits, width - zeros);
}

} // namespace detail

namespace {

struct CodeEntry {
    TTelegramCode code;
    const char *text;
    const char *name;
};

// Rows must stay in the enum's order, since entry() picks a row by the enum value.
constexpr CodeEntry kCodes[TelegramCodeCount] = {
    {TTelegramCode::tcLoginReq, "0800100", "tcLoginReq"},
    {TTelegramCode::tcLoginResp, "0810100", "tcLoginResp"},
    {TTelegramCode::tcLogoutReq, "0800900", "tcLogoutReq"},
    {TTelegramCode::tcLogoutResp, "0810900", "tcLogoutResp"},
    {TTelegramCode::tcPasswordReq, "0300100", "tcPasswordReq"},
    {TTelegramCode::tcPasswordResp, "0310100", "tcPasswordResp"},
    {TTelegramCode::tcResultListReq, "0600100", "tcResultListReq"},
    {TTelegramCode::tcResultListStart, "0610100", "tcResultListStart"},
    {TTelegramCode::tcResultListRows, "0630100", "tcResultListRows"},
    {TTelegramCode::tcResultListAck, "0620100", "tcResultListAck"},
    {TTelegramCode::tcTransferReq, "0700100", "tcTransferReq"},
    {TTelegramCode::tcTransferStart, "0720100", "tcTransferStart"},
    {TTelegramCode::tcTransferBlock, "0710100", "tcTransferBlock"},
    {TTelegramCode::tcTransferNext, "0730100", "tcTransferNext"},
    {TTelegramCode::tcTransferEnd, "0800800", "tcTransferEnd"},
    {TTelegramCode::tcTransferEndAck, "0810800", "tcTransferEndAck"},
    {TTelegramCode::tcNoticeListReq, "0400100", "tcNoticeListReq"},
    {TTelegramCode::tcNoticeListStart, "0410100", "tcNoticeListStart"},
    {TTelegramCode::tcNoticeListRows, "0430100", "tcNoticeListRows"},
    {TTelegramCode::tcNoticeListAck, "0420100", "tcNoticeListAck"},
    {TTelegramCode::tcNoticeFileReq, "0500100", "tcNoticeFileReq"},
    {TTelegramCode::tcNoticeFileStart, "0520100", "tcNoticeFileStart"},
    {TTelegramCode::tcNoticeFileNext, "0530100", "tcNoticeFileNext"},
    {TTelegramCode::tcNoticeBlockAck, "0510100", "tcNoticeBlockAck"},
};

const CodeEntry &entry(TTelegramCode code)
{
    const auto i = static_cast<std::size_t>(code);
    // A value past the table falls back to the first row, the login request.
    return i < std::size(kCodes) ? kCodes[i] : kCodes[0];
}

} // namespace

const char *CodeText(TTelegramCode code) { return entry(code).text; }

const char *CodeName(TTelegramCode code) { return entry(code).name; }

std::optional<TTelegramCode> CodeFromText(std::string_view text)
{
    // Only the first 7 characters are compared, and a zero byte ends the text early: "063"
    // followed by a zero byte matches nothing and gives none.
    text = text.substr(0, 7);
    auto z = text.find('\0');
    if (z != std::string_view::npos) text = text.substr(0, z);
    for (const auto &e : kCodes)
        if (text == e.text) return e.code;
    return std::nullopt;
}

} // namespace fm
