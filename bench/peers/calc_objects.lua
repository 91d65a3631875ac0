-- The calculation engine's object, array and record benchmarks in Lua, as a
-- Lua user would write them (classes as metatables, arrays and records as
-- tables): lua5.4 calc_objects.lua WORK prints the seconds its own work took
-- (start-up excluded), a space and the work's result, which must match the
-- calculation script's output.
local work = arg[1]

local Shape = {}
Shape.__index = Shape
function Shape.new(class, w, h)
  return setmetatable({w = w, h = h}, class)
end
function Shape:area() return 0 end

local function subclass(parent)
  local class = setmetatable({}, {__index = parent})
  class.__index = class
  return class
end
local Square = subclass(Shape)
function Square:area() return self.w * self.w end
local Rect = subclass(Shape)
function Rect:area() return self.w * self.h end
local Triangle = subclass(Shape)
function Triangle:area() return self.w * self.h / 2 end

local runs = {
  virtual_calls = function()
    local shapes = {Shape.new(Square, 2, 0), Shape.new(Rect, 2, 3), Shape.new(Triangle, 2, 3)}
    local total = 0.0
    for i = 0, 999999 do
      total = total + shapes[i % 3 + 1]:area()
    end
    return string.format('%d', total)
  end,
  array_sum = function()
    local a = {}
    for i = 0, 999999 do a[i + 1] = i % 1000 end
    local s = 0
    for i = 0, 999999 do s = s + a[i + 1] end
    return tostring(s)
  end,
  bubble_sort = function()
    local a = {}
    local seed = 42
    for i = 1, 2000 do
      seed = (seed * 1103 + 12345) % 65536
      a[i] = seed
    end
    for i = 0, 1998 do
      for j = 1, 1999 - i do
        if a[j] > a[j + 1] then a[j], a[j + 1] = a[j + 1], a[j] end
      end
    end
    return a[1] .. ' ' .. a[1001] .. ' ' .. a[2000]
  end,
  records = function()
    local people = {}
    for i = 0, 99999 do
      people[i + 1] = {age = 18 + i % 60, sum = 1000.0 + i % 100, name = 'P'}
    end
    local total, count = 0.0, 0
    for i = 1, 100000 do
      local p = people[i]
      if p.age >= 40 then
        total = total + p.sum * 0.01
        count = count + 1
      end
    end
    -- Positive, and no exact half: half up is the script's Round.
    return count .. ' ' .. math.floor(total + 0.5)
  end,
}
local t = os.clock()
local result = runs[work]()
io.write(string.format('%.9f %s', os.clock() - t, result))
