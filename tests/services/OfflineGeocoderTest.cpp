#include "services/OfflineGeocoder.h"
#include "services/PlaceData.h"

#include "core/LocalTime.h"

#include "JpegFixtures.h"
#include "PlaceDataWriter.h"
#include "TestFiles.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// The data file the build converted, shared by the tests of this file.
const PlaceData& Data()
{
    static const std::shared_ptr<const PlaceData> data = [] {
        QString error;
        auto loaded = PlaceData::Load(PlaceDataPath(), error);
        EXPECT_TRUE(loaded) << error.toStdString();
        return loaded;
    }();
    return *data;
}

struct KnownPlace {
    const char* what;
    double longitude; // WGS-84, as a drone records it
    double latitude;
    const char* place;
};

TEST(OfflineGeocoder, NamesCityDistrictAndTheNearestTownOfTheSameCounty)
{
    const KnownPlace cases[] = {
        {"a township seat", 98.6100, 39.6200, "酒泉市 肃州区 总寨镇"},
        {"Tian'anmen: the nearest sub-district seat", 116.3912, 39.9075, "北京市 东城区 景山街道"},
        {"Potala Palace", 91.1172, 29.6578, "拉萨市 城关区 吉崩岗街道"},
        {"Xichang: the seat a county-level city is named after", 102.2644, 27.8944, "凉山彝族自治州 西昌市 城区"},
        {"Suining: the seat of the city", 105.5912, 30.5130, "遂宁市 船山区 城区"},
        // 西集镇 of 通州区 lies 6 km west, across the river that is the county line; 香河县
        // has no town with a Chinese name in reach.
        {"香河县 beside 通州区: never a town of 通州", 116.9500, 39.8000, "廊坊市 香河县 附近无城镇"},
        {"Shenzhen civic centre: no town in reach", 114.0596, 22.5431, "深圳市 福田区 附近无城镇"},
        {"Jizhou, a district the data mends", 117.4083, 40.0458, "天津市 蓟州区 附近无城镇"},
        {"Dongguan, a city without districts", 113.7518, 23.0205, "广东省 东莞市 南城街道"},
        {"Central, Hong Kong", 114.1588, 22.2817, "香港 中西区 附近无城镇"},
        {"Taipei 101 (names in simplified characters)", 121.5645, 25.0340, "台北市 信义区 附近无城镇"},
    };
    for (const KnownPlace& c : cases)
        EXPECT_EQ(Data().PlaceAt(c.longitude, c.latitude), QString::fromUtf8(c.place)) << c.what;
}

// No level of an export's folders may repeat the one above it, whatever the naming rule: a
// county-level city governed by its province has the province before it ("广东省 东莞市 …").
TEST(OfflineGeocoder, NoPieceInChinaRepeatsThePieceBeforeIt)
{
    for (double longitude = 73.5; longitude < 135; longitude += 0.37)
        for (double latitude = 18.5; latitude < 53.5; latitude += 0.41) {
            const QStringList pieces = Data().PlaceAt(longitude, latitude).split(u' ');
            for (qsizetype i = 1; i < pieces.size(); ++i)
                ASSERT_NE(pieces[i], pieces[i - 1]) << longitude << "," << latitude;
        }
}

// The mainland's map data is drawn in the GCJ-02 offset system, some 500 m off WGS-84 here.
// These two points lie about 200 m from the Hong Kong border as OpenStreetMap draws it in
// WGS-84; read in the data's own datum, each would fall on the other side.
TEST(OfflineGeocoder, PositionsNearABorderFallOnTheirWgs84Side)
{
    EXPECT_EQ(Data().PlaceAt(114.1300, 22.5397), QStringLiteral("香港 北区 附近无城镇"));
    EXPECT_EQ(Data().PlaceAt(114.1133, 22.5318), QStringLiteral("深圳市 罗湖区 莲塘街道"));
}

