// The map of a 100,000-row card with 20 flights of 30 minutes each, painted offscreen: a frame of
// the whole card, of a city and of a town's streets (what a frame costs while panning or zooming,
// every frame painted whole), and opening the map (the scene of the catalogue, the view that
// fits it, the first frame). A frame should take no more than 16 ms (60 frames a second).

#include "BenchSupport.h"
#include "catalogue/Catalogue.h"
#include "map/CardMap.h"
#include "map/MapPainter.h"
#include "services/OfflineGeocoder.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <random>

namespace {

constexpr int kRows = 100000;
constexpr int kFlights = 20;
constexpr int kFlightSeconds = 1800;
const QSizeF kView(1280, 800);
// The cities the card's photos were taken in, and where the flights went.
const GeoPoint kCities[] = {{104.066, 30.657}, {113.943, 22.543}, {116.397, 39.909}};

struct Card {
    Catalogue catalogue;
    MapTracks tracks;
};

// Photos scattered around three cities (a few kilometres), one row in 5,000 a video with its flight
// of half an hour wandering out of Chengdu, climbing to 120 m and back.
Card& TheCard()
{
    static Card* card = [] {
        auto* made = new Card;
        std::mt19937 random(7);
        std::normal_distribution<double> spread(0, 0.03);
        for (int i = 0; i < kRows; ++i) {
            NewEntry entry;
            const bool video = i % (kRows / kFlights) == 0;
            entry.path = QStringLiteral("/media/card/%1/DJI_%2.%3").arg(100 + i / 999).arg(i, 6, 10, QChar(u'0'))
                             .arg(video ? QStringLiteral("MP4") : QStringLiteral("JPG"));
            entry.kind = video ? MediaKind::Video : MediaKind::Photo;
            entry.shotTime = WallClock(QDate(2017, 5, 3), QTime(14, i / 60 % 60, i % 60));
            const GeoPoint city = kCities[i % 3];
            entry.position = GeoPoint{city.longitude + spread(random), city.latitude + spread(random)};
            made->catalogue.AddEntry(entry, QStringLiteral("/media/card/"));
            if (video) {
                MapTrack flight;
                GeoPoint at{kCities[0].longitude + spread(random), kCities[0].latitude + spread(random)};
                for (int second = 0; second < kFlightSeconds; ++second) {
                    at.longitude += 0.00005 * std::cos(second / 97.0 + i);
                    at.latitude += 0.00005 * std::sin(second / 131.0 + i);
                    const double height = 120 * std::sin(3.14159 * second / kFlightSeconds);
                    flight.points.append({at, height, second});
                }
                flight.home = flight.points.front().at;
                made->tracks.insert(entry.path, flight);
            }
        }
        made->catalogue.Flush();
        return made;
    }();
    return *card;
}

const PlaceData* Places()
{
    static const OfflinePlaceData places = SharedPlaceData();
    return places.data.get();
}

// The view of a case: 0 the whole card, 1 Chengdu (about 40 km across), 2 a town's streets
// (about 2 km across).
MapProjection ViewOf(int which, const MapScene& scene)
{
    if (which == 0)
        return MapProjection::Fitting(ScenePositions(scene), kView, 40);
    const double degreesAcross = which == 1 ? 0.4 : 0.02;
    return MapProjection(kCities[0], kView.width() / degreesAcross, kView);
}

void BM_MapFrame(benchmark::State& state)
{
    Card& card = TheCard();
    const MapScene scene = SceneOfCatalogue(card.catalogue, card.tracks);
    MapProjection map = ViewOf(int(state.range(0)), scene);
    QImage frame(kView.toSize(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        map = map.PannedBy({3, 1}); // as a drag moves it
        QPainter painter(&frame);
        PaintMap(painter, map, Places(), scene);
    }
    static const char* const labels[] = {"whole card", "a city", "a town"};
    state.SetLabel(labels[state.range(0)]);
    state.counters["pins"] = double(scene.pins.size());
    state.counters["flights"] = double(scene.tracks.size());
}
BENCHMARK(BM_MapFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// What opening the map costs before its first frame is on screen; the flights were read before
// (they are read in the background), the place data is loaded.
void BM_MapOpen(benchmark::State& state)
{
    Card& card = TheCard();
    QImage frame(kView.toSize(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        const MapScene scene = SceneOfCatalogue(card.catalogue, card.tracks);
        const MapProjection map = MapProjection::Fitting(ScenePositions(scene), kView, 40);
        QPainter painter(&frame);
        PaintMap(painter, map, Places(), scene);
    }
}
BENCHMARK(BM_MapOpen)->Unit(benchmark::kMillisecond);

// The drone's marker moving on during playback: the position of a second, and a frame of the
// playing flight's view.
void BM_MarkerSecond(benchmark::State& state)
{
    Card& card = TheCard();
    const MapTrack& flight = card.tracks.cbegin().value();
    int second = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TrackPositionAt(flight, second));
        second = (second + 1) % kFlightSeconds;
    }
}
BENCHMARK(BM_MarkerSecond);

} // namespace

int main(int argc, char** argv)
{
    return RunDrawingBenchmarks(argc, argv);
}
