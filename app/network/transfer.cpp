#include "app/network/transfer.h"

#include <charconv>
#include <string_view>

namespace scrivlane::network {
namespace {

constexpr long kMaxRedirects = 10;

bool is_success(long status) { return status >= 200 && status <= 299; }
bool is_redirect(long status) { return status >= 300 && status <= 399; }

// Follows the status line and the end of each header block; a followed redirect starts a new one.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    const std::size_t space = line.find(' ');
    long status = 0;
    if (space != std::string_view::npos) std::from_chars(line.data() + space + 1, line.data() + line.size(), status);
    transfer.status = status;
    transfer.headers_done = false;
  } else if (line == "\r\n" || line == "\n") {
    // An interim answer (100 Continue) is followed by the real one.
    if (transfer.status >= 200) transfer.headers_done = true;
  }
  return line.size();
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // The body of a redirect that is being followed is skipped by libcurl's own reading.
  if (is_redirect(transfer.status)) return length;
  if (!is_success(transfer.status)) {
    transfer.left_unread = true;
    return 0;
  }
  if (transfer.body.size() + length > kMaxBody) {
    transfer.too_large = true;
    return 0;
  }
  transfer.body.append(data, length);
  return length;
}

}  // namespace

bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

std::unique_ptr<Transfer> start_transfer(const HttpRequest& request) {
  if (!curl_ready()) return nullptr;
  auto transfer = std::make_unique<Transfer>();
  transfer->url = request.url;
  transfer->easy.reset(curl_easy_init());
  CURL* easy = transfer->easy.get();
  if (easy == nullptr) return nullptr;

  for (const std::string& header : request.headers) {
    // Appending answers the list's head, which is the same one once the list has an entry.
    curl_slist* head = curl_slist_append(transfer->headers.get(), header.c_str());
    if (head == nullptr) return nullptr;
    if (transfer->headers == nullptr) transfer->headers.reset(head);
  }
  // A redirect may go from http to https, never the other way.
  const bool secure = request.url.starts_with("https:");
  bool ok = curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https") == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count())) == CURLE_OK &&
            // Signals cannot interrupt a resolver on a thread that is not the main one.
            curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers.get()) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get()) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get()) == CURLE_OK;
  if (ok && request.user_agent) ok = curl_easy_setopt(easy, CURLOPT_USERAGENT, request.user_agent->c_str()) == CURLE_OK;
  if (ok && request.fresh_connection) {
    ok = curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK;
  }
  if (ok && request.method == Method::Post) {
    ok = curl_easy_setopt(easy, CURLOPT_POST, 1L) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.body.c_str()) == CURLE_OK;
  }
  if (!ok) return nullptr;
  return transfer;
}

HttpOutcome finish_transfer(Transfer& transfer, CURLcode code) {
  const auto fail = [&](HttpErrorKind kind) -> HttpOutcome { return Err{HttpError{kind, transfer.url}}; };
  if (transfer.too_large) return fail(HttpErrorKind::Body);
  if (code == CURLE_OK || transfer.left_unread) {
    if (!is_success(transfer.status)) transfer.body.clear();
    return HttpResponse{transfer.status, std::move(transfer.body)};
  }
  // The 3xx whose header block ended was being followed: what failed belongs to the next request.
  const bool at_redirect = transfer.headers_done && is_redirect(transfer.status);
  if (code == CURLE_TOO_MANY_REDIRECTS || (code == CURLE_UNSUPPORTED_PROTOCOL && at_redirect)) {
    return fail(HttpErrorKind::Redirect);
  }
  if (transfer.headers_done && !at_redirect) {
    // An error status is an answer whatever became of its body, which is never read.
    if (!is_success(transfer.status)) return HttpResponse{transfer.status, {}};
    return fail(HttpErrorKind::Body);
  }
  return fail(HttpErrorKind::Send);
}

}  // namespace scrivlane::network
