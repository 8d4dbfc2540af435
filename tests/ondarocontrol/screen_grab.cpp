// Saves the whole screen of the X display in DISPLAY as a PNG: screen_grab <file.png>.
// Used by the tests that run a program under a real X server (Xvfb).
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: screen_grab <file.png>\n");
        return 1;
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 2;
    return screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1])) ? 0 : 3;
}