TEST(OfflineGeocoder, NamesCountryRegionAndNearestTownAbroadInChineseWhereKnown)
{
    const KnownPlace cases[] = {
        {"Rio de Janeiro (south, west)", -43.1729, -22.9068, "巴西 里约热内卢州 里约热内卢"},
        {"Sydney (south, east)", 151.2093, -33.8688, "澳大利亚 新南威尔士州 悉尼"},
        {"New York: the city within the state", -74.0060, 40.7128, "美国 纽约州 纽约"},
        {"Paris: the region is the city", 2.3522, 48.8566, "法国 巴黎 城区"},
        {"Buenos Aires: the same", -58.3816, -34.6037, "阿根廷 布宜诺斯艾利斯 城区"},
        {"desert with no town near", 25.0, 23.0, "埃及 新河谷省 附近无城镇"},
    };
    for (const KnownPlace& c : cases)
        EXPECT_EQ(Data().PlaceAt(c.longitude, c.latitude), QString::fromUtf8(c.place)) << c.what;
}

TEST(OfflineGeocoder, ATimeTakenThereHasTheOffsetOfItsZone)
{
    const struct {
        const char* what;
        double longitude;
        double latitude;
        QDateTime wallClock; // as the drone's clock showed it
        const char* zone;
        const char* offset;
    } cases[] = {
        {"China", 105.5912, 30.5130, QDateTime(QDate(2017, 8, 5), QTime(14, 11, 51)), "Asia/Shanghai", "+08:00"},
        {"Xinjiang: China's one zone", 87.6168, 43.8256, QDateTime(QDate(2017, 8, 5), QTime(14, 0)), "Asia/Shanghai", "+08:00"},
        {"India", 77.2090, 28.6139, QDateTime(QDate(2019, 1, 5), QTime(9, 0)), "Asia/Kolkata", "+05:30"},
        {"Nepal", 85.3240, 27.7172, QDateTime(QDate(2019, 1, 5), QTime(9, 0)), "Asia/Kathmandu", "+05:45"},
        {"Berlin in winter", 13.4050, 52.5200, QDateTime(QDate(2024, 1, 10), QTime(12, 0)), "Europe/Berlin", "+01:00"},
        {"Berlin, skipped when clocks go forward", 13.4050, 52.5200, QDateTime(QDate(2024, 3, 31), QTime(2, 30)), "Europe/Berlin",
         "+01:00"},
        {"Berlin after clocks went forward", 13.4050, 52.5200, QDateTime(QDate(2024, 3, 31), QTime(3, 30)), "Europe/Berlin", "+02:00"},
        {"Berlin, twice when clocks go back: the first", 13.4050, 52.5200, QDateTime(QDate(2024, 10, 27), QTime(2, 30)),
         "Europe/Berlin", "+02:00"},
        {"Berlin after clocks went back", 13.4050, 52.5200, QDateTime(QDate(2024, 10, 27), QTime(3, 30)), "Europe/Berlin", "+01:00"},
        {"New York in summer", -74.0060, 40.7128, QDateTime(QDate(2024, 7, 4), QTime(12, 0)), "America/New_York", "-04:00"},
        {"East China Sea", 125.0, 30.0, QDateTime(QDate(2024, 7, 4), QTime(12, 0)), "Etc/GMT-8", "+08:00"},
        {"South Pacific", -150.0, -40.0, QDateTime(QDate(2024, 7, 4), QTime(12, 0)), "Etc/GMT+10", "-10:00"},
        {"Gulf of Guinea", 0.0, 0.0, QDateTime(QDate(2024, 7, 4), QTime(12, 0)), "Etc/GMT", "+00:00"},
    };
    for (const auto& c : cases) {
        const QByteArray zone = Data().TimeZoneAt(c.longitude, c.latitude);
        EXPECT_EQ(zone, QByteArray(c.zone)) << c.what;
        ASSERT_TRUE(QTimeZone(zone).isValid()) << c.what << ": " << zone.toStdString();
        EXPECT_EQ(UtcOffsetText(UtcOffsetOfWallClock(QTimeZone(zone), c.wallClock.date(), c.wallClock.time())),
                  QString::fromUtf8(c.offset))
            << c.what;
    }
    EXPECT_EQ(Data().TimeZoneAt(200, 10), QByteArray());
    EXPECT_EQ(Data().TimeZoneAt(std::nan(""), 10), QByteArray());
}

