/*
 * Tests how PlaceResolver chooses between a web lookup and offline place data under each GeoMode.
 * Each test calls Run to start a fresh local HTTP server that answers the geocoder path in one
 * fixed way. It then builds a resolver whose lookup is Web(), a wrapper around AskWebForPlace that
 * counts each call in asked. The checks cover the answer's place, source and cacheability, whether
 * ResolveOfflineNow answers without the web, and how many asks were made, including after NewPass.
 * Run must come before Web() is used, because the wrapper reads config, which Run points at the
 * server.
 */
#include "services/PlaceResolver.h"

#include "LocalHttpServer.h"

#include <gtest/gtest.h>

namespace {

// Expected offline names for the two coordinate pairs the tests use, 105.5912,30.5130 and
// 104.0433,30.6420, when the resolver is built without its own offline data loader.
const QString kSuiningOffline = QStringLiteral("遂宁市 船山区 城区");
const QString kChengduOffline = QStringLiteral("成都市 武侯区 附近无城镇");

// The geocoder service as a local server that behaves as the test says, with the web lookup
// the resolver uses counting the questions it asks.
class PlaceResolverTest : public testing::Test {
protected:
    // The one way the server behaves for a test: a full answer, two JSON statuses without a place,
    // a non-JSON page, a handler that hands the request to held, or no listener at all.
    enum class Service { Answers, Busy, SaysNo, HtmlPage, NeverAnswers, Refuses };

    void Run(Service kind)
    {
        held.reset(); // lets the previous server's held answers go before the server ends
        server = std::make_unique<LocalHttpServer>();
        held = std::make_unique<HeldAnswers>();
        // Reset on every Run, so each pass of a loop over kinds counts only its own asks.
        asked = 0;
        server->Get("/ws/geocoder/v1/", [this, kind](const httplib::Request& request, httplib::Response& response) {
            switch (kind) {
            case Service::Answers:
                response.set_content(R"({"status":0,"result":{"address_component":{"city":"遂宁市","district":"船山区"},)"
                                     R"("formatted_addresses":{"recommend":"灵泉街道"}}})",
                                     "application/json");
                break;
            case Service::Busy: response.set_content(R"({"status":120})", "application/json"); break;
            case Service::SaysNo: response.set_content(R"({"status":311})", "application/json"); break;
            case Service::HtmlPage: response.set_content("<html>please log in</html>", "text/html"); break;
            // The answer is left to held, so this lookup can end only through the 300 ms limits
            // set below.
            case Service::NeverAnswers: held->Handler()(request, response); break;
            case Service::Refuses: break;
            }
        });
        server->Start();
        // Read before Stop, so for Refuses the lookup is pointed at a port where nothing listens
        // any more.
        config.baseUrl = server->BaseUrl();
        if (kind == Service::Refuses)
            server->Stop(); // nothing listens on the port any more
        // Short limits keep each failing lookup to a fraction of a second per ask.
        config.connectTimeoutMs = 300;
        config.totalTimeoutMs = 300;
    }

    PlaceResolver::WebLookup Web()
    {
        // The stop token is passed on, so the resolver can end a lookup it no longer needs.
        return [this](const QString& longitude, const QString& latitude, std::stop_token stop) {
            ++asked;
            return AskWebForPlace(config, longitude, latitude, std::move(stop));
        };
    }

    // Releasing held first lets a request still parked in the handler go before server's own
    // destructor runs.
    ~PlaceResolverTest() override { held.reset(); }

