-- Divs and spans carry only attributes (an EPUB's chapter sections, a document's custom styles);
-- the Markdown writer would keep them as raw HTML tags, which imported notes do not show. Their
-- content is kept in their place.

function Div(div)
  return div.content
end

function Span(span)
  -- A note that our OpenDocument reading hands over in its place in the text.
  if span.classes:includes('scrivlane-note') then return pandoc.Note({ pandoc.Para(span.content) }) end
  return span.content
end

-- pandoc's own HTML and EPUB mark highlighted code with the class "sourceCode" before its language;
-- the writer would take that class as the language, and the note's code would go unhighlighted.
function CodeBlock(block)
  block.classes = block.classes:filter(function(class) return class ~= 'sourceCode' end)
  return block
end
