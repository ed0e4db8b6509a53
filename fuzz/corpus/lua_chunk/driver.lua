local n = Node.New("a")
local d = ComponentDriver.Get(n)
d.m_OnFrame = function() x = (x or 0) + 1 end
d.m_OnAfterFrame = function() Object.Destroy(n) end
