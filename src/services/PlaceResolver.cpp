/*
 * Names a position in one of three ways: offline only, web only, or web first with offline as the
 * fallback. In the fallback mode, an unreachable web starts webDownSince_. While that timer is
 * younger than kWebRetryMs, Resolve skips the web and answers from offline data. ResolveOfflineNow
 * reads the same timer and the last data outcome in data_ to answer without blocking. NewPass
 * clears the timer. All shared state is read and written under mutex_, but the web and data calls
 * run outside it.
 */
#include "services/PlaceResolver.h"

#include "services/LocationCache.h"

// An empty WebLookup or DataSource is replaced by the default, so web_ and offline_ are always
// callable.
PlaceResolver::PlaceResolver(GeoMode mode, WebLookup web, DataSource offline)
    : mode_(mode)
    , web_(web ? std::move(web)
               : WebLookup([](const QString& longitude, const QString& latitude, std::stop_token stop) {
                     return AskWebForPlace(CurrentGeocoderConfig(), longitude, latitude, std::move(stop));
                 }))
    , offline_(offline ? std::move(offline) : DataSource(SharedPlaceData))
{
}

bool PlaceResolver::WebDownLocked() const
{
    // The caller must hold mutex_. For example, a timer started 30000 ms ago is below 60000, so
    // the web counts as down; an invalid timer never does.
    return webDownSince_.isValid() && webDownSince_.elapsed() < kWebRetryMs;
}

PlaceAnswer PlaceResolver::Offline(const QString& longitude, const QString& latitude, bool webFailed)
{
    // The data source is called outside the lock, so a slow load does not block other threads'
    // checks.
    const OfflinePlaceData shared = offline_();
    {
        std::lock_guard lock(mutex_);
        // Each call records its outcome for ResolveOfflineNow, overwriting earlier ones.
        data_ = shared.data ? DataState::Loaded : DataState::Unusable;
    }
    if (!shared.data)
        return {kPlaceUnknown, PlaceAnswer::Source::None, webFailed, shared.error};
    return {OfflinePlaceText(*shared.data, longitude, latitude), PlaceAnswer::Source::Offline, webFailed, {}};
}

PlaceAnswer PlaceResolver::Resolve(const QString& longitude, const QString& latitude, std::stop_token stop)
{
    if (mode_ == GeoMode::Offline)
        return Offline(longitude, latitude, false);
    if (mode_ == GeoMode::Auto) {
        bool webDown = false;
        {
            std::lock_guard lock(mutex_);
            webDown = WebDownLocked();
        }
        if (webDown) {
            PlaceAnswer answer = Offline(longitude, latitude, true);
            if (answer.source == PlaceAnswer::Source::Offline)
                return answer;
            // Without offline data the web is all there is: ask it, as without this fallback.
        }
    }

    const WebPlace web = web_(longitude, latitude, stop);
    // A cancelled lookup answers unknown without starting the down timer or reporting a web
    // failure.
    if (stop.stop_requested())
        return {kPlaceUnknown, PlaceAnswer::Source::None, false, {}};
    switch (web.outcome) {
    case WebOutcome::Place:
    case WebOutcome::Busy:
        return {web.place, PlaceAnswer::Source::Web, false, {}};
    case WebOutcome::Unreachable:
        if (mode_ == GeoMode::Auto) {
            std::lock_guard lock(mutex_);
            // Every unreachable answer restarts the timer, so the 60 s wait counts from the latest
            // failure.
            webDownSince_.start();
        }
        break;
    case WebOutcome::NoPlace:
        break;
    }
    // The web answered without a place, or could not be reached: only the latter is a failure.
    const bool failed = web.outcome == WebOutcome::Unreachable;
    // In the fallback mode, a web answer with no place also falls back to offline data, but it is
    // not reported as a failure.
    if (mode_ == GeoMode::Auto)
        return Offline(longitude, latitude, failed);
    return {web.place, PlaceAnswer::Source::Web, failed, {}};
}

std::optional<PlaceAnswer> PlaceResolver::ResolveOfflineNow(const QString& longitude, const QString& latitude)
{
    {
        std::lock_guard lock(mutex_);
        // In offline mode, data found unusable still answers, with its error, but untried data
        // waits for Resolve. The fallback mode needs loaded data.
        const bool offlineNow = (mode_ == GeoMode::Offline && data_ != DataState::Untried)
            || (mode_ == GeoMode::Auto && WebDownLocked() && data_ == DataState::Loaded);
        if (!offlineNow)
            return std::nullopt;
    }
    // Outside offline mode, this answer is only reached while the web is down, so webFailed is
    // true.
    return Offline(longitude, latitude, mode_ != GeoMode::Offline);
}

void PlaceResolver::NewPass()
{
    std::lock_guard lock(mutex_);
    // With the timer invalid, WebDownLocked is false, and the next Resolve asks the web.
    webDownSince_.invalidate();
}

namespace {
const QString kPlaceTable = QStringLiteral("GPS"); // the cache's table of places by cell
} // namespace

std::optional<QString> CachedPlace(const QString& cell)
{
    QString place;
    if (QueryValue(cell, kPlaceTable, place))
        return place;
    return std::nullopt;
}

void RememberPlace(const QString& cell, const PlaceAnswer& answer)
{
    if (answer.Cacheable())
        InsertValue(cell, answer.place, kPlaceTable);
}
