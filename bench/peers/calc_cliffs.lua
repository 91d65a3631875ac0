-- More tariff-author programs in Lua, written as a Lua user would write the
-- same work: risk objects as metatable classes three levels deep whose
-- methods call their parent's, a policy letter built from many small texts,
-- arrays of records sorted and copied, codes told apart by if chains over
-- strings and ranges, procedures updating their callers' values through
-- returned results, validation errors as error objects of a small class
-- tree caught by pcall, dates counted with the calendar functions of
-- calc_dates.lua, sums over tables given in place of open arrays, a tariff
-- table written out in full at the top, and a long author's script of
-- globals.
-- lua5.4 calc_cliffs.lua WORK prints the seconds its own work took
-- (start-up excluded), a space and the work's result, which must match the
-- calculation script's output.
local work = arg[1]

-- The number functions shared with the other peers.
local numbers = dofile((arg[0]:match('(.*/)') or './') .. 'calc_numbers.lua')
local round, trunc, frac, float_to_str = numbers.round, numbers.trunc, numbers.frac, numbers.float_to_str

-- The calendar functions shared with the other peers.
local dates = dofile((arg[0]:match('(.*/)') or './') .. 'calc_dates.lua')
local encode_date, decode_date, inc_month, day_of_week, is_leap, days_in_month = dates.encode_date,
  dates.decode_date, dates.inc_month, dates.day_of_week, dates.is_leap, dates.days_in_month

local runs = {}
do
  local RiskObject = {}
  RiskObject.__index = RiskObject
  function RiskObject.new(class, sum, age)
    return setmetatable({sum = sum, age = age}, class)
  end
  function RiskObject:base_rate() return 0.01 end
  function RiskObject:loading() return 1 end
  function RiskObject:premium()
    local r = self.sum * self:base_rate() * self:loading()
    if r < 100 then r = 100 end
    return r
  end
  local Building = setmetatable({}, RiskObject)
  Building.__index = Building
  function Building:base_rate() return 0.002 + self.floors * 0.0001 end
  function Building:loading()
    if self.age > 50 then return 1.5
    elseif self.age > 20 then return 1.2 end
    return RiskObject.loading(self)
  end
  local Wooden = setmetatable({}, Building)
  Wooden.__index = Wooden
  function Wooden:base_rate() return Building.base_rate(self) * 2.5 end
  function Wooden:premium() return Building.premium(self) + 250 end
  local Car = setmetatable({}, RiskObject)
  Car.__index = Car
  function Car:base_rate()
    if self.power > 150 then return 0.05 end
    return 0.035
  end
  function Car:loading() return 1 + self.age * 0.02 end
  local Life = setmetatable({}, RiskObject)
  Life.__index = Life
  function Life:base_rate() return 0.0015 * (1 + self.age / 40) end

  local function is_a(o, class)
    local c = getmetatable(o)
    while c do
      if c == class then return true end
      c = getmetatable(c)
    end
    return false
  end

  runs.risk_classes = function()
    local objects = {}
    for i = 0, 199 do
      local o
      local kind = i % 4
      if kind == 0 then
        o = RiskObject.new(Building, 1000000.0 + i * 5000, i % 70)
        o.floors = 1 + i % 9
      elseif kind == 1 then
        o = RiskObject.new(Wooden, 500000.0 + i * 3000, i % 60)
        o.floors = 1 + i % 3
      elseif kind == 2 then
        o = RiskObject.new(Car, 800000.0 + i * 1000, i % 15)
        o.power = 70 + i % 200
      else
        o = RiskObject.new(Life, 2000000.0, 20 + i % 50)
      end
      objects[i] = o
    end
    local total, cars, houses = 0.0, 0, 0
    for _ = 1, 2000 do
      for i = 0, 199 do
        local o = objects[i]
        total = total + o:premium()
        if is_a(o, Car) then cars = cars + 1
        elseif is_a(o, Building) then houses = houses + 1 end
      end
    end
    return round(total / 1000) .. ' ' .. cars .. ' ' .. houses
  end
end

