// The kept table of a reading written as serialize_assignment writes it,
// straight from the text (WrittenEntries), for a write that changes a few of
// its entries: the entries, the stretches of a long one, and the call.
#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <memory>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/lua_reader_impl.h"
#include "core/memory_room.h"

namespace qv {
namespace reading {

void Reader::write_scalar(const Value& v) {
  if (v.is_number())
    append_lua_number(*emit_, v.as_number());
  else if (v.is_bool())
    *emit_ += v.as_bool() ? "true" : "false";
}

// Reads a table that is written out (WrittenEntries): the same scanning,
// checks, errors and offsets as read_table, with the entries written as the
// serializer writes the table read_table would build. Keys are built, to find
// repeats; a repeated key hands the reading back to read_table
// (BuildInstead). At depth 0 each entry is noted in written_, and the entries
// the caller asks for are built there instead of written.
void Reader::write_table(int depth, Value& out) {
  enter_table(depth);
  std::string& o = *emit_;
  const bool top = depth == 0;
  const std::size_t open = o.size();
  if (!top) o += "{\n";
  Table::Entries& entries = scratch_[static_cast<std::size_t>(depth)];
  entries.clear();
  KeyIndex index;
  std::uint64_t counter = 1;
  while (next_field()) {
    // Before a field of a table that holds one already, nothing written so
    // far is taken back: a nil value takes back its own field only, a table
    // left empty its own "{" only, and this table and those around it hold a
    // field each.
    if (o.size() >= next_settle_ && !entries.empty() && emit_ == &written_->text) {
      written_->settled(written_begin_, o);
      next_settle_ = o.size() + kSettleStep;
    }
    if (pos_ >= piece_at_ && take_piece(depth, entries, index, counter)) continue;
    write_field(depth, entries, index, counter);
  }
  if (!top) {
    if (entries.empty()) {
      o.resize(open);
      o += "{}";
    } else {
      o.append(static_cast<std::size_t>(depth), '\t');
      o += '}';
    }
  }
  clear_scratch(entries);
  out = Value(true);
}

// One field of a table write_table writes, at its start; past the field and
// its separator on return.
void Reader::write_field(int depth, Table::Entries& entries, KeyIndex& index, std::uint64_t& counter) {
  std::string& o = *emit_;
  const bool top = depth == 0;
  const auto indent = static_cast<std::size_t>(depth) + 1;
  const char c = s_[pos_];
  Table::Entry& field = entries.emplace_back();
  const std::size_t mark = o.size();
  bool listed_here = false;  // a listed field of a piece's own table
  if (c == '[') {
    build_ = true;
    read_bracket_key(depth, field.key);
    build_ = false;
    // Which value such a key ends with is the built reading's to say.
    if (overruled_by_listed(field.key, counter)) throw BuildInstead{};
    if (depth == piece_depth_ && field.key.is_number()) piece_number_key();
  } else if (std::size_t name_end = 0, value_at = named_field_end(name_end); value_at != 0) {
    count_value(value_at);
    field.key = pool_.make(std::string_view(s_ + pos_, name_end - pos_));
    pos_ = value_at;
  } else {
    // A piece's reader cannot know the number of a listed field of its own
    // table (the fields before the piece count too): it numbers them from 1,
    // and they are numbered again, and their keys written, when the piece is
    // taken. A key that is a number could then clash with one of them: such
    // a piece is given up.
    if (depth == piece_depth_) {
      piece_listed_field();
      listed_here = true;
    }
    emplace(field.key, static_cast<double>(counter));
    ++counter;
  }
  const bool built = top && written_->build && written_->build(field.key);
  if (built) {
    build_ = true;
    read_value(depth + 1, field.value);
    build_ = false;
  } else {
    o.append(indent, '\t');
    if (listed_here) {
      piece_listed_at_->emplace_back(o.size(), counter - 1);
    } else {
      o += '[';
      append_lua_key(o, field.key);
      o += "] = ";
    }
    read_value(depth + 1, field.value);
  }

  const std::size_t before = entries.size() - 1;
  if (index.find(field.key, entries.data(), before) >= 0) throw BuildInstead{};
  if (depth == piece_depth_) piece_keys_->push_back(field.key);
  if (field.value.is_nil()) {
    entries.pop_back();  // a new key with nil is not recorded
    o.resize(mark);
    if (listed_here) piece_listed_at_->pop_back();
  } else {
    if (before >= limits_.max_table_entries)
      fail("a table has more than " + std::to_string(limits_.max_table_entries) + " entries", pos_,
           ParseLimit::TableEntries);
    index.added(entries.data(), before + 1);
    if (!built) o += ",\n";
    if (top) {
      WrittenEntries::Entry e;
      e.key = field.key;
      e.built = built;
      if (built) e.value = field.value;
      e.begin = mark;
      e.end = o.size();
      written_->entries.push_back(std::move(e));
    }
  }
  end_field();
}

bool Reader::write_piece(TablePiece& piece) {
  if (piece.depth >= limits_.max_value_depth) return false;
  pos_ = piece.begin;
  emit_ = &piece.text;
  // Written out, fields take about as much room as read (their keys in
  // brackets, their numbers as the writer puts them). A stretch that follows
  // one whose table ended first may well end soon too: it takes room as it
  // fills.
  const std::size_t span = piece.chained > 0 ? std::min<std::size_t>(piece.end - piece.begin, std::size_t(1) << 20)
                                             : piece.end - piece.begin;
  emit_->reserve(span + span / 4 + 4096);
  // Only about what the fields take is mapped in: the rest of the room is
  // touched only where they take more.
  map_in_for_filling(emit_->data(), std::min(emit_->capacity(), span));
  build_ = false;
  piece_depth_ = piece.depth;
  std::vector<Value> keys;
  piece_keys_ = &keys;
  piece_listed_at_ = &piece.listed_at;
  piece_listed_ = false;
  piece_number_keys_ = false;
  values_ = 0;
  Table::Entries& entries = scratch_[static_cast<std::size_t>(piece.depth)];
  entries.clear();
  KeyIndex index;
  std::uint64_t counter = 1;
  arena_.get()->fill_in_place();  // the other readers fill theirs meanwhile
  auto copy = [](const Value& k) {
    KeyCopy c;
    c.is_string = k.is_string();
    if (c.is_string)
      c.bytes = k.as_string();
    else
      c.number = k.as_number();
    return c;
  };
  for (;;) {
    note_progress();
    skip();
    if (pos_ >= n_ || pos_ > piece.end) return false;
    // The table may end first: the piece then ends at its "}".
    if (pos_ == piece.end || s_[pos_] == '}') {
      piece.end = pos_;
      for (const Value& k : keys) piece.keys.push_back(copy(k));
      for (const auto& e : entries) piece.recorded.push_back(copy(e.key));
      piece.values = values_;
      piece.listed = counter - 1;
      return true;
    }
    write_field(piece.depth, entries, index, counter);
  }
}

// At the place where the next piece starts, or past it: the piece's fields
// join this table when reading on from here would give exactly them: the
// piece reached its end, is of a table at this depth, names no key of the
// fields before it nor one that a listed field before it overrules
// (overruled_by_listed), and keeps the entry and value counts within the
// limits.
// Otherwise the text is read on here as usual, and the piece is passed.
bool Reader::take_piece(int depth, Table::Entries& entries, KeyIndex& index, std::uint64_t& counter) {
  TablePiece* const at = pieces_->take_at(pos_, more_, piece_at_);
  if (!at || at->depth != depth) return false;
  TablePiece& piece = *at;
  if (!piece.ok || values_ > limits_.max_values || piece.values > limits_.max_values - values_ ||
      entries.size() > limits_.max_table_entries || piece.recorded.size() > limits_.max_table_entries - entries.size())
    return false;
  // Its listed fields, numbered from 1 by its reader, take the numbers after
  // those of the listed fields before it (it holds no other number key then).
  const std::uint64_t before_it = counter - 1;
  if (piece.listed > 0) {
    auto renumber = [before_it](KeyCopy& k) {
      if (!k.is_string) k.number += static_cast<double>(before_it);
    };
    for (KeyCopy& k : piece.keys) renumber(k);
    for (KeyCopy& k : piece.recorded) renumber(k);
  }
  for (const KeyCopy& k : piece.keys) {
    const Value key = key_of(k);
    if (index.find(key, entries.data(), entries.size()) >= 0 || overruled_by_listed(key, counter)) return false;
  }
  for (const KeyCopy& k : piece.recorded) {
    Table::Entry& e = entries.emplace_back();
    e.key = key_of(k);
    e.value = Value(true);
    index.added(entries.data(), entries.size());
  }
  std::string& o = *emit_;
  std::size_t from = 0;
  for (const auto& [place, number] : piece.listed_at) {
    o.append(piece.text, from, place - from);
    o += '[';
    append_lua_key(o, Value(static_cast<double>(number + before_it)));
    o += "] = ";
    from = place;
  }
  o.append(piece.text, from);
  std::string().swap(piece.text);  // the room goes now, not with the last piece
  values_ += piece.values;
  counter += piece.listed;
  KIV_ASSERT(piece.begin == pos_ && piece.end > pos_ && piece.end <= n_);
  pos_ = piece.end;
  return true;
}

}  // namespace reading

using namespace reading;

ParseOutcome parse_saved_variables_writing(std::string_view text, std::string_view keep, WrittenEntries& written,
                                           const ParseLimits& limits) {
  written.text.clear();
  written.entries.clear();
  written.done = false;
  try {
    // The assignments after the kept one are read meanwhile on a thread of
    // their own (their places are all the writer needs of them).
    // A large kept table is written in pieces at the same time
    // (plan_pieces).
    const KeptGuess kept = guess_kept(text, keep);
    std::optional<TailReading> tail;
    read_rest_meanwhile(tail, text, kept, limits);
    TablePieces pieces;
    if (kept.begin != std::string_view::npos)
      plan_pieces(pieces, text, kept.begin, std::min(kept.next, text.size()), limits);
    Reader reader(text, limits, keep, false);
    reader.write_kept_into(&written);
    if (tail && tail->started()) reader.take_tail_from(&*tail);
    if (!pieces.pieces.empty()) reader.take_pieces_from(&pieces);
    ParseOutcome outcome;
    outcome.file = reader.read_file();
    return outcome;
  } catch (Fail&) {
    // Errors (and their offsets) are the built reading's to give.
  } catch (ReadExactly&) {
  } catch (BuildInstead&) {}
  written.text.clear();
  written.text.shrink_to_fit();
  written.entries.clear();
  written.done = false;
  return parse(text, limits, keep);
}

}  // namespace qv
