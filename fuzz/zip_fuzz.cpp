// Fuzzes the release zip reader over an in-memory file system: whatever the
// bytes, unzip_to must neither crash nor write outside its destination, and
// must leave no destination behind when it refuses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "install/zip.h"
#include "testsupport/memory_fs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  kivtest::MemoryFs fs;
  fs.add_file("/in/fuzz.zip", std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  fs.add_dir("/tmp");

  qv::UnzipOptions options;
  // Small caps keep each run quick; the first byte picks the top-folder rule.
  options.max_zip_bytes = 1 << 20;
  options.max_file_bytes = 1 << 20;
  options.max_total_bytes = 4 << 20;
  options.max_entries = 2000;
  if (data[0] & 1) options.allowed_top = {"A", "DovraneSuite"};

  qv::UnzipResult r = qv::unzip_to(fs, "/in/fuzz.zip", "/tmp/out", options);
  const auto outside = fs.tree("/");
  for (const std::string& p : outside) {
    const bool ours = p.rfind("tmp/out/", 0) == 0;
    const bool fixture = p == "in/" || p == "in/fuzz.zip" || p == "tmp/";
    if (!ours && !fixture) std::abort();                    // written outside the destination
    if (ours && r.code != qv::UnzipCode::Ok) std::abort();  // a refusal left something behind
  }
  if (r.code == qv::UnzipCode::Ok && !fs.is_dir("/tmp/out")) std::abort();
  if (r.code != qv::UnzipCode::Ok && (r.files != 0 || r.bytes != 0 || !r.top_names.empty() || r.message.empty()))
    std::abort();
  if (static_cast<int>(r.code) < 0 || static_cast<int>(r.code) > 9) std::abort();
  return 0;
}
