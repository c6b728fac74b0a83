/*
 * Tests LocationPass, which fills the place of each Catalogue row from its position, by calling
 * Tick in a loop as a window timer would. Each test gets a new cache database file in a temporary
 * folder and adds rows through Add. It then starts a pass whose PlaceResolver asks FakeService
 * instead of the web. Afterwards it checks the places, which positions the service was asked for,
 * what the cache holds, and the status messages in told. FakeService can be held, so a lookup
 * stays under way while a test sorts, edits or destroys things. The pass is always destroyed
 * before the cache database is closed.
 */
#include "catalogue/Catalogue.h"
#include "catalogue/LocationPass.h"
#include "services/LocationCache.h"
#include "services/PlaceResolver.h"

#include "TestFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// A web service stand-in: answers from a table, counts the questions, can be held back.
struct FakeService {
    // The lookup records questions and Count reads them, and the two may run on different threads,
    // so every access to asked goes through this lock.
    std::mutex mutex;
    QStringList asked; // "longitude,latitude"
    // This default answer is a three-piece place with an outcome of Place. Tests that need busy,
    // failed or per-position answers replace it.
    std::function<QString(const QString&)> answer = [](const QString&) { return QStringLiteral("遂宁市 船山区 灵泉街道"); };
    // This is atomic because the test thread clears it while a lookup is polling it.
    std::atomic<bool> hold = false;

    // The service's answers: "..." is the busy answer, "未知" one without a place, and
    // "unreachable" stands for no answer at all.
    PlaceResolver::WebLookup Lookup()
    {
        // The lambda captures this, so FakeService must outlive the resolver. The fixture declares
        // service before pass, so pass is destroyed first and TearDown resets it earlier still.
        return [this](const QString& longitude, const QString& latitude, std::stop_token stop) {
            // The key is built from the two texts exactly as they were passed, longitude first, so
            // a test can check both the argument order and the formatting.
            const QString position = longitude + u',' + latitude;
            {
                std::lock_guard lock(mutex);
                asked << position;
            }
            // This polls every 2 ms until the hold is cleared or the pass asks the lookup to stop.
            // A held lookup can therefore be ended quickly by destroying the pass.
            while (hold && !stop.stop_requested())
                QThread::msleep(2);
            // answer is called outside the lock, so a slow answer never blocks Count.
            const QString text = answer(position);
            // The word "unreachable" is never returned as a place. It is turned into the unknown
            // text with an Unreachable outcome.
            if (text == QStringLiteral("unreachable"))
                return WebPlace{QStringLiteral("未知"), WebOutcome::Unreachable};
            // The text selects the outcome: "..." gives Busy, the unknown text gives NoPlace, and
            // any other text, such as "A B C", gives Place with that text.
            const WebOutcome outcome = text == QStringLiteral("...") ? WebOutcome::Busy
                : text == QStringLiteral("未知")                      ? WebOutcome::NoPlace
                                                                      : WebOutcome::Place;
            return WebPlace{text, outcome};
        };
    }
    int Count()
    {
        std::lock_guard lock(mutex);
        return int(asked.size());
    }
};

class LocationPassTest : public testing::Test {
protected:
    // Expecting Created rather than Opened shows that every test starts from an empty cache file.
    void SetUp() override { ASSERT_EQ(OpenCacheDb(folder.file("Cha.mdb")).outcome, CacheOpenOutcome::Created); }
    void TearDown() override
    {
        // The pass is reset before CloseCacheDb, because it may still be reading or writing the
        // cache.
        pass.reset();
        CloseCacheDb();
    }

    // Every row shares this shot time, so CatalogueKey(name, kShotTime) gives the key under which
    // a row's typed place is stored.
    static constexpr const char* kShotTime = "2017/05/03 14:22:10";

