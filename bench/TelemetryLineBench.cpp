// The telemetry line over a picture of the video window's default size and of a 1080p capture:
// drawn for each picture from the text, as it once was, and blended from the strip kept for the
// second, as the window draws it. A clip of 30 pictures a second changes the line every 30th.

#include "BenchSupport.h"
#include "preview/FrameTelemetry.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kPicturesPerSecond = 30;

void FillSixtySeconds(SrtTable& table)
{
    for (int second = 0; second < 60; ++second) {
        videosrt entry;
        entry.Time = QStringLiteral("2016.05.09 13:14:%1").arg(second, 2, 10, QLatin1Char('0'));
        entry.Distance = 100.0f + second;
        entry.Location = QStringLiteral("遂宁市 船山区 灵泉街道");
        table.Store(second, entry);
    }
}

QImage Picture(int width)
{
    QImage picture(width, width * 9 / 16, QImage::Format_RGB32);
    picture.fill(QColor(90, 140, 200));
    return picture;
}

// The microseconds of picture n of the clip.
int64_t PtsOf(int64_t n)
{
    return n * 1000000 / kPicturesPerSecond % 60000000;
}

void BM_LineDrawnForEachPicture(benchmark::State& state)
{
    SrtTable table;
    FillSixtySeconds(table);
    QImage picture = Picture(int(state.range(0)));
    int64_t n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(DrawTelemetry(picture, table, PtsOf(n++)));
}
BENCHMARK(BM_LineDrawnForEachPicture)->Arg(672)->Arg(1920)->Unit(benchmark::kMicrosecond);

void BM_LineBlendedFromTheSecondsStrip(benchmark::State& state)
{
    SrtTable table;
    FillSixtySeconds(table);
    QImage picture = Picture(int(state.range(0)));
    TelemetryOverlay overlay;
    int64_t n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(overlay.Draw(picture, table, PtsOf(n++)));
}
BENCHMARK(BM_LineBlendedFromTheSecondsStrip)->Arg(672)->Arg(1920)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return RunDrawingBenchmarks(argc, argv);
}
