#pragma once
// The tweening library: a tween moves a value from where it is when it
// starts (after its delay) to an end value over a duration, eased, once or in
// loops (restart, yoyo, or incremental), then calls its completion callback
// and goes. Tweens run on game time (stopped while paused, scaled by the time
// scale) unless asked to run on real time. A tween with a target dies with
// it (without completing); Kill(target) stops a target's tweens.
//
//   Tween::Fade(image, 0, 0.3)->SetDelay(1)->SetEase(Ease::OutQuad)->OnComplete(fn);
//   Tween::To([&] { return x; }, [&](float v) { x = v; }, 10, 2)->SetLoops(-1, LoopType::Yoyo);
//
// The library's update runs at the start of each frame (a frame hook set up by
// the first tween or by Init).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/TypeRegistry.h"
#include "engine/tween/Ease.h"

namespace engine {
class Node;
}
namespace engine::ui {
class Graphic;
class Image;
class CanvasGroup;
}  // namespace engine::ui

namespace engine::tween {

enum class LoopType { Restart = 0, Yoyo = 1, Incremental = 2 };

class Tweener : public std::enable_shared_from_this<Tweener> {
public:
    using Ptr = std::shared_ptr<Tweener>;
    // `start` reads the start value (once the delay is over); `apply` sets the
    // value for eased progress p (0 start, 1 end) in loop `loop`.
    Tweener(double duration, std::function<void()> start,
            std::function<void(float p, int loop)> apply);

    Ptr SetDelay(double seconds);
    Ptr SetEase(Ease ease);
    // A curve (0 to 1 in time) replaces the ease.
    Ptr SetEase(AnimationCurve curve);
    // -1 loops forever; 1 plays once.
    Ptr SetLoops(int loops, LoopType type = LoopType::Restart);
    // true: real time (not scaled, runs while paused).
    Ptr SetUpdate(bool realTime);
    Ptr SetTarget(Object* target);
    Ptr SetId(std::string id);
    // Kept after completing (to be restarted) instead of going.
    Ptr SetAutoKill(bool autoKill);
    Ptr OnComplete(std::function<void()> fn);
    Ptr OnUpdate(std::function<void()> fn);
    Ptr OnKill(std::function<void()> fn);

    // Stops it; with `complete`, jumps to the end first (and calls the completion).
    void Kill(bool complete = false);
    void Complete();
    void Pause();
    void Play();
    // From the start again, delay included.
    void Restart();

    bool IsActive() const { return !m_Killed; }
    bool IsPlaying() const { return !m_Killed && m_Playing && !m_Complete; }
    bool IsComplete() const { return m_Complete; }
    double Duration() const { return m_Duration; }
    double Delay() const { return m_Delay; }
    double Elapsed() const { return m_Elapsed; }
    int CompletedLoops() const { return m_CompletedLoops; }
    int Loops() const { return m_Loops; }
    bool RealTime() const { return m_RealTime; }
    Object* Target() const { return m_Target.Get(); }
    bool HasTarget() const { return m_Target.WasSet(); }
    const std::string& Id() const { return m_Id; }

    // Advances by dt seconds (the library's update calls it); false once it is over.
    bool Advance(double dt);

    static void Reflect(TypeBuilder<Tweener>& t);

private:
    void ApplyAt(double elapsed);
    float Eased(float t) const;
    void Finish();
    void Fire(const std::function<void()>& fn, const char* what);

    double m_Duration;
    double m_Delay = 0;
    double m_Waited = 0;
    double m_Elapsed = 0;  // after the delay
    Ease m_Ease = Ease::OutQuad;
    AnimationCurve m_Curve;
    bool m_UseCurve = false;
    int m_Loops = 1;
    LoopType m_LoopType = LoopType::Restart;
    int m_CompletedLoops = 0;
    bool m_RealTime = false;
    bool m_AutoKill = true;
    bool m_Started = false;
    bool m_Playing = true;
    bool m_Complete = false;
    bool m_Killed = false;
    Ref<Object> m_Target;
    std::string m_Id;
    std::function<void()> m_Start;
    std::function<void(float, int)> m_Apply;
    std::function<void()> m_OnComplete, m_OnUpdate, m_OnKill;
};

class Tween {
public:
    using Ptr = Tweener::Ptr;

    // Sets the library up (the boot sequence does it); tweens do it themselves too.
    static void Init();
    // Generic tweens of a value read and written through functions.
    static Ptr To(std::function<float()> get, std::function<void(float)> set, float end,
                  double duration);
    static Ptr To(std::function<Vector2()> get, std::function<void(Vector2)> set, Vector2 end,
                  double duration);
    static Ptr To(std::function<Vector3()> get, std::function<void(Vector3)> set, Vector3 end,
                  double duration);
    static Ptr To(std::function<Color()> get, std::function<void(Color)> set, Color end,
                  double duration);
    // A value from `from` to `to`, handed to `onUpdate` each frame.
    static Ptr Value(float from, float to, double duration, std::function<void(float)> onUpdate);
    // A delay alone: `fn` runs after `seconds`.
    static Ptr DelayedCall(double seconds, std::function<void()> fn);

    // Shortcuts; each targets its object.
    static Ptr Fade(ui::Graphic* g, float alpha, double duration);
    static Ptr Fade(ui::CanvasGroup* g, float alpha, double duration);
    static Ptr ColorTo(ui::Graphic* g, Color color, double duration);
    static Ptr FillAmount(ui::Image* image, float amount, double duration);
    // Rectangle nodes move by their anchored position, others by their local position.
    static Ptr Move(Node* node, Vector2 position, double duration);
    static Ptr LocalMove(Node* node, Vector3 position, double duration);
    static Ptr Scale(Node* node, Vector3 scale, double duration);
    static Ptr Scale(Node* node, float scale, double duration);

    // Stops the tweens of a target (or by id); returns how many.
    static int Kill(Object* target, bool complete = false);
    static int KillById(const std::string& id, bool complete = false);
    static int KillAll(bool complete = false);
    static int Complete(Object* target);
    static int PlayingCount();
    static bool IsTweening(Object* target);

    // One update of every tween: game seconds and real seconds (the frame hook calls it).
    static void Update(double gameDelta, double realDelta);
    // Adds a tween made by hand to the library.
    static Ptr Add(Ptr tween);

    static void Reflect(TypeBuilder<Tween>& t);
};

}  // namespace engine::tween

namespace engine {
template <>
struct Reflect<tween::LoopType> {
    static void Describe(TypeBuilder<tween::LoopType>& t);
};
}  // namespace engine