    // The entry's path is card + name, so the same file names can be listed again from another
    // card folder. Flush is called after every single entry.
    static void AddTo(Catalogue& to, const QString& name, const QString& position, const QString& card = "/card/")
    {
        NewEntry entry;
        entry.path = card + name;
        entry.position = PositionFromText(position);
        entry.shotTime = ShotTimeFromText(kShotTime);
        to.AddEntry(entry, card);
        to.Flush();
    }
    void Add(const QString& name, const QString& position) { AddTo(catalogue, name, position); }

    // Ticks as the window's timer would, until nothing is pending or time runs out.
    int RunUntilDone(int timeoutMs = 5000) { return RunUntilDone(*pass, timeoutMs); }
    // Returns the number of ticks taken, counting the final Tick that returned false; if the first
    // Tick returns false, the result is 1. It returns -1 when timeoutMs runs out, so a result
    // above zero means the pass finished. processEvents between ticks lets queued signals from
    // finished lookups be delivered.
    static int RunUntilDone(LocationPass& running, int timeoutMs = 5000)
    {
        QElapsedTimer waited;
        waited.start();
        int ticks = 0;
        while (waited.elapsed() < timeoutMs) {
            ++ticks;
            if (!running.Tick())
                return ticks;
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        return -1;
    }

    // Searches rows by name rather than by index, because sorting moves rows. An absent name
    // returns a text that no expected place equals, so the check fails.
    static QString PlaceIn(const Catalogue& in, const QString& name)
    {
        for (int row = 0; row < in.Count(); ++row)
            if (in.Entry(row).name == name)
                return in.Entry(row).place;
        return "no such row";
    }
    QString Place(const QString& name) const { return PlaceIn(catalogue, name); }

    // The program ends and starts again on the same cache file.
    void Restart()
    {
        // The pass goes before the database closes. Expecting Opened rather than Created proves
        // the same file survived.
        pass.reset();
        CloseCacheDb();
        ASSERT_EQ(OpenCacheDb(folder.file("Cha.mdb")).outcome, CacheOpenOutcome::Opened);
    }

    // offline defaults to an empty DataSource. The tests that need offline data or its failure
    // pass it in explicitly.
    void StartPass(GeoMode mode = GeoMode::Web, PlaceResolver::DataSource offline = {})
    {
        pass = std::make_unique<LocationPass>(catalogue,
                                              std::make_unique<PlaceResolver>(mode, service.Lookup(), std::move(offline)));
        // Every statusMessage is collected in told, so tests can check what was said and how
        // often.
        QObject::connect(pass.get(), &LocationPass::statusMessage, [this](const QString& text) { told << text; });
    }

    TempFolder folder;
    Catalogue catalogue{CacheTypedPlaces()};
    FakeService service;
    std::unique_ptr<LocationPass> pass;
    QStringList told; // the pass's status messages
};

// P1 and P3 (with spaces around its position) have zero positions, so they become unknown without
// a question. Only P2 reaches the service.
TEST_F(LocationPassTest, RowsWithoutAPositionAreUnknownAndTheOthersAreLookedUp)
{
    Add("P1.JPG", "0.0000,0.0000");
    Add("P2.JPG", "105.5912,30.5130");
    Add("P3.JPG", " 0.0000,0.0000 ");
    StartPass();
    EXPECT_GT(RunUntilDone(), 0);
    EXPECT_EQ(Place("P1.JPG"), QStringLiteral("未知"));
    EXPECT_EQ(Place("P2.JPG"), QStringLiteral("遂宁市 船山区 灵泉街道"));
    EXPECT_EQ(Place("P3.JPG"), QStringLiteral("未知"));
    EXPECT_EQ(service.asked, QStringList({"105.5912,30.5130"})) << "longitude first, texts as stored";
    QString cached;
    // After the answer, the cache holds an entry for P2's cell.
    EXPECT_TRUE(QueryValue("105353030", "GPS", cached));
    EXPECT_FALSE(pass->Tick()) << "nothing pending: the timer may stop";
}

// P2 falls in P1's cell, so it takes the answer P1's question put in the cache. P3's cell is
// filled before the pass begins. The result is one question for three rows.
TEST_F(LocationPassTest, RowsInOneCellAreAnsweredFromTheCache)
{
    Add("P1.JPG", "105.5912,30.5130");
    Add("P2.JPG", "105.5962,30.5131"); // same degree-minute cell
    Add("P3.JPG", "105.6112,30.5130"); // the next minute of longitude
    InsertValue("105363030", "cached place", "GPS");
    StartPass();
    EXPECT_GT(RunUntilDone(), 0);
    EXPECT_EQ(Place("P1.JPG"), QStringLiteral("遂宁市 船山区 灵泉街道"));
    EXPECT_EQ(Place("P2.JPG"), QStringLiteral("遂宁市 船山区 灵泉街道"));
    EXPECT_EQ(Place("P3.JPG"), QStringLiteral("cached place"));
    EXPECT_EQ(service.Count(), 1);
}

// The first two answers are busy and the third is a place. The pass must pause after each busy
// answer and ask again, which gives three questions.
TEST_F(LocationPassTest, ARefusalIsAskedAgainAfterAPauseAndNeverCached)
{
    std::atomic<int> calls = 0;
    service.answer = [&](const QString&) { return ++calls < 3 ? QStringLiteral("...") : QStringLiteral("A B C"); };
    Add("P1.JPG", "105.5912,30.5130");
    StartPass();
    QElapsedTimer took;
    took.start();
    EXPECT_GT(RunUntilDone(), 0);
    EXPECT_EQ(Place("P1.JPG"), QStringLiteral("A B C"));
    EXPECT_EQ(service.Count(), 3);
    // There are two refusals, so at least two pauses, with 50 ms allowed for timer granularity.
    EXPECT_GE(took.elapsed(), 2 * LocationPass::kRetryAfterRefusalMs - 50) << "a pause after each refusal";
}

// A NoPlace answer shows as unknown, and the cell stays out of the cache.
TEST_F(LocationPassTest, FailuresAreUnknownAndNotCached)
{
    service.answer = [](const QString&) { return QStringLiteral("未知"); };
    Add("P1.JPG", "105.5912,30.5130");
    StartPass();
    EXPECT_GT(RunUntilDone(), 0);
    EXPECT_EQ(Place("P1.JPG"), QStringLiteral("未知"));
    QString cached;
    EXPECT_FALSE(QueryValue("105353030", "GPS", cached));
}

// B's lookup is held while the rows are sorted by name and C is edited. The answer must reach B in
// its new row, and C's text must stay. C is never asked, so the count is 2.
TEST_F(LocationPassTest, AnEditedRowKeepsTheUsersTextAndASortedRowGetsItsOwnAnswer)
{
    service.answer = [](const QString& position) { return "place of " + position; };
    Add("B.JPG", "105.5912,30.5130");
    Add("A.JPG", "104.0673,30.5239");
    Add("C.JPG", "106.0000,31.0000");
    service.hold = true;
    StartPass();
    pass->Tick(); // asks for B's position
    ASSERT_TRUE(pass->LookupUnderWay());
    catalogue.rows().sortRows(kColName, 1); // B moves from row 0 to row 1
    // After the sort by name the order is A, B, C, so row 2 is C.
    catalogue.SetPlace(2, "我的位置", PlaceState::Typed); // the user edits C meanwhile
    service.hold = false;
    EXPECT_GT(RunUntilDone(), 0);
    EXPECT_EQ(Place("B.JPG"), QStringLiteral("place of 105.5912,30.5130"));
    EXPECT_EQ(Place("A.JPG"), QStringLiteral("place of 104.0673,30.5239"));
    EXPECT_EQ(Place("C.JPG"), QStringLiteral("我的位置"));
    EXPECT_EQ(service.Count(), 2);
}

// Setting a row back to "..." makes it pending. One Tick fills it from the cache of the first pass
// without a new question.
TEST_F(LocationPassTest, TypingThreeDotsMakesARowPendingAgain)
{
    Add("P1.JPG", "105.5912,30.5130");
    StartPass();
    RunUntilDone();
    catalogue.SetPlace(0, "...", PlaceState::Pending);
    EXPECT_TRUE(pass->Tick());
    EXPECT_EQ(Place("P1.JPG"), QStringLiteral("遂宁市 船山区 灵泉街道")) << "now from the cache";
    EXPECT_EQ(service.Count(), 1);
}

// A's place is typed while A's answer is held. The answer still goes into the cache, but the typed
// text wins, and after a restart it returns for the same name and shot time even from another card
// folder.
TEST_F(LocationPassTest, ATypedPlaceIsNeverOverwrittenAndComesBackAfterARestart)
{
    service.answer = [](const QString& position) { return "place of " + position; };
    Add("A.JPG", "105.5912,30.5130");
    Add("B.JPG", "104.0673,30.5239");
    service.hold = true;
    StartPass();
    pass->Tick(); // asks for A's position
    ASSERT_TRUE(pass->LookupUnderWay());
    catalogue.TypePlace(0, "我的位置"); // the user types A's place while its answer is on its way
    service.hold = false;
    EXPECT_GT(RunUntilDone(), 0);
    EXPECT_EQ(Place("A.JPG"), QStringLiteral("我的位置"));
    EXPECT_EQ(Place("B.JPG"), QStringLiteral("place of 104.0673,30.5239"));
    QString cached;
    ASSERT_TRUE(QueryValue("105353030", "GPS", cached)) << "A's cell has an answer that could take its place";

    // The same card, listed again after a restart from where it is mounted now.
    Restart();
    // A new catalogue on the reopened cache file is listed from another folder, so a typed place
    // can be found only through its name and shot time.
    Catalogue again(CacheTypedPlaces());
    AddTo(again, "B.JPG", "104.0673,30.5239", "/media/pilot/CARD/");
    AddTo(again, "A.JPG", "105.5912,30.5130", "/media/pilot/CARD/");
    EXPECT_EQ(PlaceIn(again, "A.JPG"), QStringLiteral("我的位置")) << "listed with it, not pending";
    EXPECT_EQ(PlaceIn(again, "B.JPG"), QStringLiteral("..."));
    // This second pass lives on the stack and ends with the test, before TearDown closes the
    // cache.
    LocationPass againPass(again, std::make_unique<PlaceResolver>(GeoMode::Web, service.Lookup(), PlaceResolver::DataSource{}));
    againPass.BeginPass();
    // Only B is pending, because A arrives with its typed place.
    EXPECT_EQ(againPass.Remaining(), 1);
    EXPECT_GT(RunUntilDone(againPass), 0);
    EXPECT_EQ(PlaceIn(again, "A.JPG"), QStringLiteral("我的位置"));
    EXPECT_EQ(PlaceIn(again, "B.JPG"), QStringLiteral("place of 104.0673,30.5239")) << "from the cache";
    // B is answered from the cell cached before the restart, so there is no third question.
    EXPECT_EQ(service.Count(), 2);
}

// Each of the three cleared texts (empty, whitespace and "...") makes the row pending again. Each
// emits placesWanted once and removes the stored typed place. The lookup then refills the row from
// the cache.
TEST_F(LocationPassTest, ClearingATypedPlaceGivesTheRowBackToTheLookup)
{
    Add("A.JPG", "105.5912,30.5130");
    StartPass();
    int wanted = 0;
    QObject::connect(pass.get(), &LocationPass::placesWanted, [&] { ++wanted; });
    const QString key = CatalogueKey("A.JPG", kShotTime);
    for (const char* cleared : {"", " \t", "..."}) {
        catalogue.TypePlace(0, "我的位置");
        EXPECT_GT(RunUntilDone(), 0);
        ASSERT_EQ(Place("A.JPG"), QStringLiteral("我的位置"));
        const int wantedBefore = wanted;

        catalogue.TypePlace(0, QString::fromUtf8(cleared));
        EXPECT_EQ(Place("A.JPG"), QStringLiteral("...")) << cleared;
        EXPECT_EQ(wanted, wantedBefore + 1) << "the ended pass is wanted again";
        QString kept;
        EXPECT_FALSE(LoadTypedPlace(key, kept)) << cleared;
        EXPECT_GT(RunUntilDone(), 0);
        EXPECT_EQ(Place("A.JPG"), QStringLiteral("遂宁市 船山区 灵泉街道")) << cleared;
    }
    // Only the first pass asks the service. Every later refill comes from the cache.
    EXPECT_EQ(service.Count(), 1) << "asked once; later the answer of this pass";

    Restart();
    Catalogue again(CacheTypedPlaces());
    AddTo(again, "A.JPG", "105.5912,30.5130");
    // The cleared typed place does not come back after a restart.
    EXPECT_EQ(PlaceIn(again, "A.JPG"), QStringLiteral("...")) << "a cleared place stays cleared";
}

// "104.5678," and "GPS,north" do not parse as two numbers. Those rows become unknown, and V3 after
// them is still looked up.
TEST_F(LocationPassTest, APositionThatIsNotTwoNumbersDoesNotStallThePass)
{
    Add("V1.MOV", "104.5678,");
    Add("V2.MOV", "GPS,north");
    Add("V3.MOV", "105.5912,30.5130");
    StartPass();
    EXPECT_GT(RunUntilDone(), 0);
    EXPECT_EQ(Place("V1.MOV"), QStringLiteral("未知"));
    EXPECT_EQ(Place("V2.MOV"), QStringLiteral("未知"));
    EXPECT_EQ(Place("V3.MOV"), QStringLiteral("遂宁市 船山区 灵泉街道"));
}

TEST_F(LocationPassTest, ManyCachedRowsResolveInAFewTicks)
{
    for (int i = 0; i < 2000; ++i)
        Add(QStringLiteral("P%1.JPG").arg(i), QStringLiteral("%1,30.5130").arg(100.0 + (i % 50) / 60.0, 0, 'f', 4));
    for (int minute = 0; minute < 50; ++minute) {
        // The longitude is rounded through the same 4-decimal text the rows use, so each key
        // matches the rows' cell.
        const double longitude = QString::number(100.0 + minute / 60.0, 'f', 4).toDouble();
        InsertValue(GpsCellKey(longitude, 30.5130), QStringLiteral("cell %1").arg(minute), "GPS");
    }
    StartPass();
    const int ticks = RunUntilDone();
    EXPECT_GT(ticks, 0);
    // If the pass settled one row per tick it would need about 2000 ticks. Staying under 50 proves
    // it batches cached rows.
    EXPECT_LT(ticks, 50) << "many rows per tick, not one";
    EXPECT_EQ(service.Count(), 0);
}

TEST_F(LocationPassTest, EndingThePassEndsALookupUnderWay)
{
    service.hold = true;
    Add("P1.JPG", "105.5912,30.5130");
    StartPass();
    pass->Tick();
    ASSERT_TRUE(pass->LookupUnderWay());
    QElapsedTimer took;
    took.start();
    // The held lookup must end once it sees its stop token. Waiting for hold would never return.
    pass.reset(); // the window closes while the service is still thinking
    EXPECT_LT(took.elapsed(), 1000);
}

// In Auto mode, the first Unreachable answer switches the rest of the pass to offline data. There
// is only one web question, no offline answer is cached, and one message is sent. The next pass
// tries the web again.
TEST_F(LocationPassTest, AfterTheWebFailsTheRestOfThePassIsNamedOfflineAndNothingIsCached)
{
    service.answer = [](const QString&) { return QStringLiteral("unreachable"); };
    for (int i = 0; i < 200; ++i) // 200 rows in 50 cells
        Add(QStringLiteral("P%1.JPG").arg(i), QStringLiteral("%1,30.5130").arg(105.5 + (i % 50) / 60.0, 0, 'f', 4));
    StartPass(GeoMode::Auto);
    EXPECT_GT(RunUntilDone(), 0);
    EXPECT_EQ(service.Count(), 1) << "one failed question, then no more";
    // Every row has a place of the offline data's three pieces (the web said only "unreachable").
    for (int i = 0; i < 200; ++i) {
        const QString place = Place(QStringLiteral("P%1.JPG").arg(i));
        EXPECT_EQ(place.split(u' ').size(), 3) << i << ": " << place.toStdString();
        EXPECT_TRUE(place.contains(u'市') && !place.contains(QStringLiteral("unreachable"))) << place.toStdString();
    }
    EXPECT_EQ(Place("P0.JPG"), QStringLiteral("遂宁市 船山区 城区"));
    QString cached;
    for (int minute = 0; minute < 50; ++minute)
        EXPECT_FALSE(QueryValue(GpsCellKey(105.5 + minute / 60.0, 30.5130), "GPS", cached)) << "offline answers stay out";
    EXPECT_EQ(told, QStringList({"联网查询地名失败，已改用离线数据（没有街道名）"})) << "said once";

    // The next pass asks the web again, and its answer is cached over nothing.
    service.answer = [](const QString&) { return QStringLiteral("遂宁市 船山区 灵泉街道"); };
    catalogue.SetPlace(0, "...", PlaceState::Pending);
    // P0 is pending again and a new pass begins. This time the web answers, so P0's cell gets its
    // first cache entry.
    pass->BeginPass();
    EXPECT_GT(RunUntilDone(), 0);
    EXPECT_EQ(Place("P0.JPG"), QStringLiteral("遂宁市 船山区 灵泉街道"));
    EXPECT_TRUE(QueryValue(GpsCellKey(105.5, 30.5130), "GPS", cached));
    EXPECT_EQ(service.Count(), 2);
}

TEST_F(LocationPassTest, ProgressCountsDownToNothingAndAnUnreachableServiceIsToldOnce)
{
    service.answer = [](const QString&) { return QStringLiteral("unreachable"); };
    // (i % 3 + 0.5) / 60 puts each row half a minute into one of three cells; for example, i = 0
    // gives 105.5083. The 31st row has no position.
    for (int i = 0; i < 30; ++i) // 30 rows in 3 cells, and one without a position
        Add(QStringLiteral("P%1.JPG").arg(i), QStringLiteral("%1,30.5130").arg(105.5 + (i % 3 + 0.5) / 60.0, 0, 'f', 4));
    Add("NOGPS.JPG", "0.0000,0.0000");
    StartPass(GeoMode::Web);
    QList<int> counts;
    QObject::connect(pass.get(), &LocationPass::progress, [&](int remaining) { counts << remaining; });
    pass->BeginPass();
    // Remaining counts the no-position row as well, giving 31.
    EXPECT_EQ(pass->Remaining(), 31);
    EXPECT_GT(RunUntilDone(), 0);
    ASSERT_FALSE(counts.isEmpty());
    EXPECT_EQ(counts.first(), 31);
    EXPECT_EQ(counts.last(), 0);
    EXPECT_TRUE(std::is_sorted(counts.rbegin(), counts.rend())) << "never counts up";
    // Unreachable answers are not cached, but the pass remembers them, so each cell is asked once.
    EXPECT_EQ(service.Count(), 3) << "one question per cell: the answers of this pass are remembered";
    EXPECT_EQ(Place("P29.JPG"), QStringLiteral("未知"));
    EXPECT_EQ(told, QStringList({"无法连接地名服务，查不到的地名显示为“未知”"})) << "said once, not per row";
    // PlaceStatusLine joins the remaining count and the collected messages into one line. With
    // nothing remaining and nothing told, it is empty.
    EXPECT_EQ(PlaceStatusLine(12, told), QStringLiteral("正在查询地名：还有 12 个文件；无法连接地名服务，查不到的地名显示为“未知”"));
    EXPECT_EQ(PlaceStatusLine(0, {}), QString());
}

TEST_F(LocationPassTest, TheCountNeverRisesWhenAnswersComeInTheMiddleOfASweep)
{
    // A row per cell: each costs a look into the cache, so a sweep spans many ticks, and the
    // web's answers (at once) are written between them into rows the sweep has passed.
    constexpr int kRows = 1500;
    // 50 longitudes times 30 latitudes give each row its own cell, so every row needs a separate
    // cache lookup and the sweep spans many ticks.
    for (int i = 0; i < kRows; ++i)
        Add(QStringLiteral("P%1.JPG").arg(i), QStringLiteral("%1,%2").arg(100.0 + (i % 50) / 60.0, 0, 'f', 4).arg(20.0 + (i / 50) / 60.0, 0, 'f', 4));
    StartPass(GeoMode::Web);
    QList<int> counts;
    QObject::connect(pass.get(), &LocationPass::progress, [&](int remaining) { counts << remaining; });
    pass->BeginPass();
    EXPECT_GT(RunUntilDone(60000), 0);
    ASSERT_FALSE(counts.isEmpty());
    EXPECT_EQ(counts.first(), kRows);
    EXPECT_EQ(counts.last(), 0);
    // adjacent_find with less finds the first place where a count is smaller than the next one,
    // which is a rise.
    const auto rise = std::adjacent_find(counts.begin(), counts.end(), std::less<int>());
    if (rise != counts.end())
        ADD_FAILURE() << "rose from " << *rise << " to " << *(rise + 1);
}

TEST_F(LocationPassTest, OfflineModeNeverAsksTheWebAndSaysSoOncePerPass)
{
    Add("P1.JPG", "105.5912,30.5130");
    Add("P2.JPG", "0.0000,0.0000");
    // The offline data has no place for a position at sea, so it stays unknown.
    Add("P3.JPG", "125.0000,30.0000"); // at sea
    StartPass(GeoMode::Offline);
    EXPECT_GT(RunUntilDone(), 0);
    EXPECT_EQ(Place("P1.JPG"), QStringLiteral("遂宁市 船山区 城区"));
    EXPECT_EQ(Place("P2.JPG"), QStringLiteral("未知"));
    EXPECT_EQ(Place("P3.JPG"), QStringLiteral("未知"));
    EXPECT_EQ(service.Count(), 0);
    EXPECT_EQ(told, QStringList({"地名来自离线数据（没有街道名）"}));
    catalogue.SetPlace(0, "...", PlaceState::Pending);
    pass->BeginPass();
    RunUntilDone();
    // The offline notice is repeated once in each new pass.
    EXPECT_EQ(told.size(), 2) << "told again in the next pass";
}

TEST_F(LocationPassTest, WithoutTheOfflineDataOfflineModeSaysWhyAndLeavesPlacesUnknown)
{
    for (int i = 0; i < 100; ++i) // in 100 cells
        Add(QStringLiteral("P%1.JPG").arg(i), QStringLiteral("%1,30.5130").arg(105.0 + i / 60.0, 0, 'f', 4));
    // The DataSource returns no data together with a reason. The pass must report the reason and
    // mark every row unknown.
    StartPass(GeoMode::Offline, [] { return OfflinePlaceData{nullptr, QStringLiteral("离线地名数据 /x/places.dat 已损坏（校验和不符）")}; });
    const int ticks = RunUntilDone();
    EXPECT_GT(ticks, 0);
    // Once the data is known to be unusable, rows must not be settled one cell per tick, so 100
    // cells take fewer than 20 ticks.
    EXPECT_LT(ticks, 20) << "not a tick per cell once the data is known to be unusable";
    EXPECT_EQ(Place("P0.JPG"), QStringLiteral("未知"));
    EXPECT_EQ(Place("P99.JPG"), QStringLiteral("未知"));
    EXPECT_EQ(told, QStringList({"离线地名数据 /x/places.dat 已损坏（校验和不符），无法离线查询地名"}));
    EXPECT_EQ(service.Count(), 0);
}

} // namespace
