// The program's pictures: each found by name and decoded, and none of them makes Qt load the
// system's image format plugins (our PNGs need none; each plugin costs resident memory).

#include "app/Pictures.h"

#include <QApplication>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace kelvaton::test {
namespace {

struct PictureCase {
    const char* Name;
    bool Icon; // an animation or application icon, else a button picture
    int Side;
};

TEST(Pictures, EachNameGivesItsDecodedPicture) {
    const PictureCase cases[] = {{"PlayBe", false, 16}, {"StopKi", false, 16}, {"LockBe", false, 16},
                                 {"Rot1", true, 16},    {"Rot8", true, 16},    {"kelvaton", true, 64}};
    for (const PictureCase& c : cases) {
        const QIcon icon = c.Icon ? LoadIcon(c.Name) : LoadPicture(c.Name);
        ASSERT_FALSE(icon.isNull()) << c.Name;
        EXPECT_EQ(PictureName(icon), QString::fromLatin1(c.Name));
        const QImage image = icon.pixmap(c.Side, c.Side).toImage();
        EXPECT_EQ(image.size(), QSize(c.Side, c.Side)) << c.Name;
        // Drawn pictures, not blank ones: some pixel differs from the first.
        bool varied = false;
        for (int y = 0; y < image.height() && !varied; ++y)
            for (int x = 0; x < image.width() && !varied; ++x)
                varied = image.pixel(x, y) != image.pixel(0, 0);
        EXPECT_TRUE(varied) << c.Name << " decoded blank";
    }
    EXPECT_TRUE(LoadPicture("NoSuchPicture").isNull());
    EXPECT_FALSE(qApp->windowIcon().pixmap(64, 64).isNull()) << "the application's icon";
}

// In a fresh copy of the test program (earlier tests of this run may have loaded plugins for
// pictures of their own): the application object, every picture and the window icon drawn, then
// the process's mappings read.
TEST(PicturesDeathTest, NoImageFormatPluginIsLoaded) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            for (const char* name : {"PlayBe", "PauseKi", "EqBe", "SoundKi"})
                (void)LoadPicture(name).pixmap(16, 16);
            (void)LoadIcon("Rot3").pixmap(16, 16);
            (void)qApp->windowIcon().pixmap(64, 64);
            std::ifstream maps("/proc/self/maps");
            bool loaded = false;
            for (std::string line; std::getline(maps, line);)
                if (line.find("/imageformats/") != std::string::npos) {
                    std::fprintf(stderr, "loaded: %s\n", line.c_str());
                    loaded = true;
                }
            std::_Exit(loaded ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace kelvaton::test
