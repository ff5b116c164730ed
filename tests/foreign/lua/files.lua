-- Files through the io library: write, read back, seek, append, rename, remove.
local name = os.tmpname()
local f = assert(io.open(name, "w"))
for i = 1, 2000 do f:write(i, "\n") end
f:close()

local count, sum = 0, 0
for line in io.lines(name) do count, sum = count + 1, sum + tonumber(line) end
assert(count == 2000 and sum == 2000 * 2001 // 2, "lines read back")

f = assert(io.open(name, "r+"))
assert(f:seek("end") == 8893)
assert(f:seek("set", 5) == 5 and f:read(4) == "\n4\n5")
f:seek("set", 0)
f:write("X")
f:close()
f = assert(io.open(name, "a"))
f:write("tail\n")
f:close()
local all = assert(io.open(name)):read("a")
assert(all:sub(1, 2) == "X\n" and all:sub(-5) == "tail\n" and #all == 8898, "overwrite and append")

local moved = name .. ".moved"
assert(os.rename(name, moved))
assert(io.open(name) == nil)
assert(os.remove(moved))
local ok, message = os.remove(moved)
assert(not ok and message:find("No such file"), message)
assert(io.open("/no/such/dir/file", "w") == nil)
-- A hole reads back as zeros, and a file that is read while it grows sees the new end.
f = assert(io.open(name, "w+"))
f:setvbuf("no")
assert(f:seek("set", 100000) == 100000)
f:write("end")
f:seek("set", 0)
local head = f:read(100000)
assert(#head == 100000 and not head:find("[^%z]"), "a hole is zeros")
assert(f:read("a") == "end")
f:write(" more")
f:seek("set", 100000)
assert(f:read("a") == "end more")
f:close()
assert(os.remove(name))
print("files: ok")
