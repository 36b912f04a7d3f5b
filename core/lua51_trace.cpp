// The trace of an old file (Lua51Trace) and what lua5.1 makes of it once one
// assignment is written (lua51_fit_after_write), composed from the trace and
// the follow of the new assignment alone where the text around it follows as
// before.
#include "core/lua51_limits.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/lua51_follower.h"
#include "core/side_thread.h"

namespace qv {

using lua51::Follower;
using lua51::name_char;
using lua51::StatementMark;

// The follow of a trace, run at once or on a thread of its own. What the
// follow met up to the passed-over statement is told (stage 1) as soon as it
// is passed, so that a changed assignment can be followed from there while
// the rest of the text is (stage 2).
struct Lua51Trace::Followed {
  Followed(std::string_view text, std::string_view passed_over)
      : follower(text, true, passed_over, [this] { pass(); }) {}
  void run() {
    try {
      follower.run();
    } catch (...) {
      error = std::current_exception();
    }
    pass();  // when the follow ended by an error
    stage.store(2);
    stage.notify_all();
  }
  void pass() {
    if (stage.load() != 0) return;
    passed = follower.skipped();
    if (passed) passed_offset = follower.statements()[*passed].offset;
    passed_constants = follower.constants();
    passed_ok = follower.fit().ok;  // nothing after the passed-over statement is refused
    stage.store(1);
    stage.notify_all();
  }
  // Returns once stage `at_least` is reached.
  void wait(int at_least) const {
    for (int now = stage.load(); now < at_least; now = stage.load()) stage.wait(now);
    if (error) std::rethrow_exception(error);
  }

