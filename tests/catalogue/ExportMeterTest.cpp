// The whole export's progress as the status bar shows it.
#include "catalogue/ExportMeter.h"

#include <gtest/gtest.h>

namespace {

constexpr qint64 kMiB = 1048576;

// Four files of 100 MiB: one copied in 5 s, one half way, one already in the export folder.
TEST(ExportMeter, CountsFilesAndBytesAndTellsTheTimeLeft)
{
    ExportMeter meter({{"a", 100 * kMiB}, {"b", 100 * kMiB}, {"c", 100 * kMiB}, {"d", 100 * kMiB}}, 1000);
    EXPECT_EQ(meter.StatusText(1000), QStringLiteral("正在导出：0/4 个文件，0/400 MB"));
    EXPECT_EQ(meter.SecondsLeft(1500), -1) << "nothing to go by yet";

    meter.Update("a", ExportProgress::Copying(40));
    meter.Update("a", ExportProgress::Copying(40)); // told twice, counted once
    meter.Update("a", {ExportProgress::Stage::Verified, 0});
    meter.Update("a", {ExportProgress::Stage::Verified, 0});
    meter.Update("c", {ExportProgress::Stage::Present, 0});
    meter.Update("b", ExportProgress::Copying(50));
    meter.Update("unknown", ExportProgress::Copying(50));
    EXPECT_EQ(meter.FilesDone(), 2);
    EXPECT_EQ(meter.Bytes(), 300 * kMiB) << "a file already there needs no copy";
    EXPECT_EQ(meter.BytesDone(), 150 * kMiB);
    // 150 MiB in 5 s: 30 MiB/s, the 150 MiB left in 5 s more.
    EXPECT_EQ(meter.StatusText(6000), QStringLiteral("正在导出：2/4 个文件，150/300 MB，30.0 MB/s，还需约 5 秒"));
    EXPECT_EQ(meter.TitleText(), QStringLiteral("导出 50%"));

    meter.Update("b", {ExportProgress::Stage::Failed, 0}); // its bytes are done with
    meter.Update("d", {ExportProgress::Stage::Copied, 0});
    EXPECT_EQ(meter.StatusText(11000), QStringLiteral("正在导出：4/4 个文件，300/300 MB，30.0 MB/s，还需约 1 秒"));
    EXPECT_EQ(meter.TitleText(), QStringLiteral("导出 100%"));
}

TEST(ExportMeter, TimeLeftInWordsAUserReads)
{
    const struct {
        qint64 seconds;
        const char* text;
    } cases[] = {{0, "约 1 秒"}, {59, "约 59 秒"}, {60, "约 1 分钟"}, {61, "约 2 分钟"}, {3599, "约 1 小时 0 分钟"},
                 {3600, "约 1 小时 0 分钟"}, {7500, "约 2 小时 5 分钟"}};
    for (const auto& c : cases)
        EXPECT_EQ(TimeLeftText(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

} // namespace
