-- Premium programs in Lua, written as a Lua user would write the same work:
-- a policy object holding its risks (metatable classes, an overridden
-- premium), tariff factors kept in a table that procedures change, money
-- texts with grouped digits built by functions returning strings, fields
-- of a "KEY=value;" text taken apart with string.find and string.sub, a
-- binary tree of objects walked by recursion, a recursive binary search
-- over a table of limits, claims checked by error objects caught by pcall
-- (a finally part as a pcall that raises again), ages and month ends with
-- the calendar functions of calc_dates.lua, and tables built per call for
-- functions over a list of numbers.
-- lua5.4 calc_premiums.lua WORK prints the seconds its own work took
-- (start-up excluded), a space and the work's result, which must match the
-- calculation script's output.
local work = arg[1]

-- The number functions shared with the other peers.
local numbers = dofile((arg[0]:match('(.*/)') or './') .. 'calc_numbers.lua')
local round, trunc = numbers.round, numbers.trunc

-- The calendar functions shared with the other peers.
local dates = dofile((arg[0]:match('(.*/)') or './') .. 'calc_dates.lua')
local encode_date, decode_date, inc_month, day_of_week = dates.encode_date, dates.decode_date, dates.inc_month,
  dates.day_of_week

local Risk = {}
Risk.__index = Risk

function Risk.new(code, sum, rate)
  return setmetatable({code = code, sum = sum, rate = rate}, Risk)
end

function Risk:premium()
  return self.sum * self.rate
end

local Theft = setmetatable({}, {__index = Risk})
Theft.__index = Theft

function Theft.new(code, sum, rate)
  return setmetatable(Risk.new(code, sum, rate), Theft)
end

function Theft:premium()
  return Risk.premium(self) * (1 + self.zone * 0.15)
end

local Policy = {}
Policy.__index = Policy

function Policy.new()
  return setmetatable({risks = {}, count = 0, discount = 0.0}, Policy)
end

function Policy:add(r)
  self.count = self.count + 1
  self.risks[self.count] = r
end

function Policy:total()
  local result = 0.0
  for i = 1, self.count do result = result + self.risks[i]:premium() end
  return result * (1 - self.discount)
end

function Policy:clear()
  for i = 1, self.count do self.risks[i] = nil end
  self.count = 0
end

local function pad_left(s, n)
  while #s < n do s = ' ' .. s end
  return s
end

local function pad_right(s, n)
  while #s < n do s = s .. '.' end
  return s
end

local function group(v)
  local s = tostring(v)
  local result = ''
  local k = 0
  for i = #s, 1, -1 do
    if k > 0 and k % 3 == 0 then result = ' ' .. result end
    result = s:sub(i, i) .. result
    k = k + 1
  end
  return result
end

