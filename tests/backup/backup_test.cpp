/*
 * Tests for backing up the data folder into a zip archive and restoring it: each fixture test
 * builds app/data and app/databack in a temporary folder, calls DataBackup or DataRestore, and
 * checks the message boxes recorded by ScriptedBoxes together with the files left behind. Archives
 * are read and written directly with libzip, so what the tests expect does not depend on the code
 * under test. ClaimSizes patches the central directory so an archive claims sizes it does not
 * hold. KillWhileSaving forks a child that dies while libzip writes, leaving that library's
 * temporary file beside the archive.
 */
#include "platform/paths.h"
#include "shell/Backup.h"
#include "support/testutil.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <tuple>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

namespace fs = std::filesystem;

namespace {

using Files = std::map<std::string, std::string>;

// Every entry of an archive (raw name -> content); `methods` gets each
// entry's compression method.
Files ReadArchive(const std::string &path, std::map<std::string, int> *methods = nullptr)
{
    Files out;
    int err = 0;
    // A failed open records a failure but still returns an empty map; the `za &&` in the loop
    // keeps the null handle from being used.
    zip_t *za = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!za) ADD_FAILURE() << "cannot open " << path;
    for (zip_int64_t i = 0; za && i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        // ZIP_FL_ENC_RAW gives the names as stored, with no conversion, so CP949 names compare
        // byte for byte with what was written.
        zip_stat_index(za, i, ZIP_FL_ENC_RAW, &st);
        std::string data(st.size, '\0');
        zip_file_t *f = zip_fopen_index(za, i, 0);
        // A missing handle counts as -1 and a short read as a smaller count, so both fail the
        // expectation instead of crashing.
        EXPECT_EQ(f ? zip_fread(f, data.data(), data.size()) : -1, static_cast<zip_int64_t>(data.size()));
        if (f) zip_fclose(f);
        // Without this check a repeated name would silently overwrite the earlier one in the map.
        EXPECT_EQ(out.count(st.name), 0u) << "entry twice: " << st.name;
        out[st.name] = data;
        if (methods) (*methods)[st.name] = st.comp_method;
    }
    // zip_discard closes without writing anything back, so reading never changes the archive.
    if (za) zip_discard(za);
    return out;
}

void MakeArchive(const std::string &path, const std::vector<std::pair<std::string, std::string>> &entries,
                 int method = ZIP_CM_DEFLATE)
{
    int err = 0;
    // ZIP_TRUNCATE replaces any existing archive at the path, so each call starts from an empty
    // archive.
    zip_t *za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    for (const auto &[name, data] : entries) {
        // The buffer is referenced, not owned (freep 0). libzip reads it at zip_close, while
        // `entries` is still alive.
        zip_int64_t idx = zip_file_add(za, name.c_str(), zip_source_buffer(za, data.data(), data.size(), 0), 0);
        ASSERT_GE(idx, 0) << name;
        // ZIP_CM_STORE keeps the content as plain bytes in the file, which
        // DamagedEntryLeavesTheExistingFileIntact relies on to find and alter the payload.
        zip_set_file_compression(za, idx, method, 0);
    }
    ASSERT_EQ(zip_close(za), 0) << zip_strerror(za);
}

// Every file and folder below `folder`, relative name -> content.
Files Snapshot(const std::string &folder)
{
    Files out;
    // Folders appear as "<dir>" so that both layout and content are compared; names are relative
    // to `folder`.
    for (const auto &e : fs::recursive_directory_iterator(folder)) {
        std::ifstream f(e.path(), std::ios::binary);
        out[fs::relative(e.path(), folder).string()] =
            e.is_regular_file() ? std::string(std::istreambuf_iterator<char>(f), {}) : "<dir>";
    }
    return out;
}

