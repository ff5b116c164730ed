#include <zomek/kernel/fs/abs_path.h>

#include <gtest/gtest.h>

TEST(AbsPath, JoinsAndTidiesWithinTheRoomItAsksFor)
{
    const struct {
        std::string cwd, path, expected;
    } rows[] = {
        {"/x/", "a", "/x/a"},       {"/x/", "a/", "/x/a/"},
        {"/x/", "/a/b/", "/a/b/"},  {"/x/", "/", "/"},
        {"/x/", "//a///b", "/a/b"}, {"/x/", ".", "/x"},
        {"/x/", ".//a", "/x/a"},    {"/x/y/", "..//a/..", "/x"},
        {"/x/", "a/../b", "/x/b"},  {"/x/", "../../..", "/"},
        {"/", "..", "/"},           {"/", ".a/..b/.../a.", "/.a/..b/.../a."},
    };

    for (const auto &[cwd, path, expected] : rows) {
        SCOPED_TRACE(cwd + " " + path);
        std::vector<char> dest((path[0] == '/' ? 0 : cwd.size()) + path.size() + 1);

        EXPECT_EQ(compute_abs_path(path.c_str(), cwd.c_str(), dest.data(), dest.size() - 1),
                  -ENAMETOOLONG);
        ASSERT_EQ(compute_abs_path(path.c_str(), cwd.c_str(), dest.data(), dest.size()), 0);
        EXPECT_EQ(dest.data(), expected);
    }

    char dest[8];
    EXPECT_EQ(compute_abs_path("", "/", dest, sizeof(dest)), -ENOENT);
}
