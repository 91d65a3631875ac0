-- More tariff-author programs in Lua, written as a Lua user would write the
-- same work: a bonus-malus table walk (records as tables, case as if
-- chains), policy texts built with string functions, a payment schedule with
-- the calendar functions of calc_dates.lua (days since 1899-12-30, as the
-- script's dates count), risks as metatable classes with overridden methods,
-- a quicksort of records with a comparison function, and functions taking
-- many numbers (a var parameter comes back as a result), and annuity factors
-- discounted with ^ over rates, ages and terms.
-- lua5.4 calc_authors.lua WORK prints the seconds its own work took
-- (start-up excluded), a space and the work's result, which must match the
-- calculation script's output.
local work = arg[1]

-- The number functions shared with the other peers.
local numbers = dofile((arg[0]:match('(.*/)') or './') .. 'calc_numbers.lua')
local trunc, round, float_to_str = numbers.trunc, numbers.round, numbers.float_to_str

local function pos(sub, s)
  return string.find(s, sub, 1, true) or 0
end

local function delete(s, index, count)
  return s:sub(1, index - 1) .. s:sub(index + count)
end

-- The calendar functions shared with the other peers.
local dates = dofile((arg[0]:match('(.*/)') or './') .. 'calc_dates.lua')
local encode_date, decode_date, inc_month, day_of_week = dates.encode_date, dates.decode_date, dates.inc_month,
  dates.day_of_week

local Risk = {}
Risk.__index = Risk

function Risk.new(rate, deductible)
  return setmetatable({rate = rate, deductible = deductible}, Risk)
end

function Risk:loading(age)
  return 1
end

function Risk:premium(sum, age)
  local result = (sum - self.deductible) * self.rate * self:loading(age)
  if result < 0 then result = 0 end
  return result
end

local Fire = setmetatable({}, {__index = Risk})
Fire.__index = Fire

function Fire.new(rate, deductible)
  return setmetatable(Risk.new(rate, deductible), Fire)
end

function Fire:loading(age)
  if age > 30 then return 1.25 end
  return 1
end

local Theft = setmetatable({}, {__index = Risk})
Theft.__index = Theft

function Theft.new(rate, deductible)
  return setmetatable(Risk.new(rate, deductible), Theft)
end

function Theft:loading(age)
  local decade = age // 10
  if decade == 0 or decade == 1 then return 0.9 end
  if decade == 2 or decade == 3 then return 1.1 end
  return 1.4
end

function Theft:premium(sum, age)
  return Risk.premium(self, sum, age) + 150
end

local Flood = setmetatable({}, {__index = Risk})
Flood.__index = Flood

function Flood.new(rate, deductible, zone)
  local r = setmetatable(Risk.new(rate, deductible), Flood)
  r.zone = zone
  return r
end

function Flood:premium(sum, age)
  return Risk.premium(self, sum, age) * (1 + self.zone * 0.15)
end

local runs = {
  bonus_malus = function()
    local table_ = {}
    local function set_class(c, coeff, no_claim, one_claim, two_claims, worse)
      table_[c] = {coeff = coeff, no_claim = no_claim, one_claim = one_claim, two_claims = two_claims, worse = worse}
    end
    set_class(0, 2.45, 1, 0, 0, 0)
    set_class(1, 2.3, 2, 0, 0, 0)
    set_class(2, 1.55, 3, 1, 0, 0)
    set_class(3, 1.4, 4, 1, 0, 0)
    set_class(4, 1, 5, 1, 0, 0)
    set_class(5, 0.95, 6, 2, 1, 0)
    set_class(6, 0.9, 7, 3, 1, 0)
    set_class(7, 0.85, 8, 4, 2, 0)
    set_class(8, 0.8, 9, 4, 2, 0)
    set_class(9, 0.75, 10, 5, 2, 0)
    set_class(10, 0.7, 11, 5, 3, 1)
    set_class(11, 0.65, 12, 6, 3, 1)
    set_class(12, 0.6, 13, 6, 3, 1)
    set_class(13, 0.5, 13, 7, 3, 1)
    local counts = {}
    for c = 0, 13 do counts[c] = 0 end
    local seed, total = 7, 0.0
    for _ = 1, 200000 do
      local cls = 4
      for _ = 1, 5 do
        seed = (seed * 1103 + 12345) % 65536
        local r = seed % 20
        local claims
        if r <= 14 then claims = 0
        elseif r <= 17 then claims = 1
        elseif r == 18 then claims = 2
        else claims = 3 end
        local row = table_[cls]
        if claims == 0 then cls = row.no_claim
        elseif claims == 1 then cls = row.one_claim
        elseif claims == 2 then cls = row.two_claims
        else cls = row.worse end
        total = total + 1200 * table_[cls].coeff
      end
      counts[cls] = counts[cls] + 1
    end
    return string.format('%d %d %d %d', round(total), counts[0], counts[9], counts[13])
  end,

  policy_text = function()
    local names = {[0] = 'ivanova anna', 'petrov boris', 'sidorov vadim', 'kuznetsova vera', 'smirnov oleg'}
    local digits, letters, numbers = 0, 0, 0
    local doc = ''
    for i = 1, 40000 do
      local name = names[i % 5]
      local line = 'Policy No ' .. tostring(1000000 + i) .. ', holder ' .. string.upper(name) ..
        ', premium ' .. float_to_str((i % 1000) * 1.25) .. ' RUB'
      while #line < 72 do line = line .. '.' end
      local rest = delete(line, 1, pos('No ', line) + 2)
      local number = rest
      number = delete(number, pos(',', number), #number)
      numbers = (numbers + tonumber(number) % 1000) % 1000000
      local k = pos('premium ', rest)
      rest = delete(rest, 1, k + 7)
      digits = digits + #(rest:match('^[%z\1- ]*(.-)[%z\1- ]*$'))
      letters = letters + pos(name:sub(1, 1), line)
      doc = doc .. line .. '\r\n'
      if i % 100 == 0 then
        letters = letters + #doc
        doc = ''
      end
    end
    return string.format('%d %d %d', numbers, digits, letters)
  end,

  payments = function()
    local weekends, days, paid = 0, 0, 0.0
    for c = 0, 1999 do
      local start = encode_date(2020 + c % 5, 1 + c % 12, 1 + c % 28)
      for k = 0, 59 do
        local due = inc_month(start, k)
        local dow = day_of_week(due)
        if dow == 1 then
          due = due + 1
          weekends = weekends + 1
        elseif dow == 7 then
          due = due + 2
          weekends = weekends + 1
        end
        local y, m, d = decode_date(due)
        if m == 12 and d > 20 then due = encode_date(y + 1, 1, 10) end
        days = days + trunc(due - start)
        local interest = 1 / (1 + 0.0002 * trunc(due - start))
        paid = paid + 1500 * interest
      end
    end
    return string.format('%d %d %d', weekends, days, round(paid))
  end,

  risks = function()
    local risks = {
      [0] = Fire.new(0.002, 10000),
      Theft.new(0.004, 5000),
      Flood.new(0.001, 20000, 2),
      Risk.new(0.0015, 0),
      Fire.new(0.0025, 15000),
      Flood.new(0.0012, 30000, 4),
    }
    local total = 0.0
    for i = 0, 599999 do
      total = total + risks[i % 6]:premium(100000 + (i % 50) * 10000, i % 60)
    end
    return tostring(round(total))
  end,

  sort_records = function()
    local policies = {}
    local function less(a, b)
      if a.premium ~= b.premium then return a.premium < b.premium end
      return a.id < b.id
    end
    local function quick_sort(lo, hi)
      local i, j = lo, hi
      local pivot = policies[(lo + hi) // 2]
      repeat
        while less(policies[i], pivot) do i = i + 1 end
        while less(pivot, policies[j]) do j = j - 1 end
        if i <= j then
          policies[i], policies[j] = policies[j], policies[i]
          i = i + 1
          j = j - 1
        end
      until i > j
      if lo < j then quick_sort(lo, j) end
      if i < hi then quick_sort(i, hi) end
    end
    local seed = 42
    for i = 0, 19999 do
      seed = (seed * 1103 + 12345) % 65536
      policies[i] = {id = i, premium = (seed % 5000) * 1.5, holder = 'H' .. tostring(seed % 97)}
    end
    quick_sort(0, 19999)
    local checksum = 0
    for i = 0, 19999 do checksum = (checksum * 31 + policies[i].id) % 1000003 end
    return string.format('%d %s %s %s', checksum, policies[0].holder, policies[19999].holder,
      float_to_str(policies[10000].premium))
  end,

  float_params = function()
    local function net_premium(sum, rate, loading, discount, years, fee)
      local gross = sum * rate * loading
      if years > 3 then gross = gross * (1 - discount) end
      fee = fee + gross * 0.02
      return gross - gross * 0.02, fee
    end
    local function split(total)
      local agent = total * 0.1
      local tax = total * 0.13
      return agent, tax, total - agent - tax
    end
    local fee, agents, taxes, nets = 0.0, 0.0, 0.0, 0.0
    for i = 1, 500000 do
      local sum = 100000 + (i % 100) * 1000
      local premium
      premium, fee = net_premium(sum, 0.015, 1 + (i % 7) * 0.05, 0.1, i % 6, fee)
      local agent, tax, net = split(premium)
      agents = agents + agent
      taxes = taxes + tax
      nets = nets + net
    end
    return string.format('%d %d %d %d', round(fee), round(agents), round(taxes), round(nets))
  end,

  annuity = function()
    local max = math.max
    local total = 0.0
    for r = 0, 9 do
      local rate = 1 + (r + 1) * 0.005
      for age = 20, 69 do
        for term = 1, 40 do
          local pv = 0.0
          for k = 0, term - 1 do
            pv = pv + rate ^ (-k) * max(0.2, 1 - (age + k) / 100)
          end
          total = total + pv
        end
      end
    end
    return tostring(round(total * 100))
  end,
}

local t = os.clock()
local result = runs[work]()
io.write(string.format('%.9f %s', os.clock() - t, result))
