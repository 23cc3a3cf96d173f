// Saves what an X display shows, for the README's picture of the program:
//   screen_grab <out.png> [window id]
// Without a window id the whole screen is saved.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2) {
        std::fputs("usage: screen_grab <out.png> [window id]\n", stderr);
        return 2;
    }
    bool isNumber = true;
    const WId window = arguments.size() > 2 ? arguments[2].toULongLong(&isNumber, 0) : 0;
    if (!isNumber) {
        std::fputs("the window id is not a number\n", stderr);
        return 2;
    }
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(window);
    if (picture.isNull() || !picture.save(arguments[1], "PNG")) {
        std::fputs("could not grab or save the picture\n", stderr);
        return 1;
    }
    return 0;
}
