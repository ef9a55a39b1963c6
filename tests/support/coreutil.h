#pragma once
// Helpers shared by the test programs that need no widgets and no event
// loop: temporary folders and CP949 texts.
#include <string>

namespace fmtest {

// A fresh temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    void write(const std::string &name, const std::string &bytes) const;
    std::string read(const std::string &name) const;

private:
    std::string path_;
};

// UTF-8 -> CP949 (for building records in tests).
std::string K(const char *utf8);

} // namespace fmtest
