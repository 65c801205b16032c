-- A web page's notes, as pages and pandoc's own HTML write them: a superscript link to "#fn1" in
-- the text, and a list item holding a block with the id "fn1" (pandoc reads it as a div) at the
-- end. They become footnotes in place of the link; the list items, lists and sections left empty
-- go, and so do the links back from a note to its mark.

local function target_id(link)
  local target = link.target
  if target:sub(1, 1) == '#' and #target > 1 then return target:sub(2) end
  return nil
end

local function only_element(list, tag)
  if #list == 1 and list[1].t == tag then return list[1] end
  return nil
end

local function is_marked_reference(link)
  return only_element(link.content, 'Superscript') ~= nil or link.classes:includes('footnote-ref') or
         link.attributes['role'] == 'doc-noteref'
end

-- The list items that are a single div with an id: the candidates, by id.
local function candidates(blocks)
  local found = {}
  pandoc.walk_block(pandoc.Div(blocks), {
    OrderedList = function(list)
      for _, item in ipairs(list.content) do
        local div = only_element(item, 'Div')
        if div and div.identifier ~= '' then found[div.identifier] = div end
      end
    end,
  })
  return found
end

-- The notes that the text refers to, by id, and the ids of the marks (for the links back).
local function referenced(blocks, notes)
  local used, marks = {}, {}
  local function take(link)
    local id = target_id(link)
    if id and notes[id] then
      used[id] = true
      if link.identifier ~= '' then marks[link.identifier] = true end
    end
  end
  pandoc.walk_block(pandoc.Div(blocks), {
    Superscript = function(sup)
      local link = only_element(sup.content, 'Link')
      if link then take(link) end
    end,
    Link = function(link)
      if is_marked_reference(link) then take(link) end
    end,
  })
  return used, marks
end

local function without_back_links(div, marks)
  local content = pandoc.walk_block(pandoc.Div(div.content), {
    Link = function(link)
      local id = target_id(link)
      if (id and marks[id]) or link.classes:includes('footnote-back') or link.attributes['role'] == 'doc-backlink' then
        return {}
      end
    end,
  }).content
  -- The space left before a removed link at the end of the last paragraph.
  local last = content[#content]
  if last and (last.t == 'Para' or last.t == 'Plain') then
    while #last.content > 0 and (last.content[#last.content].t == 'Space' or last.content[#last.content].t == 'SoftBreak') do
      last.content:remove(#last.content)
    end
  end
  return content
end

function Pandoc(doc)
  local notes = candidates(doc.blocks)
  if next(notes) == nil then return nil end
  local used, marks = referenced(doc.blocks, notes)
  if next(used) == nil then return nil end
  local bodies = {}
  for id in pairs(used) do bodies[id] = without_back_links(notes[id], marks) end

  local function note_for(link)
    local id = target_id(link)
    if id and bodies[id] then return pandoc.Note(bodies[id]) end
    return nil
  end
  local blocks = pandoc.walk_block(pandoc.Div(doc.blocks), {
    Superscript = function(sup)
      local link = only_element(sup.content, 'Link')
      return link and note_for(link) or nil
    end,
    Link = function(link)
      if is_marked_reference(link) then return note_for(link) end
    end,
  }).content
  -- The notes' list items leave their lists; a notes section left with its rule alone goes.
  blocks = pandoc.walk_block(pandoc.Div(blocks), {
    OrderedList = function(list)
      local kept = pandoc.List()
      for _, item in ipairs(list.content) do
        local div = only_element(item, 'Div')
        if not (div and used[div.identifier]) then kept:insert(item) end
      end
      if #kept == #list.content then return nil end
      if #kept == 0 then return {} end
      list.content = kept
      return list
    end,
  }).content
  blocks = pandoc.walk_block(pandoc.Div(blocks), {
    Div = function(div)
      for _, block in ipairs(div.content) do
        if block.t ~= 'HorizontalRule' then return nil end
      end
      if #div.content == 0 or div.classes:includes('footnotes') or div.attributes['role'] == 'doc-endnotes' then return {} end
    end,
  }).content
  return pandoc.Pandoc(blocks, doc.meta)
end
