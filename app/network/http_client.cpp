#include "app/network/http_client.h"

#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "app/network/transfer.h"

namespace scrivlane::network {

namespace {

// While transfers run, waits at most this long for network activity (libcurl shortens the wait for
// its own timers). With none running it waits for a sender's wake-up, which curl keeps until the next
// wait if it comes early: an idle client must not wake its thread every second.
constexpr int kPollMilliseconds = 1000;
constexpr int kIdleWaitMilliseconds = std::numeric_limits<int>::max();

struct MultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

struct Running {
  std::unique_ptr<Transfer> transfer;
  HttpDone done;
};

}  // namespace

struct HttpClient::State {
  std::unique_ptr<CURLM, MultiCleanup> multi;
  // Handed from senders to the client's thread.
  std::mutex mutex;
  std::vector<Running> incoming;
  bool stopping = false;
  std::thread thread;

  void loop();
};

void HttpClient::State::loop() {
  std::vector<Running> running;
  const auto remove = [&](CURL* easy) {
    for (auto it = running.begin(); it != running.end(); ++it) {
      if (it->transfer->easy.get() != easy) continue;
      Running ended = std::move(*it);
      running.erase(it);
      curl_multi_remove_handle(multi.get(), easy);
      return ended;
    }
    return Running{};
  };
  for (;;) {
    std::vector<Running> arrived;
    bool stop = false;
    {
      std::lock_guard lock(mutex);
      arrived.swap(incoming);
      stop = stopping;
    }
    for (Running& item : arrived) {
      if (curl_multi_add_handle(multi.get(), item.transfer->easy.get()) == CURLM_OK) {
        running.push_back(std::move(item));
      } else {
        item.done(Err{HttpError{HttpErrorKind::Builder, item.transfer->url}});
      }
    }
    if (stop) break;
    int still_running = 0;
    curl_multi_perform(multi.get(), &still_running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      const CURLcode code = message->data.result;
      Running ended = remove(message->easy_handle);
      if (ended.done) ended.done(finish_transfer(*ended.transfer, code));
    }
    curl_multi_poll(multi.get(), nullptr, 0, running.empty() ? kIdleWaitMilliseconds : kPollMilliseconds, nullptr);
  }
  for (Running& item : running) {
    curl_multi_remove_handle(multi.get(), item.transfer->easy.get());
    item.done(Err{HttpError{HttpErrorKind::Send, item.transfer->url}});
  }
}

std::unique_ptr<HttpClient> HttpClient::create() {
  if (!curl_ready()) return nullptr;
  auto state = std::make_unique<State>();
  state->multi.reset(curl_multi_init());
  if (state->multi == nullptr) return nullptr;
  State* raw = state.get();
  state->thread = std::thread([raw] { raw->loop(); });
  return std::unique_ptr<HttpClient>(new HttpClient(std::move(state)));
}

HttpClient::HttpClient(std::unique_ptr<State> state) : state_(std::move(state)) {}

HttpClient::~HttpClient() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  curl_multi_wakeup(state_->multi.get());
  state_->thread.join();
}

void HttpClient::send(const HttpRequest& request, HttpDone done) {
  std::unique_ptr<Transfer> transfer = start_transfer(request);
  if (transfer == nullptr) {
    done(Err{HttpError{HttpErrorKind::Builder, request.url}});
    return;
  }
  {
    std::lock_guard lock(state_->mutex);
    state_->incoming.push_back(Running{std::move(transfer), std::move(done)});
  }
  curl_multi_wakeup(state_->multi.get());
}

HttpClient* shared_http_client() {
  static HttpClient* const client = HttpClient::create().release();
  return client;
}

}  // namespace scrivlane::network
