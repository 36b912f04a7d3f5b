// kivtool subcommands of the application core: the scan for the game and its
// overview, and the saved-data view of one saved file.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/kiv.h"
#include "core/platform.h"
#include "kivtool/args.h"
#include "kivtool/kivtool.h"
#include "kivtool/real_env.h"
#include "kivtool/root_option.h"
#include "kivtool/saved_file_path.h"

namespace {

using kivtool::RealEnv;

// The headline sits at the indent and the lines two columns further in, so an indent of four puts
// them at column six. An empty headline is skipped without a blank line, and the lines keep their
// deeper indent.
void print_words(const kiv::Words& w, const std::string& indent) {
  if (!w.headline.empty()) std::cout << indent << w.headline << "\n";
  for (const auto& line : w.lines) std::cout << indent << "  " << line << "\n";
}

// The leading space lets callers append the note straight to a name: 0 gives nothing, 1 gives " (1
// saved file)", 3 gives " (3 saved files)".
std::string files_note(size_t n) {
  if (n == 0) return "";
  return n == 1 ? " (1 saved file)" : " (" + std::to_string(n) + " saved files)";
}

void print_overview(const kiv::Overview& o) {
  std::cout << o.headline << "\n";
  for (const auto& install : o.installs) {
    std::cout << install.root << "\n";
    for (const auto& f : install.flavors) {
      std::cout << "  " << f.title << ": " << f.folder << "\n";
      print_words(f.suite_text, "    ");
      if (f.needs_attention) std::cout << "    (needs attention)\n";
      for (const auto& account : f.accounts) {
        // The account's count and each character's count come from their own lists; nothing is
        // summed here.
        std::cout << "    account " << account.name << files_note(account.files.size()) << "\n";
        for (const auto& c : account.characters) std::cout << "      " << c.label << files_note(c.files.size()) << "\n";
      }
    }
  }
}

// Scans the usual places, or also the given game folder, and prints the
// headline and the tree of what was found.
int cmd_scan(const kivtool::Args& args) {
  const char* usage = "scan [--root DIR]";
  kivtool::Options o;
  // An empty --root value is refused here because get() also returns an empty string when the
  // option is absent, and the two could not be told apart below.
  if (!kivtool::parse_options(args, {"--root"}, {}, o) || !o.rest.empty() ||
      (o.given("--root") && o.get("--root").empty()))
    return kivtool::usage_error(usage);
  const std::string root = o.get("--root");

  // Declared before kiv, which is built from its environment, so it is destroyed after kiv.
  RealEnv real;
  kiv::Kiv kiv(real.env());
  if (!kivtool::use_root(kiv, root)) return 1;
  print_overview(kiv.overview());
  return 0;
}

KIVTOOL_COMMAND("scan", "scan [--root DIR]", "find the game (also in DIR) and print the overview's headline and tree",
                cmd_scan);

// Prints a node before its children, two spaces per level, so depth 2 starts at column four. Depth
// must not be negative. The recursion sets no limit of its own and goes as deep as the tree it is
// given.
void print_node(const kiv::ValueNode& node, int depth) {
  std::cout << std::string(2 * depth, ' ') << node.label;
  if (!node.text.empty()) std::cout << " = " << node.text;
  std::cout << "\n";
  for (const auto& child : node.children) print_node(child, depth + 1);
}

// Prints the words and the bounded tree of one saved file of the add-on.
int cmd_show_saved(const kivtool::Args& args) {
  if (args.size() != 1 || args[0].empty()) return kivtool::usage_error("show-saved FILE");
  RealEnv real;
  kiv::Kiv kiv(real.env());
  if (!kivtool::check_file_arg(args[0])) return 1;
  kiv::SavedDataView view = kiv.open_saved_data(kivtool::saved_file_of_path(args[0]));
  // On failure the words go to standard error and the exit code is 1, leaving standard output
  // without a partial view.
  if (!view.ok) {
    if (!view.words.headline.empty()) std::cerr << view.words.headline << "\n";
    for (const auto& line : view.words.lines) std::cerr << line << "\n";
    return 1;
  }
  print_words(view.words, "");
  std::cout << view.path << " (" << view.size << " bytes)\n";
  for (const auto& table : view.tables) print_node(table.root, 0);
  return 0;
}

KIVTOOL_COMMAND("show-saved", "show-saved FILE",
                "print the saved-data view of one of the add-on's saved files (bounded tree)", cmd_show_saved);

}  // namespace
