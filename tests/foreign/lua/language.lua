-- The interpreter itself: coroutines, deep recursion within the C stack's limit, errors, patterns.
local function gen(n)
  return coroutine.wrap(function() for i = 1, n do coroutine.yield(i) end end)
end
local sum = 0
for v in gen(10000) do sum = sum + v end
assert(sum == 50005000)

local function depth(n) if n == 0 then return 0 end return 1 + depth(n - 1) end
assert(depth(10000) == 10000)
local ok, message = pcall(function() local function f() return 1 + f() end return f() end)
assert(not ok and message:find("stack overflow"), message)

-- C calls nest only so deep; past that an error, not a dead process.
local nested = 0
local function sorter(a, b) nested = nested + 1; table.sort({3, 2, 1}, sorter); return a < b end
ok, message = pcall(table.sort, {3, 2, 1}, sorter)
assert(not ok and message:find("C stack overflow"), message)

assert(("key = value"):match("^(%w+)%s*=%s*(%w+)$") == "key")
assert(string.format("%5.2f|%x|%q", math.pi, 255, "a\n") == " 3.14|ff|\"a\\\n\"")
assert(math.maxinteger + 1 == math.mininteger and 7 // 2 == 3 and 7 / 2 == 3.5)
assert(select("#", table.unpack({1, 2, nil, 4}, 1, 4)) == 4)
print("language: ok")
