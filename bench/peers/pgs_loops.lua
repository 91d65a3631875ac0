-- The page engine's loop benchmarks in Lua: lua5.4 pgs_loops.lua WORK
-- prints the seconds its own loop took (start-up excluded).
local work = arg[1]
local max, len = math.max, string.len
local runs = {
  ['for'] = function()
    local x = 0
    for i = 1, 10000000 do x = x + i % 7 end
    return x
  end,
  ['while'] = function()
    local i = 0
    while i < 10000000 do i = i + 1 end
    return i
  end,
  append = function()
    local s = ''
    for i = 1, 20000 do s = s .. 'ab' end
    return #s
  end,
  native = function()
    local x = 0
    for i = 1, 1000000 do x = max(i, 5) end
    return x
  end,
  length = function()
    local s, x = 'policy premium', 0
    for i = 1, 1000000 do x = len(s) end
    return x
  end,
  rows = function()
    local rows, out = {}, {}
    for i = 0, 9999 do rows[i] = 'policy no. ' .. i end
    for i = 0, 9999 do out[#out + 1] = rows[i] .. '\r\n' end
    return #table.concat(out)
  end,
}
local t = os.clock()
runs[work]()
io.write(string.format('%.9f', os.clock() - t))
