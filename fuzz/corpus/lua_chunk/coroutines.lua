local root = Node.New("root")
local kid = Node.New("kid", root)
local s = EventServer.New()
local t = setmetatable({ 1, 2, x = {} }, { __index = function() return 0 end })
s:Register("e", function(v) v.seen = coroutine.running(); coroutine.wrap(function() v.inner = root.childCount end)() end)
local cos = {}
for i = 1, 8 do
  cos[i] = coroutine.create(function(a)
    for j = 1, 3 do
      local c = coroutine.wrap(function() return root:Find("kid").name, kid:GetPath() end)
      local n, p = c()
      s:Fire("e", t)
      ThreadCommunicationEventServer.DoAction(function(v) v.bridged = i end, t)
      a = coroutine.yield(n .. p .. tostring(t.seen) .. i .. j)
      pcall(root.Find, root, a)
    end
    Object.DestroyImmediate(kid)
    return IsNull(kid), pcall(function() return kid.name end)
  end)
end
for round = 1, 4 do
  for i, co in ipairs(cos) do print(coroutine.resume(co, round)) end
end
ScriptThread.Start(function() for i = 1, 3 do coroutine.yield(i % 2 == 0 and 0.01 or nil) end error("late") end)
ScriptThread.DoActionInNextFrame(function() coroutine.wrap(function() s:Fire("e", {}) end)() end)
