-- Keeps every table a pipe table. The Markdown writer falls back to raw HTML for a table with a cell
-- it cannot write on one line (several paragraphs, a list, a spanning cell, a second header row), and
-- raw HTML is dropped from imported notes, so such a table would vanish. Each cell's blocks become
-- one line of inlines instead, and spans become empty cells.

local flatten_blocks

local function one_line(inlines)
  return pandoc.List(inlines):map(function(inline)
    if inline.t == 'SoftBreak' or inline.t == 'LineBreak' then return pandoc.Space() end
    return inline
  end)
end

local function join(parts, separator)
  local out = pandoc.List()
  for _, part in ipairs(parts) do
    if #part > 0 then
      if #out > 0 then out:extend(separator) end
      out:extend(part)
    end
  end
  return out
end

-- A new list: pandoc.List(t) marks t itself as a list, so extending it would grow the head.
local function rows_of(table_block)
  local rows = pandoc.List()
  rows:extend(table_block.head.rows)
  for _, body in ipairs(table_block.bodies) do
    rows:extend(body.head)
    rows:extend(body.body)
  end
  rows:extend(table_block.foot.rows)
  return rows
end

local function flatten_block(block)
  local t = block.t
  if t == 'Plain' or t == 'Para' or t == 'Header' then return one_line(block.content) end
  if t == 'LineBlock' then return join(block.content:map(one_line), { pandoc.Space() }) end
  if t == 'CodeBlock' then return { pandoc.Code((block.text:gsub('\n', ' '))) } end
  if t == 'BlockQuote' or t == 'Div' then return flatten_blocks(block.content) end
  if t == 'BulletList' or t == 'OrderedList' then
    local items = pandoc.List()
    for i, item in ipairs(block.content) do
      local marker = t == 'BulletList' and '•' or (tostring((block.start or 1) + i - 1) .. '.')
      local line = pandoc.List({ pandoc.Str(marker), pandoc.Space() })
      line:extend(flatten_blocks(item))
      items:insert(line)
    end
    return join(items, { pandoc.Space() })
  end
  if t == 'DefinitionList' then
    local items = pandoc.List()
    for _, entry in ipairs(block.content) do
      local line = pandoc.List(one_line(entry[1]))
      line:insert(pandoc.Str(':'))
      for _, definition in ipairs(entry[2]) do
        line:insert(pandoc.Space())
        line:extend(flatten_blocks(definition))
      end
      items:insert(line)
    end
    return join(items, { pandoc.Str(';'), pandoc.Space() })
  end
  if t == 'Table' then
    local rows = pandoc.List()
    for _, row in ipairs(rows_of(block)) do
      rows:insert(join(pandoc.List(row.cells):map(function(cell) return flatten_blocks(cell.contents) end),
        { pandoc.Str(';'), pandoc.Space() }))
    end
    return join(rows, { pandoc.Space(), pandoc.Str('/'), pandoc.Space() })
  end
  return {}
end

flatten_blocks = function(blocks)
  return join(pandoc.List(blocks):map(flatten_block), { pandoc.Space() })
end

local function plain_cell(inlines)
  return pandoc.Cell({ pandoc.Plain(inlines) })
end

-- Rows with every span written out as empty cells, so that each row has one cell per column.
local function unspanned(rows, columns)
  local below = {} -- column -> rows that a cell above still covers
  local out = pandoc.List()
  for _, row in ipairs(rows) do
    local cells = pandoc.List()
    local column = 1
    local function fill_covered()
      while (below[column] or 0) > 0 do
        below[column] = below[column] - 1
        cells:insert(plain_cell({}))
        column = column + 1
      end
    end
    for _, cell in ipairs(row.cells) do
      fill_covered()
      cells:insert(plain_cell(flatten_blocks(cell.contents)))
      for k = 0, cell.col_span - 1 do
        if k > 0 then cells:insert(plain_cell({})) end
        if cell.row_span > 1 then below[column + k] = cell.row_span - 1 end
      end
      column = column + cell.col_span
    end
    fill_covered()
    while #cells < columns do cells:insert(plain_cell({})) end
    out:insert(pandoc.Row(cells))
  end
  return out
end

-- A table the writer can keep as a pipe table as it is: one header row at most, no spans, and
-- every cell a single line of text. Most tables are; they are left alone, which keeps large ones cheap.
local function simple_cell(cell)
  if cell.row_span ~= 1 or cell.col_span ~= 1 or #cell.contents > 1 then return false end
  local block = cell.contents[1]
  if block == nil then return true end
  if block.t ~= 'Plain' and block.t ~= 'Para' then return false end
  for _, inline in ipairs(block.content) do
    if inline.t == 'LineBreak' or inline.t == 'SoftBreak' then return false end
  end
  return true
end

local function simple(t)
  if #t.head.rows > 1 or #t.foot.rows > 0 or #t.bodies > 1 then return false end
  for _, row in ipairs(rows_of(t)) do
    for _, cell in ipairs(row.cells) do
      if not simple_cell(cell) then return false end
    end
  end
  return true
end

function Table(t)
  if simple(t) then return nil end
  local columns = #t.colspecs
  local rows = unspanned(rows_of(t), columns)
  local head = pandoc.List()
  if #t.head.rows > 0 then head:insert(rows:remove(1)) end
  t.head = pandoc.TableHead(head)
  t.bodies = { { attr = pandoc.Attr(), row_head_columns = 0, head = {}, body = rows } }
  t.foot = pandoc.TableFoot()
  return t
end
