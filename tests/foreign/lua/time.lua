-- The clock: os.time, os.date and os.clock against the shell's date and a busy loop.
local now = os.time()
local shell = tonumber(io.popen("date +%s"):read("l"))
assert(math.abs(shell - now) <= 1, "os.time agrees with date")
local t = os.date("!*t", 86400 * 365)
assert(t.year == 1971 and t.month == 1 and t.day == 1 and t.hour == 0)
assert(os.time({year = 2000, month = 1, day = 1, hour = 12}) == 946728000)

local start = os.clock()
local x = 0
for i = 1, 3e6 do x = x + i % 7 end
local used = os.clock() - start
assert(used > 0 and used < 60, "processor time " .. used)

local wall = os.time()
os.execute("sleep 1")
assert(os.time() - wall >= 1 and os.time() - wall <= 3, "a second passes")
print("time: ok")