// A working folder laid out as the data module creates it.
class BackupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(dir.file("app/data"));
        fs::create_directories(dir.file("app/databack"));
    }
    std::string app() const { return dir.file("app"); }
    std::string archive() const { return dir.file("app/databack/DataBackup.zip"); }
    void data(const std::string &name, const std::string &bytes) const { dir.write("app/data/" + name, bytes); }
    // The last box shown, as "caption/text/icon".
    void expectLast(const char *caption, const char *text, fm::MsgIcon icon) const
    {
        ASSERT_GT(boxes.count(), 0u);
        // Caption and text are joined so that one failure shows both, with every recorded box text
        // appended.
        EXPECT_EQ(boxes.last().caption.toStdString() + "/" + boxes.last().text.toStdString(),
                  std::string(caption) + "/" + text) << boxes.texts();
        EXPECT_EQ(boxes.last().icon, icon);
    }
    void expectBackupOk() const { expectLast("백업완료", "데이터가 성공적으로 백업되었습니다.", fm::MsgIcon::Information); }
    void expectRestoreOk() const { expectLast("복구완료", "데이터가 성공적으로 복구되었습니다.", fm::MsgIcon::Information); }
    void expectRestoreFail() const { expectLast("복구실패", "데이터가 복구되지 않았습니다.", fm::MsgIcon::Error); }

    fmtest::TempDir dir;
    fmtest::ScriptedBoxes boxes;
};

} // namespace

// Each name keeps only its last part; "C:x" has no separator and stays a file name. A trailing
// separator means a folder with no name, while absolute or drive-rooted names, a bare or trailing
// "..", and the empty name are refused.
TEST(EntryName, FolderPartsAreDroppedAndEscapesRefused)
{
    using K = fm::EntryTarget;
    const std::vector<std::tuple<std::string, K::Kind, std::string>> cases = {
        {"a.txt", K::File, "a.txt"}, {"a/b.txt", K::File, "b.txt"}, {"../x", K::File, "x"},
        {"..\\x", K::File, "x"},     {"a\\..\\../y", K::File, "y"}, {"C:x", K::File, "C:x"},
        {"dir/", K::Folder, ""},     {"dir\\", K::Folder, ""},      {"/etc/x", K::Refused, ""},
        {"\\x", K::Refused, ""},     {"C:\\x", K::Refused, ""},     {"c:/x", K::Refused, ""},
        {"..", K::Refused, ""},      {"a/..", K::Refused, ""},      {"", K::Refused, ""}};
    for (const auto &[name, kind, base] : cases) {
        const fm::EntryTarget t = fm::ClassifyEntryName(name);
        EXPECT_EQ(t.kind, kind) << name;
        EXPECT_EQ(t.name, base) << name;
    }
}