    std::unique_ptr<LocalHttpServer> server;
    std::unique_ptr<HeldAnswers> held; // the silent service's answers
    GeocoderConfig config;
    // Atomic, so the count stays well defined if the resolver runs the lookup on another thread.
    std::atomic<int> asked = 0;
};

TEST_F(PlaceResolverTest, AutoNamesPlacesOfflineWhenTheWebCannotAnswerAndGivesUpOnItForThePass)
{
    // Three kinds that the test expects to count as the web failing, unlike Busy and SaysNo.
    const Service kinds[] = {Service::Refuses, Service::NeverAnswers, Service::HtmlPage};
    for (const Service kind : kinds) {
        SCOPED_TRACE(int(kind));
        Run(kind);
        PlaceResolver resolver(GeoMode::Auto, Web());
        // Longitude comes first, then latitude, the same order the WebLookup takes.
        const PlaceAnswer first = resolver.Resolve("105.5912", "30.5130");
        EXPECT_EQ(first.place, kSuiningOffline);
        EXPECT_EQ(first.source, PlaceAnswer::Source::Offline);
        EXPECT_TRUE(first.webFailed);
        EXPECT_FALSE(first.Cacheable());

        // The rest of the pass without the web: the service is not asked again.
        EXPECT_EQ(resolver.Resolve("104.0433", "30.6420").place, kChengduOffline);
        // After one web failure the pass answers offline directly: ResolveOfflineNow has a value
        // and asked is still 1 after two cells.
        ASSERT_TRUE(resolver.ResolveOfflineNow("104.0433", "30.6420"));
        EXPECT_EQ(asked, 1);

        resolver.NewPass(); // the next pass tries the web again
        // NewPass turns the offline shortcut off again until the web fails once more.
        EXPECT_FALSE(resolver.ResolveOfflineNow("104.0433", "30.6420"));
        resolver.Resolve("104.0433", "30.6420");
        EXPECT_EQ(asked, 2);
    }
}

TEST_F(PlaceResolverTest, AutoKeepsTheWebsAnswersAndItsBusySignal)
{
    Run(Service::Answers);
    PlaceResolver resolver(GeoMode::Auto, Web());
    const PlaceAnswer answer = resolver.Resolve("105.5912", "30.5130");
    EXPECT_EQ(answer.place, QStringLiteral("遂宁市 船山区 灵泉街道"));
    EXPECT_EQ(answer.source, PlaceAnswer::Source::Web);
    EXPECT_TRUE(answer.Cacheable());
    // While the web answers, Auto offers no offline shortcut.
    EXPECT_FALSE(resolver.ResolveOfflineNow("105.5912", "30.5130"));
}

TEST_F(PlaceResolverTest, AutoAsksABusyServiceAgainLater)
{
    Run(Service::Busy);
    PlaceResolver resolver(GeoMode::Auto, Web());
    const PlaceAnswer answer = resolver.Resolve("105.5912", "30.5130");
    // A busy reply gives a placeholder rather than the offline name, and the next cell asks the
    // web again.
    EXPECT_EQ(answer.place, QStringLiteral("..."));
    EXPECT_FALSE(answer.Cacheable());
    resolver.Resolve("105.5912", "30.5130");
    EXPECT_EQ(asked, 2) << "a busy service is not given up on";
}

TEST_F(PlaceResolverTest, AnAnswerWithoutAPlaceIsNamedOfflineButTheWebIsAskedForTheNext)
{
    Run(Service::SaysNo);
    PlaceResolver resolver(GeoMode::Auto, Web());
    // Each cell gets the offline name, yet the web stays in use: two cells make two asks.
    EXPECT_EQ(resolver.Resolve("105.5912", "30.5130").place, kSuiningOffline);
    EXPECT_EQ(resolver.Resolve("104.0433", "30.6420").place, kChengduOffline);
    EXPECT_EQ(asked, 2);
}

TEST_F(PlaceResolverTest, WebModeIsTodaysBehaviourAndOfflineModeNeverAsksTheWeb)
{
    Run(Service::Refuses);
    PlaceResolver web(GeoMode::Web, Web());
    const PlaceAnswer failed = web.Resolve("105.5912", "30.5130");
    // Web mode has no offline fallback: a failure gives the unknown marker, is not cacheable, and
    // every cell asks again.
    EXPECT_EQ(failed.place, QStringLiteral("未知"));
    EXPECT_FALSE(failed.Cacheable());
    web.Resolve("105.5912", "30.5130");
    EXPECT_EQ(asked, 2) << "every cell asks";
    EXPECT_FALSE(web.ResolveOfflineNow("105.5912", "30.5130"));

    asked = 0;
    PlaceResolver offline(GeoMode::Offline, Web());
    // ResolveOfflineNow gives nothing until a first Resolve has loaded the data; after that it
    // answers and the web is never called.
    EXPECT_FALSE(offline.ResolveOfflineNow("105.5912", "30.5130")) << "until the data is known to be loaded";
    const PlaceAnswer answer = offline.Resolve("105.5912", "30.5130");
    EXPECT_EQ(answer.place, kSuiningOffline);
    EXPECT_FALSE(answer.webFailed);
    ASSERT_TRUE(offline.ResolveOfflineNow("104.0433", "30.6420"));
    EXPECT_EQ(offline.ResolveOfflineNow("104.0433", "30.6420")->place, kChengduOffline);
    EXPECT_EQ(asked, 0);
}

TEST_F(PlaceResolverTest, WithoutOfflineDataAutoAsksTheWebAsBeforeAndSaysWhy)
{
    Run(Service::Refuses);
    // A loader that returns no data and a message; the test expects that message in the answer's
    // offlineError.
    const auto missing = [] { return OfflinePlaceData{nullptr, QStringLiteral("找不到离线地名数据 /x/places.dat")}; };
    PlaceResolver resolver(GeoMode::Auto, Web(), missing);
    const PlaceAnswer answer = resolver.Resolve("105.5912", "30.5130");
    EXPECT_EQ(answer.place, QStringLiteral("未知"));
    EXPECT_EQ(answer.source, PlaceAnswer::Source::None);
    EXPECT_EQ(answer.offlineError, QStringLiteral("找不到离线地名数据 /x/places.dat"));
    resolver.Resolve("104.0433", "30.6420");
    EXPECT_EQ(asked, 2) << "no offline answer to fall back on: each cell asks the web";
    EXPECT_FALSE(resolver.ResolveOfflineNow("104.0433", "30.6420"));
}

} // namespace
