#include "md/figure.h"

#include <string_view>

#include "md/unicode_space.h"

namespace scrivlane::md {

void rewrite_figure(std::string& html) {
  std::string_view h = html;
  if (!h.starts_with("<p>") || h.size() <= 3) return;
  const bool final_newline = h.ends_with('\n');
  std::string_view body = h.substr(3, h.size() - 3 - (final_newline ? 1 : 0));
  if (!body.ends_with("</p>") || body.size() < 4) return;
  const std::string_view inner = trim_white_space(body.substr(0, body.size() - 4));
  if (!inner.starts_with("<img ") || !inner.ends_with("/>") || inner.size() < 7) return;
  const std::string_view attrs = inner.substr(5, inner.size() - 7);
  if (attrs.find("<img") != std::string_view::npos) return;
  const std::size_t title_at = attrs.find(" title=\"");
  if (title_at == std::string_view::npos) return;
  const std::size_t title_start = title_at + 8;
  const std::size_t title_end = attrs.find('"', title_start);
  if (title_end == std::string_view::npos) return;

  std::string figure;
  figure.reserve(html.size() + 40);
  figure.append("<figure><img ").append(attrs).append("/><figcaption>");
  figure.append(attrs.substr(title_start, title_end - title_start)).append("</figcaption></figure>");
  if (final_newline) figure.push_back('\n');
  html = std::move(figure);
}

}  // namespace scrivlane::md