do
  local function pad_left(s, width)
    while #s < width do s = ' ' .. s end
    return s
  end

  local function money(x)
    local k = round(x * 100)
    local r, c = k // 100, k % 100
    local s = r .. '.'
    if c < 10 then s = s .. '0' end
    return s .. c
  end

  local function line(caption, value)
    return caption .. ':' .. pad_left(value, 40 - #caption) .. '\r\n'
  end

  local function policy_text(no, holder, city, sum, premium)
    local s = ''
    s = s .. 'POLICY No ' .. (100000 + no) .. '\r\n'
    s = s .. line('Holder', string.upper(holder))
    s = s .. line('City', city)
    s = s .. line('Sum insured', money(sum))
    s = s .. line('Premium', money(premium))
    local risks = ''
    for i = 1, 1 + no % 5 do
      if risks ~= '' then risks = risks .. ', ' end
      risks = risks .. 'risk ' .. i
    end
    s = s .. line('Risks', risks)
    if string.find(string.upper(city), 'MOSCOW', 1, true) then
      s = s .. 'Moscow office terms apply.\r\n'
    else
      s = s .. 'Regional terms apply.\r\n'
    end
    return s .. string.match('   Signed   ', '^%s*(.-)%s*$') .. ' ' .. string.lower(holder) .. '\r\n'
  end

  runs.policy_letter = function()
    local names = {[0] = 'Ivanov Ivan', 'Petrova Anna', 'Sidorov Oleg', 'Kuznetsova Vera', 'Smirnov Pavel'}
    local cities = {[0] = 'Moscow', 'Kazan', 'Tver', 'Moscow region'}
    local chars, lines, all = 0, 0, ''
    for i = 1, 20000 do
      local text = policy_text(i, names[i % 5], cities[i % 4], 100000 + (i % 37) * 25000.5, 1500 + (i % 91) * 17.35)
      chars = chars + #text
      local p = string.find(text, '\n', 1, true)
      while p do
        lines = lines + 1
        text = string.sub(text, p + 1)
        p = string.find(text, '\n', 1, true)
      end
      if i % 1000 == 0 then all = all .. i .. ';' end
    end
    return chars .. ' ' .. lines .. ' ' .. #all
  end
end

do
  local function set_money(m, x)
    local k = round(x * 100)
    m.rub, m.kop = k // 100, k % 100
  end

  local function driver_factor(d)
    local r = 1
    if d.age < 22 then r = r * 1.6
    elseif d.age > 65 then r = r * 1.3 end
    if d.years < 3 then r = r * 1.4 end
    return r * (1 + d.claims * 0.25)
  end

  local function rate(c)
    c.factor = driver_factor(c.driver) * (0.8 + c.power / 250)
    set_money(c.premium, 4100 * c.factor)
  end

  local function less(a, b)
    if a.premium.rub ~= b.premium.rub then return a.premium.rub < b.premium.rub end
    return a.premium.kop < b.premium.kop
  end

  runs.record_fleet = function()
    local book = {}
    local rub, kop, oldest = 0, 0, 0
    for pass = 1, 20 do
      for i = 1, 300 do
        local c = {no = i, driver = {name = 'Driver ' .. i, age = 18 + (i * 7 + pass) % 60, years = (i + pass) % 20,
          claims = (i * 3) % 4}, power = 60 + (i * 13) % 200, premium = {rub = 0, kop = 0}, factor = 0}
        rate(c)
        book[i] = c
      end
      for i = 2, 300 do
        local tmp = book[i]
        local j = i - 1
        while j >= 1 and less(tmp, book[j]) do
          book[j + 1] = book[j]
          j = j - 1
        end
        book[j + 1] = tmp
      end
      for i = 1, 300 do
        rub = (rub + book[i].premium.rub * i) % 1000003
        kop = (kop + book[i].premium.kop * i) % 1000003
        if book[i].driver.age > oldest then oldest = book[i].driver.age end
      end
    end
    return rub .. ' ' .. kop .. ' ' .. oldest .. ' ' .. book[1].driver.name .. ' ' .. book[300].driver.name
  end
end

do
  local function product_rate(product, age)
    local r
    if product == 'OSAGO' then r = 0.05
    elseif product == 'KASKO' or product == 'KASKO+' then r = 0.07
    elseif product == 'MORTGAGE' then r = 0.003
    elseif product == 'TRAVEL' or product == 'TRAVEL-EU' or product == 'TRAVEL-WORLD' then r = 0.01
    elseif product == 'HOME' or product == 'FLAT' or product == 'COTTAGE' then r = 0.002
    else r = 0.02 end
    if age >= 0 and age <= 17 then r = r * 0.8
    elseif age >= 18 and age <= 24 then r = r * 1.5
    elseif age >= 25 and age <= 34 then r = r * 1.1
    elseif age >= 35 and age <= 59 then -- as it is
    elseif age >= 60 and age <= 74 then r = r * 1.3
    else r = r * 1.8 end
    return r
  end

  local function zone(postcode)
    local c = string.sub(postcode, 1, 1)
    if c == '1' then return 1
    elseif c == '2' or c == '3' then return 2
    elseif c >= '4' and c <= '6' then return 3 end
    return 4
  end

  runs.code_case = function()
    local products = {[0] = 'OSAGO', 'KASKO', 'KASKO+', 'MORTGAGE', 'TRAVEL', 'TRAVEL-EU', 'TRAVEL-WORLD', 'HOME',
      'COTTAGE', 'ACCIDENT'}
    local total, zones, young = 0.0, 0, 0
    for i = 1, 300000 do
      total = total + 100000 * product_rate(products[i % 10], (i * 7) % 90)
      local postcode = tostring(100000 + (i * 79) % 900000)
      zones = zones + zone(postcode)
      local a = (i * 7) % 90
      if (a >= 18 and a <= 24) or (a >= 75 and a <= 89) then young = young + 1 end
    end
    return round(total) .. ' ' .. zones .. ' ' .. young
  end
end

do
  local function split(gross)
    local tax = gross * 0.2 / 1.2
    local fee = (gross - tax) * 0.15
    return gross - tax - fee, tax, fee
  end

  local function collect(s, v)
    if s.count == 0 then
      s.min, s.max = v, v
    else
      if v < s.min then s.min = v end
      if v > s.max then s.max = v end
    end
    s.count = s.count + 1
    s.sum = s.sum + v
  end

  local function order(lo, hi)
    if lo > hi then return hi, lo end
    return lo, hi
  end

  local function account(gross, nets, taxes, buckets)
    local net, tax = split(gross)
    collect(nets, net)
    collect(taxes, tax)
    local b = trunc(net / 1000)
    if b > 9 then b = 9 end
    buckets[b] = buckets[b] + 1
  end

  runs.var_params = function()
    local nets, taxes = {count = 0, sum = 0.0, min = 0.0, max = 0.0}, {count = 0, sum = 0.0, min = 0.0, max = 0.0}
    local buckets, pairs = {}, {}
    for i = 0, 9 do buckets[i] = 0 end
    local swaps, spread = 0, 0
    for i = 1, 200000 do
      account(500 + (i % 1999) * 6.5, nets, taxes, buckets)
      pairs[0] = (i * 31) % 1000
      pairs[1] = (i * 17) % 1000
      if pairs[0] > pairs[1] then swaps = swaps + 1 end
      pairs[0], pairs[1] = order(pairs[0], pairs[1])
      spread = spread + pairs[1] - pairs[0]
    end
    return nets.count .. ' ' .. round(nets.sum) .. ' ' .. round(nets.min) .. ' ' .. round(nets.max) .. ' ' ..
      round(taxes.sum) .. ' ' .. buckets[0] .. ' ' .. buckets[9] .. ' ' .. swaps .. ' ' .. spread
  end
end

do
  local Check = {}
  Check.__index = Check
  local AgeCheck = setmetatable({}, Check)
  AgeCheck.__index = AgeCheck
  local SumCheck = setmetatable({}, Check)
  SumCheck.__index = SumCheck

  local function is_a(o, class)
    local c = getmetatable(o)
    while c do
      if c == class then return true end
      c = getmetatable(c)
    end
    return false
  end

  local checked = 0

  local function check_age(age)
    if age < 18 then error(setmetatable({field = 'Age', message = 'too young: ' .. age}, AgeCheck)) end
    if age > 80 then error(setmetatable({field = 'Age', message = 'too old: ' .. age}, AgeCheck)) end
  end

  local function check_sum(sum, limit)
    if sum > limit then error(setmetatable({field = 'Sum', message = 'above the limit', limit = limit}, SumCheck)) end
  end

  local function quote(age, sum, region)
    local ok, r = pcall(function()
      check_age(age)
      check_sum(sum, 3000000)
      if region == '' then error(setmetatable({field = 'Region', message = 'empty'}, Check)) end
      return sum * 0.004 * (1 + age / 100)
    end)
    checked = checked + 1
    if not ok then error(r, 0) end
    return r
  end

  runs.check_errors = function()
    checked = 0
    local age_errors, sum_errors, other_errors, letters = 0, 0, 0, 0
    local total, limits = 0.0, 0.0
    for i = 1, 200000 do
      local region = 'R'
      if i % 23 == 0 then region = '' end
      local ok, r = pcall(quote, 10 + i % 80, (i % 41) * 100000.0, region)
      if ok then total = total + r
      elseif is_a(r, AgeCheck) then
        age_errors = age_errors + 1
        letters = letters + #r.message + #r.field
      elseif is_a(r, SumCheck) then
        sum_errors = sum_errors + 1
        limits = limits + r.limit / 1000
      elseif is_a(r, Check) then
        other_errors = other_errors + 1
      else error(r, 0) end
    end
    return round(total) .. ' ' .. checked .. ' ' .. age_errors .. ' ' .. sum_errors .. ' ' .. other_errors .. ' ' ..
      letters .. ' ' .. round(limits)
  end
end

do
  local function age_at(birth, day)
    local by, bm, bd = decode_date(birth)
    local y, m, d = decode_date(day)
    local r = y - by
    if m < bm or (m == bm and d < bd) then r = r - 1 end
    return r
  end

  local function work_days(start, finish)
    local r, day = 0, start
    while day < finish do
      if day_of_week(day) ~= 1 and day_of_week(day) ~= 7 then r = r + 1 end
      day = day + 1
    end
    return r
  end

  local function date_to_str(t)
    local y, m, d = decode_date(t)
    return string.format('%02d.%02d.%04d', d, m, y)
  end

  runs.policy_dates = function()
    local ages, work, leap, texts, text = 0, 0, 0, 0, ''
    for i = 1, 20000 do
      local birth = encode_date(1940 + i % 60, 1 + i % 12, 1 + i % 28) + 0.0
      local start = encode_date(2020 + i % 6, 1 + (i * 7) % 12, 1 + (i * 3) % 28) + 0.0
      local finish = inc_month(start, 12)
      ages = ages + age_at(birth, start)
      work = work + work_days(start, start + 14)
      local y = decode_date(finish - 1)
      if is_leap(y) then leap = leap + 1 end
      if (finish - start) - 365 > 0 then leap = leap + 1 end
      text = date_to_str(start) .. ' - ' .. date_to_str(finish - 1)
      texts = texts + #text + (string.find(text, '.02.', 1, true) or 0)
    end
    return ages .. ' ' .. work .. ' ' .. leap .. ' ' .. texts .. ' ' .. text
  end
end

do
  local qx = {
    [0] = 0.0005,
    0.00052, 0.000582, 0.000685, 0.000833, 0.001025, 0.001263, 0.001548, 0.001881,
    0.002263, 0.002696, 0.003179, 0.003714, 0.004303, 0.004944, 0.00564, 0.006391,
    0.007197, 0.008058, 0.008976, 0.009949, 0.010978, 0.012063, 0.013204, 0.0144,
    0.015652, 0.016957, 0.018315, 0.019726, 0.021189, 0.022701, 0.024262, 0.025871,
    0.027525, 0.029223, 0.030963, 0.032743, 0.03456, 0.036413, 0.038299, 0.040216,
    0.042161, 0.044132, 0.046126, 0.04814, 0.050172, 0.052219, 0.054278, 0.056346,
    0.058421, 0.0605, 0.06258, 0.064659, 0.066734, 0.068802, 0.070862, 0.07291,
    0.074945, 0.076964, 0.078965, 0.080947, 0.082907, 0.084843, 0.086754, 0.088639,
    0.090495, 0.092322, 0.094119, 0.095883, 0.097615, 0.099314, 0.100978, 0.102607,
    0.104201, 0.105758, 0.10728, 0.108764, 0.110212, 0.111623, 0.112997, 0.114334,
    0.115634, 0.116898, 0.118125, 0.119316, 0.120471, 0.121591, 0.122675, 0.123725,
    0.124741, 0.125724, 0.126673, 0.12759, 0.128475, 0.129329, 0.130153, 0.130946,
    0.13171, 0.132446, 0.133153, 0.133833,
  }
  local region_k = {
    [0] = 0.8,
    1.17, 1.04, 0.91, 1.28, 1.15, 1.02, 0.89, 1.26, 1.13, 1.0,
    0.87, 1.24, 1.11, 0.98, 0.85, 1.22, 1.09, 0.96, 0.83, 1.2,
    1.07, 0.94, 0.81, 1.18, 1.05, 0.92, 1.29, 1.16, 1.03, 0.9,
    1.27, 1.14, 1.01, 0.88, 1.25, 1.12, 0.99, 0.86, 1.23, 1.1,
    0.97, 0.84, 1.21, 1.08, 0.95, 0.82, 1.19, 1.06, 0.93, 0.8,
    1.17, 1.04, 0.91, 1.28, 1.15, 1.02, 0.89, 1.26, 1.13, 1.0,
    0.87, 1.24, 1.11, 0.98, 0.85, 1.22, 1.09, 0.96, 0.83, 1.2,
    1.07, 0.94, 0.81, 1.18, 1.05, 0.92, 1.29, 1.16, 1.03, 0.9,
    1.27, 1.14, 1.01, 0.88, 1.25, 1.12, 0.99, 0.86, 1.23,
  }

  local function net_premium(age, term, sum)
    local r, alive, v = 0.0, 1.0, 1.0
    for k = 0, term - 1 do
      if age + k > 100 then break end
      v = v / 1.05
      r = r + alive * qx[age + k] * v
      alive = alive * (1 - qx[age + k])
    end
    return r * sum
  end

  runs.lookup_table = function()
    local total = 0.0
    for i = 1, 30000 do
      local region = (i * 7) % 90
      total = total + net_premium(18 + i % 60, 5 + i % 20, 100000) * region_k[region]
    end
    return round(total) .. ' ' .. (#region_k + 1)
  end
end

do
  local function product(k)
    local r = 1.0
    for i = 1, #k do r = r * k[i] end
    return r
  end

  local function max_of(v)
    local r = v[1]
    for i = 2, #v do
      if v[i] > r then r = v[i] end
    end
    return r
  end

  runs.open_arrays2 = function()
    local base, claims = {}, {}
    for i = 1, 6 do base[i] = 1 + i * 0.05 end
    local total, worst, letters = 0.0, 0, 0
    for i = 1, 100000 do
      local age = 1 + (i % 7) * 0.1
      local bonus = 1 - (i % 5) * 0.05
      total = total + 1000 * product({age, bonus, 1.1}) * product(base) / 4
      for m = 1, 12 do claims[m] = (i * (m + 2)) % 17 end
      worst = worst + max_of(claims) + max_of({i % 5, i % 9, 3})
      if i % 10 == 0 then letters = letters + #table.concat({'OSAGO', tostring(i), 'RUB'}, '/') end
    end
    return round(total) .. ' ' .. worst .. ' ' .. letters
  end
end

do
  -- The old script's globals, as its author keeps them.
  Vozrast, Stazh, Moshnost, GodVypuska, KolVoditeley, Region = 0, 0, 0, 0, 0, 0
  StoimostTS, Franshiza, KBase, KVozrast, KMoshn, KReg, KFr, KItog, Premiya = 0, 0, 0, 0, 0, 0, 0, 0, 0
  Marka, Log = '', ''
  EstSignalizaciya, EstGarazh, Otkaz = false, false, false

  local function raschet()
    Otkaz = false
    Log = ''
    KBase = 0.045
    if Marka == 'BMW' then KBase = 0.062 end
    if Marka == 'TOYOTA' then KBase = 0.055 end
    if Marka == 'LADA' then KBase = 0.04 end
    if Marka == 'KIA' then KBase = 0.047 end
    Log = Log .. 'base ' .. float_to_str(KBase) .. ';'
    KVozrast = 1
    if Vozrast < 22 then
      if Stazh < 3 then KVozrast = 1.9 else KVozrast = 1.7 end
    elseif Vozrast < 30 then
      if Stazh < 3 then KVozrast = 1.5 else KVozrast = 1.2 end
    else
      if Stazh < 3 then KVozrast = 1.1 else KVozrast = 1 end
    end
    Log = Log .. 'age ' .. float_to_str(KVozrast) .. ';'
    KMoshn = 1
    if Moshnost > 70 then KMoshn = 1.1 end
    if Moshnost > 100 then KMoshn = 1.2 end
    if Moshnost > 150 then KMoshn = 1.4 end
    if Moshnost > 250 then KMoshn = 1.6 end
    KReg = 1
    if Region == 77 or Region == 50 then KReg = 1.3
    elseif Region == 78 or Region == 47 then KReg = 1.2
    elseif Region > 90 then Otkaz = true end
    KFr = 1
    if Franshiza > 0 then KFr = 1 - Franshiza / StoimostTS * 2 end
    if KFr < 0.5 then KFr = 0.5 end
    if GodVypuska < 2010 then KBase = KBase * 1.25 end
    if 2026 - GodVypuska > 15 then Otkaz = true end
    if EstSignalizaciya then KBase = KBase * 0.95 end
    if EstGarazh then KBase = KBase * 0.97 end
    if KolVoditeley > 1 then KVozrast = KVozrast * (1 + (KolVoditeley - 1) * 0.05) end
    KItog = KBase * KVozrast * KMoshn * KReg * KFr
    Log = Log .. 'total ' .. float_to_str(round(KItog * 10000) / 10000) .. ';'
    if Otkaz then
      Premiya = 0
      Log = Log .. 'refused'
    else
      Premiya = round(StoimostTS * KItog * 100) / 100
    end
  end

  runs.author_globals = function()
    Itogo, ItogoOtkazov, DlinaLoga = 0, 0, 0
    for n = 1, 50000 do
      Vozrast = 18 + n % 55
      Stazh = n % 20
      if Stazh > Vozrast - 18 then Stazh = Vozrast - 18 end
      Moshnost = 60 + (n * 7) % 250
      GodVypuska = 2005 + n % 21
      KolVoditeley = 1 + n % 3
      Region = (n * 13) % 99
      StoimostTS = 400000.0 + (n % 50) * 30000
      Franshiza = (n % 4) * 15000.0
      local k = n % 5
      if k == 0 then Marka = 'BMW'
      elseif k == 1 then Marka = 'TOYOTA'
      elseif k == 2 then Marka = 'LADA'
      elseif k == 3 then Marka = 'KIA'
      else Marka = 'SKODA' end
      EstSignalizaciya = n % 2 == 0
      EstGarazh = n % 3 == 0
      raschet()
      if Otkaz then ItogoOtkazov = ItogoOtkazov + 1
      else Itogo = Itogo + Premiya end
      DlinaLoga = DlinaLoga + #Log
    end
    return round(Itogo / 100) .. ' ' .. ItogoOtkazov .. ' ' .. DlinaLoga
  end
end

local t = os.clock()
local result = runs[work]()
io.write(string.format('%.9f %s', os.clock() - t, result))
