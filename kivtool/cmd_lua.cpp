// kivtool subcommands of the SavedVariables reader and writer.
#include <cstdio>
#include <iostream>
#include <string>

#include "core/lua_reader.h"
#include "core/lua_writer.h"
#include "kivtool/kivtool.h"
#include "kivtool/mapped_file.h"

namespace {

// Reads a whole file into a string of exactly its size (one copy in memory).
bool read_whole(const std::string& path, std::string& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  long size = ok ? std::ftell(f) : -1;
  ok = size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    out.resize(static_cast<std::size_t>(size));
    ok = std::fread(out.data(), 1, out.size(), f) == out.size();
  }
  std::fclose(f);
  return ok;
}

void print_error(const qv::ParseError& e) { std::cerr << e.message << " (at byte " << e.offset << ")\n"; }

// Prints each top-level assignment as "NAME BEGIN END", or the reader's error.
int cmd_lua_parse(const kivtool::Args& args) {
  if (args.size() != 1) return kivtool::usage_error("lua-parse FILE");
  if (!kivtool::check_file_arg(args[0])) return 1;
  kivtool::MappedFile file;
  if (!file.open(args[0], false)) {
    std::cerr << "kivtool: cannot read " << args[0] << "\n";
    return 1;
  }
  // The text read so far leaves memory as the values are built, and so does
  // the text that stretches read ahead on other threads.
  qv::ParseOutcome o = qv::parse_saved_variables_passing(
      file.text(), [&file](std::size_t at) { file.let_go_before(at); },
      [&file](std::size_t from, std::size_t to) { file.let_go(from, to); });
  if (!o.file) {
    print_error(*o.error);
    return 1;
  }
  for (const auto& a : o.file->assignments) std::cout << a.name << " " << a.begin << " " << a.end << "\n";
  // The values go with the process: taking a large tree apart piece by piece
  // just before the end would only cost time.
  static const qv::ParseOutcome* const kept = new qv::ParseOutcome(std::move(o));
  (void)kept;
  return 0;
}

// Reads the file, writes every assignment back, reads that text and compares.
int cmd_lua_roundtrip(const kivtool::Args& args) {
  if (args.size() != 1) return kivtool::usage_error("lua-roundtrip FILE");
  std::string text;
  if (!kivtool::check_file_arg(args[0])) return 1;
  if (!read_whole(args[0], text)) {
    std::cerr << "kivtool: cannot read " << args[0] << "\n";
    return 1;
  }
  const qv::ParseOutcome first = qv::parse_saved_variables(text);
  if (!first.file) {
    print_error(*first.error);
    return 1;
  }
  std::string written;
  for (const auto& a : first.file->assignments) written += qv::serialize_assignment(a.name, a.value) + "\n";
  const qv::ParseOutcome second = qv::parse_saved_variables(written);
  if (!second.file) {
    std::cerr << "the written text could not be read back: ";
    print_error(*second.error);
    return 1;
  }
  const auto& before = first.file->assignments;
  const auto& after = second.file->assignments;
  if (before.size() != after.size()) {
    std::cerr << "read back " << after.size() << " assignments instead of " << before.size() << "\n";
    return 1;
  }
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i].name != after[i].name || !qv::equal(before[i].value, after[i].value)) {
      std::cerr << "assignment " << before[i].name << " reads back different\n";
      return 1;
    }
  }
  std::cout << before.size() << (before.size() == 1 ? " assignment" : " assignments")
            << " written and read back equal (" << written.size() << " bytes)\n";
  return 0;
}

}  // namespace

KIVTOOL_COMMAND("lua-parse", "lua-parse FILE",
                "read a SavedVariables file; print each assignment as NAME BEGIN END, or the reader's error",
                cmd_lua_parse);
KIVTOOL_COMMAND("lua-roundtrip", "lua-roundtrip FILE",
                "read a SavedVariables file, write every assignment back, read that again and compare",
                cmd_lua_roundtrip);
