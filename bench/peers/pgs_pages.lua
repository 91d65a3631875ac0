-- The page benchmark programs in Lua, where they fit: lua5.4 pgs_pages.lua
-- NAME prints the seconds NAME's program took (start-up excluded); with
-- --print it prints the program's output instead.
local out = {}
local function send(...)
  for _, v in ipairs({...}) do out[#out + 1] = tostring(v) end
end
local programs = {}

programs.if_loop = function()
  local x = 0
  for i = 1, 3000000 do
    if i % 3 == 0 then x = x + i % 7 else x = x - 1 end
  end
  send(x)
end

programs.case_chain = function()
  local a, b, c, d = 0, 0, 0, 0
  for i = 1, 2000000 do
    local k = i % 5
    if k == 0 then a = a + 1
    elseif k == 1 then b = b + 2
    elseif k == 2 then c = c + 3
    else d = d + k end
  end
  send(a, ' ', b, ' ', c, ' ', d)
end

programs.nested_while = function()
  local x, i = 0, 0
  while i < 1500 do
    local j = 0
    while j < 1000 do
      if (i + j) % 3 == 0 then x = x + 1 end
      j = j + 1
    end
    i = i + 1
  end
  send(x)
end

programs.fib_stack = function()
  local stack = {}
  for k = 0, 63 do stack[k] = 0 end
  stack[0] = 27
  local sp, r = 1, 0
  while sp > 0 do
    sp = sp - 1
    local n = stack[sp]
    if n < 2 then r = r + n
    else
      stack[sp] = n - 1
      stack[sp + 1] = n - 2
      sp = sp + 2
    end
  end
  send(r)
end

programs.int_arith = function()
  local h, n = 7, 0
  for i = 1, 2000000 do
    h = (h * 31 + i) % 1000003
    n = n + h // 1000 - i % 3
  end
  send(h, ' ', n)
end

programs.float_math = function()
  local sum, v, rate = 0.0, 1.0, 0.035
  for i = 1, 1000000 do
    v = v * 0.999999 + 0.000001
    sum = sum + v * 100.0 * (1.0 + rate) - i / 2000000
  end
  send(math.floor(sum + 0.5))
end

programs.array_scan = function()
  local a = {}
  for i = 0, 999999 do a[i] = i % 1000 end
  local n = 0
  for k = 1, 5 do
    for i = 0, 999999 do
      if a[i] > 500 then n = n + 1 end
    end
  end
  send(n)
end

programs.array_2d = function()
  local g = {}
  for i = 0, 499 do
    local row = {}
    for j = 0, 499 do row[j] = (i * j) % 10 end
    g[i] = row
  end
  local sum = 0
  for j = 0, 499 do
    for i = 0, 499 do sum = sum + g[i][j] end
  end
  send(sum)
end

programs.text_literal = function()
  local parts = {}
  for i = 1, 300000 do parts[#parts + 1] = 'ab' end
  send(#table.concat(parts))
end

programs.text_calls = function()
  local parts = {}
  for i = 1, 100000 do parts[#parts + 1] = tostring(i) .. ',' end
  send(#table.concat(parts))
end

programs.utility = function()
  local n = 0
  for i = 1, 300000 do
    local t = tostring(i)
    local p = string.find(t, '5', 1, true) or 0
    local u = string.sub(t, 2, 4)
    n = n + #u + p
  end
  send(n)
end

programs.format = function()
  local n = 0
  for i = 1, 100000 do
    local s = string.format('%d: %s = %.2f', i, 'premium', i / 3)
    n = n + #s
  end
  send(n)
end

programs.host_calls = function()
  local x, max = 0, math.max
  for i = 1, 1000000 do x = x + max(i % 100, 50) end
  send(x)
end

local program = programs[arg[1]]
if program == nil then os.exit(2) end
local t = os.clock()
program()
local seconds = os.clock() - t
if arg[2] == '--print' then io.write(table.concat(out)) else io.write(string.format('%.9f', seconds)) end