TEST(OfflineGeocoder, TheSeaAndImpossiblePositionsAreUnknown)
{
    const std::pair<double, double> positions[] = {
        {125.0, 30.0}, // East China Sea
        {-150.0, -40.0}, {0.0, 0.0}, {180.5, 10.0}, {10.0, -90.5}, {std::nan(""), 30.0},
    };
    for (const auto& [longitude, latitude] : positions)
        EXPECT_EQ(Data().PlaceAt(longitude, latitude), QStringLiteral("未知")) << longitude << "," << latitude;

    const std::pair<const char*, const char*> texts[] = {
        {"abc", "30.5"}, {"", ""}, {"105.5912", "north"}, {"200", "30"}, {"105", "95"}, {"inf", "30"}, {"105,5", "30"},
    };
    for (const auto& [longitude, latitude] : texts)
        EXPECT_EQ(OfflinePlaceText(Data(), longitude, latitude), QStringLiteral("未知")) << longitude << " " << latitude;
    EXPECT_EQ(OfflinePlaceText(Data(), " 105.5912 ", "30.5130"), QStringLiteral("遂宁市 船山区 城区"));
}

// Small made-up data: two districts, one with a lake (a hole), a world region beneath them,
// and two countries side by side.
std::vector<TestArea> MadeUpAreas()
{
    using W = PlaceBodyWriter;
    return {
        {0, "CN", "甲市", "乙区", {W::Square(100, 30, 1), W::Square(100.4, 30.4, 0.2)}},
        {0, "CN", "甲市", "丙区", {W::Square(101, 30, 0.5)}},
        {1, "ZZ", "国丙", "省三", {W::Square(99, 29, 3)}},
        {1, "XX", "国甲", "省一", {W::Square(10, 10, 1)}},
        {1, "YY", "国乙", "省二", {W::Square(11, 10, 1)}},
    };
}

// The made-up areas with a town in each of the countries near their border.
TEST(PlaceData, HolesEdgesLayersAndTownsOfTheSameCountyOrCountry)
{
    using W = PlaceBodyWriter;
    const std::vector<TestArea> areas = MadeUpAreas();
    const std::vector<TestTown> towns = {
        {100.90, 30.32, "乙镇", "CN", "Asia/Shanghai", 0},
        {101.02, 30.25, "丙镇", "CN", "Asia/Shanghai", 1},
        {100.05, 30.95, "甲", "CN", "Asia/Shanghai", 0},
        {10.90, 10.5, "Town_X", "XX", "Africa/Lagos"},
        {11.05, 10.5, "Town_Y", "YY", "Africa/Douala"},
        {11.50, 10.2, "省二", "YY", "Africa/Douala"},
    };
    TempFolder folder;
    ASSERT_TRUE(WriteBytes(folder.file("places.dat"), W::File(W().Body(areas, towns))));
    QString error;
    const auto data = PlaceData::Load(folder.file("places.dat"), error);
    ASSERT_TRUE(data) << error.toStdString();

    const std::tuple<double, double, const char*, const char*> cases[] = {
        {100.95, 30.25, "丙镇 is nearer but across the county line", "甲市 乙区 乙镇"},
        {100.2, 30.2, "no town of the county in reach", "甲市 乙区 附近无城镇"},
        {100.1, 30.9, "the town the city is named after", "甲市 乙区 城区"},
        {100.5, 30.5, "the lake: inside the world region only", "国丙 省三 附近无城镇"},
        {102.005, 30.5, "500 m off the region's drawn edge", "国丙 省三 附近无城镇"},
        {102.05, 30.5, "5 km off it", "未知"},
        {10.98, 10.5, "the nearest town is across the border: the own country's", "国甲 省一 Town_X"},
        {11.52, 10.25, "a town named as its region", "国乙 省二 城区"},
        {11.95, 10.95, "no town within reach", "国乙 省二 附近无城镇"},
    };
    for (const auto& [longitude, latitude, what, place] : cases)
        EXPECT_EQ(data->PlaceAt(longitude, latitude), QString::fromUtf8(place)) << what;
    EXPECT_EQ(data->TimeZoneAt(10.98, 10.5), QByteArray("Africa/Lagos"));
    EXPECT_EQ(data->TimeZoneAt(100.2, 30.2), QByteArray("Asia/Shanghai"));
    EXPECT_EQ(data->TimeZoneAt(102.05, 30.5), QByteArray("Etc/GMT-7"));

    const std::vector<TestTown> strayTown = {{100.5, 30.5, "镇", "CN", "Asia/Shanghai", 5}};
    EXPECT_EQ(PlaceData::FromBody(W().Body(areas, strayTown), error), nullptr);
    EXPECT_EQ(error, QStringLiteral("乡镇所属区县越界"));
}

