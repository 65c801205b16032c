-- Divs and spans carry only attributes (an EPUB's chapter sections, a document's custom styles);
-- the Markdown writer would keep them as raw HTML tags, which imported notes do not show. Their
-- content is kept in their place.

function Div(div)
  return div.content
end

function Span(span)
  return span.content
end
