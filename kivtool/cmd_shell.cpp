// kivtool screen-grab: a picture of the whole screen of the current X display,
// for looking at the running program as a person sees it (for instance under
// xvfb-run).
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <iostream>
#include <string>

#include "kivtool/kivtool.h"

namespace {

int screen_grab(const kivtool::Args& args) {
  if (args.size() != 1) return kivtool::usage_error("screen-grab OUT.png");
  if (!qEnvironmentVariableIsSet("DISPLAY")) {
    std::cerr << "kivtool: no display to grab (DISPLAY is not set)\n";
    return 1;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  int argc = 1;
  char name[] = "kivtool";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    std::cerr << "kivtool: the display has no screen\n";
    return 1;
  }
  const QImage image = screen->grabWindow(0).toImage();
  if (image.isNull() || !image.save(QString::fromStdString(args[0]), "PNG")) {
    std::cerr << "kivtool: could not write " << args[0] << "\n";
    return 1;
  }
  std::cout << "wrote " << args[0] << " (" << image.width() << " x " << image.height() << ")\n";
  return 0;
}

}  // namespace

KIVTOOL_COMMAND("screen-grab", "screen-grab OUT.png",
                "save a picture of the whole screen of the current X display as a PNG", screen_grab);
