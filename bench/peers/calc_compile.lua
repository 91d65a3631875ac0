-- The calculation scanner benchmark's peer: lua5.4 calc_compile.lua CHUNK
-- loads the chunk (a generated script of the same shape as ours) and prints
-- the seconds the load took (reading the file excluded).
local f = assert(io.open(arg[1], 'rb'))
local s = f:read('a')
f:close()
local t = os.clock()
assert(load(s))
io.write(string.format('%.9f', os.clock() - t))
