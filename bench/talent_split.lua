-- Splits every line of a file at "|" N times and prints the seconds one pass
-- took (os.clock, after the file is read): the yardstick of talent_bench.
--   lua5.1 bench/talent_split.lua FILE N
local path, n = arg[1], tonumber(arg[2]) or 100
local f = assert(io.open(path, "rb"))
local text = f:read("*a")
f:close()
local start = os.clock()
local fields = 0
for _ = 1, n do
  local lines = {}
  for line in text:gmatch("([^\n]*)\n") do
    local parts = {}
    for field in (line .. "|"):gmatch("([^|]*)|") do parts[#parts + 1] = field end
    lines[#lines + 1] = parts
    fields = fields + #parts
  end
end
print(string.format("%.9f %d", (os.clock() - start) / n, fields / n))
