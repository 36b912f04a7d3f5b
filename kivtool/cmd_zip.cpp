// unzip, sha256, sha512, check-release: the release zip reader, the digests
// and the signed release list check on the user's own files.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "core/platform.h"
#include "install/release.h"
#include "install/sha.h"
#include "install/zip.h"
#include "kivtool/args.h"
#include "kivtool/kivtool.h"

namespace {

// Four subcommands register themselves here before main runs, and main then calls the chosen
// handler with the words after its name. Each handler checks its words first, then that the named
// path is not a folder or other non-file, and only then starts work. Bad usage returns 2, a
// refusal or failure returns 1 with its reason on standard error, and results go to standard
// output with 0.
const char kUnzipUsage[] = "unzip ZIP DEST [--top NAME]...";

int run_unzip(const kivtool::Args& args) {
  if (args.size() < 2) return kivtool::usage_error(kUnzipUsage);
  kivtool::Options o;
  // ZIP and DEST must come first, since options are parsed from the third word on; the size check
  // above keeps begin() + 2 within the list.
  if (!kivtool::parse_options({args.begin() + 2, args.end()}, {.repeated = {"--top"}}, o) || !o.rest.empty())
    return kivtool::usage_error(kUnzipUsage);
  qv::UnzipOptions options;
  options.allowed_top = o.all("--top");
  auto fs = qv::make_real_file_system();
  // A missing ZIP passes this check, so unzip_to is what reports it.
  if (!kivtool::check_file_arg(args[0])) return 1;
  qv::UnzipResult r = qv::unzip_to(*fs, args[0], args[1], options);
  if (r.code != qv::UnzipCode::Ok) {
    std::cerr << r.message << "\n";
    return 1;
  }
  std::cout << r.message << ": " << r.files << " files, " << r.bytes << " bytes\n";
  for (const std::string& top : r.top_names) std::cout << top << "\n";
  return 0;
}

// Streams the file through the hash, so that any size can be digested.
template <class Hash>
int run_digest(const kivtool::Args& args, const char* usage) {
  if (args.size() != 1) return kivtool::usage_error(usage);
  if (!kivtool::check_file_arg(args[0])) return 1;
  FILE* f = std::fopen(args[0].c_str(), "rb");
  if (!f) {
    std::cerr << args[0] << ": could not be opened\n";
    return 1;
  }
  Hash h;
  // Reads go in pieces of 1 MiB: a 2.5 MiB file gives two full updates and one of half that. An
  // empty file gives none, and finish() then digests zero bytes.
  std::vector<char> buf(1 << 20);
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) h.update(buf.data(), n);
  // fread returns 0 both at the end and on an error, so ferror tells them apart. It must be asked
  // before fclose, and a partly read file prints no digest.
  const bool failed = std::ferror(f);
  std::fclose(f);
  if (failed) {
    std::cerr << args[0] << ": could not be read\n";
    return 1;
  }
  auto d = h.finish();
  std::cout << qv::to_hex(d.data(), d.size()) << "  " << args[0] << "\n";
  return 0;
}

const char kCheckUsage[] = "check-release ZIP [--key HEX]";

int run_check_release(const kivtool::Args& args) {
  kivtool::Options o;
  std::vector<std::uint8_t> key;
  // The order matters: args.empty() guards begin() + 1, and --key can be read only once the
  // options are parsed.
  if (args.empty() || !kivtool::parse_options({args.begin() + 1, args.end()}, {"--key"}, {}, o) || !o.rest.empty() ||
      !o.read("--key", key, qv::from_hex))
    return kivtool::usage_error(kCheckUsage);
  auto fs = qv::make_real_file_system();
  qv::ReleaseCheck c;
  // The choice rests on --key being given, not on key's contents, which stay empty without it.
  if (o.given("--key")) {
    if (!kivtool::check_file_arg(args[0])) return 1;
    c = qv::check_release_zip(*fs, args[0], key);
  } else {
    if (!kivtool::check_file_arg(args[0])) return 1;
    c = qv::check_release_zip(*fs, args[0]);
  }
  // Only Bad exits with 1; a caller tells the other kinds apart by the printed name.
  if (c.kind == qv::ReleaseKind::Bad) {
    std::cerr << qv::release_kind_name(c.kind) << ": " << c.message << "\n";
    return 1;
  }
  std::cout << qv::release_kind_name(c.kind) << ": " << c.message << "\n";
  if (!c.version.empty()) std::cout << "version: " << c.version << "\n";
  return 0;
}

}  // namespace

KIVTOOL_COMMAND("unzip", kUnzipUsage,
                "unpack a release zip into a new folder DEST (only top folders NAME when given), or print why not",
                run_unzip);
// The lambda supplies the usage text, as a handler receives only the words.
KIVTOOL_COMMAND("sha256", "sha256 FILE", "print the SHA-256 digest of FILE as sha256sum does",
                [](const kivtool::Args& a) { return run_digest<qv::Sha256>(a, "sha256 FILE"); });
KIVTOOL_COMMAND("sha512", "sha512 FILE", "print the SHA-512 digest of FILE as sha512sum does",
                [](const kivtool::Args& a) { return run_digest<qv::Sha512>(a, "sha512 FILE"); });
KIVTOOL_COMMAND("check-release", kCheckUsage,
                "check ZIP against the signed release list beside it, with the built-in key or the key HEX",
                run_check_release);
