// Widget tests need one application object for the whole run; they use Qt's offscreen platform.

#include "app/KelvatonApplication.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    kelvaton::KelvatonApplication app(argc, argv);
    app.setApplicationDisplayName("Kelvaton");
    return RUN_ALL_TESTS();
}
