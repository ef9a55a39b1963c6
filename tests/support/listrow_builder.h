#pragma once
// Builds the rows of the lists the host sends in blocks, for the tests: a
// result-list row of 41 characters from its fields, a notice-list row of
// 114 from its fields padded with blanks.
#include <gtest/gtest.h>

#include <string>

namespace listtest {

inline std::string ResultRow(const std::string &dir, const std::string &bank, const std::string &kind,
                             const std::string &date, const std::string &start, const std::string &end,
                             const std::string &records, const std::string &seq, const std::string &rcv)
{
    std::string r = dir + bank + kind + date + start + end + records + seq + rcv;
    EXPECT_EQ(r.size(), 41u);
    return r;
}

inline std::string NoticeRow(const std::string &date, const std::string &time, const std::string &title,
                             const std::string &file)
{
    auto pad = [](std::string s, size_t w) {
        s.resize(w, ' ');
        return s;
    };
    return pad(date, 8) + pad(time, 6) + pad(title, 80) + pad(file, 20);
}

} // namespace listtest