// What a map draws of a view: the rings that reach into it, each once (a ring over many cells
// of the index is found in each), the rings of an area together, with the area's names.
TEST(PlaceData, OutlinesAreTheRingsThatReachIntoTheView)
{
    using W = PlaceBodyWriter;
    QString error;
    const auto data = PlaceData::FromBody(W().Body(MadeUpAreas(), {}), error);
    ASSERT_TRUE(data) << error.toStdString();
    const auto outlines = [&](double west, double south, double east, double north) {
        QStringList found;
        for (const PlaceData::Outline& outline : data->OutlinesIn(west, south, east, north))
            found << QStringLiteral("%1 %2 %3 %4").arg(outline.area).arg(outline.upper, outline.lower).arg(outline.pointCount);
        return found;
    };
    const QString lake = QStringLiteral("0 甲市 乙区 %1").arg(W::Square(100.4, 30.4, 0.2).size());
    const QString district = QStringLiteral("0 甲市 乙区 %1").arg(W::Square(100, 30, 1).size());
    const QString region = QStringLiteral("2 国丙 省三 %1").arg(W::Square(99, 29, 3).size());
    EXPECT_EQ(outlines(100.45, 30.45, 100.5, 30.5), QStringList({district, lake, region})) << "inside the lake";
    EXPECT_EQ(outlines(100.1, 30.1, 100.2, 30.2), QStringList({district, region})) << "the lake lies in the view's cell, not in it";
    EXPECT_EQ(outlines(99, 29, 102, 32).size(), 4) << "the whole region, each ring once";
    EXPECT_EQ(outlines(9, 9, 9.5, 9.5), QStringList());
    EXPECT_EQ(outlines(10.5, 10.5, 10.6, 10.6), QStringList({QStringLiteral("3 国甲 省一 %1").arg(W::Square(10, 10, 1).size())}));
}

class DamagedPlaceData : public testing::Test {
protected:
    void SetUp() override
    {
        QFile file(PlaceDataPath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        good = file.readAll();
    }
    void TearDown() override { SetPlaceDataPath({}); }

    // Loads bytes written to a file; the data must be refused with a reason, never crash.
    QString Refusal(const QByteArray& bytes)
    {
        const QString path = folder.file("places.dat");
        EXPECT_TRUE(WriteBytes(path, bytes));
        QString error;
        EXPECT_EQ(PlaceData::Load(path, error), nullptr);
        return error;
    }

    QByteArray good;
    TempFolder folder;
};

TEST_F(DamagedPlaceData, IsRefusedWithAReason)
{
    QByteArray flipped = good;
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x40);
    const std::pair<QByteArray, const char*> cases[] = {
        {{}, "不是地名数据文件"},
        {"ORVKPLC1", "不是地名数据文件"},
        {QByteArray("PK\x03\x04") + good.mid(4), "不是地名数据文件"},
        {good.left(good.size() - 1), "文件不完整"},
        {good + "x", "文件不完整"},
        {flipped, "校验和不符"},
    };
    for (const auto& [bytes, reason] : cases) {
        const QString error = Refusal(bytes);
        EXPECT_TRUE(error.contains(QStringLiteral("已损坏")) && error.contains(QString::fromUtf8(reason))) << error.toStdString();
    }
    QString error;
    EXPECT_EQ(PlaceData::Load(folder.file("none.dat"), error), nullptr);
    EXPECT_TRUE(error.startsWith(QStringLiteral("找不到离线地名数据"))) << error.toStdString();
}

