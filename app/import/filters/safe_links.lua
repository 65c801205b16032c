-- An imported note keeps the text of a link whose target could run code when followed
-- (javascript:, vbscript:, data:, ...), and an image only from the web, a data image or a path.

-- The scheme as a browser would find it: percent escapes decoded, and spaces and control characters
-- (which browsers strip or skip) removed, so ' %20Java\tScript:' counts as javascript.
local function scheme(target)
  local plain = target:gsub('%%(%x%x)', function(hex) return string.char(tonumber(hex, 16)) end)
  plain = plain:gsub('[%c%s]', '')
  return plain:match('^([%a][%w+.-]*):')
end

local link_schemes = { http = true, https = true, mailto = true, ftp = true, tel = true }

function Link(link)
  local s = scheme(link.target)
  if s and not link_schemes[s:lower()] then return link.content end
end

function Image(image)
  local s = scheme(image.src)
  if s == nil or s:lower() == 'http' or s:lower() == 'https' then return nil end
  if s:lower() == 'data' and image.src:lower():match('^%s*data:image/') then return nil end
  return image.caption
end
