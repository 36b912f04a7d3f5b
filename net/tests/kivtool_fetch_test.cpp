// Runs "kivtool fetch" against a local server when the harness has been
// built beside the tests.
#include <gtest/gtest.h>

#include <string>

#include "testsupport/net/https_server.h"
#include "testsupport/run_tool.h"

namespace {

using kivtest::ToolRun;

// "kivtool fetch" with args; standard output and standard error together.
ToolRun run(const std::string& args) {
  kivtest::ToolOptions o;
  o.together = true;
  return kivtest::run_kivtool("fetch " + args, o);
}

TEST(KivtoolFetch, PrintsStatusEntityTagAndBodySize) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  kivtest::HttpsServer srv(kivtest::Routes().on("GET", "/v1/prices/eu/houses", [](kivtest::HttpExchange& ex) {
    if (ex.request().header("If-None-Match").value_or("") == "\"p7\"")
      ex.send_head(304, {{"ETag", "\"p7\""}, {"Connection", "close"}});
    else
      ex.respond(200, std::string(1234, 'p'), {{"ETag", "\"p7\""}});
  }));
  const std::string ca = "--ca '" + kivtest::test_ca_path() + "' ";

  ToolRun r = run(ca + "'" + srv.url("/v1/prices/eu/houses") + "'");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "status: 200\netag: \"p7\"\nbody: 1234 bytes\n");

  r = run(ca + "--etag '\"p7\"' '" + srv.url("/v1/prices/eu/houses") + "'");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "status: 304\netag: \"p7\"\nbody: 0 bytes\n");

  // Without the test authority the certificate is not trusted.
  r = run("'" + srv.url("/v1/prices/eu/houses") + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(r.out.empty());

  r = run(ca + "'" + srv.url("/v1/prices/eu/other") + "'");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "status: 404\netag: \nbody: 9 bytes\n");

  r = run(ca + "https://example.org/v1/prices");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "the address is not allowed\n");

  EXPECT_EQ(run("").status, 2);
  EXPECT_EQ(run("--max x '" + srv.url("/") + "'").status, 2);
}

}  // namespace
