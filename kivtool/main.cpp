#include "install/addon_installer.h"
#include "kivtool/kivtool.h"
#include "plans/parked_plans.h"
#include "plans/plans_addon.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>

namespace kivtool {
namespace {
std::map<std::string, Command>& commands() {
  static std::map<std::string, Command> all;
  return all;
}
}  // namespace

bool register_command(Command c) {
  std::string name = c.name;
  if (!commands().emplace(name, std::move(c)).second) {
    // Two files claim one subcommand: refuse to start rather than run one of them by chance.
    std::fprintf(stderr, "kivtool: the subcommand \"%s\" is registered twice\n", name.c_str());
    std::abort();
  }
  return true;
}

int usage_error(const std::string& usage) {
  std::cerr << "usage: kivtool " << usage << "\n";
  return 2;
}

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return !in.bad();
}

bool check_fail_point(const std::string& point) {
  if (qv::known_fail_point(point)) return true;
  std::cerr << "kivtool: unknown fail point '" << point << "'; the known points are:";
  for (const std::string& p : qv::install_fail_points()) std::cerr << " " << p;
  std::cerr << "\n";
  return false;
}

bool check_file_arg(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return true;
  if (S_ISREG(st.st_mode)) return true;
  const char* what = S_ISDIR(st.st_mode)    ? "a folder"
                     : S_ISFIFO(st.st_mode) ? "a pipe"
                     : S_ISSOCK(st.st_mode) ? "a socket"
                                            : "a device";
  std::cerr << "kivtool: " << path << " is " << what << ", not a file\n";
  return false;
}

}  // namespace kivtool

static void print_help() {
  std::cout << "kivtool: check one behaviour of Dovrane Kiv on your own files.\n\n"
               "usage: kivtool COMMAND [ARGS...]\n\ncommands:\n";
  for (const auto& [name, c] : kivtool::commands()) {
    std::cout << "  " << c.usage << "\n      " << c.help << "\n";
  }
}

#ifdef KIVTOOL_PARTNER
// The program beside this one that holds every command, this one's too; it
// is started in this one's place with the same words.
static int hand_on(char** argv) {
  std::string self(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n > 0) {
    self.resize(static_cast<std::size_t>(n));
    const std::string partner = self.substr(0, self.rfind('/') + 1) + KIVTOOL_PARTNER;
    ::execv(partner.c_str(), argv);
  }
  std::cerr << "kivtool: cannot start " KIVTOOL_PARTNER " beside kivtool\n";
  return 1;
}
#endif

int kivtool::hand_on_to_partner(const std::string& name, const Args& args) {
#ifdef KIVTOOL_PARTNER
  std::vector<std::string> words{"kivtool", name};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return hand_on(argv.data());
#else
  std::cerr << "kivtool: " << name << " cannot be handed on from here\n";
  return 1;
#endif
}

int main(int argc, char** argv) {
  // As in the program: recovery merges a parked plans folder with one made
  // beside it since, keeping the newer folder in the default backup folder.
  qv::set_parked_plans_merge("");
  // And an install makes the plans folder's data files where none were carried.
  qv::make_first_plans_data_in_installs();
#ifdef KIVTOOL_PARTNER
  // The help lists every command; a command not held here is the partner's.
  if (argc < 2 || !kivtool::commands().count(argv[1])) return hand_on(argv);
#endif
  if (argc < 2) {
    print_help();
    return 2;
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    print_help();
    return 0;
  }
  auto it = kivtool::commands().find(name);
  if (it == kivtool::commands().end()) {
    std::cerr << "kivtool: unknown command '" << name << "' (see kivtool --help)\n";
    return 2;
  }
  kivtool::Args args(argv + 2, argv + argc);
  // No command reads a pipe, a socket or a device: opening one could wait
  // forever for a writer.
  for (const std::string& a : args) {
    struct stat st;
    if (::stat(a.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      if (!kivtool::check_file_arg(a)) return 1;
    }
  }
  return it->second.run(args);
}
