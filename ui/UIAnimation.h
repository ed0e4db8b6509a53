#pragma once
// Plays a list of sprites on the node's image, one frame each fSep seconds of
// game time, in a loop or once (a one-shot run hides its node after the last
// frame and starts again from frame 0 when the node is shown again). Callbacks
// registered for a frame run each time that frame is shown, in the order
// added. At most one frame advances per display frame; time past fSep is
// dropped. Main thread only.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/Asset.h"
#include "engine/Component.h"
#include "engine/TypeRegistry.h"
#include "engine/ui/Graphic.h"
#include "net/Callback.h"

namespace Custom {

class UIAnimation : public engine::Component {
public:
    using delegateMovieEvent = net::Callback<>;

    std::string movieName;  // "movieName" when empty at creation
    std::vector<engine::Ref<engine::Sprite>> lSprites;
    float fSep = 0.05f;
    bool isLoop = true;
    bool autoNativeSize = true;

    engine::Ref<engine::ui::Image> shower;  // the node's image, taken at creation
    int32_t curFrame = 0;
    float fDelta = 0;
    std::map<int32_t, std::vector<delegateMovieEvent>> dMovieEvents;

    int32_t FrameCount() const { return static_cast<int32_t>(lSprites.size()); }
    float showerWidth() const;
    float showerHeight() const;

    // Shows frame `iFrame` (0 past the end or below 0) and runs its callbacks.
    void Play(int32_t iFrame);
    // The same for one-shot runs: past the end the run ends (the node hides and
    // frame 0 shows); the image always takes the sprite's size.
    void PlayOnce(int32_t iFrame);
    void RegistMovieEvent(int32_t frame, delegateMovieEvent delEvent);
    // Removes the first registration of that callback for the frame.
    void UnregistMovieEvent(int32_t frame, const delegateMovieEvent& delEvent);

    void Awake() override;
    void Start() override;
    void Update() override;

    static void Reflect(engine::TypeBuilder<UIAnimation>& t);

private:
    // Puts frame `iFrame` on the image; false when there is nothing to show.
    bool Show(int32_t iFrame, bool nativeSize);
    void RunEvents(int32_t frame);

    bool m_warnedNoFrames = false;
    bool m_warnedInterval = false;
};

}  // namespace Custom
