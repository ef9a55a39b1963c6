/*
 * Takes the rows out of a result-list or notice-list block and splits one row into its fields.
 * TakeListRows reads the row length and row count from the telegram header, then cuts Data into
 * fixed slices; ListAckCode answers from the slices taken; Parse and Cells turn one slice into the
 * cells of a grid row.
 */
#include "session/ListRows.h"

#include "common/codec.h"
#include "common/errors.h"
#include "common/text.h"

#include <cstdint>
#include <optional>

namespace fm {

namespace {

// A header field read as a number: its text up to a zero byte, blanks
// trimmed. Nothing when it is not a decimal number.
template <std::size_t N>
std::optional<int> FieldNumber(const char (&field)[N])
{
    // A ConvertError becomes "nothing", so a bad header marks the block refused instead of
    // throwing out of TakeListRows.
    try {
        return StrToInt(Trimmed(FieldText(field)));
    } catch (const ConvertError &) {
        return std::nullopt;
    }
}

} // namespace

TListBlock TakeListRows(const TTelegram &t)
{
    TListBlock block;
    const std::optional<int> length = FieldNumber(t.RecInfo);
    const std::optional<int> count = FieldNumber(t.RecCount);
    // A count of zero or less is accepted and takes no rows; a length of zero or less is refused,
    // since its slices would not advance.
    if (!length || !count || *length <= 0) {
        block.Refused = true;
        return block;
    }
    block.RowLength = *length;
    block.RowCount = *count;
    const int64_t dataSize = int64_t(sizeof t.Data);
    // Offsets are 64-bit so i * length cannot overflow. Example: length 41, count 30: row i = 22
    // ends at 943, but i = 23 would end at 984, past 960, so 23 rows are taken. With length 114, 8
    // rows fit.
    for (int64_t i = 0; i < block.RowCount; ++i) {
        const int64_t from = i * block.RowLength;
        if (from + block.RowLength > dataSize) break; // the row would run past Data
        block.Rows.emplace_back(t.Data + from, size_t(block.RowLength));
    }
    return block;
}

std::string ListAckCode(const TListBlock &block) { return block.Rows.empty() ? std::string() : "00"; }

TResultListRow TResultListRow::Parse(std::string_view row)
{
    // Cutting to 41 first keeps every FieldAt inside the row.
    row = row.substr(0, Size);
    TResultListRow r;
    r.Direction = FieldAt(row, 0, 1);
    r.BankCode = FieldAt(row, 1, 4);
    r.FileKind = FieldAt(row, 5, 3);
    r.SendDate = FieldAt(row, 8, 8);
    r.StartTime = FieldAt(row, 16, 6);
    r.EndTime = FieldAt(row, 22, 6);
    r.RecordCount = FieldAt(row, 28, 6);
    r.Sequence = FieldAt(row, 34, 3);
    r.Receptions = FieldAt(row, 37, 4);
    return r;
}

std::string TResultListRow::ShownCount() const
{
    try {
        // The header and the trailer are not counted: "000012" shows as 10, and "000000" shows as
        // -2.
        return std::to_string(int64_t(StrToInt(RecordCount)) - 2);
    } catch (const ConvertError &) {
        return RecordCount;
    }
}

std::array<std::string, 9> TResultListRow::Cells() const
{
    return {Direction, BankCode, FileKind, SendDate, StartTime, EndTime, ShownCount(), Sequence, Receptions};
}

TNoticeListRow TNoticeListRow::Parse(std::string_view row)
{
    row = row.substr(0, Size);
    TNoticeListRow r;
    // Unlike the result-list fields, every notice field is trimmed.
    r.RegDate = Trimmed(FieldAt(row, 0, 8));
    r.RegTime = Trimmed(FieldAt(row, 8, 6));
    r.Title = Trimmed(FieldAt(row, 14, 80));
    r.File = Trimmed(FieldAt(row, 94, 20));
    return r;
}

std::array<std::string, 4> TNoticeListRow::Cells() const { return {RegDate, RegTime, Title, File}; }

} // namespace fm
