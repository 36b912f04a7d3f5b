// Build step: turns one carried profession table (resources/professions/*.lua)
// into a C++ file that defines its text, byte for byte, as one char array, so
// that a program without Qt's resources reads the very bytes the window
// program does. Refuses a NUL byte (the text is handed on by its length, but a
// table never holds one).
//
//   embed_prof_table IN.lua OUT.cpp NAME
//
// defines `extern const char NAME[]` (the text and a closing NUL) and
// `extern const std::size_t NAMESize` (the text's length) in namespace kiv.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// One line of text as a string literal, its line end included.
void append_literal(std::string& out, const std::string& text, std::size_t start, std::size_t end) {
  out += "    \"";
  for (std::size_t i = start; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\%03o", c);
      out += esc;
    }
  }
  out += "\"\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: embed_prof_table IN.lua OUT.cpp NAME\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "embed_prof_table: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::stringstream buf;
  buf << in.rdbuf();
  const std::string text = buf.str();
  if (text.find('\0') != std::string::npos) {
    std::cerr << argv[1] << ": NUL byte in the profession table\n";
    return 1;
  }
  const std::string name = argv[3];
  std::string file = argv[1];
  file = file.substr(file.find_last_of('/') + 1);
  std::string out = "// Made by embed_prof_table from " + file +
                    ". Do not edit.\n#include <cstddef>\n\nnamespace kiv {\n\nextern const char " + name +
                    "[];\nextern const std::size_t " + name + "Size;\n\nconst char " + name + "[] =\n";
  if (text.empty()) out += "    \"\"\n";
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    append_literal(out, text, start, end);
    start = end;
  }
  out += "    ;\nconst std::size_t " + name + "Size = " + std::to_string(text.size()) + ";\n\n}  // namespace kiv\n";
  std::ofstream o(argv[2], std::ios::binary | std::ios::trunc);
  o << out;
  if (!o.flush()) {
    std::cerr << "embed_prof_table: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
