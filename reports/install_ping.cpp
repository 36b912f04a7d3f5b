/*
 * Keeps the install count's small state record in the store and makes the one guarded post from
 * it. Nothing is cached between calls: the record is reloaded whenever it is needed, so the store
 * document is the only shared state. An attempt works through its refusals first, then saves a
 * trying mark, posts, reloads the record and saves the outcome. The mark has to be stored before
 * the post, because a later attempt treats a leftover mark as already sent. A missing document
 * counts as a fresh record, while any other failed load blocks changes and sending.
 */
#include "reports/install_ping.h"

#include "build_settings.h"
#include "core/endpoints.h"
#include "reports/report_config.h"

namespace qv {

std::string default_install_count_address() { return std::string("https://") + KIV_INSTALL_HOST + "/v1/install"; }

std::string install_ping_os() {
#if defined(__APPLE__)
  return "mac";
#elif defined(_WIN32)
  return "windows";
#else
  return "linux";
#endif
}

// Only digits and dots pass in the version, and the os is one of two fixed words, so both go
// between JSON quotes without escaping. "2.10.3" with "mac" gives a body; "2.1-beta", or any
// version with "linux", gives an empty string, which attempt turns into a refusal.
std::string install_ping_body(std::string_view version, std::string_view os) {
  if (version.empty() || version.size() > 32) return {};
  for (char c : version)
    if (!((c >= '0' && c <= '9') || c == '.')) return {};
  if (os != "mac" && os != "windows") return {};
  std::string out = "{\"event\":\"install\",\"version\":\"";
  out += version;
  out += "\",\"os\":\"";
  out += os;
  out += "\"}";
  return out;
}

Value install_ping_state_to_value(const InstallPingState& s) {
  Table t;
  t.set("noticeDismissed", s.notice_dismissed);
  t.set("send", s.send);
  t.set("sent", s.sent);
  t.set("trying", s.trying);
  // Times are written only once they are set; an absent key reads back as 0, so the round trip
  // keeps "not yet".
  if (s.sent_at > 0) t.set("sentAt", s.sent_at);
  if (s.last_try > 0) t.set("lastTry", s.last_try);
  t.set("lastStatus", s.last_status);
  t.set("tries", s.tries);
  return table_value(std::move(t));
}

// Falls back field by field: a wrong type under one key costs only that field, and a value that is
// no table gives all defaults.
InstallPingState install_ping_state_from_value(const Value& value) {
  InstallPingState s;
  const Table* t = value.table_or_null();
  if (!t) return s;
  const auto flag = [&](const char* key, bool fallback) {
    const Value* v = t->find(key);
    return v && v->is_bool() ? v->as_bool() : fallback;
  };
  const auto number = [&](const char* key) {
    const Value* v = t->find(key);
    return v && v->is_number() ? v->as_number() : 0.0;
  };
  s.notice_dismissed = flag("noticeDismissed", false);
  // The switch is on when the key is absent, but attempt still sends nothing until the notice has
  // been answered.
  s.send = flag("send", true);
  s.sent = flag("sent", false);
  s.trying = flag("trying", false);
  s.sent_at = number("sentAt");
  s.last_try = number("lastTry");
  s.last_status = clamp_to_int(number("lastStatus"));
  s.tries = clamp_to_int(number("tries"));
  return s;
}

// Missing and unreadable both come back as defaults, so a caller that goes on to write must look
// at the status to tell them apart.
InstallPingState InstallPing::state(StoreStatus* status) const {
  const StoreLoadResult r = store_.load(kInstallPingDoc);
  if (status) *status = r.status;
  if (r.status != StoreStatus::ok) return InstallPingState{};
  return install_ping_state_from_value(r.value);
}

bool InstallPing::store_usable() const {
  StoreStatus status = StoreStatus::ok;
  state(&status);
  return status == StoreStatus::ok || status == StoreStatus::missing;
}

// With an unreadable document the notice stays hidden, since change would refuse to record the
// answer.
bool InstallPing::should_show_notice() const {
  StoreStatus status = StoreStatus::ok;
  const InstallPingState s = state(&status);
  return (status == StoreStatus::ok || status == StoreStatus::missing) && !s.notice_dismissed;
}

StoreSaveResult InstallPing::save(const InstallPingState& s) const {
  return store_.save(kInstallPingDoc, install_ping_state_to_value(s), false);
}

// Loads, alters and saves the whole record, so the sent and trying marks and the try count survive
// a settings change. Refusing on an unreadable document keeps defaults from being written over it.
StoreSaveResult InstallPing::change(bool dismiss, bool send) const {
  StoreStatus status = StoreStatus::ok;
  InstallPingState s = state(&status);
  if (status != StoreStatus::ok && status != StoreStatus::missing)
    return StoreSaveResult{status, kInstallPingUnreadable};
  // Only ever set here, never cleared, so using the settings switch does not count as answering
  // the notice.
  if (dismiss) s.notice_dismissed = true;
  s.send = send;
  return save(s);
}

StoreSaveResult InstallPing::continue_notice(bool send) const { return change(true, send); }

StoreSaveResult InstallPing::set_send(bool send) const { return change(false, send); }

const char* install_ping_kind_name(InstallPingKind kind) {
  switch (kind) {
    case InstallPingKind::Unreadable: return "unreadable";
    case InstallPingKind::NoticeUnanswered: return "notice-unanswered";
    case InstallPingKind::SwitchedOff: return "switched-off";
    case InstallPingKind::AlreadySent: return "already-sent";
    case InstallPingKind::NotThisSystem: return "not-this-system";
    case InstallPingKind::AddressRefused: return "address-refused";
    case InstallPingKind::NoPoster: return "no-poster";
    case InstallPingKind::NotWrittenDown: return "not-written-down";
    case InstallPingKind::NoAnswer: return "no-answer";
    case InstallPingKind::Sent: return "sent";
  }
  return "unknown";
}

InstallPingOutcome InstallPing::attempt(IReportPoster* poster, double now, std::string_view address,
                                        std::string_view version, std::string_view os) const {
  InstallPingOutcome out;
  // Fills in the kind and text and returns a copy of the outcome. It also serves the results after
  // the post, where the posted flag and status set by then are kept.
  const auto refuse = [&](InstallPingKind kind, const char* text) {
    out.kind = kind;
    out.text = text;
    return out;
  };
  StoreStatus status = StoreStatus::ok;
  InstallPingState s = state(&status);
  if (status != StoreStatus::ok && status != StoreStatus::missing)
    return refuse(InstallPingKind::Unreadable, "the install count file could not be read");
  if (s.sent) return refuse(InstallPingKind::AlreadySent, "the install count was sent before");
  // The mark is still there when a run ended between the post and the saved outcome. The server
  // may have counted that post, so trying again could count it twice.
  if (s.trying)
    return refuse(InstallPingKind::AlreadySent,
                  "an earlier try's outcome was never written down, so it counts as sent");
  if (!s.notice_dismissed) return refuse(InstallPingKind::NoticeUnanswered, "the notice has not been answered");
  if (!s.send) return refuse(InstallPingKind::SwitchedOff, "the install count is switched off");
  const std::string body = install_ping_body(version, os);
  if (body.empty()) return refuse(InstallPingKind::NotThisSystem, "not a Mac or Windows build");
  if (!install_ping_endpoint_allowed(address))
    return refuse(InstallPingKind::AddressRefused, "the address is not the install count's server");
  if (!poster) return refuse(InstallPingKind::NoPoster, "nothing to send it with");

  // Saved before the network call; if this save fails, nothing is posted, because a post without a
  // stored mark could be repeated.
  s.trying = true;
  s.last_try = now;
  // A stored count at the int maximum stays there rather than wrapping.
  if (s.tries < 2147483647) s.tries += 1;
  if (save(s).status != StoreStatus::ok)
    return refuse(InstallPingKind::NotWrittenDown, "the install count file could not be written, so nothing was sent");

  const PostResult r = poster->post_anonymous_json(std::string(address), body);
  out.posted = true;
  out.status = r.status;

  // Reloaded instead of reusing s, so a switch or notice change saved while the post was running
  // is not overwritten.
  StoreStatus again = StoreStatus::ok;
  InstallPingState fresh = state(&again);
  // A missing document is a failure here, unlike at the first load, because the record was saved
  // just before the post.
  if (again != StoreStatus::ok)
    return refuse(InstallPingKind::NotWrittenDown, "the outcome could not be written down, so it counts as sent");
  // Clearing the mark is what lets a later attempt run after a failure. A status of 204 also sets
  // sent and ends the matter; 500 leaves sent false, so the next attempt gets past both checks.
  fresh.trying = false;
  fresh.last_status = r.status;
  const bool ok = r.status >= 200 && r.status <= 299;
  if (ok) {
    fresh.sent = true;
    fresh.sent_at = now;
  }
  if (save(fresh).status != StoreStatus::ok)
    return refuse(InstallPingKind::NotWrittenDown, "the outcome could not be written down, so it counts as sent");
  return ok ? refuse(InstallPingKind::Sent, "the install count was sent")
            : refuse(InstallPingKind::NoAnswer, "no answer yet; tried again at a later launch");
}

}  // namespace qv
