local h = ReflectionTool.CreateInstance("EventServer", nil)
local got = {}
h:Register("x", function(v) got[#got + 1] = v; if #got < 50 then coroutine.wrap(function() h:Fire("x", { v }) end)() end end)
local co = coroutine.wrap(function()
  h:Fire("x", { n = 1, [true] = coroutine.running() })
  coroutine.yield(#got)
  ReflectionTool.CallInstanceFunction(h, "Fire", { "x", coroutine.running() })
  EventDispatcher.AddEventListener("d", function(v) coroutine.yield() end)
  pcall(EventDispatcher.TriggerEvent, "d", got)
  local buf = TCP_Buffer.New()
  buf.Head.TCPInfo.cbDataKind = 7
  return buf.Head.TCPInfo.cbDataKind, XMLUtils.PackMap(XMLUtils.ParseMap("a:1,b:2"))
end)
print(co(), co())
