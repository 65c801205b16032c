-- What pandoc 2.17's RTF reader leaves flat or puts in the wrong place.
--
-- Typed list items of an RTF (see rtf_with_typed_lists) arrive as paragraphs that begin with
-- U+E000, then U+E010 plus their level, then U+E020 (numbered) or U+E021 (bulleted). Runs of them
-- become nested lists here: pandoc 2.17's RTF reader ends a declared list where a nested level
-- ends and pulls a list just before a table into the table's first cell, so the lists are not left
-- to it.

local START = utf8.char(0xE000)

local function item_of(block)
  if block.t ~= 'Para' and block.t ~= 'Plain' then return nil end
  local first = block.content[1]
  if not first or first.t ~= 'Str' or first.text:sub(1, #START) ~= START then return nil end
  local codes = {}
  for _, code in utf8.codes(first.text) do
    codes[#codes + 1] = code
    if #codes == 3 then break end
  end
  if #codes < 3 then return nil end
  local rest = first.text:sub(utf8.offset(first.text, 4))
  local inlines = block.content:clone()
  if rest == '' then inlines:remove(1) else inlines[1] = pandoc.Str(rest) end
  return { level = codes[2] - 0xE010, numbered = codes[3] == 0xE020, block = pandoc.Plain(inlines) }
end

-- The list that starts at items[i], at its level; returns it and the index after it.
local function list_from(items, i)
  local level, numbered = items[i].level, items[i].numbered
  local entries = {}
  while i <= #items and items[i].level >= level do
    local item = items[i]
    if item.level > level then
      local nested
      nested, i = list_from(items, i)
      if #entries == 0 then entries[1] = {} end
      table.insert(entries[#entries], nested)
    elseif item.numbered ~= numbered then
      break
    else
      entries[#entries + 1] = { item.block }
      i = i + 1
    end
  end
  return numbered and pandoc.OrderedList(entries) or pandoc.BulletList(entries), i
end

-- The reader holds a table back until a paragraph with text ends; when the next paragraph holds a
-- note, the note's own paragraph ends first and the table lands inside the note. No note of an
-- RTF begins with a table, so such tables go back before the paragraph.
local function tables_out_of_notes(block)
  local moved = pandoc.List()
  local fixed = pandoc.walk_block(block, {
    Note = function(note)
      local content = pandoc.List(note.content)
      while #content > 0 and content[1].t == 'Table' do moved:insert(content:remove(1)) end
      note.content = content
      return note
    end,
  })
  return moved, fixed
end

function Blocks(blocks)
  local out, run = pandoc.List(), {}
  local function flush()
    local i = 1
    while i <= #run do
      local list
      list, i = list_from(run, i)
      out:insert(list)
    end
    run = {}
  end
  for _, original in ipairs(blocks) do
    local moved, block = tables_out_of_notes(original)
    if #moved > 0 then
      flush()
      out:extend(moved)
    end
    local item = item_of(block)
    if item then
      run[#run + 1] = item
    else
      flush()
      out:insert(block)
    end
  end
  flush()
  return out
end

-- RTF marks no header row, so pandoc's reader gives each table an empty one, written as a blank row
-- above the real first row: the first row becomes the header.
local function blank_row(row)
  for _, cell in ipairs(row.cells) do
    if pandoc.utils.stringify(cell.contents) ~= '' then return false end
  end
  return true
end

function Table(table_block)
  local head = table_block.head.rows
  local body = table_block.bodies[1]
  for _, row in ipairs(head) do
    if not blank_row(row) then return nil end
  end
  if not body or #body.body < 2 then return nil end
  table_block.head.rows = { body.body:remove(1) }
  return table_block
end
