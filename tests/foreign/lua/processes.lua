-- Other programs: os.execute, io.popen both ways, exit statuses and the environment.
assert(os.execute("true") == true)
local ok, how, code = os.execute("exit 7")
assert(not ok and how == "exit" and code == 7, "exit status")
ok, how, code = os.execute("kill -TERM $$")
assert(not ok and how == "signal" and code == 15, "death by signal: " .. tostring(how) .. " " .. tostring(code))

local p = assert(io.popen("seq 1 500"))
local n = 0
for line in p:lines() do n = n + 1 end
assert(n == 500 and p:close() == true, "reading a pipe")

local name = os.tmpname()
p = assert(io.popen("wc -l > " .. name, "w"))
for i = 1, 300 do p:write("line ", i, "\n") end
assert(p:close())
assert(tonumber(io.open(name):read("a")) == 300, "writing a pipe")
os.remove(name)

-- Several children at once, read in turn, and one that dies while its reader still reads.
local readers = {}
for i = 1, 4 do readers[i] = assert(io.popen("seq " .. i * 1000)) end
for i = 4, 1, -1 do
  local lines = 0
  for _ in readers[i]:lines() do lines = lines + 1 end
  assert(lines == i * 1000 and readers[i]:close(), "reader " .. i)
end
p = assert(io.popen("echo first; kill -KILL $$; echo never"))
assert(p:read("l") == "first" and p:read("l") == nil)
ok, how, code = p:close()
assert(not ok and how == "signal" and code == 9, "a killed child")

assert(os.getenv("HOME") == "/" and os.getenv("NO_SUCH_VARIABLE") == nil)
print("processes: ok")
