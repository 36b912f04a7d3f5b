// Everything the chat panel shows while chat is not switched on: fixed
// texts, an example conversation marked as an example, and a send that
// always refuses and keeps nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kiv {

struct ChatLine {
  int role = 0;  // 0 a notice about the chat, 1 the user's question, 2 an answer
  std::string text;
};

struct ChatSendResult {
  bool sent = false;
  std::string message;
};

class ChatStub {
 public:
  std::string title() const;
  std::string subtitle() const;
  std::vector<ChatLine> example_conversation() const;
  std::string input_hint() const;
  std::string send_label() const;
  // Refuses; the typed text is not looked at, kept or sent anywhere.
  ChatSendResult send(std::string_view text) const;
};

}  // namespace kiv
