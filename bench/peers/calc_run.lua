-- The calculation engine's run benchmarks in Lua, written as a Lua user
-- would write the same premium calculations: lua5.4 calc_run.lua WORK prints
-- the seconds its own work took (start-up excluded), a space and the work's
-- result, which must match the calculation script's output.
local work = arg[1]
local floor = math.floor

-- Half away from zero; the works avoid exact halves, where rounding rules differ.
local function round(x)
  if x >= 0 then return floor(x + 0.5) end
  return -floor(-x + 0.5)
end

local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end

-- The script's var parameter comes back as a second result.
local function accumulate(total, step, n)
  return total + step, n % 3
end

local runs = {
  for_case = function()
    local total, band = 0, 0
    for i = 1, 3000000 do
      if i % 3 == 0 then band = 1
      elseif i % 5 == 0 then band = 2
      else band = 3 end
      if band == 1 then total = total + 10
      elseif band == 2 then total = total + 25
      else total = total - 1 end
    end
    return tostring(total)
  end,
  while_nested = function()
    local i, sum = 0, 0
    while i < 2000 do
      local j = 0
      while j < 2000 do
        sum = sum + (i * j) % 7
        j = j + 1
      end
      i = i + 1
    end
    return tostring(sum)
  end,
  fib = function()
    return tostring(fib(27))
  end,
  calls = function()
    local total, k, r = 0, 0, 0
    for i = 1, 1000000 do
      total, r = accumulate(total, i % 5, i)
      k = k + r
    end
    return total .. ' ' .. k
  end,
  float_round = function()
    local sum = 0.0
    for i = 1, 1000000 do
      local premium = (i % 997) * 1.13 + 12.37
      premium = premium * 0.93 / 1.17
      sum = sum + round(premium * 100) / 100
    end
    return tostring(round(sum))
  end,
  append = function()
    local parts = {}
    for i = 1, 100000 do
      parts[#parts + 1] = tostring(i)
      parts[#parts + 1] = ','
    end
    return tostring(#table.concat(parts))
  end,
}
local t = os.clock()
local result = runs[work]()
io.write(string.format('%.9f %s', os.clock() - t, result))
