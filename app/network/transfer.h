#pragma once

// The libcurl side of one exchange, shared by the blocking `perform` and the asynchronous client:
// setting up an easy handle from a request and reading its outcome once the transfer has ended.

#include <curl/curl.h>

#include <memory>
#include <string>

#include "app/network/http.h"

namespace scrivlane::network {

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct HeaderListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Lives on the heap: the handle's callbacks point at it until the transfer ends.
struct Transfer {
  std::string url;
  std::unique_ptr<CURL, EasyCleanup> easy;
  std::unique_ptr<curl_slist, HeaderListFree> headers;
  // The status of the response being received and whether its header block has ended.
  long status = 0;
  bool headers_done = false;
  // A body that is not read (the status is not 2xx), or one over the limit.
  bool left_unread = false;
  bool too_large = false;
  std::string body;
};

// libcurl's process-wide set-up, done once; false when it failed.
bool curl_ready();

// Null when libcurl cannot set up the transfer (the builder error).
std::unique_ptr<Transfer> start_transfer(const HttpRequest& request);

// The outcome of a transfer that libcurl ended with `code`.
HttpOutcome finish_transfer(Transfer& transfer, CURLcode code);

}  // namespace scrivlane::network
