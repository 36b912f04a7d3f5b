#include "shell_test_app.h"

#include "reports/install_ping.h"
#include "testsupport/fixture_game.h"
#include "ui/theme/theme.h"

namespace shelltest {

QApplication& app() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "ui_tests";
  static char* argv[] = {name, nullptr};
  auto* a = new QApplication(argc, argv);
  kivui::theme::apply(*a);
  return *a;
}

World::World() {
  app();
  const std::string home = tmp.sub("home");
  kivtest::GameFixture game = kivtest::GameFixture::under(tmp.sub("Applications"));
  game.add_classic_era();
  game.add_forever();
  kivtest::GameFixture::make_dirs(tmp.sub("Volumes"));
  kivtest::GameFixture::make_dirs(home);
  kiv::Env env;
  env.fs = fs.get();
  env.wow = &wow;
  env.clock = &clock;
  env.backup_root = tmp.sub("backups");
  env.data_dir = tmp.sub("data");
  env.temp_dir = tmp.sub("tmp");
  env.finder.applications_dir = tmp.sub("Applications");
  env.finder.volumes_dir = tmp.sub("Volumes");
  env.finder.home_dir = home;
  kiv = std::make_unique<kiv::Kiv>(env);
  // The install-count notice was answered (count off), so that a window made
  // in window mode opens without its modal notice.
  const qv::KivStore store(fs.get(), env.data_dir);
  qv::InstallPing(store).continue_notice(false);
}

}  // namespace shelltest
