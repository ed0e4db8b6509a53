#pragma once
// A Lua state with the host's libraries and the whole binding, for tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "engine/Variant.h"
#include "script/LuaBindList.h"
#include "script/LuaBinding.h"
#include "script/LuaError.h"
#include "script/LuaLooper.h"
#include "script/LuaState.h"

namespace brio::test {

class LuaTestState {
public:
    explicit LuaTestState(lua::LuaStateOptions options = {}) {
        lua::RegisterBindings();
        state = std::make_unique<lua::LuaState>(std::move(options));
        state->OpenStandardLibs();
        state->OpenJson();
        state->OpenBinding();
        lua::LuaLooper::InstallBeats(*state);
    }

    // Runs a chunk named "@test.lua"; the error text, or "" when it ran.
    std::string Run(std::string_view code, const std::string& chunk = "@test.lua") {
        try {
            state->DoString(code, chunk);
            return "";
        } catch (const lua::LuaError& e) {
            return e.Message();
        }
    }
    // Evaluates one expression.
    engine::Variant Eval(std::string_view expr) {
        lua_State* L = state->L();
        lua::LuaStackRestore restore(L);
        state->LoadString("return " + std::string(expr), "=eval");
        state->Call(0, 1);
        return state->Binding().ToVariant(-1);
    }
    // Runs `code` and expects no error.
    void Ok(std::string_view code) { EXPECT_EQ(Run(code), "") << code; }

    std::unique_ptr<lua::LuaState> state;
};

}  // namespace brio::test
