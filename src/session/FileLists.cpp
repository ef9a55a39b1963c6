/*
 * Fills the communication window's grid with one of three file lists, one row per transfer file
 * found in a folder, from each file's header and trailer. A Set*Title method shapes the grid
 * first; FillFileList then points the folder listing at a folder and, for each listed file, adds a
 * grid row, loads the file into the shared store through LoadTransferFile and writes the row from
 * that store. The grid, listing, store, record count and list kind are all references owned by the
 * window, so each load overwrites the store and a row must be written right after its own load.
 */
#include "session/FileLists.h"

#include "common/codec.h"
#include "common/msgbox.h"
#include "common/text.h"
#include "platform/paths.h"
#include "session/DataGrid.h"

#include <QString>

namespace fm {

namespace {

// Cuts the grid to the title row and one data row; cells left over from an earlier list are not
// cleared.
void shape(TStringGrid &grid, std::initializer_list<TGridColumn> columns)
{
    SetGridTitles(grid, columns);
    grid.SetRowCount(2);
}

} // namespace

TFileLists::TFileLists(TStringGrid &grid, TFileListBox &listing, TLoadedFile &store, int &fileRecCount,
                       std::string &listKind)
    : grid_(grid), listing_(listing), store_(store), fileRecCount_(fileRecCount), listKind_(listKind)
{
    // Only names matching "S*.txt" enter the listing, for every folder it is later pointed at.
    listing_.Mask = "S*.txt";
}

void TFileLists::SetSendFileListTitle()
{
    shape(grid_, {{"구분", 30}, {"은행명", 65}, {"화일타입", 50}, {"수납번호", 50}, {"기관코드", 70},
                  {"학교계좌번호", 110}, {"총건수", 80}, {"총금액", 80}, {"이체시작일", 60},
                  {"이체종료일", 60}, {"선택", 25}});
}

void TFileLists::SetSentFileListTitle()
{
    shape(grid_, {{"구분", 30}, {"은행명", 65}, {"화일타입", 50}, {"수납번호", 50}, {"기관코드", 70},
                  {"학교계좌번호", 110}, {"총건수", 50}, {"총금액", 70}, {"이체시작일", 60},
                  {"이체종료일", 60}, {"송신", 40}, {"선택", 25}});
}

void TFileLists::SetRecvFileListTitle()
{
    shape(grid_, {{"구분", 30}, {"은행명", 65}, {"화일타입", 50}, {"수납번호", 50}, {"기관코드", 70},
                  {"학교계좌번호", 110}, {"미처리총건수", 80}, {"미처리총금액", 80}, {"이체시작일", 60},
                  {"이체종료일", 60}, {"선택", 25}});
}

// Any result other than Loaded is shown in an error box with the outcome's own text and caption;
// the result is still returned so the caller can blank the row.
LoadResult TFileLists::LoadTransferFile(int index, const std::string &folder)
{
    const TLoadOutcome outcome = readFile(index, folder);
    if (outcome.Result != LoadResult::Loaded)
        MessageBox(outcome.Text, outcome.Caption, MsgIcon::Error, MsgButtons::Ok);
    return outcome.Result;
}

TLoadOutcome TFileLists::readFile(int index, const std::string &folder)
{
    const auto &items = listing_.Items();
    // The index is 1-based like the grid rows: index 1 is item 0; 0 or anything past the item
    // count gives the no-file outcome and leaves the store untouched.
    if (index < 1 || index > int(items.size())) return NoTransferFile();
    // The items are the names as found in the listed folder.
    const std::string &item = items[size_t(index - 1)];
    // When `folder` is the listing's own directory and that directory has a native form, the found
    // name is joined to it with "/"; any other folder is built Windows-style, folder + "\" + item,
    // and converted by NativePath.
    const std::string path = folder == listing_.Directory() && !listing_.NativeDirectory().empty()
                                 ? listing_.NativeDirectory() + "/" + item
                                 : NativePath(folder + "\\" + item);
    return fm::LoadTransferFile(path, store_, fileRecCount_);
}

void TFileLists::FillFileList(const std::string &folder, const std::string &kind, const std::string &mode)
{
    listing_.SetDirectory(folder);
    const int files = listing_.Count();
    if (files == 0) {
        MessageBox(QStringLiteral("파일이 없습니다!"), QString(), MsgIcon::Error, MsgButtons::Ok);
        return;
    }
    for (int r = 1; r <= files; ++r) {
        // The grid grows one row per file, so row r exists before it is written; three files leave
        // four rows, the title row and three data rows.
        grid_.SetRowCount(r + 1);
        const bool loaded = LoadTransferFile(r, folder) == LoadResult::Loaded;
        listKind_ = kind;
        writeRow(r, kind, mode, loaded);
    }
}

void TFileLists::writeRow(int r, const std::string &kind, const std::string &mode, bool loaded)
{
    grid_.SetCell(0, r, kind);
    if (loaded) {
        const TTransferRecord &h = store_.FileHeader;
        const TTransferRecord &t = store_.FileTrailer;
        // Only a received list in mode "L" shows the unprocessed totals; every other kind and mode
        // shows the plain totals.
        const bool unprocessed = kind == "R" && mode == "L";
        grid_.SetCell(1, r, "00" + Trimmed(header::BankCd(h)));
        // Column 2 is "200" for every loaded file, whatever the file holds.
        grid_.SetCell(2, r, "200");
        grid_.SetCell(3, r, Trimmed(header::ReceiptNo(h)));
        grid_.SetCell(4, r, Trimmed(header::InstitutionCd(h)));
        grid_.SetCell(5, r, Trimmed(header::SchoolAccountNo(h)));
        // StrToInt raises ConvertError on a count that is not a number; nothing here catches it,
        // so the fill ends at this row.
        const int32_t count = StrToInt(unprocessed ? trailer::UnprocTotalCount(t) : trailer::TotalCount(t));
        grid_.SetCell(6, r, std::to_string(count));
        // The amount field holds 13 digits: read into 64 bits.
        const int64_t amount =
            StrToInt64(unprocessed ? trailer::UnprocTotalAmount(t) : trailer::TotalAmount(t));
        grid_.SetCell(7, r, FormatThousands(amount, 13));
        grid_.SetCell(8, r, Trimmed(header::FirstTransferDate(h)));
        grid_.SetCell(9, r, Trimmed(header::LastTransferDate(h)));
    } else {
        // A file that could not be read shows nothing of another file.
        for (int c = 1; c <= 9; ++c) grid_.SetCell(c, r, std::string());
    }
    // A send list in mode "L" marks column 10 with "완료" and empties column 11; in every other case
    // only column 10 is emptied, which clears any mark left in that row from an earlier list.
    if (kind == "S" && mode == "L") {
        grid_.SetCell(10, r, K("완료"));
        grid_.SetCell(11, r, std::string());
    } else {
        grid_.SetCell(10, r, std::string());
    }
    // A count of 7 digits or an amount of 13 with its separators may not
    // fit the column's first width: the column grows to show it whole.
    grid_.GrowColsToFit(r, 0, grid_.ColCount() - 1);
}

} // namespace fm