  Follower follower;
  std::atomic<int> stage{0};
  // Told at stage 1: the statement passed over (none, when the follow ended
  // before one), where it starts, the constants met before it, and whether
  // the text up to it loads.
  std::optional<std::size_t> passed;
  std::size_t passed_offset = 0;
  std::uint64_t passed_constants = 0;
  bool passed_ok = true;
  std::exception_ptr error;
  // Declared last: joined before the fields above go.
  SideThread thread;
};

Lua51Trace::Lua51Trace(std::string_view text, std::string_view passed_over, bool on_thread)
    : followed_(std::make_unique<Followed>(text, passed_over)) {
  Followed* f = followed_.get();
  if (on_thread)
    f->thread.start([f] { f->run(); });  // run here when no thread can be had
  else
    f->run();
}
Lua51Trace::~Lua51Trace() = default;
Lua51Trace::Lua51Trace(Lua51Trace&&) noexcept = default;
Lua51Trace& Lua51Trace::operator=(Lua51Trace&&) noexcept = default;

namespace {

// The statement of the old file that starts at `begin` and ends by `end`, or
// the old file's statement count when the change adds an assignment at its
// end; nothing when the change is not one whole statement.
std::optional<std::size_t> replaced_statement(const Follower& old, std::size_t old_size, const Lua51Change& change) {
  const auto& marks = old.statements();
  if (change.begin == old_size && change.end == old_size) return marks.size();
  auto it = std::lower_bound(marks.begin(), marks.end(), change.begin,
                             [](const StatementMark& m, std::size_t at) { return m.offset < at; });
  if (it == marks.end() || it->offset != change.begin) return std::nullopt;
  if (it + 1 != marks.end() && (it + 1)->offset < change.end) return std::nullopt;
  return static_cast<std::size_t>(it - marks.begin());
}

// The new text as lua51_fit_after_write looks at it: the new assignment
// where it lies within the text (in_range), whether a name or number runs
// into its last value, and how lua5.1 takes the whole text.
struct AfterText {
  bool in_range = false;
  std::string_view assignment;
  bool runs_on = false;
  std::function<Lua51Fit()> fit_whole;
};

bool runs_on(std::string_view text, std::size_t at) {
  return at < text.size() && (name_char(text[at]) || text[at] == '.');
}

// Where a change leaves the text around it as the old file's trace followed
// it: the changed statement is the one the trace passed over (or none, for an
// assignment added at the end), no name or number runs into its last value,
// and no statement after it could need more registers than there are,
// however the constants before are numbered. The changed statement's index.
std::optional<std::size_t> composable(const Follower& old, std::string_view before, const AfterText& after,
                                      const Lua51Change& change) {
  const std::optional<std::size_t> replaced = replaced_statement(old, before.size(), change);
  if (!replaced || !old.whole() ||
      old.skipped() != (*replaced < old.statements().size() ? std::optional<std::size_t>(*replaced) : std::nullopt))
    return std::nullopt;
  if (!after.in_range || after.runs_on || runs_on(before, change.end)) return std::nullopt;
  const auto& marks = old.statements();
  for (std::size_t i = *replaced + 1; i < marks.size(); ++i)
    if (marks[i].worst > kLua51MaxRegisters) return std::nullopt;
  return replaced;
}

// The assignment that takes the place of the statement the trace passed
// over (or is added after the last), followed from where the trace left the
// text before it: needs only stage 1 of the trace.
struct InPlace {
  InPlace(std::string_view assignment, const Follower& old, std::uint64_t constants_before)
      : changed(assignment, old.constants_before(), constants_before), fit(changed.run()) {}
  Follower changed;
  Lua51Fit fit;
};

// What lua5.1 makes of the old file's text with the followed assignment in
// the place of the statement passed over (or added after the last, where
// none was): the constants of the whole old text (less that statement's)
// and those the assignment adds. The whole trace must be followed.
Lua51Fit fit_in_place(const Follower& old, InPlace& in) {
  Lua51Fit fit = in.fit;
  if (!fit.ok || !in.changed.whole()) return fit;  // refused, or followed no further, as the whole text would be
  fit.constants = old.constants() + in.changed.constants_beyond(old) - old.specials_unmade(in.changed);
  if (fit.constants > kLua51MaxConstants) {
    fit.ok = false;
    fit.refusal = WriteRefusal::Constants;
    fit.problem = lua51_problem_words(fit.refusal);
  }
  return fit;
}

// What lua51_fit_after_write tells, from the trace's follow (its Followed).
template <typename Followed>
Lua51Fit fit_after_write(const Followed& f, std::string_view before_text, const AfterText& after,
                         const Lua51Change& change) {
  const Follower& old = f.follower;
  f.wait(1);
  // Refused before the changed assignment: the old file is refused already,
  // and a write cannot make it worse.
  if (!f.passed_ok) return Lua51Fit();
  // The new assignment is followed while the trace follows the rest of the
  // old text, where it takes the passed-over statement's place.
  const bool at_passed = f.passed && change.begin == f.passed_offset && after.in_range;
  std::optional<InPlace> early;
  if (at_passed) early.emplace(after.assignment, old, f.passed_constants);
  f.wait(2);
  if (old.refused_whatever()) return Lua51Fit();
  const std::optional<std::size_t> replaced = composable(old, before_text, after, change);
  if (!replaced) {
    Lua51Fit fit = after.fit_whole();
    if (!fit.ok && !lua51_fit(before_text).ok) return Lua51Fit();
    return fit;
  }
  // Composable: the replaced statement is the passed-over one, or none was
  // passed over and the change adds one after the last.
  if (!early) early.emplace(after.assignment, old, old.constants());
  Lua51Fit fit = fit_in_place(old, *early);
  if (fit.ok) return fit;
  // The new text is refused; the write is, unless the old text is too.
  if (*replaced < old.statements().size()) {
    InPlace was(before_text.substr(change.begin, change.end - change.begin), old, f.passed_constants);
    if (!fit_in_place(old, was).ok) return Lua51Fit();
  }
  return fit;
}

}  // namespace

Lua51Fit lua51_fit_after_write(const Lua51Trace& before, std::string_view before_text, std::string_view after,
                               const Lua51Change& change) {
  AfterText a;
  a.in_range = change.at <= after.size() && change.size <= after.size() - change.at;
  if (a.in_range) {
    a.assignment = after.substr(change.at, change.size);
    a.runs_on = runs_on(after, change.at + change.size);
  }
  a.fit_whole = [after] { return lua51_fit(after); };
  return fit_after_write(*before.followed_, before_text, a, change);
}

Lua51Fit lua51_fit_after_write(const Lua51Trace& before, std::string_view before_text, const Lua51Text& after,
                               const Lua51Change& change) {
  AfterText a;
  a.in_range = change.size == after.assignment.size() && after.assignment.size() + after.back.size() <= after.size &&
               change.at == after.size - after.back.size() - after.assignment.size();
  if (a.in_range) {
    a.assignment = after.assignment;
    a.runs_on = runs_on(after.back, 0);
  }
  a.fit_whole = [&after] { return lua51_fit(after.whole()); };
  return fit_after_write(*before.followed_, before_text, a, change);
}

}  // namespace qv
