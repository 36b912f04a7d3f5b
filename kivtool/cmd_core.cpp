// kivtool subcommands of the core library: JSON and the server address check.
#include <iostream>
#include <string>

#include "core/address_policy.h"
#include "core/json.h"
#include "core/platform.h"
#include "kivtool/kivtool.h"
#include "kivtool/mapped_file.h"

namespace {

// Two small checks on the core library. The first maps a file, parses its text into a value and
// writes that value back out, so the output has the writer's form and not the file's own layout.
// The second builds the address policy in force and asks whether one URL passes it. Both also
// answer through the exit code, with 0 for a printed document or an allowed address.
int cmd_json(const kivtool::Args& args) {
  if (args.size() != 1) return kivtool::usage_error("json FILE");
  if (!kivtool::check_file_arg(args[0])) return 1;
  kivtool::MappedFile file;
  if (!file.open(args[0])) {
    std::cerr << "kivtool: cannot read " << args[0] << "\n";
    return 1;
  }
  auto v = qv::from_json(file.text());
  if (!v) {
    std::cerr << "not a JSON document\n";
    return 1;
  }
  // Printed as it is written, a piece at a time: the text is never held whole.
  qv::write_json(
      *v, [](std::string_view piece) { std::cout.write(piece.data(), static_cast<std::streamsize>(piece.size())); });
  // The flush sends out what is still buffered before the stream is tested, so a write that fails
  // late, as on a full disk, also ends with exit code 1.
  std::cout << '\n' << std::flush;
  if (!std::cout) {
    std::cerr << "kivtool: cannot write the JSON text\n";
    return 1;
  }
  return 0;
}

int cmd_url_check(const kivtool::Args& args) {
  if (args.size() != 1) return kivtool::usage_error("url-check URL");
  qv::EndpointPolicy policy = qv::build_endpoint_policy();
  bool ok = qv::endpoint_allowed(args[0], policy);
  std::cout << (ok ? "allowed" : "refused") << " (policy " << policy << ": "
            << (policy == qv::kPolicyLoopback ? "maker's servers and loopback" : "maker's servers only") << "; hosts "
            << qv::kAllowedServerHosts[0] << ", " << qv::kAllowedServerHosts[1] << ")\n";
  return ok ? 0 : 1;
}

}  // namespace

KIVTOOL_COMMAND("json", "json FILE", "read a JSON file and print its canonical JSON text", cmd_json);
KIVTOOL_COMMAND("url-check", "url-check URL",
                "tell whether the program may contact URL under the address policy in force", cmd_url_check);
