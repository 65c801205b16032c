-- Pictures inside the document (a docx's media, an odt's Pictures, an epub's images) live only in
-- pandoc's media bag, so a link to them would lead nowhere from a note. Each becomes a data URL,
-- which the import stores in the workspace's images folder and links there instead.

local alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'
-- Two base64 characters for every 12-bit value, so that three bytes cost two look-ups.
local pairs12 = {}
for n = 0, 4095 do
  local high, low = (n >> 6) + 1, (n & 63) + 1
  pairs12[n] = alphabet:sub(high, high) .. alphabet:sub(low, low)
end

local function base64(bytes)
  local out = {}
  local whole = #bytes - #bytes % 3
  for i = 1, whole, 3 do
    local a, b, c = bytes:byte(i, i + 2)
    local n = (a << 16) | (b << 8) | c
    out[#out + 1] = pairs12[n >> 12]
    out[#out + 1] = pairs12[n & 4095]
  end
  local rest = #bytes - whole
  if rest > 0 then
    local a, b = bytes:byte(whole + 1, whole + 2)
    local n = (a << 16) | ((b or 0) << 8)
    local four = pairs12[n >> 12] .. pairs12[n & 4095]
    out[#out + 1] = four:sub(1, rest + 1) .. (rest == 1 and '==' or '=')
  end
  return table.concat(out)
end

local encoded = {}

function Image(image)
  local mime, contents = pandoc.mediabag.lookup(image.src)
  if contents == nil then return nil end
  if encoded[image.src] == nil then
    encoded[image.src] = 'data:' .. (mime or 'application/octet-stream') .. ';base64,' .. base64(contents)
  end
  image.src = encoded[image.src]
  return image
end
