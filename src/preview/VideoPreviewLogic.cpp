/*
 * Pure helpers for the video window: time and seek-bar arithmetic, key, speed and volume mappings,
 * and error texts. ClipRequests keeps at most one waiting and one opening request. Ask overwrites
 * the waiting request, TakeNext moves it into opening only when no open is under way, and Finish
 * clears opening for the next TakeNext.
 */
#include "preview/VideoPreviewLogic.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

std::optional<int> PlaySecondOf(int64_t t)
{
    if (t == std::numeric_limits<int64_t>::min())
        return std::nullopt;
    // Adding 5000 rounds at 5 ms: 1,995,000 gives second 2, 1,994,999 gives 1.
    return int32_t((t + 5000) / 1000000);
}

QString FormatPlayTime(int64_t t)
{
    const std::optional<int> second = PlaySecondOf(t);
    if (!second)
        return QStringLiteral("N/A");
    const int s = *second;
    // E.g. 3725 seconds gives "01:02:05".
    return QString::asprintf("%.2d:%.2d:%.2d", s / 3600, (s / 60) % 60, s % 60);
}

int64_t SeekTargetFromClick(int64_t duration, int x, int width)
{
    if (width <= 0)
        return 0;
    // E.g. x=150 on a 400-wide bar of a 10,000,000 µs video gives 3,750,000.
    return std::llround(double(duration) * x / width);
}

QString HoverTimeText(int x, int width, int64_t duration)
{
    if (width <= 0)
        return FormatPlayTime(0);
    return FormatPlayTime(int64_t(std::trunc(double(x) / width * double(duration))));
}

int SeekBarPosition(int maximum, int64_t pts, int64_t duration)
{
    if (pts < 0 || duration <= 0)
        return -1;
    // The product is taken in 64 bits before dividing: maximum 1000, pts 2,500,000 of 10,000,000
    // gives 250.
    return int(std::llround(double(int64_t(maximum) * pts) / double(duration)));
}

InputSource ChooseInputSource(int64_t fileSize)
{
    // A size of zero or below cannot be played from either source.
    if (fileSize <= 0)
        return InputSource::Unusable;
    return fileSize < kMemoryInputLimit ? InputSource::Memory : InputSource::File;
}

QString PictureFilterText(float brightness, float saturation, float hue)
{
    // Neutral values leave the picture as it is: no filter, which at 4K saves a pass over
    // every picture.
    if (brightness == 0 && saturation == 1 && hue == 0)
        return {};
    // "." as the decimal point whatever the locale: FFmpeg reads it so.
    return QString::asprintf("hue=b=%.2f:s=%.2f:H=%.2f", double(brightness), double(saturation), double(hue));
}

QString MemoryInputAddress(int identity)
{
    return QStringLiteral("memory:%1:PrivateData - any string less than 1000 bytes for your purpose(e.g. "
                          "indicating which stream to handle)")
        .arg(identity);
}

QPoint FrameCornerInside(const QRect& frame, const QRect& area)
{
    // Clamped to the far edge first and then to the near one, so the near edge wins: in a
    // 1920-wide area a 400-wide frame at 1800 moves to 1520, and a 2000-wide one goes to 0.
    const int x = std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
    const int y = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
    return {x, y};
}

QString UnplayableReason(bool exists, int64_t size, TOpenFailure why)
{
    if (!exists)
        return QStringLiteral("文件不存在（可能已被移走或删除）");
    if (size <= 0)
        return QStringLiteral("文件是空的");
    // What each failure of an open means to the user.
    static const std::pair<TOpenFailure, const char*> kReasons[] = {
        {TOpenFailure::NoFormat, "文件已损坏，读不出视频的格式"},
        {TOpenFailure::Unsupported, "不支持这个视频的编码"},
        {TOpenFailure::NotMedia, "不是视频文件，或文件已损坏"},
        {TOpenFailure::Truncated, "文件已损坏（内容不完整）"},
        {TOpenFailure::ReadError, "无法读取文件（存储卡是否已拔出？）"},
    };
    // A failure not listed falls through to the general text below.
    for (const auto& [failure, reason] : kReasons)
        if (failure == why)
            return QString::fromUtf8(reason);
    return QStringLiteral("无法打开这个视频");
}

std::optional<ClipRequests::Request> ClipRequests::TakeNext()
{
    // Nothing is handed out while an open is under way; the waiting request stays for the next
    // call.
    if (opening_ || !waiting_)
        return std::nullopt;
    opening_ = waiting_;
    waiting_.reset();
    return opening_;
}

ClipRequests::Request ClipRequests::Finish()
{
    // With no open under way this gives a default Request, row -1.
    const Request ended = opening_.value_or(Request{});
    opening_.reset();
    return ended;
}

int ClipRequests::StepOrigin(int shownRow) const
{
    if (waiting_)
        return waiting_->row;
    if (opening_)
        return opening_->row;
    return shownRow;
}

VideoKeyAction VideoKeyActionOf(int key)
{
    static const QHash<int, VideoKeyAction> actions = {
        {Qt::Key_Left, VideoKeyAction::SeekBack},   {Qt::Key_Right, VideoKeyAction::SeekOn},
        {Qt::Key_Up, VideoKeyAction::VolumeUp},     {Qt::Key_Down, VideoKeyAction::VolumeDown},
        {Qt::Key_M, VideoKeyAction::ToggleMute},   {Qt::Key_Comma, VideoKeyAction::FrameBack},
        {Qt::Key_Period, VideoKeyAction::FrameOn},     {Qt::Key_BracketLeft, VideoKeyAction::Slower},
        {Qt::Key_BracketRight, VideoKeyAction::Faster},
    };
    // Keys without an entry do nothing.
    return actions.value(key, VideoKeyAction::None);
}

int64_t KeySeekTarget(int64_t pts, int64_t delta, int64_t duration)
{
    // A negative pts, such as the no-value time, counts as 0: pts 3,000,000 with delta -5,000,000
    // gives 0.
    const int64_t target = std::max<int64_t>(0, std::max<int64_t>(pts, 0) + delta);
    return duration > 0 ? std::min(target, duration) : target;
}

int EngineVolume(int percent)
{
    // Rounded to nearest: 50 gives 64, 33 gives 42, 100 gives 128.
    return (std::clamp(percent, 0, 100) * 128 + 50) / 100;
}

int64_t FrameBackTarget(int64_t pts, int64_t frameLength)
{
    // A 30-per-second picture lasts 33,333 µs.
    const int64_t step = frameLength > 0 ? frameLength : 1000000 / 30;
    return std::max<int64_t>(0, std::max<int64_t>(pts, 0) - step);
}

double NextSpeed(double speed, int direction)
{
    static constexpr double kSpeeds[] = {0.25, 0.5, 1.0, 1.5, 2.0, 4.0};
    constexpr int kCount = int(std::size(kSpeeds));
    int at = 0; // the listed speed nearest to the one given
    for (int i = 1; i < kCount; ++i)
        if (std::fabs(kSpeeds[i] - speed) < std::fabs(kSpeeds[at] - speed))
            at = i;
    // Only the sign of direction counts; 1.2 one step faster gives 1.5.
    return kSpeeds[std::clamp(at + (direction > 0 ? 1 : direction < 0 ? -1 : 0), 0, kCount - 1)];
}

QString SpeedText(double speed)
{
    // The sound plays at its own speed only: other speeds are silent.
    return QStringLiteral("播放速度 %1×").arg(speed) + (speed != 1.0 ? QStringLiteral("（无声）") : QString());
}
