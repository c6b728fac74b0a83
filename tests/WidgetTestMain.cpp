// Test entry point for window tests; they run on Qt's offscreen platform (set by CTest).
#include <QApplication>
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
    // Listing the tests (CTest does this first) also needs a platform without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
