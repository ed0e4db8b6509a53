local l = XMLUtils.ParseList("1,2,3")
for i = 1, 10 do l:Add(tostring(i)) end
for k, v in pairs(l) do l[k] = v .. "!" end
local m = XMLUtils.ParseMap("a:1,b:2")
m.c = "3" m.a = nil
return l.Count, #l, m.Count, m:ContainsKey("b")