// Each suffix is tried in lower and upper case. "a.tar.gz" matches by its last suffix; names with
// no dot, an empty suffix, or a listed suffix followed by more text do not.
TEST(StoredSuffix, TheSeventeenPackedSuffixesInAnyCase)
{
    for (std::string s : {"gif", "png", "z", "zip", "zoo", "arc", "lzh", "arj", "taz", "tgz", "lha", "rar",
                          "ace", "cab", "gz", "gzip", "jar"}) {
        EXPECT_TRUE(fm::StoredWithoutCompression("f." + s)) << s;
        for (char &c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        EXPECT_TRUE(fm::StoredWithoutCompression("F." + s)) << s;
    }
    EXPECT_TRUE(fm::StoredWithoutCompression("a.tar.gz"));
    for (const char *s : {"a.txt", "gif", "a.gifx", "a.gif.txt", "a.", "a.7z", "agz"})
        EXPECT_FALSE(fm::StoredWithoutCompression(s)) << s;
}

// Even with nothing to pack the success box is shown, but no archive is created, and an existing
// one stays byte for byte.
TEST_F(BackupTest, EmptyDataFolderReportsSuccessAndLeavesTheArchiveAlone)
{
    fm::DataBackup(app());
    expectBackupOk();
    EXPECT_FALSE(fs::exists(archive()));

    MakeArchive(archive(), {{"old.txt", "old"}});
    const std::string before = dir.read("app/databack/DataBackup.zip");
    fm::DataBackup(app());
    expectBackupOk();
    EXPECT_EQ(dir.read("app/databack/DataBackup.zip"), before);
}

// The subfolder, the fifo and the folder link must all be skipped. Reading the fifo would block,
// so taking it in would hang the test instead of failing it.
TEST_F(BackupTest, OnlyFilesDirectlyInTheFolderAreArchivedHiddenAndReadOnlyIncluded)
{
    data("top.txt", "top");
    data(".hidden", "h");
    data("ro.txt", "ro");
    fs::permissions(dir.file("app/data/ro.txt"), fs::perms::owner_read);
    fs::create_directories(dir.file("app/data/sub"));
    dir.write("app/data/sub/inner.txt", "inner");
    ASSERT_EQ(mkfifo(dir.file("app/data/pipe").c_str(), 0600), 0); // would block a reader
    fs::create_directory_symlink(dir.file("app/data/sub"), dir.file("app/data/linkdir"));

    fm::DataBackup(app());
    expectBackupOk();
    EXPECT_EQ(ReadArchive(archive()), (Files{{"top.txt", "top"}, {".hidden", "h"}, {"ro.txt", "ro"}}));
}

// The archive is updated, not rebuilt: an entry grows to its new, longer content, and b.txt stays
// after its file is gone.
TEST_F(BackupTest, SecondBackupReplacesEntriesAndKeepsThoseOfRemovedFiles)
{
    data("a.txt", "first a");
    data("b.txt", "first b");
    fm::DataBackup(app());
    data("a.txt", "second a, longer than before");
    fs::remove(dir.file("app/data/b.txt"));
    data("c.txt", "new c");
    fm::DataBackup(app());
    expectBackupOk();

    EXPECT_EQ(ReadArchive(archive()),
              (Files{{"a.txt", "second a, longer than before"}, {"b.txt", "first b"}, {"c.txt", "new c"}}));
}

// 4000 repeated bytes compress well, so a deflated entry would differ from a stored one; the
// suffix test ignores letter case.
TEST_F(BackupTest, PackedSuffixesAreStoredAndOthersDeflated)
{
    const std::string text(4000, 'x');
    for (const char *name : {"photo.gif", "PHOTO.GIF", "pack.Zip", "notes.txt", "noext"}) data(name, text);
    fm::DataBackup(app());
    expectBackupOk();

    std::map<std::string, int> methods;
    for (const auto &[name, content] : ReadArchive(archive(), &methods)) EXPECT_EQ(content, text) << name;
    EXPECT_EQ(methods, (std::map<std::string, int>{{"photo.gif", ZIP_CM_STORE}, {"PHOTO.GIF", ZIP_CM_STORE},
                                                    {"pack.Zip", ZIP_CM_STORE}, {"notes.txt", ZIP_CM_DEFLATE},
                                                    {"noext", ZIP_CM_DEFLATE}}));
}

// A file that is not a zip archive fails the backup and is left untouched. A missing archive
// folder fails it as well.
TEST_F(BackupTest, BackupFailuresShowTheFailureBoxAndKeepTheArchive)
{
    data("a.txt", "a");
    dir.write("app/databack/DataBackup.zip", "this is not a zip archive at all");
    fm::DataBackup(app());
    expectLast("백업실패", "데이터가 백업되지 않았습니다.", fm::MsgIcon::Error);
    EXPECT_EQ(dir.read("app/databack/DataBackup.zip"), "this is not a zip archive at all");

    fs::remove_all(dir.file("app/databack"));
    boxes.clear();
    fm::DataBackup(app());
    expectLast("백업실패", "데이터가 백업되지 않았습니다.", fm::MsgIcon::Error);
}

TEST_F(BackupTest, RestoreWithoutUsableArchiveAsksNothing)
{
    // Exactly one box: an unusable archive gets the error box without first asking whether to
    // restore.
    auto check = [&](const char *why) {
        SCOPED_TRACE(why);
        fm::DataRestore(app());
        EXPECT_EQ(boxes.count(), 1u); // no question
        expectLast("오류", "복구할 파일이 없습니다.", fm::MsgIcon::Error);
        boxes.clear();
    };
    data("keep.txt", "keep");
    check("missing");
    dir.write("app/databack/DataBackup.zip", "");
    check("zero length");
    // The explicit length of 11 keeps the zero-free bytes exact: a local-header signature followed
    // by junk.
    dir.write("app/databack/DataBackup.zip", std::string("PK\x03\x04 broken", 11));
    check("damaged");
    EXPECT_EQ(dir.read("app/data/keep.txt"), "keep");
}

// The archived a.txt replaces A.TXT under the existing name. gone.txt is created and unknown.txt,
// which is not in the archive, stays.
TEST_F(BackupTest, RestoreAnsweredNoChangesNothingYesOverwritesKnownFilesAndKeepsOthers)
{
    data("A.TXT", "current a");
    data("unknown.txt", "mine");
    MakeArchive(archive(), {{"a.txt", "archived a"}, {"gone.txt", "came back"}});
    const Files before = Snapshot(dir.file("app/data"));

    // With No, only the question appears and the folder stays as in `before`.
    boxes.answer(fm::mrNo);
    fm::DataRestore(app());
    ASSERT_EQ(boxes.count(), 1u) << boxes.texts();
    expectLast("확인", "데이터를 복구하면 기존에 존재하던 데이터가 삭제될 수 있습니다.\r\n데이터를 복구하시겠습니까?",
               fm::MsgIcon::Question);
    EXPECT_EQ(boxes.last().buttons, fm::MsgButtons::YesNo);
    EXPECT_EQ(Snapshot(dir.file("app/data")), before);

    boxes.clear();
    fm::DataRestore(app()); // answered Yes
    // The question and then the success box.
    EXPECT_EQ(boxes.count(), 2u);
    expectRestoreOk();
    // The file of the same name in another letter case is the one replaced.
    EXPECT_EQ(Snapshot(dir.file("app/data")),
              (Files{{"A.TXT", "archived a"}, {"unknown.txt", "mine"}, {"gone.txt", "came back"}}));
}

// `absolute` is an absolute path inside the temporary folder; "folder/" writes nothing, and
// nothing may appear in "outside" or next to data.
TEST_F(BackupTest, MaliciousEntryNamesStayInsideTheDataFolder)
{
    fs::create_directories(dir.file("outside"));
    const std::string absolute = dir.file("outside/abs.txt");
    MakeArchive(archive(), {{"../x", "dotdot"}, {"..\\y", "backslash"}, {absolute, "absolute"},
                            {"a/b.txt", "nested"}, {"folder/", ""}, {"ok.txt", "ok"}});

    fm::DataRestore(app());
    // The refused absolute name fails the restore; the rest is written flat.
    expectRestoreFail();
    EXPECT_TRUE(fs::is_empty(dir.file("outside")));
    EXPECT_FALSE(fs::exists(dir.file("app/x")));
    EXPECT_EQ(Snapshot(dir.file("app/data")),
              (Files{{"x", "dotdot"}, {"y", "backslash"}, {"b.txt", "nested"}, {"ok.txt", "ok"}}));
}

TEST_F(BackupTest, DamagedEntryLeavesTheExistingFileIntact)
{
    data("good.txt", "original good");
    const std::string payload = "REPLACEMENT-CONTENT-THAT-WILL-BE-DAMAGED";
    // Stored, so the payload appears unchanged in the archive bytes and can be found with find().
    MakeArchive(archive(), {{"first.txt", "first"}, {"good.txt", payload}, {"last.txt", "last"}}, ZIP_CM_STORE);
    std::string bytes = dir.read("app/databack/DataBackup.zip");
    const size_t at = bytes.find(payload);
    ASSERT_NE(at, std::string::npos);
    // The sixth payload byte, 'C', becomes 'c'; the stored CRC no longer matches what is read.
    bytes[at + 5] ^= 0x20; // the CRC no longer matches
    dir.write("app/databack/DataBackup.zip", bytes);

    fm::DataRestore(app());
    // Entries before and after the damaged one are still written, while good.txt keeps its old
    // content.
    expectRestoreFail();
    // No half-written file and no temporary file left behind.
    EXPECT_EQ(Snapshot(dir.file("app/data")),
              (Files{{"good.txt", "original good"}, {"first.txt", "first"}, {"last.txt", "last"}}));
}

// Also: a data folder removed since start-up is made again by the restore.
TEST_F(BackupTest, RoundTripKeepsNameBytesAndContent)
{
    // K() gives the name as CP949 bytes. The second name is the source's UTF-8 bytes; both must
    // survive as they are.
    const std::string korean = fmtest::K("자료목록.txt"); // CP949 bytes as the name
    const std::string binary("\0\x01\xff\x80 data\r\n", 11);
    data(korean, binary);
    data("utf8-이름.dat", "u");
    fm::DataBackup(app());
    expectBackupOk();

    // The whole data folder is removed, so the restore has to create it again.
    fs::remove_all(dir.file("app/data"));
    fm::DataRestore(app());
    expectRestoreOk();
    EXPECT_EQ(Snapshot(dir.file("app/data")), (Files{{korean, binary}, {"utf8-이름.dat", "u"}}));
}

// Makes the archive's central directory claim `size` bytes (uncompressed)
// for each entry named in `names`; nothing that large is really stored.
static void ClaimSizes(const fmtest::TempDir &dir, const std::string &path,
                       const std::vector<std::string> &names, uint32_t size)
{
    // The last occurrence of a name lies in the central directory, which follows the local
    // headers. Its record starts with "PK\1\2", and the name begins 46 bytes in, after the fixed
    // part. The check makes sure the name found is that record's own.
    std::string bytes = dir.read(path);
    for (const std::string &n : names) {
        const size_t name = bytes.rfind(n);
        const size_t rec = bytes.rfind(std::string("PK\x01\x02", 4), name);
        ASSERT_TRUE(name != std::string::npos && rec != std::string::npos && name - rec == 46) << n;
        // Offset 24 of the record is the uncompressed size. For example, 0x80000000 is written as
        // bytes 00 00 00 80; the local headers keep the real size.
        for (int i = 0; i < 4; ++i) bytes[rec + 24 + i] = static_cast<char>(size >> (8 * i)); // little-endian
    }
    dir.write(path, bytes);
}

// A restore fails before it writes anything, even the small entry before the
// others, when the archive claims 2 GiB for one entry (more than a restore
// writes), or 1 GiB less a byte for each of five (each within the limit, all
// together over it).
TEST_F(BackupTest, OversizedEntryOrTotalFailsTheRestoreWithNothingWritten)
{
    // small.txt comes first in the archive yet must not be written either, so the size checks come
    // before any writing.
    data("big.dat", "current");
    MakeArchive(archive(), {{"small.txt", "small"}, {"big.dat", std::string(4096, '\0')}});
    ClaimSizes(dir, "app/databack/DataBackup.zip", {"big.dat"}, 0x80000000u);
    ASSERT_GT(0x80000000ULL, fm::kMaxRestoreEntrySize);

    const Files before = Snapshot(dir.file("app/data"));
    fm::DataRestore(app());
    expectRestoreFail();
    EXPECT_EQ(Snapshot(dir.file("app/data")), before);

    std::vector<std::pair<std::string, std::string>> entries{{"small.txt", "small"}};
    std::vector<std::string> parts;
    for (char c = '1'; c <= '5'; ++c) {
        parts.push_back(std::string("part") + c + ".dat");
        entries.emplace_back(parts.back(), std::string(4096, '\0'));
    }
    MakeArchive(archive(), entries);
    // 1073741823 each is within the entry limit (checked below), but five of them come to
    // 5368709115, over the total limit.
    const uint32_t each = (1u << 30) - 1;
    ClaimSizes(dir, "app/databack/DataBackup.zip", parts, each);
    ASSERT_LE(each, fm::kMaxRestoreEntrySize);
    ASSERT_GT(5ULL * each, fm::kMaxRestoreTotalSize);

    boxes.clear();
    fm::DataRestore(app());
    expectRestoreFail();
    EXPECT_EQ(Snapshot(dir.file("app/data")), before);

    // An entry that holds less than it claims is cut off: it does not
    // replace the file it would.
    MakeArchive(archive(), {{"big.dat", std::string(4096, 'x')}});
    // 4096 bytes held but 8192 claimed: the entry ends short and must not replace big.dat.
    ClaimSizes(dir, "app/databack/DataBackup.zip", {"big.dat"}, 8192);
    boxes.clear();
    fm::DataRestore(app());
    expectRestoreFail();
    EXPECT_EQ(Snapshot(dir.file("app/data")), before);
}

// A restore killed halfway leaves its temporary file: the next backup (or
// restore) removes it, and no backup ever packs one, not even one of a
// restore still running in another process. Files of the user's with
// names alike are packed and stay.
TEST_F(BackupTest, RestoreTemporaryFilesAreNeverPackedAndStaleOnesGo)
{
    // The dead name uses a process number that no process has; the live one uses this process's
    // own, as a restore running now would.
    const std::string dead = ".fennimarch-restore-2147483600-0.part"; // no such process
    const std::string live = ".fennimarch-restore-" + std::to_string(::getpid()) + "-3.part";
    ASSERT_TRUE(fm::IsRestoreTempName(dead) && fm::IsRestoreTempName(live));
    data(dead, "half written");
    data(live, "being written");
    // These names differ from the temporary pattern (a dot instead of a dash, other prefixes), so
    // they are the user's and are packed.
    const Files users{{".restore.Ab12Cd", "the user's own"},
                      {".restore.notes", "the user's own"},
                      {".fennimarch-restore-2147483600.0.part", "the user's own"},
                      {"real.db", "data"}};
    for (const auto &[name, content] : users) data(name, content);

    fm::DataBackup(app());
    expectBackupOk();
    // Neither temporary file is packed: the dead one is removed, and the live one stays on disk
    // but out of the archive.
    EXPECT_EQ(ReadArchive(archive()), users);
    Files after = users;
    after[live] = "being written";
    EXPECT_EQ(Snapshot(dir.file("app/data")), after);

    data(dead, "half written");
    boxes.clear();
    fm::DataRestore(app());
    expectRestoreOk();
    EXPECT_FALSE(fs::exists(dir.file("app/data/" + dead)));
}

// Saves an archive in a child process that dies while the zip library
// writes it, as a backup killed halfway does: the library's own temporary
// file is left beside the archive.
static void KillWhileSaving(const std::string &archive)
{
    // Only the child runs libzip's write. _exit keeps it from running the test framework's exit
    // handlers.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int err = 0;
        zip_t *za = zip_open(archive.c_str(), ZIP_CREATE, &err);
        zip_source_t *src = za ? zip_source_function(
                                     za,
                                     [](void *, void *data, zip_uint64_t, zip_source_cmd_t cmd) -> zip_int64_t {
                                         switch (cmd) {
                                         // libzip reads the source while zip_close writes its
                                         // temporary file, so exiting with 0 here means the child
                                         // died mid-write.
                                         case ZIP_SOURCE_READ: ::_exit(0); // killed while writing
                                         case ZIP_SOURCE_STAT:
                                             // An initialised stat with no size set leaves the
                                             // size unknown, so libzip has to read to find it.
                                             zip_stat_init(static_cast<zip_stat_t *>(data));
                                             return sizeof(zip_stat_t);
                                         case ZIP_SOURCE_SUPPORTS:
                                             return zip_source_make_command_bitmap(
                                                 ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                 ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
                                         case ZIP_SOURCE_ERROR: return 2 * sizeof(int);
                                         default: return 0;
                                         }
                                     },
                                     nullptr)
                               : nullptr;
        // Reaching the following _exit(1) means the read never happened, and the parent reports
        // it.
        if (src && zip_file_add(za, "big.dat", src, 0) >= 0) zip_close(za);
        ::_exit(1); // never got as far as writing
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not die while writing";
}

// The zip library's temporary files of killed backups go with the next
// backup, in any letter case; every other file of the archive's folder
// stays, however alike its name.
TEST_F(BackupTest, BackupRemovesTheTemporaryFilesOfKilledBackupsOnly)
{
    data("a.txt", "a");
    fm::DataBackup(app());
    // Left beside the archive is exactly one extra file, "DataBackup.zip." followed by six
    // characters, which the next asserts check.
    KillWhileSaving(archive());
    Files left = Snapshot(dir.file("app/databack"));
    left.erase("DataBackup.zip");
    ASSERT_EQ(left.size(), 1u) << "the zip library left no temporary file";
    // rfind with position 0 is a starts-with test.
    ASSERT_EQ(left.begin()->first.rfind("DataBackup.zip.", 0), 0u) << left.begin()->first;
    ASSERT_EQ(left.begin()->first.size(), std::string("DataBackup.zip.XXXXXX").size()) << left.begin()->first;
    // The same shape in other letter case must be removed too.
    dir.write("app/databack/databackup.ZIP.Q9x8Z7", "left in another letter case");

    // Near misses, each kept: five or seven characters, a non-letter, no dot, a longer prefix,
    // another archive, an empty suffix, and a folder of the right shape with a file in it.
    const Files others{{"DataBackup.zip.a1b2c", "five"},      {"DataBackup.zip.a1b2c3d", "seven"},
                       {"DataBackup.zip.a1b-c3", "not a letter"}, {"DataBackup.zip_a1b2c3", "no dot"},
                       {"DataBackup.zipa1b2c3", "no dot"},     {"xDataBackup.zip.a1b2c3", "longer name"},
                       {"Other.zip.a1b2c3", "other archive"},  {"DataBackup.zip.", "no suffix"},
                       {"DataBackup.zip.dir123", "<dir>"},     {"DataBackup.zip.dir123/in.txt", "inside"}};
    for (const auto &[name, content] : others) {
        if (content == "<dir>")
            fs::create_directories(dir.file("app/databack/" + name));
        else
            dir.write("app/databack/" + name, content);
    }
    data("b.txt", "b");
    boxes.clear();
    fm::DataBackup(app());
    expectBackupOk();
    EXPECT_EQ(ReadArchive(archive()), (Files{{"a.txt", "a"}, {"b.txt", "b"}}));
    Files after = Snapshot(dir.file("app/databack"));
    EXPECT_EQ(after.erase("DataBackup.zip"), 1u);
    // Only the archive is taken out, so any survivor of the two temporary files, or any missing
    // near miss, fails the comparison.
    EXPECT_EQ(after, others);
}

// A restore reads the data folder's names once, however many entries it
// writes, and still finds a file of the same name in another letter case,
// also one that an earlier entry of the same restore has written.
TEST_F(BackupTest, RestoreReadsTheDataFolderAsOftenForManyEntriesAsForFew)
{
    // keep.txt must land in KEEP.TXT. N.TXT must land in the n.txt written earlier by the same
    // restore, so the folder holds fillers + 2 files.
    auto restoreReads = [&](int fillers) {
        fs::remove_all(dir.file("app/data"));
        fs::create_directories(dir.file("app/data"));
        data("KEEP.TXT", "old");
        std::vector<std::pair<std::string, std::string>> entries{
            {"keep.txt", "new"}, {"n.txt", "first"}, {"N.TXT", "second"}};
        for (int i = 0; i < fillers; ++i) entries.emplace_back("f" + std::to_string(i) + ".dat", "x");
        MakeArchive(archive(), entries);

        boxes.clear();
        // Only the difference in the counter is compared, so reads made by earlier restores do not
        // matter.
        const unsigned long long before = fm::FolderReadCount();
        fm::DataRestore(app());
        const unsigned long long reads = fm::FolderReadCount() - before;
        expectRestoreOk();
        const Files restored = Snapshot(dir.file("app/data"));
        EXPECT_EQ(restored.size(), static_cast<size_t>(fillers) + 2);
        EXPECT_EQ(restored.at("KEEP.TXT"), "new");
        EXPECT_EQ(restored.at("n.txt"), "second");
        return reads;
    };
    const unsigned long long few = restoreReads(5);
    // 300 fillers must take as many folder reads as 5, so the count may not grow with the number
    // of entries.
    EXPECT_EQ(restoreReads(300), few);
}
