// Reaching files inside a folder through no link, by the kernel's confined lookup and by the
// walk one name at a time used where the kernel has none: both must give the same answers.
#include "export/InsideFolder.h"

#include "JpegFixtures.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class InsideFolderTest : public testing::TestWithParam<InsideFolder::Lookup> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(WriteBytes(root_.file("in/a/photo.JPG"), "photo"));
        ASSERT_TRUE(WriteBytes(outside_.file("secret.JPG"), "secret"));
        ASSERT_TRUE(QFile::link(outside_.file("secret.JPG"), root_.file("in/a/link.JPG")));
        ASSERT_TRUE(QFile::link(outside_.path(), root_.file("in/away")));
        ASSERT_TRUE(QFile::link(root_.file("in/a"), root_.file("in/here"))); // inside, but a link all the same
        ASSERT_EQ(mkfifo(QFile::encodeName(root_.file("in/a/pipe.JPG")).constData(), 0644), 0);
    }
    InsideFolder Folder() const { return InsideFolder(root_.file("in"), GetParam()); }

    TempFolder root_;
    TempFolder outside_;
};

TEST_P(InsideFolderTest, OpensOnlyRegularFilesReachedThroughNoLink)
{
    const struct {
        const char* path;
        int error;           // errno expected, 0 for none
        const char* refused; // part of the refusal, nullptr when not refused
    } cases[] = {
        {"a/photo.JPG", 0, nullptr},
        {"a/missing.JPG", ENOENT, nullptr},
        {"missing/photo.JPG", ENOENT, nullptr},
        {"a/photo.JPG/below", ENOTDIR, nullptr},
        {"../in/a/photo.JPG", 0, "“..”"},
        {"a/../a/photo.JPG", 0, "“..”"},
        {"/etc/passwd", 0, "绝对路径"},
        {"a//photo.JPG", 0, "不规范"},
        {"a/link.JPG", 0, "符号链接"},
        {"away/secret.JPG", 0, "符号链接"},
        {"here/photo.JPG", 0, "符号链接"},
        {"a/pipe.JPG", 0, "不是普通文件"}, // opened, it would wait for a writer for ever
        {"a", 0, "不是普通文件"},
    };
    const InsideFolder folder = Folder();
    ASSERT_TRUE(folder.opened());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const InsideFile file = folder.Open(QString::fromUtf8(c.path));
        EXPECT_EQ(file.error, c.error);
        if (c.refused)
            EXPECT_TRUE(file.refused.contains(QString::fromUtf8(c.refused))) << file.refused.toStdString();
        else
            EXPECT_TRUE(file.refused.isEmpty()) << file.refused.toStdString();
        EXPECT_EQ(file.fd.fd >= 0, file.ok());
        EXPECT_EQ(folder.Stat(QString::fromUtf8(c.path)).ok(), file.ok());
    }
    InsideFile photo = folder.Open("a/photo.JPG");
    char bytes[16] = {};
    EXPECT_EQ(read(photo.fd.fd, bytes, sizeof bytes), 5);
    EXPECT_STREQ(bytes, "photo");
}

TEST_P(InsideFolderTest, FoldersAreRealFoldersInside)
{
    const InsideFolder folder = Folder();
    EXPECT_TRUE(folder.StatFolder("").ok());
    EXPECT_TRUE(folder.StatFolder("a").ok());
    EXPECT_EQ(folder.StatFolder("a/photo.JPG").error, ENOTDIR);
    EXPECT_EQ(folder.StatFolder("b").error, ENOENT);
    EXPECT_EQ(folder.StatFolder("b/c").error, ENOENT);
    EXPECT_FALSE(folder.StatFolder("away").refused.isEmpty());
    EXPECT_FALSE(folder.StatFolder("away/deeper").refused.isEmpty()) << "a missing folder behind a link is still behind it";
    EXPECT_EQ(InsideFolder(root_.file("none"), GetParam()).StatFolder("a").error, ENOENT);
}

INSTANTIATE_TEST_SUITE_P(Lookups, InsideFolderTest,
                         testing::Values(InsideFolder::Lookup::Best, InsideFolder::Lookup::ByName),
                         [](const testing::TestParamInfo<InsideFolder::Lookup>& info) {
                             return info.param == InsideFolder::Lookup::Best ? "Kernel" : "ByName";
                         });

} // namespace
