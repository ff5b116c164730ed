-- The heap: growing and freeing a lot, strings that need large blocks, and running out politely.
local t = {}
for i = 1, 200000 do t[i] = {i, tostring(i)} end
assert(#t == 200000 and t[123456][2] == "123456")
t = nil
collectgarbage()
local before = collectgarbage("count")

local big = string.rep("z", 8 * 1024 * 1024)
assert(#big == 8 * 1024 * 1024 and big:sub(-1) == "z")
big = nil
collectgarbage()
assert(collectgarbage("count") < before + 1024, "large blocks come back")

-- Asking for far more than the machine has fails with an error, not a crash.
local ok, message = pcall(string.rep, "y", 1 << 30)
assert(not ok and message:find("not enough memory"), message)
local s = string.rep("a", 1000)
assert(#s == 1000, "the heap still works")
print("memory: ok")
