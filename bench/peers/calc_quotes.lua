-- Quotation programs in Lua, written as a Lua user would write the same
-- work: premium rates by age and term (nested case as if chains), tariff
-- codes built as strings and looked up in a list, policy periods with the
-- calendar functions of calc_dates.lua (days since 1899-12-30, as the
-- script's dates count), risks as metatable objects in a list, amounts
-- rounded and cut to kopecks, and seasonal factors weighted through arrays
-- passed to a function.
-- lua5.4 calc_quotes.lua WORK prints the seconds its own work took
-- (start-up excluded), a space and the work's result, which must match the
-- calculation script's output.
local work = arg[1]

-- The number functions shared with the other peers.
local numbers = dofile((arg[0]:match('(.*/)') or './') .. 'calc_numbers.lua')
local trunc, round, frac = numbers.trunc, numbers.round, numbers.frac

-- The calendar functions shared with the other peers.
local dates = dofile((arg[0]:match('(.*/)') or './') .. 'calc_dates.lua')
local encode_date, decode_date, inc_month, day_of_week, is_leap = dates.encode_date, dates.decode_date,
  dates.inc_month, dates.day_of_week, dates.is_leap

local function base_rate(age, term)
  if age >= 18 and age <= 25 then
    if term >= 1 and term <= 5 then return 0.0031
    elseif term >= 6 and term <= 10 then return 0.0034
    else return 0.0038 end
  elseif age >= 26 and age <= 45 then
    if term >= 1 and term <= 5 then return 0.0022
    elseif term >= 6 and term <= 10 then return 0.0025
    elseif term >= 11 and term <= 20 then return 0.0029
    else return 0.0033 end
  elseif age >= 46 and age <= 60 then
    if term >= 1 and term <= 10 then return 0.0041
    else return 0.0052 end
  end
  return 0.0075
end

local Risk = {}
Risk.__index = Risk

function Risk.new(code, sum, rate)
  return setmetatable({code = code, sum = sum, rate = rate, claims = 0}, Risk)
end

function Risk:premium()
  local result = self.sum * self.rate
  if self.claims > 2 then result = result * 1.5
  elseif self.claims > 0 then result = result * 1.2 end
  return result
end

function Risk:add_claim()
  self.claims = self.claims + 1
end

local function weighted(a, w, scale)
  local result = 0.0
  for k = 1, #a do result = result + a[k] * w[k] end
  return result * scale
end

local function region_of(n, last)
  if n == 0 then return 'MSK' elseif n == 1 then return 'SPB' elseif n == 2 or not last then return 'REG' end
  return last
end

local runs = {
  premium_table = function()
    local total, cheap = 0.0, 0
    for pass = 1, 400 do
      for age = 18, 80 do
        for term = 1, 30 do
          local sum = 100000 + (pass % 10) * 50000
          local premium = sum * base_rate(age, term) * term
          local band = pass % 4
          if band == 0 then premium = premium * 0.95
          elseif band == 1 or band == 2 then premium = premium * 1.0
          else premium = premium * 1.1 end
          if premium < 2000 then cheap = cheap + 1 end
          total = total + premium
        end
      end
    end
    return string.format('%d %d', round(total / 1000), cheap)
  end,

  tariff_codes = function()
    local codes, factors = {}, {}
    for i = 0, 59 do
      codes[i] = 'OSG-' .. region_of(i % 3) .. '-' .. tostring(i // 3)
      factors[i] = 1 + (i % 7) * 0.05
    end
    local function lookup(code)
      for j = 0, 59 do
        if codes[j] == code then return j end
      end
      return -1
    end
    local total, misses, letters = 0.0, 0, 0
    for k = 1, 20000 do
      local region = region_of(k % 4, 'EKB')
      local key = 'OSG-' .. region .. '-' .. tostring(k % 21)
      local found = lookup(key)
      if found < 0 then misses = misses + 1
      else
        total = total + factors[found] * 1000
        local line = key .. '/' .. string.lower(region) .. ':' .. tostring(found)
        letters = letters + #line
      end
    end
    return string.format('%d %d %d', round(total), misses, letters)
  end,

  policy_periods = function()
    local weekdays, leap_days, days, short_periods, refund = 0, 0, 0, 0, 0.0
    for c = 0, 59999 do
      local start = encode_date(2015 + c % 12, 1 + c % 12, 1 + c % 28)
      local finish = inc_month(start, 12) - 1
      days = days + trunc(finish - start) + 1
      local y, m = decode_date(finish)
      if is_leap(y) and m > 2 then leap_days = leap_days + 1 end
      local wd = day_of_week(start)
      if wd >= 2 and wd <= 6 then weekdays = weekdays + 1 end
      local renewal = inc_month(start, 6 + c % 6)
      if renewal - start < 200 then short_periods = short_periods + 1 end
      local premium = 1200 + (c % 50) * 10
      refund = refund + premium * (finish - renewal) / (finish - start + 1)
    end
    return string.format('%d %d %d %d %d', days, leap_days, weekdays, short_periods, round(refund))
  end,

  risk_list = function()
    local list = {}
    for i = 0, 499 do
      list[#list + 1] = Risk.new('R' .. tostring(i % 17), 50000 + (i % 40) * 2500, 0.001 + (i % 9) * 0.0004)
    end
    local total, heavy = 0.0, 0
    for pass = 1, 1000 do
      list[(pass * 37) % 53 + 1]:add_claim()
      for i = 1, #list do
        local risk = list[i]
        total = total + risk:premium()
        if risk.claims > 2 then heavy = heavy + 1 end
      end
    end
    return string.format('%d %d', round(total), heavy)
  end,

  kopecks = function()
    local rounded, truncated, kopecks, odd = 0.0, 0.0, 0, 0
    for i = 1, 1000000 do
      local amount = i * 0.37 + (i % 89) * 1.01
      local tax = amount * 0.13
      local net = amount - tax
      rounded = rounded + round(net * 100) / 100
      truncated = truncated + trunc(tax * 100) / 100
      local cents = trunc(frac(net) * 100)
      kopecks = (kopecks + cents) % 1000000
      if round(frac(amount) * 10) % 2 == 1 then odd = odd + 1 end
    end
    return string.format('%d %d %d %d', round(rounded / 100), round(truncated / 100), kopecks, odd)
  end,

  seasons = function()
    local seasons = {1.2, 1.15, 1.05, 0.95, 0.9, 0.85, 0.85, 0.9, 0.95, 1.0, 1.1, 1.2}
    local shares = {0.1, 0.08, 0.08, 0.08, 0.07, 0.07, 0.09, 0.09, 0.08, 0.08, 0.09, 0.09}
    local total, peak = 0.0, 0
    for i = 1, 100000 do
      total = total + weighted(seasons, shares, 1000 + i % 100)
      local best = 0.0
      for m = 0, #seasons - 1 do
        local v = seasons[m + 1] * (1 + (i + m) % 5 * 0.01)
        if v > best then
          best = v
          if m == 11 then peak = peak + 1 end
        end
      end
    end
    return string.format('%d %d %d', round(total), peak, #seasons)
  end,
}

local t = os.clock()
local result = runs[work]()
io.write(string.format('%.9f %s', os.clock() - t, result))
