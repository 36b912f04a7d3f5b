/*
 * Gives the chat panel fixed texts from methods that hold no state, so they can be called in any
 * order and repeatedly; send() leaves its parameter unnamed, so the typed text is not used, and it
 * reports sent as false each time.
 */
#include "app/chat.h"

namespace kiv {

std::string ChatStub::title() const { return "Ask Dovrane"; }

std::string ChatStub::subtitle() const { return "Not switched on yet"; }

std::vector<ChatLine> ChatStub::example_conversation() const {
  return {
      {0,
       "Example only. Chat is not switched on in this version, and nothing here was sent "
       "anywhere."},
      {1, "I have about two hours tonight. What should my hunter do?"},
      {2, "This is where the answer will appear, with a plan you can send to Dovrane Suite."},
  };
}

std::string ChatStub::input_hint() const { return "Type a question"; }

std::string ChatStub::send_label() const { return "Send"; }

ChatSendResult ChatStub::send(std::string_view) const {
  return {false, "Chat is not switched on yet. Nothing was sent, and nothing you typed was saved."};
}

}  // namespace kiv
