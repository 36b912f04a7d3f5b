#include "shell_test_app.h"

#include "reports/install_ping.h"
#include "testsupport/fixture_game.h"
#include "testsupport/qt/qt_app.h"
#include "testsupport/test_env.h"
#include "theme/theme.h"

namespace shelltest {

QApplication& app() {
  return *kivtest::widgets_app("ui_tests", kivtest::QtScreen::OffscreenUnlessSet, kivui::theme::apply);
}

World::World() {
  app();
  const std::string home = tmp.sub("home");
  kivtest::GameFixture game = kivtest::GameFixture::under(tmp.sub("Applications"));
  game.add_classic_era();
  game.add_forever();
  kivtest::GameFixture::make_dirs(tmp.sub("Volumes"));
  kivtest::GameFixture::make_dirs(home);
  kiv::Env env = kivtest::test_env(tmp, fs.get(), &wow, &clock);
  kiv = std::make_unique<kiv::Kiv>(env);
  // The install-count notice was answered (count off), so that a window made
  // in window mode opens without its modal notice.
  const qv::KivStore store(fs.get(), env.data_dir);
  qv::InstallPing(store).continue_notice(false);
}

}  // namespace shelltest
