// Build step: turns resources/talents/talent-lines.txt into a C++ file that
// defines kiv::kTalentLines, one C string per line. Refuses a carriage return
// (the lines must have LF ends) and a NUL byte.
//
//   embed_talent_lines IN.txt OUT.cpp
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed_talent_lines IN.txt OUT.cpp\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "embed_talent_lines: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::stringstream buf;
  buf << in.rdbuf();
  const std::string text = buf.str();
  std::size_t line = 1;
  for (char c : text) {
    if (c == '\r' || c == '\0') {
      std::cerr << argv[1] << ":" << line << ": " << (c == '\r' ? "carriage return" : "NUL byte")
                << " in the talent lines (they must be UTF-8 with LF line ends)\n";
      return 1;
    }
    if (c == '\n') ++line;
  }
  std::string out =
      "// Made by embed_talent_lines from talent-lines.txt. Do not edit.\n"
      "#include \"talents/talent_lines.h\"\n\nnamespace kiv {\n\nconst char* const kTalentLines[] = {\n";
  std::size_t count = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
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
    out += "\",\n";
    ++count;
    start = end + 1;
  }
  if (count == 0) out += "    nullptr,\n";
  out += "};\n\nconst std::size_t kTalentLineCount = " + std::to_string(count) + ";\n\n}  // namespace kiv\n";
  std::ofstream o(argv[2], std::ios::binary | std::ios::trunc);
  o << out;
  if (!o.flush()) {
    std::cerr << "embed_talent_lines: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
