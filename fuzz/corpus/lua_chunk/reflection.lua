local R = ReflectionTool
local w = R.CreateInstance("BufferWriter", {})
R.CallInstanceFunction(w, "WriteInt", { 7 })
print(R.CallStaticFunction("MD5Tool", "Get", { "x" }), pcall(R.CallStaticFunction, "Nope", "x", {}))
print(LuaDebugTool.getUserDataInfo(TCP_Head.New()).Count, typeof("Node"), Custom.Util.CreateInstance("Nope"))
