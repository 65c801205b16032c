#include "app/network/http.h"

#include "app/network/transfer.h"

namespace scrivlane::network {

std::string message(const HttpError& error) {
  switch (error.kind) {
    case HttpErrorKind::Builder: return "builder error";
    case HttpErrorKind::Send: return "error sending request for url (" + error.url + ")";
    case HttpErrorKind::Redirect: return "error following redirect for url (" + error.url + ")";
    case HttpErrorKind::Body: return "request or response body error";
  }
  return "builder error";
}

HttpOutcome perform(const HttpRequest& request) {
  std::unique_ptr<Transfer> transfer = start_transfer(request);
  if (transfer == nullptr) return Err{HttpError{HttpErrorKind::Builder, request.url}};
  return finish_transfer(*transfer, curl_easy_perform(transfer->easy.get()));
}

}  // namespace scrivlane::network
