#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace scrivlane::imports {

// A web page's pictures that lie beside it or in a folder below it (`<img src="pic.png">`,
// `src="media/a%20b.jpg"`) written into the page as data URLs, so that the import stores them in
// the workspace and links them as it does a page's data pictures. Only relative paths that stay
// inside the page's folder are followed; a picture whose kind the workspace does not keep, larger
// than an image may be, unreadable, or not what its extension says keeps its address, and the
// log says why.
std::string html_with_pictures_beside(std::string_view html, const std::filesystem::path& folder);

}  // namespace scrivlane::imports
