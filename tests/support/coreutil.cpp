/*
 * Makes and removes temporary folders with mkdtemp and std::filesystem, writes and reads whole
 * files in them as raw bytes, and turns UTF-8 test texts into CP949.
 */
#include "support/coreutil.h"

#include "common/codec.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fmtest {

TempDir::TempDir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "fmtest.XXXXXX").string();
    // mkdtemp replaces the six X's in place inside tmpl's buffer, so tmpl holds the real folder
    // name afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Owner rights are added first so a folder a test made read-only can still be emptied; both
    // calls report into ec, so the destructor never throws.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string &name, const std::string &bytes) const
{
    std::ofstream f(file(name), std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::read(const std::string &name) const
{
    std::ifstream f(file(name), std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string K(const char *utf8) { return fm::Utf8ToCp949(utf8); }

} // namespace fmtest
