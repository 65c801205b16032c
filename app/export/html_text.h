#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace scrivlane::exporting {

// Text made safe as element content or a double-quoted attribute value: & < > " become entities;
// every other character, apostrophes included, is copied.
std::string escape_html(std::string_view text);

// Style sheet or script text made safe inside its <style> or <script> element: every "</" becomes
// "<\/", so no text can close the element early ("\/" reads as "/" in CSS and in JS strings).
std::string escape_embedded(std::string_view text);

// The text of the first `tag` element of `html` (`lower` is html with ASCII letters lower-cased):
// the opening tag is found without regard to case, its closing tag as written in lower case.
// Inner tags stay; the common entities are decoded once; trimmed. None when either tag is missing.
std::optional<std::string> first_tag_text(std::string_view html, std::string_view lower, std::string_view tag);

// Characters outside tags ('<' opens one, '>' closes it), counted in code points.
std::size_t characters_outside_tags(std::string_view html);

}  // namespace scrivlane::exporting