local function money(x)
  local cents = round(x * 100)
  local result = group(cents // 100) .. ','
  if cents % 100 < 10 then result = result .. '0' end
  return result .. tostring(cents % 100)
end

local function line(name, x)
  return pad_right(name, 14) .. pad_left(money(x), 16)
end

local function insert(node, key, premium)
  if node == nil then return {key = key, premium = premium} end
  if key < node.key then
    node.left = insert(node.left, key, premium)
  elseif key > node.key then
    node.right = insert(node.right, key, premium)
  else
    node.premium = node.premium + premium
  end
  return node
end

local function tree_total(node)
  if node == nil then return 0.0 end
  return tree_total(node.left) + node.premium + tree_total(node.right)
end

local function depth(node)
  if node == nil then return 0 end
  local l, r = depth(node.left), depth(node.right)
  if l > r then return l + 1 end
  return r + 1
end

local function find(node, key)
  while node ~= nil and node.key ~= key do
    if key < node.key then node = node.left else node = node.right end
  end
  return node
end

-- Exception classes as tables whose parent a handler's test follows.
local Exception = {}
local EClaim = setmetatable({}, {__index = Exception})
local ELimit = setmetatable({}, {__index = EClaim})
local EDocument = setmetatable({}, {__index = EClaim})
local parents = {[EClaim] = Exception, [ELimit] = EClaim, [EDocument] = EClaim}

local function is_a(e, class)
  local c = e.class
  while c ~= nil do
    if c == class then return true end
    c = parents[c]
  end
  return false
end

local function age_at(birth, day)
  local by, bm, bd = decode_date(birth)
  local y, m, d = decode_date(day)
  local result = y - by
  if m < bm or (m == bm and d < bd) then result = result - 1 end
  return result
end

local function is_month_end(day)
  local _, m = decode_date(day)
  local _, m2 = decode_date(day + 1)
  return m2 ~= m
end

local function max_of(values)
  local result = values[1]
  for i = 2, #values do
    if values[i] > result then result = values[i] end
  end
  return result
end

local function weighted(values, weights)
  local result, w = 0.0, 0.0
  for i = 1, #values do
    result = result + values[i] * weights[i]
    w = w + weights[i]
  end
  return result / w
end

local runs = {
  policy_risks = function()
    local p = Policy.new()
    local total, fires = 0.0, 0
    for i = 1, 40000 do
      p.discount = (i % 4) * 0.05
      for k = 1, 1 + i % 8 do
        if k % 3 == 0 then
          local t = Theft.new('THEFT', 100000 + k * 5000, 0.004)
          t.zone = i % 5
          p:add(t)
        else
          p:add(Risk.new('FIRE' .. k, 200000 + (i % 1000) * 100, 0.0015))
        end
      end
      total = total + p:total()
      for k = 1, p.count do
        if p.risks[k].code:sub(1, 1) == 'F' then fires = fires + 1 end
      end
      p:clear()
    end
    return round(total) .. ' ' .. fires
  end,

  factor_records = function()
    local function reset(f)
      f.base, f.age, f.region, f.bonus, f.term = 1.0, 1.0, 1.0, 1.0, 1
    end
    local function apply_age(f, age)
      if age < 22 then f.age = 1.8
      elseif age < 30 then f.age = 1.3
      elseif age > 65 then f.age = 1.2
      else f.age = 1.0 end
    end
    local function apply_region(f, region)
      if region == 77 or region == 78 then f.region = 2.0
      elseif region == 47 or region == 50 then f.region = 1.6
      else f.region = 1.1 end
    end
    local function apply_bonus(f, claims, years)
      if years > 10 then years = 10 end
      f.bonus = 1 - years * 0.05 + claims * 0.2
      if f.bonus < 0.5 then f.bonus = 0.5 end
    end
    local function product(f)
      return f.base * f.age * f.region * f.bonus * f.term
    end
    local regions = {77, 50, 16, 78, 47, 66}
    local f = {}
    local total, young = 0.0, 0
    for i = 1, 300000 do
      reset(f)
      f.base = 400 + (i % 7) * 10
      f.term = 1 + i % 3
      apply_age(f, 18 + i % 60)
      apply_region(f, regions[i % 6 + 1])
      apply_bonus(f, i % 4, i % 13)
      total = total + product(f)
      if f.age > 1 then young = young + 1 end
    end
    return round(total) .. ' ' .. young
  end,

  money_text = function()
    local letters, spaces, text = 0, 0, ''
    for i = 1, 60000 do
      text = line('Risk ' .. (i % 97), (i % 5000) * 123.457 + i / 8)
      letters = letters + #text
      if text:sub(#text - 7, #text - 7) == ' ' then spaces = spaces + 1 end
    end
    return letters .. ' ' .. spaces .. ' ' .. text
  end,

  text_fields = function()
    local total, rows, names = 0.0, 0, 0
    for i = 1, 40000 do
      local text = 'AGE=' .. (18 + i % 60) .. ';SUM=' .. (100000 + (i % 90) * 10000) .. ';ZONE=' .. (i % 4) ..
        ';TERM=' .. (1 + i % 10) .. ';NAME=' .. string.upper('holder') .. i .. ';'
      local age, sum, zone, term = 0, 0.0, 0, 0
      local rest = text
      while rest:find(';', 1, true) do
        local p = rest:find(';', 1, true)
        local item = rest:sub(1, p - 1)
        rest = rest:sub(p + 1)
        local e = item:find('=', 1, true)
        local key, value = item:sub(1, e - 1), item:sub(e + 1)
        if key == 'AGE' then age = tonumber(value)
        elseif key == 'SUM' then sum = tonumber(value) + 0.0
        elseif key == 'ZONE' then zone = tonumber(value)
        elseif key == 'TERM' then term = tonumber(value)
        else names = names + #value end
      end
      total = total + sum * (0.001 + age * 0.00002) * (1 + zone * 0.1) * term
      rows = rows + 1
    end
    return round(total) .. ' ' .. rows .. ' ' .. names
  end,

  risk_tree = function()
    local root = nil
    local seed = 7
    for i = 1, 30000 do
      seed = (seed * 1103 + 12345) % 65536
      root = insert(root, seed, (i % 100) * 1.5)
    end
    local sum = 0.0
    for _ = 1, 10 do sum = sum + tree_total(root) end
    local found = 0
    for i = 0, 65535 do
      if find(root, i * 3 % 65536) ~= nil then found = found + 1 end
    end
    return round(sum) .. ' ' .. depth(root) .. ' ' .. found
  end,

  limit_search = function()
    local limits = {[0] = 1000}
    for i = 1, 999 do limits[i] = limits[i - 1] + 500 + (i % 7) * 250 end
    local function band(x, lo, hi)
      if lo >= hi then return lo end
      local mid = (lo + hi) // 2
      if limits[mid] < x then return band(x, mid + 1, hi) end
      return band(x, lo, mid)
    end
    local total = 0
    for i = 1, 300000 do
      local b = band((i * 37) % 1500000, 0, 999)
      total = (total + b * (i % 11)) % 1000003
    end
    return tostring(total)
  end,

  claim_errors = function()
    local s = {paid = 0.0, closed = 0}
    local function check(amount, docs, row)
      if amount > 9000 then error({class = ELimit, message = 'Limit exceeded in row ' .. row, code = 1}) end
      if docs < 2 then error({class = EDocument, message = 'Documents missing', code = 2 + docs}) end
      if row % 13 == 0 then error({class = Exception, message = 'Row ' .. row .. ' is locked'}) end
    end
    local function settle(amount, docs, row)
      local ok, e = pcall(function()
        check(amount, docs, row)
        s.paid = s.paid + amount
      end)
      s.closed = s.closed + 1
      if not ok then error(e, 0) end
    end
    local limits, documents, locked, letters = 0, 0, 0, 0
    for i = 1, 100000 do
      local ok, e = pcall(settle, (i % 100) * 100.5, i % 9, i)
      if not ok then
        if is_a(e, ELimit) then limits = limits + e.code
        elseif is_a(e, EDocument) then documents = documents + e.code
        else
          locked = locked + 1
          letters = letters + #e.message
        end
      end
    end
    return round(s.paid) .. ' ' .. s.closed .. ' ' .. limits .. ' ' .. documents .. ' ' .. locked .. ' ' .. letters
  end,

  policy_ages = function()
    local weekends, month_ends, days, age_sum = 0, 0, 0, 0
    for c = 0, 49999 do
      local birth = encode_date(1940 + c % 60, 1 + c % 12, 1 + c % 28)
      local start = encode_date(2020 + c % 5, 1 + (c * 7) % 12, 1 + (c * 3) % 28)
      local finish = inc_month(start, 1 + c % 24) - 1
      local age = age_at(birth, start)
      age_sum = age_sum + age
      if age >= 65 then days = days + trunc(finish - start) + 1 end
      local w = day_of_week(start)
      if w == 1 or w == 7 then weekends = weekends + 1 end
      if is_month_end(finish) then month_ends = month_ends + 1 end
    end
    return age_sum .. ' ' .. days .. ' ' .. weekends .. ' ' .. month_ends
  end,

  open_arrays = function()
    local total = 0.0
    for i = 1, 100000 do
      local a, b, c = (i % 17) * 1.5, (i % 23) * 1.25, (i % 31) * 0.75
      total = total + max_of({a, b, c, 10}) + weighted({a, b, c}, {0.5, 0.3, 0.2})
    end
    return tostring(round(total * 100))
  end,
}

local t = os.clock()
local result = runs[work]()
io.write(string.format('%.9f %s', os.clock() - t, result))
