// The catalogue list with 100,000 rows: sorting by each column, and painting one screenful of
// rows. Painting must cost the same whatever the number of rows.

#include "catalogue/CatalogueListModel.h"
#include "mainwindow/CatalogueListView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>

namespace {

// A fixed seed gives the same rows for the same count. One random number n drives every column, so
// rows differ in each column and sorts have work to do.
std::unique_ptr<CatalogueListModel> MakeRows(int count)
{
    auto model = std::make_unique<CatalogueListModel>();
    std::mt19937 random(11);
    std::vector<CatalogueEntry> rows;
    rows.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        CatalogueEntry row;
        const int n = int(random() % 1000000);
        row.name = QStringLiteral("DJI_%1.JPG").arg(n, 6, 10, QChar(u'0'));
        // Rows with i divisible by 10 are videos.
        row.kind = i % 10 ? MediaKind::Photo : MediaKind::Video;
        // For example, n = 123457 gives 7 MiB plus 57 * 10486 bytes.
        row.bytes = qint64(n % 30) * 1048576 + qint64(n % 100) * 10486;
        row.place = QStringLiteral("城市%1 区县%2 街道%3").arg(n % 13).arg(n % 7).arg(n % 31);
        // The day stays within 1..28 and the seconds within 0..58.
        row.shotTime = WallClock(QDate(2017, 5, 1 + n % 28), QTime(14, n % 60, n % 59));
        row.exported = ExportProgress::Copying(n % 101);
        rows.push_back(std::move(row));
    }
    model->appendEntries(std::move(rows));
    return model;
}

void BM_SortByColumn(benchmark::State& state)
{
    auto model = MakeRows(100000);
    // The direction flips each iteration, so each sort starts from the order the previous one left
    // in the other direction.
    int way = 1;
    for (auto _ : state) {
        model->sortRows(int(state.range(0)), way);
        way = -way;
    }
    state.SetLabel(CatalogueListModel::columnHeader(int(state.range(0))).toStdString());
}
// One benchmark per column, 0 through 5; the label shows the column header.
BENCHMARK(BM_SortByColumn)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void BM_PaintScreenful(benchmark::State& state)
{
    auto model = MakeRows(int(state.range(0)));
    CatalogueListView view;
    view.setModel(model.get());
    view.setUniformRowHeights(true);
    view.setRootIsDecorated(false);
    view.resize(790, 560);
    view.show();
    // Scrolling to the middle keeps the painted rows away from both ends of a long list.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2); // the middle of the list
    QImage target(view.viewport()->size(), QImage::Format_RGB32);
    // Each iteration renders only the viewport, into an image of the same size.
    for (auto _ : state)
        view.viewport()->render(&target);
    state.counters["rows"] = double(state.range(0));
}
BENCHMARK(BM_PaintScreenful)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A QApplication rather than a GUI application, since the view is a widget.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