// A file from an earlier build (no towns of China, no time zones) is whole: it is refused as
// old, with what to do, not as damaged.
TEST_F(DamagedPlaceData, AFileOfAnotherVersionIsRefusedAsSuch)
{
    const QByteArray body = PlaceBodyWriter().Body({{1, "XX", "国甲", "省一", {PlaceBodyWriter::Square(10, 10, 1)}}}, {});
    const std::pair<uint32_t, const char*> cases[] = {
        {1, "不能使用（旧版本的数据，缺少乡镇和时区，请用本程序的构建重新生成）"},
        {3, "不能使用（数据版本比本程序新）"},
    };
    for (const auto& [version, reason] : cases) {
        const QString error = Refusal(PlaceBodyWriter::File(body, version));
        EXPECT_TRUE(error.endsWith(QString::fromUtf8(reason))) << error.toStdString();
    }
}

TEST_F(DamagedPlaceData, ABodyCutShortOrPaddedIsRefused)
{
    QString error;
    const QByteArray body = PlaceData::BodyOfFile(good, error);
    ASSERT_FALSE(body.isEmpty()) << error.toStdString();
    ASSERT_TRUE(PlaceData::FromBody(body, error));
    for (const qsizetype cut : {qsizetype(0), qsizetype(1), qsizetype(2), body.size() / 3, body.size() / 2, body.size() - 1})
        EXPECT_EQ(PlaceData::FromBody(body.left(cut), error), nullptr) << cut;
    EXPECT_EQ(PlaceData::FromBody(body + '\0', error), nullptr);
    EXPECT_EQ(error, QStringLiteral("数据末尾有多余内容"));

    // One name; one area with a ring whose second step is the most negative number there is.
    const QByteArray overflow = QByteArray::fromHex("01" "0161"  // names: "a"
                                                    "01"         // one area:
                                                    "00" "434e"  //   layer, country "CN"
                                                    "00" "00"    //   names
                                                    "01" "03"    //   one ring of three points
                                                    "01" "00"    //   x -1, y 0
                                                    "ffffffffffffffffff01" "00" // a step of -2^63 in x
                                                    "00" "00"
                                                    "00"); // no towns
    EXPECT_EQ(PlaceData::FromBody(overflow, error), nullptr);
    EXPECT_EQ(error, QStringLiteral("坐标越界"));
}

TEST_F(DamagedPlaceData, TheSharedGeocoderAnswersUnknownAndSaysWhy)
{
    QByteArray flipped = good;
    flipped[100] = char(flipped[100] ^ 1);
    ASSERT_TRUE(WriteBytes(folder.file("places.dat"), flipped));
    SetPlaceDataPath(folder.file("places.dat"));
    EXPECT_EQ(GetOfflinePlaceName("105.5912", "30.5130"), QStringLiteral("未知"));
    EXPECT_FALSE(SharedPlaceData().data);
    EXPECT_TRUE(SharedPlaceData().error.contains(folder.file("places.dat")));

    SetPlaceDataPath({});
    EXPECT_EQ(GetOfflinePlaceName("105.5912", "30.5130"), QStringLiteral("遂宁市 船山区 城区"));
}

} // namespace
