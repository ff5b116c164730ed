/*
 * Feeds the components of a path one by one to an abs_path and checks the text that results. The
 * characters land in a buffer that the caller owns, so the tests read them there and ask the
 * returned object only for fits() and len. One test covers names that fit, the other the edge of
 * MAX_PATH and the way back from beyond it.
 */
#include <zomek/kernel/fs/abs_path.h>

#include <gtest/gtest.h>

#include <sstream>

// Walks the components of `path` from `start`, as resolution would if no link were on the way.
static abs_path walk(char *text, const std::string &start, const std::string &path)
{
    abs_path where{text};
    where.start_at(start.c_str());

    std::istringstream components(path);
    for (std::string name; std::getline(components, name, '/');)
        if (!name.empty())
            where.step(name.data(), name.size());
    return where;
}

TEST(AbsPath, TakesNamesOnAndOff)
{
    const struct {
        std::string start, path, expected;
    } rows[] = {
        {"/x/", "a", "/x/a/"},    {"/x/", "a//b/", "/x/a/b/"},
        {"/x/", ".", "/x/"},      {"/x/y/", "../a", "/x/a/"},
        {"/x/", "../../..", "/"}, {"/", ".a/..b/.../a.", "/.a/..b/.../a./"},
    };

    for (const auto &[start, path, expected] : rows) {
        SCOPED_TRACE(start + " " + path);
        char text[MAX_PATH];
        const abs_path where = walk(text, start, path);
        EXPECT_TRUE(where.fits());
        EXPECT_EQ(text, expected);
        EXPECT_EQ(where.len, expected.size());
    }
}

// Past the room, names are counted until ".." has taken them all back off.
TEST(AbsPath, CountsTheNamesThatDoNotFit)
{
    // With a slash on either side, longest makes MAX_PATH - 1 characters, and the terminator takes
    // the last byte of text.
    const std::string longest(MAX_PATH - 3, 'n'), a(100, 'a'), b(100, 'b'), c(100, 'c');
    char text[MAX_PATH];

    EXPECT_TRUE(walk(text, "/", longest).fits());
    EXPECT_EQ(strlen(text), MAX_PATH - 1);
    EXPECT_FALSE(walk(text, "/", longest + "n").fits());

    const std::string deep = a + "/" + b + "/" + c + "/x";
    EXPECT_FALSE(walk(text, "/", deep).fits());
    EXPECT_FALSE(walk(text, "/", deep + "/..").fits());

    // The three ".." take off x, c and b, so y lands right behind a.
    const abs_path back = walk(text, "/", deep + "/../../../y");
    EXPECT_TRUE(back.fits());
    EXPECT_EQ(text, "/" + a + "/y/");
}
