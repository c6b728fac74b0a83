// The offline geocoder: loading the place data (with the floor of reading its bytes), the memory
// it takes, and look-ups per second over random positions in China's box and in the world
// and time zones per second (medians of five rounds, warm). bench/offline-geocoder-vs-peer.sh runs it beside the npm
// package the world layer comes from.
//
//   bench_offline_geocoder [PLACE_DATA_FILE]

#include "services/OfflineGeocoder.h"
#include "services/PlaceData.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 5;
constexpr int kLookups = 1000000;

// Sorts its own copy and takes the element at size / 2. With kRounds = 5 that is index 2, the true
// middle: {3, 9, 4, 7, 5} sorts to {3, 4, 5, 7, 9} and gives 5.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Resident memory of this process in MiB.
double ResidentMiB()
{
    // Reads the VmRSS line of the Linux proc status file, which is given in kB, so 51200 kB
    // becomes 50 MiB. Where no such line is found it returns 0.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024;
    return 0;
}

// A rectangle in degrees: west and east bound the longitude, south and north bound the latitude.
struct Box {
    const char* name;
    double west, east, south, north;
};

// Answers per second of ask over the positions: the median of kRounds rounds.
template <typename Ask>
double Rate(const std::vector<std::pair<double, double>>& positions, Ask ask)
{
    std::vector<double> rates;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        // Summing the answers' lengths and testing the sum keeps the look-ups from being dropped
        // as unused work.
        qsizetype sink = 0;
        for (const auto& [x, y] : positions)
            sink += ask(x, y).size();
        // The rate of one round: 1,000,000 positions in 0.25 s gives 4,000,000 answers a second.
        rates.push_back(double(positions.size()) / (double(timer.nsecsElapsed()) / 1e9));
        if (sink == 0)
            std::printf("?");
    }
    return Median(rates);
}

void Lookups(const PlaceData& data, const Box& box)
{
    // The seed is fixed, so each box gets the same positions on every run and across both timed
    // passes.
    std::mt19937_64 random(20261210);
    std::uniform_real_distribution<double> longitude(box.west, box.east);
    std::uniform_real_distribution<double> latitude(box.south, box.north);
    std::vector<std::pair<double, double>> positions(kLookups);
    for (auto& p : positions)
        p = {longitude(random), latitude(random)};

    // An untimed pass counts the positions answered with the unknown name, which gives the named
    // and sea-or-outside percentages. It also touches the data before the timed rounds.
    int unknown = 0;
    for (const auto& [x, y] : positions)
        unknown += data.PlaceAt(x, y) == QStringLiteral("未知") ? 1 : 0;
    const double places = Rate(positions, [&](double x, double y) { return data.PlaceAt(x, y); });
    std::printf("look-ups, %-38s %10.0f /s  (median of %d rounds of %d; %.0f%% named, %.0f%% at sea or outside)\n",
                box.name, places, kRounds, kLookups, 100.0 - 100.0 * unknown / kLookups, 100.0 * unknown / kLookups);
    const double zones = Rate(positions, [&](double x, double y) { return data.TimeZoneAt(x, y); });
    std::printf("time zones, %-36s %10.0f /s\n", box.name, zones);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : PlaceDataPath();

    // Resident memory is sampled just before and after the first load, so their difference is what
    // the loaded data occupies.
    const double before = ResidentMiB();
    QString error;
    const auto data = PlaceData::Load(path, error);
    if (!data) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const double after = ResidentMiB();

    std::vector<double> loads, reads;
    // Each round times reading the raw bytes apart from a full Load, giving the floor beside the
    // cost. The second loaded copy is released after its time has been taken, so releasing it is
    // not counted.
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        reads.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        const auto again = PlaceData::Load(path, error);
        loads.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("place data %s: %lld bytes, %d areas, %d points, %d towns\n", qPrintable(path),
                (long long)QFile(path).size(), data->AreaCount(), data->PointCount(), data->TownCount());
    std::printf("load:                                         %10.1f ms  (reading the bytes alone %.1f ms; median of %d)\n",
                Median(loads), Median(reads), kRounds);
    std::printf("resident memory for the loaded data:          %10.1f MiB\n", after - before);
    Lookups(*data, {"random positions in China's box:", 73.5, 135.1, 18.1, 53.6});
    Lookups(*data, {"random positions in the world:", -180, 180, -60, 75});
    return 0;
}
