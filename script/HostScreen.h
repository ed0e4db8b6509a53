#pragma once
// The screen part of `brio script`'s Host table:
//
//     Host.Screenshot(file)   draw the screen off-screen and write it as PNG
//                             (JPEG for ".jpg"); true, or nil and the reason
//                             (also logged as an error); no folder is made
struct lua_State;

namespace brio::lua {

// Adds the functions to the table on top of the stack.
void InstallHostScreen(lua_State* L);

}  // namespace brio::lua
