-- The calculation script's number functions for the Lua peers: Trunc,
-- Round (halves to even), Frac and FloatToStr (15 digits, a decimal comma).
-- local numbers = dofile(DIR .. 'calc_numbers.lua') gives the functions.
local floor, ceil = math.floor, math.ceil

local function trunc(x)
  if x >= 0 then return floor(x) end
  return ceil(x)
end

local function round(x)
  local f = floor(x)
  local d = x - f
  if d > 0.5 or (d == 0.5 and f % 2 == 1) then return f + 1 end
  return f
end

local function frac(x)
  return x - trunc(x)
end

local function float_to_str(x)
  return (string.format('%.15g', x):gsub('%.', ','))
end

return {trunc = trunc, round = round, frac = frac, float_to_str = float_to_str}
