#pragma once

#include <functional>
#include <memory>
#include <string>

namespace scrivlane::shell {

// The one answer to a page's command call. Copies share the call; the first answer wins and later ones
// are ignored. When the last copy goes away unanswered, the call is rejected rather than left hanging.
// May be answered from any thread.
class Reply {
 public:
  // `send(ok, text)`: `text` is the result's JSON when `ok`, else the error text.
  using Send = std::function<void(bool ok, std::string text)>;

  Reply(std::string command, Send send);

  void ok(std::string json) const;
  void err(std::string text) const;

 private:
  struct Call;
  std::shared_ptr<Call> call_;
};

}  // namespace scrivlane::shell
