// Price-server answer files as kivtool's market commands read them: a
// summary or history file names its own house in its "id".
#pragma once

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "kivtool/kivtool.h"
#include "market/market_answers.h"

namespace kivtool {

// The end (one past "]") of the JSON array that opens at `open`.
inline std::size_t array_end(const std::string& text, std::size_t open) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']' && --depth == 0) {
      return i + 1;
    }
  }
  return text.size();
}

// The top-level "id" of an answer, read with its row arrays left out.
inline std::string answer_id(const std::string& text) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (const char* key : {"items", "spark", "hourly", "daily", "depth"}) {
    if (auto at = qv::find_top_array(text, key)) spans.emplace_back(*at, array_end(text, *at));
  }
  std::sort(spans.begin(), spans.end());
  auto doc = qv::from_json(qv::blank_arrays(text, spans));
  if (!doc || !doc->is_table()) return std::string();
  const qv::Value* id = doc->as_table().find("id");
  return id && id->is_string() ? std::string(id->as_string()) : std::string();
}

inline std::unique_ptr<qv::V2Summary> read_summary(const std::string& path) {
  std::string text, error;
  if (!read_file(path, text)) {
    std::cerr << path << ": the file could not be read\n";
    return nullptr;
  }
  auto s = qv::v2_summary_from_answer(text, answer_id(text), &error);
  if (!s) {
    std::cerr << path << ": " << error << "\n";
    return nullptr;
  }
  return std::make_unique<qv::V2Summary>(std::move(*s));
}

inline std::unique_ptr<qv::V2Catalog> read_catalog(const std::string& path) {
  std::string text, error;
  if (!read_file(path, text)) {
    std::cerr << path << ": the file could not be read\n";
    return nullptr;
  }
  auto c = qv::v2_catalog_from_answer(text, &error);
  if (!c) {
    std::cerr << path << ": " << error << "\n";
    return nullptr;
  }
  return std::make_unique<qv::V2Catalog>(std::move(*c));
}

}  // namespace kivtool
