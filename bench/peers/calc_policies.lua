-- Policy work in Lua, written as a Lua user would write the same: policies
-- as metatable classes whose premium a subclass extends, policy numbers
-- built and taken apart with string functions, the check digits of a
-- personal insurance number, premiums earned per calendar year with the
-- calendar functions of calc_dates.lua, nested calls of functions with
-- several number and boolean arguments, applications validated by error
-- and pcall, code tables as if chains over strings, an insertion sort of
-- records by name ignoring case, and rates looked up in tables by a
-- function.
-- lua5.4 calc_policies.lua WORK prints the seconds its own work took
-- (start-up excluded), a space and the work's result, which must match the
-- calculation script's output.
local work = arg[1]

-- The number functions shared with the other peers.
local numbers = dofile((arg[0]:match('(.*/)') or './') .. 'calc_numbers.lua')
local round, float_to_str = numbers.round, numbers.float_to_str

-- The calendar functions shared with the other peers.
local dates = dofile((arg[0]:match('(.*/)') or './') .. 'calc_dates.lua')
local encode_date, decode_date, inc_month, is_leap, days_in_month = dates.encode_date, dates.decode_date,
  dates.inc_month, dates.is_leap, dates.days_in_month

local Policy = {}
Policy.__index = Policy

function Policy.new(holder, sum, rate, term)
  return setmetatable({holder = holder, sum = sum, rate = rate, term = term}, Policy)
end

function Policy:premium()
  return self.sum * self.rate * self.term
end

function Policy:set_sum(v)
  if v < 20000 then v = 20000 end
  self.sum = v
end

local LifePolicy = setmetatable({}, {__index = Policy})
LifePolicy.__index = LifePolicy

function LifePolicy.new(holder, sum, rate, term)
  return setmetatable(Policy.new(holder, sum, rate, term), LifePolicy)
end

function LifePolicy:premium()
  local result = Policy.premium(self)
  if self.age > 50 then result = result * (1 + (self.age - 50) * 0.03) end
  return result
end

local CarPolicy = setmetatable({}, {__index = Policy})
CarPolicy.__index = CarPolicy

function CarPolicy.new(holder, sum, rate, term)
  return setmetatable(Policy.new(holder, sum, rate, term), CarPolicy)
end

function CarPolicy:premium()
  local result = Policy.premium(self)
  local hp = self.horse_power
  if hp >= 0 and hp <= 70 then result = result * 0.9
  elseif hp >= 71 and hp <= 150 then result = result * 1.1
  else result = result * 1.4 end
  return result
end

local function snils_check(s)
  local sum = 0
  for i = 1, 9 do
    sum = sum + (s:byte(i) - 48) * (10 - i)
  end
  if sum > 101 then sum = sum % 101 end
  if sum == 100 or sum == 101 then sum = 0 end
  return sum
end

local function snils_valid(snils)
  if #snils ~= 11 then return false end
  return snils_check(snils:sub(1, 9)) == tonumber(snils:sub(10, 11))
end

local function loading(age, sex, smoker)
  local result = 1 + math.max(0, age - 40) * 0.02
  if sex == 2 then result = result * 0.92 end
  if smoker then result = result * 1.35 end
  return result
end

local function risk_premium(sum, rate, age, sex, term, smoker)
  return sum * rate * loading(age, sex, smoker) * term
end

local function round_to(x, digits)
  if digits == 0 then return round(x)
  elseif digits == 1 then return round(x * 10) / 10 end
  return round(x * 100) / 100
end

local function gross_premium(sum, rate, costs, profit, age, sex, term, smoker)
  local net = risk_premium(sum, rate, age, sex, term, smoker)
  return round_to(net / (1 - costs - profit), 2)
end

local function validate(a)
  if a.age < 18 or a.age > 75 then error('Age ' .. a.age .. ' is out of range', 0) end
  if a.sum > 5000000 then error('Sum is too large', 0) end
  if a.region == '' then error('Region is empty', 0) end
  if a.term + a.age > 85 then error('Term ends after 85', 0) end
