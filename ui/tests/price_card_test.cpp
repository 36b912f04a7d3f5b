// The price card of "Your game" in the real main window: "Get prices now"
// runs the price pass against the fake price server and the card shows its
// words; between passes the card shows the core's price status.
//
// DISABLED_Screenshot grabs "Your game" with both cards after a pass into
// $KIV_PAGE_SHOTS (default /tmp/kiv-page-shots) for a person to look at; run
// it under xvfb-run with QT_QPA_PLATFORM=xcb and
// --gtest_also_run_disabled_tests.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QPushButton>

#include <string>

#include "page_fixture.h"
#include "testsupport/net/fake_price_server.h"
#include "testsupport/net/https_server.h"
#include "testsupport/qt/find_part.h"
#include "ui/main_window.h"
#include "ui/page_game.h"
#include "ui/tests/window_parts.h"

namespace {

using kivtest::FakePriceServer;
using kivtest::GameFixture;
using pagetest::PageWorld;
using pagetest::wait_until;

std::string now_text() { return std::to_string(QDateTime::currentSecsSinceEpoch() - 600); }

// A WoW Forever character on Storm Reach and one house serving that realm.
void serve_one_house(PageWorld& w, FakePriceServer& server) {
  GameFixture::write_file(w.tmp.sub("data") + "/price-config.lua",
                          "DovraneKivData = { endpoint = \"" + server.origin() + "\", region = \"eu\" }\n");
  GameFixture::write_character_saved(w.forever_dir, "ACCOUNT1", "Storm Reach", "Arin", "DovraneSuite.lua", "X = 1\n");
  server.set_body(FakePriceServer::v1_houses_path("eu"),
                  "{\"format\":1,\"houses\":[{\"id\":\"12-horde\",\"faction\":\"Horde\",\"updated\":" + now_text() +
                      ",\"realms\":[\"Storm Reach\"]}]}");
  server.set_body(FakePriceServer::v1_house_path("eu", "12-horde"),
                  "{\"format\":1,\"id\":\"12-horde\",\"faction\":\"Horde\",\"updated\":" + now_text() +
                      ",\"realms\":[\"Storm Reach\"],\"items\":[[5,100,120,3],[9,7,7,1]]}");
  w.kiv->refresh();
}

TEST(PriceCard, GetPricesNowUpdatesTheCard) {
  shelltest::app();  // the widgets application, before the test authority's set-up makes a plain one
  kivtest::trust_test_ca();
  PageWorld w;
  FakePriceServer server;
  serve_one_house(w, server);
  kivui::MainWindow window(*w.kiv, kivui::MainWindow::Mode::Background);
  ASSERT_TRUE(kivtest::part<QLabel>(shelltest::home_page(window), "pricesWords"));
  EXPECT_TRUE(kivtest::part<QLabel>(shelltest::home_page(window), "pricesWords")
                  ->text()
                  .startsWith("<b>No auction prices for WoW Forever yet.</b>"));

  kivtest::button_with_text(shelltest::home_page(window), "Get prices now")->click();
  EXPECT_FALSE(kivtest::button_with_text(shelltest::home_page(window), "Get prices now")->isEnabled());
  ASSERT_TRUE(wait_until(
      [&] { return kivtest::button_with_text(shelltest::home_page(window), "Get prices now")->isEnabled(); }, 20000));
  const QString text = kivtest::part<QLabel>(shelltest::home_page(window), "pricesWords")->text();
  EXPECT_TRUE(
      text.startsWith("<b>Auction prices for WoW Forever: 1 auction house (Storm Reach), fetched from the "
                      "auction house 10 minutes ago.</b>"))
      << text.toStdString();
  EXPECT_EQ(server.count(FakePriceServer::v1_house_path("eu", "12-horde")), 1u);
  EXPECT_NE(kivtest::TempDir::read(w.forever_dir + "/Interface/AddOns/DovraneSuite_Plans/Prices.lua").find("12-horde"),
            std::string::npos);
  // The card shown again between passes reads the kept prices.
  window.show_prices();
  EXPECT_TRUE(kivtest::part<QLabel>(shelltest::home_page(window), "pricesWords")
                  ->text()
                  .startsWith("<b>Auction prices for WoW Forever: 1 auction house"));
}

TEST(PriceCard, DISABLED_Screenshot) {
  shelltest::app();  // the widgets application, before the test authority's set-up makes a plain one
  kivtest::trust_test_ca();
  PageWorld w;
  FakePriceServer server;
  serve_one_house(w, server);
  kivui::MainWindow window(*w.kiv, kivui::MainWindow::Mode::Background);
  window.show();
  window.show_page(kivui::MainWindow::kRowHome);
  kivtest::button_with_text(shelltest::home_page(window), "Get prices now")->click();
  ASSERT_TRUE(wait_until(
      [&] { return kivtest::button_with_text(shelltest::home_page(window), "Get prices now")->isEnabled(); }, 20000));
  wait_until([] { return false; }, 300);
  const QString dir = qEnvironmentVariable("KIV_PAGE_SHOTS", QStringLiteral("/tmp/kiv-page-shots"));
  QDir().mkpath(dir);
  EXPECT_TRUE(window.grab().save(dir + "/your-game-prices.png"));
}

}  // namespace
