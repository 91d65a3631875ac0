-- The calculation script's calendar for the Lua peers: days since
-- 1899-12-30 of a civil date and back, leap years, days in a month,
-- IncMonth and DayOfWeek.
-- local dates = dofile(DIR .. 'calc_dates.lua') gives the functions.
local floor = math.floor

-- Days since 1899-12-30 of a civil date, and back.
local function encode_date(y, m, d)
  if m <= 2 then y = y - 1 end
  local era = floor(y / 400)
  local yoe = y - era * 400
  local mp = (m + 9) % 12
  local doy = floor((153 * mp + 2) / 5) + d - 1
  local doe = yoe * 365 + floor(yoe / 4) - floor(yoe / 100) + doy
  return era * 146097 + doe - 719468 + 25569
end

local function decode_date(t)
  local z = floor(t) - 25569 + 719468
  local era = floor(z / 146097)
  local doe = z - era * 146097
  local yoe = floor((doe - floor(doe / 1460) + floor(doe / 36524) - floor(doe / 146096)) / 365)
  local doy = doe - (365 * yoe + floor(yoe / 4) - floor(yoe / 100))
  local mp = floor((5 * doy + 2) / 153)
  local d = doy - floor((153 * mp + 2) / 5) + 1
  local m = mp < 10 and mp + 3 or mp - 9
  local y = yoe + era * 400
  if m <= 2 then y = y + 1 end
  return y, m, d
end

local month_days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}

local function is_leap(y)
  return y % 4 == 0 and (y % 100 ~= 0 or y % 400 == 0)
end

local function days_in_month(y, m)
  if m == 2 and is_leap(y) then return 29 end
  return month_days[m]
end

local function inc_month(t, n)
  local y, m, d = decode_date(t)
  local months = y * 12 + (m - 1) + n
  y, m = floor(months / 12), months % 12 + 1
  local last = month_days[m]
  if m == 2 and is_leap(y) then last = 29 end
  if d > last then d = last end
  return encode_date(y, m, d) + (t - floor(t))
end

local function day_of_week(t)
  return (floor(t) - 1) % 7 + 1
end

return {
  encode_date = encode_date,
  decode_date = decode_date,
  is_leap = is_leap,
  days_in_month = days_in_month,
  inc_month = inc_month,
  day_of_week = day_of_week,
}