end

local function region_factor(code)
  if code == 'MSK' or code == 'MO' then return 1.8
  elseif code == 'SPB' or code == 'LO' then return 1.6
  elseif code == 'EKB' or code == 'NSK' or code == 'KZN' then return 1.3 end
  return 1
end

local function kind_text(kind)
  if kind == 1 then return 'OSAGO'
  elseif kind == 2 then return 'KASKO'
  elseif kind >= 3 and kind <= 5 then return 'PROPERTY'
  elseif kind == 6 or kind == 8 then return 'LIFE' end
  return 'OTHER'
end

local runs = {
  policy_classes = function()
    local list = {}
    for i = 0, 299 do
      local r = i % 3
      if r == 0 then
        local life = LifePolicy.new('L' .. i, 100000 + i * 500, 0.002, 1 + i % 10)
        life.age = 20 + i % 50
        list[i] = life
      elseif r == 1 then
        local car = CarPolicy.new('C' .. i, 300000 + i * 1000, 0.004, 1)
        car.horse_power = 50 + (i * 7) % 200
        list[i] = car
      else
        list[i] = Policy.new('P' .. i, 50000 + i * 100, 0.003, 1 + i % 5)
      end
    end
    local total, life_terms = 0.0, 0
    for pass = 1, 2000 do
      for i = 0, 299 do
        local p = list[i]
        if (i + pass) % 50 == 0 then p:set_sum(p.sum * 0.9) end
        total = total + p:premium()
        if getmetatable(p) == LifePolicy then life_terms = life_terms + p.term end
      end
    end
    return string.format('%d %d', round(total), life_terms)
  end,

  policy_numbers = function()
    local n, series, letters = 0, 0, 0
    for i = 1, 50000 do
      local k = 1 + i % 8
      local prefix = ('abcdefgh'):sub(k, k):upper() .. string.format('%03X', i % 4096)
      local number = tostring(i * 7 % 1000000)
      while #number < 7 do number = '0' .. number end
      local code = prefix .. '-' .. number .. '/' .. (2020 + i % 5)
      local text = 'Policy ' .. "'" .. code .. "'" .. ' of ' .. float_to_str((i % 400) * 12.5) .. ' RUB'
      local tail = code:sub(code:find('-', 1, true) + 1)
      tail = tail:sub(1, tail:find('/', 1, true) - 1)
      n = (n + tonumber(tail)) % 1000003
      if code:sub(1, 1) == 'C' then series = series + 1 end
      letters = letters + #text + code:find('/[^/]*$')
    end
    return string.format('%d %d %d', n, series, letters)
  end,

  snils_check = function()
    local valid, checks = 0, 0
    for i = 1, 100000 do
      local s = tostring(100000000 + (i * 7919) % 900000000)
      local c = snils_check(s)
      checks = checks + c
      if i % 3 == 0 then c = (c + 1) % 100 end
      s = s .. string.format('%02d', c)
      if snils_valid(s) then valid = valid + 1 end
    end
    return string.format('%d %d', valid, checks)
  end,

  earned_premium = function()
    local earned, unearned, month_ends, late_starts = 0.0, 0.0, 0, 0
    for c = 0, 39999 do
      local start = encode_date(2019 + c % 6, 1 + c % 12, 1 + c % 28)
      local finish = inc_month(start, 12 + (c % 4) * 6) - 1
      local premium = 1000.0 + (c % 37) * 25
      local y, m, d = decode_date(start)
      local year_end = encode_date(y, 12, 31)
      earned = earned + premium * (year_end - start + 1) / (finish - start + 1)
      unearned = unearned + premium * (finish - year_end) / (finish - start + 1)
      if d > days_in_month(y, m) - 7 then late_starts = late_starts + 1 end
      y, m, d = decode_date(finish)
      if d == days_in_month(y, m) then month_ends = month_ends + 1 end
    end
    return string.format('%d %d %d %d', round(earned), round(unearned), late_starts, month_ends)
  end,

  nested_calls = function()
    local total, smokers = 0.0, 0
    for i = 1, 300000 do
      local gross = gross_premium(100000 + (i % 50) * 20000, 0.0012 + (i % 7) * 0.0001, 0.15, 0.05, 18 + i % 60,
        1 + i % 2, 1 + i % 20, i % 5 == 0)
      if gross > 50000 then smokers = smokers + 1 end
      total = total + round_to(gross * 0.1, i % 3)
    end
    return string.format('%d %d', round(total), smokers)
  end,

  validation = function()
    local accepted, errors, letters, premium = 0, 0, 0, 0.0
    local app = {}
    for i = 1, 300000 do
      app.age = 10 + i % 80
      app.sum = (i % 60) * 100000
      if i % 17 == 0 then app.region = '' else app.region = 'R' .. i % 9 end
      app.term = 1 + i % 30
      local ok, message = pcall(validate, app)
      if ok then
        accepted = accepted + 1
        premium = premium + app.sum * 0.001
      else
        errors = errors + 1
        letters = letters + #message
      end
    end
    return string.format('%d %d %d %d', accepted, errors, letters, round(premium))
  end,

  case_codes = function()
    local regions = {[0] = 'MSK', 'MO', 'SPB', 'LO', 'EKB', 'NSK', 'KZN', 'TMN'}
    local total, motor, houses, life, other, letters = 0.0, 0, 0, 0, 0, 0
    for i = 1, 200000 do
      local code = regions[i % 8]
      local kind = kind_text(i % 10)
      total = total + region_factor(code) * (i % 100)
      local first = kind:sub(1, 1)
      if first == 'O' then
        if kind == 'OSAGO' then motor = motor + 1 else other = other + 1 end
      elseif first == 'K' then motor = motor + 1
      elseif first == 'P' then houses = houses + 1
      elseif first == 'L' then life = life + 1 end
      letters = letters + #(kind .. '/' .. code)
    end
    return string.format('%d %d %d %d %d %d', round(total), motor, houses, life, other, letters)
  end,

  client_sort = function()
    local parts = {[0] = 'Ivanov', 'petrov', 'Sidorov', 'kuznetsov', 'Smirnov', 'popov', 'Volkov', 'lebedev'}
    local clients = {}
    local seed = 42
    for i = 0, 1999 do
      seed = (seed * 1103 + 12345) % 65536
      clients[i] = {name = parts[seed % 8] .. ' ' .. seed % 1000, city = 'City' .. seed % 13,
        premium = 1000 + (seed % 777) * 2.5}
    end
    for i = 1, 1999 do
      local tmp = clients[i]
      local key = tmp.name:lower()
      local j = i - 1
      while j >= 0 and clients[j].name:lower() > key do
        clients[j + 1] = clients[j]
        j = j - 1
      end
      clients[j + 1] = tmp
    end
    local checksum = 0
    for i = 0, 1999 do
      checksum = (checksum * 31 + round(clients[i].premium) + #clients[i].city) % 1000003
    end
    return string.format('%d %s %s', checksum, clients[0].name, clients[1999].name)
  end,

  rate_tables = function()
    local rates = {0.0011, 0.0012, 0.0015, 0.0021, 0.0034, 0.0058, 0.0097, 0.016, 0.026}
    local loads = {0, 5, 10, 15, 25}
    local function rate(age, term)
      return rates[age // 10 + 1] * (1 + loads[term % 5 + 1] * 0.01)
    end
    local total = 0.0
    for i = 1, 500000 do
      local age = 18 + i % 70
      total = total + 100000 * rate(age, i % 30)
    end
    return tostring(round(total))
  end,
}

local t = os.clock()
local result = runs[work]()
io.write(string.format('%.9f %s', os.clock() - t, result))
