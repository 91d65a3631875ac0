-- The calculation engine's tariff-author benchmarks in Lua, written as a Lua
-- user would write the same work: exceptions as error objects caught by
-- pcall (a finally part as a pcall that raises again), mortality tables
-- with exp, log and sqrt, integer and float arithmetic with truncation, a
-- 30x30 matrix passed to functions (a var parameter of a number comes back
-- as a result), lists grown in tables, and math over arguments that never
-- repeat (a Gompertz-Makeham table, discounting by ^ over rates and along
-- a yield curve, a continuous annuity). lua5.4 calc_tariff.lua WORK prints
-- the seconds its own work took (start-up excluded), a space and the work's
-- result, which must match the calculation script's output.
local work = arg[1]
local exp, log, sqrt, floor, ceil = math.exp, math.log, math.sqrt, math.floor, math.ceil

local function trunc(x)
  if x >= 0 then return floor(x) end
  return ceil(x)
end

local function round(x)
  if x >= 0 then return floor(x + 0.5) end
  return -floor(-x + 0.5)
end

local EQuote = {}
EQuote.__index = EQuote

local function check_age(age)
  if age < 18 or age > 80 then error(setmetatable({message = 'age out of range', code = age}, EQuote)) end
  return age * 2
end

local runs = {
  raise_finally = function()
    local checked, total, rejected = 0, 0, 0
    local function quote(age)
      local ok, r = pcall(check_age, age)
      checked = checked + 1
      if not ok then error(r, 0) end
      return r + 1
    end
    for i = 1, 200000 do
      local ok, r = pcall(quote, i % 100)
      if ok then
        total = total + r
      elseif getmetatable(r) == EQuote then
        rejected = rejected + r.code
      else
        error(r, 0)
      end
    end
    return string.format('%d %d %d', checked, total, rejected)
  end,

  mortality = function()
    local sum, reserve = 0.0, 0.0
    for i = 0, 699999 do
      local age = i % 100
      local q = 1 - exp(-exp(-9.5 + 0.085 * age))
      local v = exp(-0.03 * (i % 40))
      sum = sum + log(1 - q) * v
      reserve = reserve + sqrt(age + 1) * q
    end
    return string.format('%d %d', round(sum * 100), round(reserve * 100))
  end,

  int_float_trunc = function()
    local total = 0
    for i = 1, 2000000 do
      local premium = i * 1.07 + (i % 13) * 0.5
      local cents = trunc(premium * 100) % 100
      total = (total + cents + trunc(premium / 7)) % 1000000
    end
    return tostring(total)
  end,

  matrix = function()
    local function add_to(x, v) return x + v end
    local function mul(a, b, c)
      for i = 0, 29 do
        for j = 0, 29 do
          local s = 0.0
          for k = 0, 29 do s = add_to(s, a[i][k] * b[k][j]) end
          c[i][j] = s
        end
      end
    end
    local function new_matrix()
      local m = {}
      for i = 0, 29 do m[i] = {} end
      return m
    end
    local a, b, c = new_matrix(), new_matrix(), new_matrix()
    for i = 0, 29 do
      for j = 0, 29 do
        a[i][j] = ((i * 7 + j * 3) % 11) / 10
        b[i][j] = ((i * 5 + j) % 7) / 10
      end
    end
    local trace = 0.0
    for _ = 1, 40 do
      mul(a, b, c)
      for i = 0, 29 do trace = trace + c[i][i] end
    end
    return tostring(round(trace * 1000))
  end,

  gompertz_makeham = function()
    local expected, logs = 0.0, 0.0
    for i = 0, 499999 do
      local age = 20 + i * 0.0001
      local t = i * 0.618034
      t = t - floor(t)
      local growth = exp(0.09 * age)
      local mu = 0.0005 + 0.00007 * growth
      local survival = exp(-0.0005 * t - 0.00007 / 0.09 * growth * (exp(0.09 * t) - 1))
      expected = expected + survival * mu
      logs = logs + log(survival)
    end
    return string.format('%d %d', round(expected * 1000), round(logs * 100))
  end,

  discount_power = function()
    local total = 0.0
    for r = 0, 999 do
      local rate = 0.01 + r * 0.00003
      local pv = 0.0
      for k = 1, 600 do
        local t = k / 12 + r * 0.0001
        pv = pv + (1 + rate) ^ -t
      end
      total = total + pv
    end
    return tostring(round(total * 100))
  end,

  yield_curve = function()
    local total = 0.0
    for s = 0, 99 do
      local pv = 0.0
      for k = 1, 3000 do
        local t = k / 12 + s * 0.001
        local spot = 0.02 + 0.015 * (1 - exp(-t / 7)) + s * 0.00001
        pv = pv + 100 * (1 + spot) ^ -t
      end
      total = total + pv
    end
    return tostring(round(total))
  end,

  continuous_annuity = function()
    local total = 0.0
    for d = 0, 19 do
      local delta = log(1 + 0.02 + d * 0.0013)
      local annuity = 0.0
      for s = 0, 39999 do
        local t = s * 0.001
        local v = exp(-delta * t - 0.0001 * t * t)
        annuity = annuity + v * 0.001
      end
      total = total + annuity
    end
    return tostring(round(total * 1000))
  end,

  growing_lists = function()
    local ids, sums, names = {}, {}, {}
    local count = 0
    local function add_row(id, sum, name)
      ids[count] = id
      sums[count] = sum
      names[count] = name
      count = count + 1
    end
    for i = 0, 199999 do
      if i % 4 ~= 3 then add_row(i, (i % 500) * 1.5, 'row') end
    end
    local id_total, sum_total, letters = 0, 0.0, 0
    for i = 0, count - 1 do
      id_total = (id_total + ids[i]) % 1000000
      sum_total = sum_total + sums[i]
      letters = letters + #names[i]
    end
    return string.format('%d %d %d %d', count, id_total, round(sum_total), letters)
  end,
}

local t = os.clock()
local result = runs[work]()
io.write(string.format('%.9f %s', os.clock() - t, result))
