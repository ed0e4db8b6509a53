local co = coroutine.wrap(function() while true do coroutine.yield() end end)
for i = 1, 10 do co() end
local f = io.open("/etc/passwd") assert(f == nil)
