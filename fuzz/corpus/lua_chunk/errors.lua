local t = {} t[1] = t
print(pcall(XMLUtils.PackList, t), pcall(Vector3.New, "x"), pcall(function() return Node.New().nope end))
Looper.Frame:Add(function() error("beat") end)
setmetatable(_G, { __index = function(_, k) error("strict: " .. tostring(k)) end })
print(pcall(function() return undefinedGlobal end))
