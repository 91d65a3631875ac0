-- Tariff-author programs in Lua, written as a Lua user would write the same
-- work: products as metatable classes chosen from a table of classes (the
-- script's class references), with getter and setter methods in place of
-- properties, a small tariff language read item by item, names
-- sorted and searched in a table, errors wrapped at each level as new error
-- objects caught by pcall, age bands as if chains over ranges, records as
-- tables copied where the script copies them, a tree of groups and risks
-- told apart by their metatables, premiums split into kopeck instalments
-- and policy terms counted in months with the calendar functions of
-- calc_dates.lua, and a tariff grid interpolated through getter methods.
-- lua5.4 calc_products.lua WORK prints the seconds its own work took
-- (start-up excluded), a space and the work's result, which must match the
-- calculation script's output.
local work = arg[1]

-- The number functions shared with the other peers.
local numbers = dofile((arg[0]:match('(.*/)') or './') .. 'calc_numbers.lua')
local round, trunc, frac = numbers.round, numbers.trunc, numbers.frac

-- The calendar functions shared with the other peers.
local dates = dofile((arg[0]:match('(.*/)') or './') .. 'calc_dates.lua')
local encode_date, decode_date, inc_month, day_of_week, is_leap, days_in_month = dates.encode_date,
  dates.decode_date, dates.inc_month, dates.day_of_week, dates.is_leap, dates.days_in_month

local runs = {}
do
  local function age_factor(age)
    if age >= 0 and age <= 17 then return 0.6
    elseif age >= 18 and age <= 21 then return 1.8
    elseif age >= 22 and age <= 24 then return 1.5
    elseif age >= 25 and age <= 29 then return 1.2
    elseif age >= 30 and age <= 44 then return 1.0
    elseif age >= 45 and age <= 59 then return 1.1
    elseif age >= 60 and age <= 69 then return 1.4
    end
    return 1.9
  end

  local function power_band(hp)
    if hp >= 0 and hp <= 50 then return 1
    elseif hp >= 51 and hp <= 70 then return 2
    elseif hp >= 71 and hp <= 100 then return 3
    elseif hp >= 101 and hp <= 120 then return 4
    elseif hp >= 121 and hp <= 150 then return 5
    end
    return 6
  end

  runs.age_bands = function()
    local total, bands = 0.0, 0
    for i = 1, 400000 do
      local age = 16 + (i * 7) % 70
      local hp = 40 + (i * 13) % 200
      local region = (i * 3) % 90
      local months = 1 + i % 12
      local band = power_band(hp)
      bands = bands + band
      local k
      if band == 1 or band == 2 then k = 0.6 + band * 0.2
      elseif band == 3 then k = 1.1
      elseif band == 4 or band == 5 then k = 1.2 + (band - 4) * 0.2
      else k = 1.6 end
      if region == 77 or region == 50 then k = k * 1.8
      elseif region == 78 or region == 47 then k = k * 1.6
      elseif (region >= 1 and region <= 9) or (region >= 11 and region <= 19) then k = k * 1.1
      elseif region >= 60 and region <= 69 then k = k * 0.9 end
      if months >= 1 and months <= 3 then k = k * 0.5
      elseif months == 4 or months == 5 then k = k * 0.65
      elseif months >= 6 and months <= 9 then k = k * (0.7 + (months - 6) * 0.1) end
      total = total + 2000 * k * age_factor(age)
    end
    return round(total) .. ' ' .. bands
  end
end
do
  local Node = {}
  local Group = {parent = Node}
  local Risk = {parent = Node}
  local Deductible = {parent = Risk}
  for _, c in ipairs({Node, Group, Risk, Deductible}) do c.__index = c end

  local function is_a(n, cls)
    local c = getmetatable(n)
    while c do
      if c == cls then return true end
      c = c.parent
    end
    return false
  end

  function Group:add(n)
    n.next = self.first
    self.first = n
  end

  local function build(depth, seed)
    if depth == 0 then
      local r
      if seed % 3 == 0 then
        r = setmetatable({amount = 100 + seed % 7 * 50}, Deductible)
      else
        r = setmetatable({}, Risk)
      end
      r.name = 'R' .. seed
      r.sum = 10000 + (seed % 13) * 2500
      r.rate = 0.002 + (seed % 5) * 0.001
      return r
    end
    local g = setmetatable({name = 'G' .. depth, limit = 40000 * depth}, Group)
    for k = 1, 3 do g:add(build(depth - 1, seed * 3 + k)) end
    return g
  end

  local function premium(n)
    if is_a(n, Group) then
      local result = 0.0
      local c = n.first
      while c do
        result = result + premium(c)
        c = c.next
      end
      if result > n.limit then result = n.limit end
      return result
    elseif is_a(n, Deductible) then
      local p = n.sum * n.rate - n.amount * 0.1
      if p < 0 then p = 0 end
      return p
    end
    return n.sum * n.rate
  end

  local function count_risks(n)
    if is_a(n, Risk) then return 1 end
    local result, c = 0, n.first
    while c do
      result = result + count_risks(c)
      c = c.next
    end
    return result
  end

  runs.cover_tree = function()
    local root = build(7, 1)
    local total, risks = 0.0, 0
    for _ = 1, 40 do
      total = total + premium(root)
      risks = risks + count_risks(root)
    end
    return round(total * 100) .. ' ' .. risks
  end
end
do
  -- Error classes as tables with a parent link; is_a walks the chain.
  local Exception = {}
  local ERate = {parent = Exception}
  local ERateMissing = {parent = ERate}
  local ECalc = {parent = Exception}

  local function is_a(e, cls)
    local c = e.class
    while c do
      if c == cls then return true end
      c = c.parent
    end
    return false
  end

  local function rate_error(cls, msg, code, row)
    return {class = cls, message = msg, code = code, row = row}
  end

  local function calc_error(stage, cause, code)
    return {class = ECalc, message = stage .. ': ' .. cause, stage = stage, cause = cause, cause_code = code}
  end

  local opened, closed = 0, 0

  local function rate_for(row)
    if row % 11 == 0 then error(rate_error(ERateMissing, 'No rate', 404, row)) end
    if row % 17 == 0 then error(rate_error(ERate, 'Rate out of range', 422, row)) end
    return 0.01 + (row % 23) * 0.001
  end

  local function stage1(row, sum)
    opened = opened + 1
    local ok, result = pcall(function()
      local ok2, r = pcall(rate_for, row)
      if ok2 then return sum * r end
      if is_a(r, ERateMissing) then
        if row % 2 == 0 then return sum * 0.02 end
        error(calc_error('rate', r.message, r.code))
      end
      error(r)
    end)
    closed = closed + 1
    if not ok then error(result) end
    return result
  end

  local function stage2(row, sum)
    local ok, result = pcall(function()
      local r = stage1(row, sum)
      if r > 900 then error({class = Exception, message = 'Premium too high'}) end
      return r
    end)
    if ok then return result end
    local e = result
    if is_a(e, ECalc) then error(calc_error('premium', e.message, e.cause_code + 1)) end
    if is_a(e, ERate) then error(calc_error('premium', e.message .. ' in row ' .. e.row, e.code)) end
    error(e)
  end

  runs.error_wrap = function()
    local failures, codes, letters, total = 0, 0, 0, 0.0
    for i = 1, 40000 do
      local ok, r = pcall(stage2, i, 1000 + (i % 97) * 500)
      if ok then
        total = total + r
      elseif is_a(r, ECalc) then
        failures = failures + 1
        codes = codes + r.cause_code
        letters = letters + #r.message + #r.stage
      else
        letters = letters + #r.message
      end
    end
    return round(total) .. ' ' .. failures .. ' ' .. codes .. ' ' .. letters .. ' ' .. opened .. ' ' .. closed
  end
end
do
  local function kopecks(x)
    return round(x * 100)
  end

  local function money_text(k)
    local r, c = k // 100, k % 100
    local result = r .. ','
    if c < 10 then result = result .. '0' end
    return result .. c
  end

  local function split_text(premium, parts)
    local total = kopecks(premium)
    local share = trunc(total / parts)
    local result = ''
    for _ = 1, parts - 1 do result = result .. money_text(share) .. ';' end
    local last = total - share * (parts - 1)
    return result .. money_text(last), last
  end

  runs.instalments = function()
    local last_sum, chars, fracs, ints, s = 0, 0, 0, 0, ''
    for i = 1, 30000 do
      local premium = 1000 + (i % 997) * 13.37 + (i % 7) / 3
      local rub = trunc(premium)
      if frac(premium) >= 0.5 then fracs = fracs + 1 end
      ints = (ints + rub % 1000) % 1000003
      local last
      s, last = split_text(premium, 1 + i % 12)
      last_sum = (last_sum + last) % 1000003
      chars = chars + #s + (s:find(';', 1, true) or 0)
    end
    return last_sum .. ' ' .. chars .. ' ' .. fracs .. ' ' .. ints .. ' ' .. s
  end
end
do
  local function months_between(d1, d2)
    local y1, m1, dd1 = decode_date(d1)
    local y2, m2, dd2 = decode_date(d2)
    local result = (y2 - y1) * 12 + m2 - m1
    if dd2 < dd1 then result = result - 1 end
    return result
  end

  local function short_term_factor(months)
    if months == 0 then return 0.2
    elseif months == 1 then return 0.3
    elseif months >= 2 and months <= 3 then return 0.4 + (months - 2) * 0.1
    elseif months >= 4 and months <= 8 then return 0.6 + (months - 4) * 0.05
    elseif months >= 9 and months <= 11 then return 0.85 + (months - 9) * 0.05
    end
    return 1
  end

  runs.month_terms = function()
    local total, leap_days, shifted = 0.0, 0, 0
    for i = 0, 29999 do
      local y = 2010 + i % 15
      local m = 1 + (i * 5) % 12
      local d = 1 + (i * 11) % days_in_month(y, m)
      local start = encode_date(y, m, d)
      local dow = day_of_week(start)
      if dow == 1 then
        start = start + 1
        shifted = shifted + 1
      elseif dow == 7 then
        start = start + 2
        shifted = shifted + 1
      end
      local finish = inc_month(start, 1 + i % 14) + i % 20
      local months = months_between(start, finish)
      y, m, d = decode_date(finish)
      if m == 2 and is_leap(y) then leap_days = leap_days + d end
      total = total + 1200 * short_term_factor(months) + trunc(finish - start) * 0.01
    end
    return round(total) .. ' ' .. leap_days .. ' ' .. shifted
  end
end
do
  local syllables = {[0] = 'ka', 'ro', 'mi', 'tel', 'van', 'su', 'der', 'li'}

  local function make_name(seed)
    seed = seed % 65536
    local s = syllables[seed % 8]
    local result = s:sub(1, 1):upper() .. s:sub(2)
    for _ = 1, 2 + seed % 3 do
      seed = (seed * 1103 + 12345) % 65536
      result = result .. syllables[seed % 8]
    end
    return result .. string.char(97 + seed % 26)
  end

  local function compare_text(a, b)
    a, b = a:lower(), b:lower()
    if a < b then return -1 elseif a > b then return 1 end
    return 0
  end

  local function shell_sort(names, count)
    local gap = count // 2
    while gap > 0 do
      for i = gap + 1, count do
        local t = names[i]
        local j = i
        while j > gap and compare_text(names[j - gap], t) > 0 do
          names[j] = names[j - gap]
          j = j - gap
        end
        names[j] = t
      end
      gap = gap // 2
    end
  end

  local function find(names, name, count)
    local lo, hi = 1, count
    while lo <= hi do
      local mid = (lo + hi) // 2
      local c = compare_text(names[mid], name)
      if c == 0 then return mid end
      if c < 0 then lo = mid + 1 else hi = mid - 1 end
    end
    return 0
  end

  runs.name_sort = function()
    local n, names = 6000, {}
    for i = 1, n do names[i] = make_name(i * 7919) end
    shell_sort(names, n)
    local unique = 1
    for i = 2, n do
      if compare_text(names[i - 1], names[i]) ~= 0 then unique = unique + 1 end
    end
    local found, pos_sum = 0, 0
    for i = 1, 30000 do
      local probe = make_name(i * 1049)
      if find(names, probe:lower(), n) > 0 then
        found = found + 1
        pos_sum = (pos_sum + find(names, probe, n)) % 1000003
      end
    end
    return names[1] .. ' ' .. names[n] .. ' ' .. unique .. ' ' .. found .. ' ' .. pos_sum
  end
end
do
  local Product = {}
  Product.__index = Product

  function Product.new(cls, base)
    local p = setmetatable({base = base, factors = {1, 1, 1, 1}, count = 0}, cls)
    p:init()
    return p
  end

  function Product:init() end

  function Product:get_factor(i) return self.factors[i] end

  function Product:set_factor(i, v)
    self.factors[i] = v
    self.count = self.count + 1
  end

  function Product:get_base() return self.base end

  function Product:set_base(v)
    if v < 0 then self.base = 0 else self.base = v end
  end

  function Product:loading() return 0.1 end

  function Product:premium()
    local p = self:get_base()
    for i = 1, 4 do p = p * self:get_factor(i) end
    return round(p * (1 + self:loading()) * 100) / 100
  end

  function Product:code() return 'GEN' end

  local function subclass(parent)
    local c = setmetatable({}, {__index = parent})
    c.__index = c
    return c
  end

  local Casco = subclass(Product)
  function Casco:init() self.franchise = 0.05 end
  function Casco:loading() return Product.loading(self) + self.franchise end
  function Casco:code() return 'CASCO' end

  local Osago = subclass(Product)
  function Osago:premium()
    local r = Product.premium(self)
    if r > 5000 then r = 5000 end
    return r
  end
  function Osago:code() return 'OSAGO' end

  local Life = subclass(Product)
  function Life:init() self.age = 0 end
  function Life:loading()
    if self.age > 60 then return 0.3 end
    return 0.12
  end
  function Life:premium() return Product.premium(self) + self.age * 0.5 end
  function Life:code() return 'LIFE' end

  runs.product_props = function()
    local kinds = {[0] = Product, Casco, Osago, Life}
    local total, casco, letters = 0.0, 0, 0
    for i = 1, 60000 do
      local cls = kinds[i % 4]
      local p = Product.new(cls, 1000 + (i % 50) * 20)
      if cls == Life then p.age = 20 + i % 60 end
      for k = 1, 4 do p:set_factor(k, 1 + ((i + k) % 7) * 0.05) end
      p:set_base(p:get_base() - (i % 3) * 100)
      total = total + p:premium()
      if p:code() == 'CASCO' then casco = casco + p.count end
      letters = letters + #p:code()
    end
    return round(total) .. ' ' .. casco .. ' ' .. letters
  end
end
do
  local Grid = {}
  Grid.__index = Grid

  function Grid.new(seed)
    local cells = {}
    for r = 0, 11 do
      cells[r] = {}
      for c = 0, 7 do cells[r][c] = 100.0 + ((r + 1) * (c + 3) * seed) % 97 end
    end
    return setmetatable({cells = cells, reads = 0}, Grid)
  end

  function Grid:get_cell(row, col)
    self.reads = self.reads + 1
    return self.cells[row][col]
  end

  function Grid:set_cell(row, col, v)
    self.cells[row][col] = v
  end

  function Grid:interpolate(x, y)
    local r, c = trunc(x), trunc(y)
    if r >= 11 then r = 10 end
    if c >= 7 then c = 6 end
    local fx, fy = x - r, y - c
    local top = self:get_cell(r, c) * (1 - fy) + self:get_cell(r, c + 1) * fy
    local bottom = self:get_cell(r + 1, c) * (1 - fy) + self:get_cell(r + 1, c + 1) * fy
    return top * (1 - fx) + bottom * fx
  end

  runs.tariff_grid = function()
    local grid = Grid.new(7)
    local total = 0.0
    for i = 1, 100000 do
      local x = (i % 1100) / 100
      local y = frac(i * 0.37) * 7
      total = total + grid:interpolate(x, y)
      if i % 1000 == 0 then grid:set_cell(i % 12, i % 8, grid:get_cell(i % 12, i % 8) * 1.01) end
    end
    return round(total) .. ' ' .. grid.reads
  end
end
do
  local codes = {'KT', 'KBM', 'KVS', 'KO', 'KM', 'KS'}

  local function trim(s)
    return (s:gsub('^[%z\1- ]+', ''):gsub('[%z\1- ]+$', ''))
  end

  local function factor_of(values, code)
    for k = 1, 6 do
      if codes[k] == code then return values[k] end
    end
    return 1
  end

  local function run_tariff(text, values)
    local rest, result = text, 0.0
    while true do
      local p = rest:find(';', 1, true)
      if not p then break end
      local item = rest:sub(1, p - 1)
      rest = rest:sub(p + 1)
      local arg = trim(trim(item):sub(2))
      local op = item:sub(1, 1)
      if op == 'B' then
        result = math.tointeger(tonumber(arg))
      elseif op == 'M' then
        result = result * factor_of(values, arg:upper())
      elseif op == 'A' then
        result = result + tonumber((arg:gsub(',', '.')))
      elseif op == 'R' then
        result = round(result * 100) / 100
      elseif op == 'X' then
        local cap = math.tointeger(tonumber(arg))
        if result > cap then result = cap end
      else
        result = -1
      end
    end
    return result
  end

  runs.tariff_interp = function()
    local texts = {
      [0] = 'B 4118;M kt;M KBM;M KVS;M KO;M KM;M KS;R;X 9000;',
      'B 2058; M KT; A 35,5; M kbm; R; M KS; A 120,25; R;',
      'B 1250;M KT;M KVS;X 5000;A 17,75;M KM;R;',
    }
    local values, total = {}, 0.0
    for i = 1, 20000 do
      for k = 1, 6 do values[k] = 0.8 + ((i * k) % 9) * 0.05 end
      total = total + run_tariff(texts[i % 3], values)
    end
    return tostring(round(total))
  end
end
do
  local function to_money(x)
    local k = round(x * 100)
    return {rub = k // 100, kop = k % 100}
  end

  local function add_money(acc, m)
    acc.kop = acc.kop + m.kop
    acc.rub = acc.rub + m.rub + acc.kop // 100
    acc.kop = acc.kop % 100
  end

  local function base_rate(v)
    local result = v.price * 0.035
    if v.power > 150 then result = result * 1.3
    elseif v.power > 100 then result = result * 1.1 end
    if 2024 - v.year > 10 then result = result * 1.25 end
    return result
  end

  local function rate(v, discount)
    v.premium = to_money(base_rate(v) * (1 - discount))
  end

  local function copy_vehicle(v)
    return {power = v.power, year = v.year, price = v.price, owner = v.owner,
      premium = {rub = v.premium.rub, kop = v.premium.kop}}
  end

  runs.vehicle_records = function()
    local fleet = {}
    for i = 1, 500 do
      fleet[i] = {power = 60 + (i * 37) % 180, year = 2000 + (i * 7) % 25, price = 300000.0 + (i * 7919) % 2500000,
        owner = 'Owner ' .. i, premium = {rub = 0, kop = 0}}
    end
    local total, best, long_names = {rub = 0, kop = 0}, {rub = 0, kop = 0}, 0
    for round2 = 1, 60 do
      for i = 1, 500 do
        local v = copy_vehicle(fleet[i])
        v.price = v.price * (1 - round2 * 0.001)
        rate(v, (i % 5) * 0.05)
        add_money(total, v.premium)
        if v.premium.rub > best.rub or (v.premium.rub == best.rub and v.premium.kop > best.kop) then
          best = {rub = v.premium.rub, kop = v.premium.kop}
        end
        if #v.owner > 8 then long_names = long_names + 1 end
        fleet[i].premium = {rub = v.premium.rub, kop = v.premium.kop}
      end
    end
    return total.rub .. '.' .. total.kop .. ' ' .. best.rub .. '.' .. best.kop .. ' ' .. fleet[250].premium.rub .. ' ' ..
      long_names
  end
end

local t = os.clock()
local result = runs[work]()
io.write(string.format('%.9f %s', os.clock() - t, result))
