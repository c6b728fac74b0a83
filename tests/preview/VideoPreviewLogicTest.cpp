// The video window's arithmetic: play-time texts, the seek bar, where a video's bytes come from.
#include "preview/VideoPreviewLogic.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

TEST(VideoPreviewLogic, PlayTimesRoundAtFiveMilliseconds)
{
    // Each case pairs a time in microseconds with its text. 995000 µs plus the 5 ms reaches
    // exactly one second, while one microsecond less stays at zero. Hours grow past two digits
    // (360000000000 µs is 100 h), and the most negative value, the player's no-value time, reads
    // N/A.
    const struct {
        int64_t microseconds;
        const char* text;
    } cases[] = {
        {0, "00:00:00"},
        {994999, "00:00:00"},
        {995000, "00:00:01"},
        {3599995000, "01:00:00"},
        {360000000000, "100:00:00"},
        {std::numeric_limits<int64_t>::min(), "N/A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatPlayTime(c.microseconds), QString::fromLatin1(c.text)) << c.microseconds;
}

TEST(VideoPreviewLogic, TheSeekBarRoundsAClickAndTruncatesTheHoverTime)
{
    // A 600-pixel bar over a 60-second video.
    EXPECT_EQ(SeekTargetFromClick(60000000, 300, 600), 30000000);
    EXPECT_EQ(HoverTimeText(300, 600, 60000000), "00:00:30");
    // SeekTargetFromClick takes the duration first, then the click x and the bar width.
    // HoverTimeText takes x, width, then the duration. The click result is rounded to the nearest
    // microsecond: 1000 × 1 / 3 gives 333.
    EXPECT_EQ(SeekTargetFromClick(1000, 1, 3), 333);    // 333.3 rounds down
    EXPECT_EQ(SeekTargetFromClick(2000, 1, 3), 667);    // 666.7 rounds up
    // 599 / 600 of 3000000 µs is 2995000 µs, which the 5 ms rounding of the play-time text lifts
    // to the third second.
    EXPECT_EQ(HoverTimeText(599, 600, 3000000), "00:00:03"); // 2.995 s shows as 3 s at 5 ms
    EXPECT_EQ(HoverTimeText(10, 0, 3000000), "00:00:00");    // a bar without width
    // The bar follows positions only when the length is known.
    EXPECT_EQ(SeekBarPosition(600, 30000000, 60000000), 300);
    // SeekBarPosition takes width, position, duration: 600 × 30 s / 60 s is 300. An unknown length
    // or position (-1) gives -1.
    EXPECT_EQ(SeekBarPosition(600, 30000000, -1), -1);
    EXPECT_EQ(SeekBarPosition(600, -1, 60000000), -1);
}

// A key's seek stays within the video, whatever the position (none yet: the player's no-value
// time) and whether the length is known.
TEST(VideoPreviewLogic, KeySeeksStayWithinTheVideo)
{
    // The no-value time counts as position zero, so a forward step from it lands at 5 s. A step
    // back clamps at 0, and a step forward clamps at the length only when the length is known (58
    // s + 5 s gives 63 s without it).
    const int64_t none = std::numeric_limits<int64_t>::min();
    const struct {
        int64_t pts, delta, duration, target;
    } cases[] = {
        {10000000, kKeySeekStep, 60000000, 15000000}, {10000000, -kKeySeekStep, 60000000, 5000000},
        {3000000, -kKeySeekStep, 60000000, 0},        {58000000, kKeySeekStep, 60000000, 60000000},
        {58000000, kKeySeekStep, -1, 63000000},       {none, kKeySeekStep, 60000000, 5000000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeySeekTarget(c.pts, c.delta, c.duration), c.target) << c.pts << " " << c.delta;
    // The target is the position minus one frame's duration, never below zero. A frame duration of
    // 0 stands for 1/30 s: 1000000 − 33333 is 966667.
    EXPECT_EQ(FrameBackTarget(1000000, 40000), 960000);
    EXPECT_EQ(FrameBackTarget(20000, 40000), 0);
    EXPECT_EQ(FrameBackTarget(1000000, 0), 966667) << "a 30-per-second picture when the length is not known";
    // Volume 0–100 scales to 0–128 (50 gives 64). Values outside that range clamp to its ends.
    EXPECT_EQ(EngineVolume(100), 128);
    EXPECT_EQ(EngineVolume(50), 64);
    EXPECT_EQ(EngineVolume(130), 128);
    EXPECT_EQ(EngineVolume(-10), 0);
}

TEST(VideoPreviewLogic, SpeedsStepThroughTheListAndStopAtItsEnds)
{
    // The speeds step through 0.25, 0.5, 1, 1.5, 2 and 4, and stay put at either end. A speed
    // between entries moves to the next entry in the asked direction: 1.2 up is 1.5, and 3.0 down
    // is 1.5.
    const struct {
        double speed;
        int direction;
        double next;
    } cases[] = {{1.0, 1, 1.5}, {1.5, 1, 2.0}, {2.0, 1, 4.0}, {4.0, 1, 4.0}, {1.0, -1, 0.5},
                 {0.5, -1, 0.25}, {0.25, -1, 0.25}, {1.2, 1, 1.5}, {3.0, -1, 1.5}};
    for (const auto& c : cases)
        EXPECT_EQ(NextSpeed(c.speed, c.direction), c.next) << c.speed << " " << c.direction;
    // Speeds below 1× carry the silent mark in their text.
    EXPECT_EQ(SpeedText(1.0), QStringLiteral("播放速度 1×"));
    EXPECT_EQ(SpeedText(0.5), QStringLiteral("播放速度 0.5×（无声）"));
}

TEST(VideoPreviewLogic, SmallVideosAreServedFromMemory)
{
    // 10485760 bytes is the first size read from the file rather than memory. Sizes of zero or
    // less cannot be played.
    EXPECT_EQ(ChooseInputSource(10485759), InputSource::Memory);
    EXPECT_EQ(ChooseInputSource(10485760), InputSource::File);
    EXPECT_EQ(ChooseInputSource(0), InputSource::Unusable);
    EXPECT_EQ(ChooseInputSource(-1), InputSource::Unusable);
}

TEST(VideoPreviewLogic, TheNeutralPictureFilter)
{
    // The arguments are brightness, saturation, hue. The neutral values 0, 1, 0 give no filter,
    // and any other values give the hue filter with two decimals each.
    EXPECT_EQ(PictureFilterText(0, 1, 0), "") << "the picture as it is: no filter at all";
    EXPECT_EQ(PictureFilterText(0.5f, 1, 0), "hue=b=0.50:s=1.00:H=0.00");
    EXPECT_EQ(PictureFilterText(0, 0, 0), "hue=b=0.00:s=0.00:H=0.00");
    EXPECT_TRUE(MemoryInputAddress(42).startsWith("memory:42:PrivateData - "));
}

TEST(VideoPreviewLogic, AFrameIsBroughtInsideTheFreeAreaTitleBarFirst)
{
    // A frame moved past the right or bottom edges ends flush with them: 900 + 640 exceeds 1280,
    // so x becomes 640, and y becomes 800 − 480 = 320. A frame larger than the area has its top
    // left pinned to the area's top left.
    const QRect area(0, 24, 1280, 776); // a panel across the top
    const struct {
        QRect frame;
        QPoint corner;
    } cases[] = {
        {{100, 100, 640, 480}, {100, 100}}, // inside: stays
        {{0, -22, 640, 480}, {0, 24}},      // title bar above the screen
        {{-50, 30, 640, 480}, {0, 30}},
        {{900, 500, 640, 480}, {640, 320}}, // past the right and bottom edges
        {{10, 10, 2000, 1000}, {0, 24}},    // larger than the area: its top left inside
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrameCornerInside(c.frame, area), c.corner) << c.frame.x() << "," << c.frame.y();
}

} // namespace

TEST(VideoPreviewLogic, AnUnplayableVideoIsExplainedInTheUsersWords)
{
    // A missing file is reported as missing whatever failure is given, and a size of 0 reads as
    // empty even with no failure.
    const struct {
        bool exists;
        int64_t size;
        TOpenFailure why;
        const char* reason;
    } cases[] = {
        {false, -1, TOpenFailure::ReadError, "文件不存在（可能已被移走或删除）"},
        {true, 0, TOpenFailure::None, "文件是空的"},
        {true, 900, TOpenFailure::NotMedia, "不是视频文件，或文件已损坏"},
        {true, 900, TOpenFailure::NoFormat, "文件已损坏，读不出视频的格式"},
        {true, 900, TOpenFailure::Unsupported, "不支持这个视频的编码"},
        {true, 900, TOpenFailure::Truncated, "文件已损坏（内容不完整）"},
        {true, 900, TOpenFailure::ReadError, "无法读取文件（存储卡是否已拔出？）"},
        {true, 900, TOpenFailure::Other, "无法打开这个视频"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnplayableReason(c.exists, c.size, c.why), QString::fromUtf8(c.reason)) << int(c.why);
}

TEST(VideoPreviewLogic, ClipRequestsWaitForTheOpenUnderWayAndTheLastOneWins)
{
    // Only one request opens at a time. A later Ask replaces the waiting one, so row 6 is dropped
    // for 7, keeping that ask's selectInList. StepOrigin prefers the waiting row, then the opening
    // row, then the row shown. Finish hands back the request that was opening.
    ClipRequests requests;
    EXPECT_EQ(requests.StepOrigin(4), 4) << "nothing asked: steps start from the row shown";
    requests.Ask(5, true);
    const auto first = requests.TakeNext();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->row, 5);
    EXPECT_EQ(requests.StepOrigin(4), 5) << "a step starts from the row opening";
    requests.Ask(6, false);
    requests.Ask(7, true);
    EXPECT_FALSE(requests.TakeNext()) << "one open at a time";
    EXPECT_EQ(requests.StepOrigin(4), 7);
    EXPECT_EQ(requests.Finish().row, 5);
    const auto next = requests.TakeNext();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->row, 7) << "the last asked for wins";
    EXPECT_TRUE(next->selectInList);
    requests.Finish();
    EXPECT_FALSE(requests.Opening() || requests.Waiting());
}
