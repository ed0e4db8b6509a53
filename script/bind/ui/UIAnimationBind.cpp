// Lua exposure of the frame animation. A Lua function registered for a frame
// is the same callback each time it is given: unregistering it with the same
// function removes it.
#include "script/BindSupport.h"
#include "script/LuaFunction.h"
#include "ui/UIAnimation.h"

namespace brio::lua {

namespace {

Custom::UIAnimation::delegateMovieEvent ToMovieEvent(const engine::FunctionPtr& f) {
    if (!f) return nullptr;
    return Custom::UIAnimation::delegateMovieEvent(std::function<void()>([f] { f->Run({}); }),
                                                   LuaFunction::IdentityOf(f), 1);
}

}  // namespace

void BindUIAnimation() {
    using Custom::UIAnimation;
    Binder<UIAnimation> b;
    b.MethodOf("RegistMovieEvent",
               [](UIAnimation& a, int32_t frame, const engine::FunctionPtr& delEvent) {
                   a.RegistMovieEvent(frame, ToMovieEvent(delEvent));
               })
        .MethodOf("UnregistMovieEvent",
                  [](UIAnimation& a, int32_t frame, const engine::FunctionPtr& delEvent) {
                      a.UnregistMovieEvent(frame, ToMovieEvent(delEvent));
                  });
}

}  // namespace brio::lua
