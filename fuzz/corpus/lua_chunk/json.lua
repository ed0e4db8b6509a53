local cjson = require("cjson.safe")
local t = cjson.decode('[1,2,{"a":3,"b":[true,null]}]')
return cjson.encode(t), XMLUtils.PackList({1, "x", true})
