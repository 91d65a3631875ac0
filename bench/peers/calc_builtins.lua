-- The calculation engine's built-in function benchmarks in Lua, with the
-- standard library a Lua user would call for the same work:
-- lua5.4 calc_builtins.lua WORK prints the seconds its own work took
-- (start-up excluded), a space and the work's result, which must match the
-- calculation script's output.
local work = arg[1]
local sqrt, max, floor = math.sqrt, math.max, math.floor
local find = string.find

local runs = {
  builtin_math = function()
    local x = 0.0
    for i = 1, 1000000 do
      x = x + sqrt(i) + max(i, 0.5)
    end
    return tostring(floor(x / 1000))
  end,
  builtin_strings = function()
    local n = 0
    for i = 1, 1000000 do
      local s = tostring(i)
      n = n + #s + (find(s, '9', 1, true) or 0)
    end
    return tostring(n)
  end,
}
-- HostF(x) of the host unit "Test" is max(x, 0.5): the same work.
runs.host_function = runs.builtin_math
local t = os.clock()
local result = runs[work]()
io.write(string.format('%.9f %s', os.clock() - t, result))
