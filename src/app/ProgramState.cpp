/*
 * Builds the shared state in member order; the location pass is made in the body because its
 * resolver needs the geocoder mode from the settings file. Teardown stops the worker before
 * anything it uses goes.
 */
#include "app/ProgramState.h"

#include "services/Geocoder.h"
#include "services/PlaceResolver.h"

ProgramState::ProgramState(const QString& settingsFolder)
    : settingsFile_(settingsFolder + QStringLiteral("Config.dyi"))
    , catalogue_(CacheTypedPlaces())
    , cacheOpened_(OpenCacheDb(settingsFolder + QStringLiteral("Cha.mdb")))
{
    // Must come before the next line, which reads this mode back through CurrentGeocoderConfig.
    SetGeocoderConfig(ReadGeocoderConfig(settingsFile_));
    locationPass_ = std::make_unique<LocationPass>(catalogue_, std::make_unique<PlaceResolver>(CurrentGeocoderConfig().mode));
}

ProgramState::~ProgramState()
{
    worker_.Stop();        // the task may still use the rest
    locationPass_.reset(); // ends a lookup under way
    CloseCacheDb();
}

MainWindowState ProgramState::ForMainWindow()
{
    return {settingsFile_, settings_, catalogue_, *locationPass_, worker_, cacheOpened_};
}
