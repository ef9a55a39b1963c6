// The hidden file list box stand-in: the matching regular files of a folder,
// sorted as a sorted list box keeps them.
#include "common/errors.h"
#include "platform/FileListBox.h"
#include "support/testutil.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace fm;

namespace {

TEST(FileListBoxTest, ListsMatchingRegularFilesSortedAndKeepsThem)
{
    fmtest::TempDir dir;
    std::filesystem::create_directory(dir.file("sub"));
    const std::string d = dir.file("sub");
    for (const char *n : {"Sb.txt", "sa.TXT", "S10.txt", "Ab.txt", "S.txt.bak", ".Shidden.txt", "S1.txt", "s2.txt",
                          "S2.txt"})
        dir.write(std::string("sub/") + n, "x");
    std::filesystem::create_directory(d + "/Sfolder.txt");
    std::filesystem::create_symlink(d + "/Sb.txt", d + "/Slink.txt");
    std::filesystem::create_directory_symlink(d + "/Sfolder.txt", d + "/Sdirlink.txt");
    TFileListBox box;
    box.Mask = "S*.txt";
    box.SetDirectory(dir.path() + "\\SUB");
    // Sorted without regard to case, as a sorted list box keeps its items;
    // names that differ only in case follow their bytes.
    EXPECT_EQ(box.Items(), (std::vector<std::string>{"S1.txt", "S10.txt", "S2.txt", "s2.txt", "sa.TXT", "Sb.txt",
                                                     "Slink.txt"}));
    std::filesystem::remove(d + "/S1.txt");
    EXPECT_EQ(box.Count(), 7); // until the next update
    box.Update();
    EXPECT_EQ(box.Count(), 6);
    EXPECT_THROW(box.SetDirectory(dir.path() + "\\Gone"), InOutError);
    EXPECT_EQ(box.Count(), 0);
}

} // namespace
