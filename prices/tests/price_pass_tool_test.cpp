// kivtool price-pass, update-prices and prices-status against the fake
// price server, when the harness is built.
#include <gtest/gtest.h>

#include <string>

#include "price_test_support.h"
#include "testsupport/fixture_game.h"
#include "testsupport/net/fake_price_server.h"
#include "testsupport/net/https_server.h"
#include "testsupport/run_tool.h"

namespace {

using kivtest::FakePriceServer;
using kivtest::shell_quote;
using kivtest::ToolRun;

constexpr double kNow = 1700000000;

// A game folder, a price store and a local HTTPS server for one test. The member order matters:
// fixture is built inside d's temporary folder, dir comes from fixture, and the constructor body
// needs the server's origin for the settings.
struct ToolWorld {
  pricetest::StoreDir d;
  kivtest::GameFixture fixture = kivtest::GameFixture::under(d.tmp.sub("Games"));
  std::string dir = fixture.add_forever();
  FakePriceServer server;

  // The game's Config.wtf says EU, so the pass must work out the region eu by itself, and the
  // server only has answers under that region. The house was updated at 1699999000, which is 1000
  // seconds before the time the tests pass in.
  ToolWorld() {
    d.put("price-config", "{ endpoint = \"" + server.origin() + "\" }");
    kivtest::GameFixture::write_file(dir + "/WTF/Config.wtf", "SET portal \"EU\"\n");
    kivtest::GameFixture::write_character_saved(dir, "ACCOUNT1", "Storm Reach", "Arin", "DovraneSuite.lua", "X = 1\n");
    server.set_body(FakePriceServer::v1_houses_path("eu"),
                    "{\"format\":1,\"houses\":[{\"id\":\"12-horde\",\"faction\":\"Horde\",\"updated\":1699999000,"
                    "\"realms\":[\"Storm Reach\"]}]}");
    server.set_body(
        FakePriceServer::v1_house_path("eu", "12-horde"),
        "{\"format\":1,\"id\":\"12-horde\",\"faction\":\"Horde\",\"updated\":1699999000,\"realms\":[\"Storm "
        "Reach\"],\"items\":[[5,100,120,3]]}");
  }
  std::string pass(const std::string& extra) const {
    return "price-pass " + shell_quote(d.data) + " " + shell_quote(dir) + " --realm 'Storm Reach' --now 1700000000 " +
           extra;
  }
};

TEST(PricePassTool, OfflineThenOverHttps) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  ToolWorld w;
  // An offline pass still works out the region and realms from local files, but it sends no
  // request. It also leaves last_try at 0, so it does not count as an attempt.
  ToolRun r = kivtest::run_kivtool(w.pass("--offline"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "ok: yes\nasked: no\nreached: no\nconditional: no\nnot_modified: no\nregion: eu\nrealms: Storm Reach\n"
            "houses: 0\ndownloaded: 0\nfailed: 0\ndropped_old: 0\ndropped_unused: 0\nscans: 0\nmatched: 0\n"
            "unmatched: 0\nhour_requests: 0\nrealm_matches: 0\nrealm_guesses: 0\nfiles_written: 0\nfiles_failed: 0\n"
            "newest: 0\nlast_try: 0\nproblem: \n");
  EXPECT_EQ(w.server.request_count(), 0u);

  // The test CA lets the tool accept the local server's certificate. One listed house leads to one
  // download, one kept copy and one written file, and last_try becomes the time passed with --now.
  r = kivtest::run_kivtool(w.pass("--force --ca " + shell_quote(kivtest::test_ca_path())));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("asked: yes\nreached: yes\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("houses: 1\ndownloaded: 1\n"), std::string::npos);
  EXPECT_NE(r.out.find("files_written: 1\n"), std::string::npos);
  EXPECT_NE(r.out.find("newest: 1699999000\nlast_try: 1700000000\n"), std::string::npos);
  EXPECT_EQ(w.d.fs->list(w.d.data + "/price-houses").value_or(std::vector<std::string>{}),
            std::vector<std::string>{"eu-12-horde.json"});

  // A minute later, not forced: nothing is asked.
  r = kivtest::run_kivtool("price-pass " + shell_quote(w.d.data) + " " + shell_quote(w.dir) +
                           " --realm 'Storm Reach' --now 1700000060 --ca " + shell_quote(kivtest::test_ca_path()));
  EXPECT_NE(r.out.find("asked: no\n"), std::string::npos);
  // The house still counts because its copy was kept by the previous pass, while the request count
  // stays at the 1 made then.
  EXPECT_NE(r.out.find("houses: 1\n"), std::string::npos);
  EXPECT_EQ(w.server.count(FakePriceServer::v1_houses_path("eu")), 1u);

  // Unreadable notes stop the pass before any work, even offline, and the message goes to stderr
  // with exit status 1.
  w.d.put_raw("price-state", "broken");
  r = kivtest::run_kivtool(w.pass("--offline"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Dovrane Kiv's own price notes could not be read, so nothing was downloaded or changed.\n");
}

TEST(PricePassTool, UpdatePricesAndStatusOverTheScannedGame) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  ToolWorld w;
  kivtest::ToolOptions env;
  // These commands get no data folder argument, so it is steered through the environment: the tool
  // uses DovraneKiv below XDG_DATA_HOME. The settings in w.d are not used here, which is why a
  // second price-config.lua is written by hand, with its DovraneKivData assignment.
  env.env = {{"HOME", w.d.tmp.sub("home")}, {"XDG_DATA_HOME", w.d.tmp.sub("xdg")}};
  const std::string data = w.d.tmp.sub("xdg") + "/DovraneKiv";
  kivtest::GameFixture::write_file(data + "/price-config.lua",
                                   "DovraneKivData = { endpoint = \"" + w.server.origin() + "\" }\n");
  const std::string root = shell_quote(w.fixture.root());
  ToolRun r = kivtest::run_kivtool("prices-status --root " + root + " --now 1700000000", env);
  EXPECT_EQ(r.status, 0) << r.err;
  // Only the first output line is compared, so the details below it may change freely.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "No auction prices for WoW Forever yet.");
  r = kivtest::run_kivtool(
      "update-prices --root " + root + " --force --now 1700000000 --ca " + shell_quote(kivtest::test_ca_path()), env);
  EXPECT_EQ(r.status, 0) << r.err;
  // The age counts from the house's own update time and not from the download: 1000 seconds are 16
  // full minutes.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "Auction prices for WoW Forever: 1 auction house (Storm Reach), fetched from the auction house 16 minutes "
            "ago.");
  // Now 4600 seconds have passed since the update, 76 minutes, which is worded as an hour.
  r = kivtest::run_kivtool("prices-status --root " + root + " --now 1700003600", env);
  EXPECT_EQ(
      r.out.substr(0, r.out.find('\n')),
      "Auction prices for WoW Forever: 1 auction house (Storm Reach), fetched from the auction house an hour ago.");
  EXPECT_EQ(kivtest::run_kivtool("update-prices --bogus", env).status, 2);
}

}  // namespace
