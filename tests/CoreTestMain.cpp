// Test entry point for modules that need Qt's core event loop but no windows.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Sound from the playback tests goes nowhere, on every machine.
    qputenv("SDL_AUDIODRIVER", "dummy");
    // Files the tests delete go to a Trash of their own, never the user's.
    const QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
