#pragma once

#include <string>

#include "url/url.h"

namespace scrivlane::url {

// The href of a URL whose path is already serialised.
std::string serialize(const Url& url);

}  // namespace scrivlane::url
