/*
 * Moves values over time: a tween reads its start value through a getter, then each frame eases
 * its progress and hands the blend of start and end to a setter. The To and shortcut functions
 * build a Tweener and pass it to Add, which stores it in one process-wide library and makes sure
 * the world has a frame hook. That hook calls Update, which advances the stored tweens and sweeps
 * out the dead ones. Callbacks may add, kill or complete tweens while this runs, so the loops walk
 * copies of the list and additions wait until the update ends.
 */
#include "engine/tween/Tween.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/Debug.h"
#include "engine/Node.h"
#include "engine/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Layout.h"

namespace engine::tween {

namespace {

struct Library {
    std::vector<Tweener::Ptr> tweens;
    std::vector<Tweener::Ptr> added;  // made while the library updates
    bool updating = false;
    std::weak_ptr<int> hook;  // expires with the world holding the frame hook
};
// Function-local static: the library is built on first use and lasts for the process, longer than
// a single world.
Library& L() {
    static Library lib;
    return lib;
}

// Installs the frame hook once per world. Cheap to repeat, as a live token means the hook is still
// in place.
void EnsureHook() {
    if (!L().hook.expired()) return;
    // The world that ran the tweens is gone: its tweens go with it, unannounced.
    L().tweens.clear();
    L().added.clear();
    // After this function returns only the hook's closure owns the token, so the weak pointer
    // expires exactly when the world drops the hook. The int's value is never read.
    auto token = std::make_shared<int>(0);
    L().hook = token;
    World::Instance().AddFrameHook([token] {
        auto& t = World::Instance().time;
        Tween::Update(t.deltaTime, t.unscaledDeltaTime);
    });
}

// Declared without a body, so Make works only for the types specialised below. p is not limited to
// 0 to 1: overshooting eases and incremental loops rely on extrapolation past either end.
template <typename T>
T Lerp(const T& a, const T& b, float p);
template <>
float Lerp(const float& a, const float& b, float p) {
    return a + (b - a) * p;
}
template <>
Vector2 Lerp(const Vector2& a, const Vector2& b, float p) {
    return {a.x + (b.x - a.x) * p, a.y + (b.y - a.y) * p};
}
template <>
Vector3 Lerp(const Vector3& a, const Vector3& b, float p) {
    return {a.x + (b.x - a.x) * p, a.y + (b.y - a.y) * p, a.z + (b.z - a.z) * p};
}
template <>
Color Lerp(const Color& a, const Color& b, float p) {
    return {a.r + (b.r - a.r) * p, a.g + (b.g - a.g) * p, a.b + (b.b - a.b) * p,
            a.a + (b.a - a.a) * p};
}

// A tween of a value through a getter and a setter, from its value at the start.
template <typename T>
Tweener::Ptr Make(std::function<T()> get, std::function<void(T)> set, T end, double duration) {
    // Shared by both closures: the first fills it when the tween starts, after its delay, and the
    // second blends from it on each step. A value changed between creation and start is therefore
    // picked up.
    auto start = std::make_shared<T>();
    auto t = std::make_shared<Tweener>(
        duration, [get, start] { *start = get ? get() : T{}; },
        [set, start, end](float p, int) {
            if (set) set(Lerp(*start, end, p));
        });
    return Tween::Add(t);
}

// Infinity would pass a plain > 0 test and leave a tween that waits or runs forever; durations and
// delays that fail this become 0.
bool Finite(double d) {
    return std::isfinite(d);
}

}  // namespace

// ---- Tweener ----

Tweener::Tweener(double duration, std::function<void()> start,
                 std::function<void(float, int)> apply)
    : m_Duration(Finite(duration) && duration > 0 ? duration : 0),
      m_Start(std::move(start)),
      m_Apply(std::move(apply)) {}

// Like the other setters, returns the tween itself for chaining. shared_from_this needs a
// shared_ptr that already owns the object, so create tweeners with make_shared, never on the
// stack. A negative or non-finite delay counts as none.
Tweener::Ptr Tweener::SetDelay(double s) {
    m_Delay = Finite(s) && s > 0 ? s : 0;
    return shared_from_this();
}
// The last ease set wins: this switches off a curve given earlier.
Tweener::Ptr Tweener::SetEase(Ease e) {
    m_Ease = e;
    m_UseCurve = false;
    return shared_from_this();
}
// An empty curve is not used; the tween then falls back to its named ease.
Tweener::Ptr Tweener::SetEase(AnimationCurve c) {
    m_Curve = std::move(c);
    m_UseCurve = !m_Curve.Empty();
    return shared_from_this();
}
// A negative count means endless and is stored as -1, the value the other methods test for with <
// 0; 0 becomes 1, so a tween runs at least once.
Tweener::Ptr Tweener::SetLoops(int loops, LoopType type) {
    m_Loops = loops < 0 ? -1 : std::max(loops, 1);
    m_LoopType = type;
    return shared_from_this();
}
Tweener::Ptr Tweener::SetUpdate(bool realTime) {
    m_RealTime = realTime;
    return shared_from_this();
}
Tweener::Ptr Tweener::SetTarget(Object* target) {
    m_Target = target;
    return shared_from_this();
}
Tweener::Ptr Tweener::SetId(std::string id) {
    m_Id = std::move(id);
    return shared_from_this();
}
Tweener::Ptr Tweener::SetAutoKill(bool autoKill) {
    m_AutoKill = autoKill;
    return shared_from_this();
}
Tweener::Ptr Tweener::OnComplete(std::function<void()> fn) {
    m_OnComplete = std::move(fn);
    return shared_from_this();
}
Tweener::Ptr Tweener::OnUpdate(std::function<void()> fn) {
    m_OnUpdate = std::move(fn);
    return shared_from_this();
}
Tweener::Ptr Tweener::OnKill(std::function<void()> fn) {
    m_OnKill = std::move(fn);
    return shared_from_this();
}

// Runs a callback and logs a std::exception instead of letting it out, so one failing callback
// doesn't stop the other tweens of the frame. `what` only names the callback in the log.
void Tweener::Fire(const std::function<void()>& fn, const char* what) {
    if (!fn) return;
    auto keep = fn;  // the callback may replace itself
    try {
        keep();
    } catch (const std::exception& e) {
        Debug::LogException(std::string("Tweener.") + what, e.what());
    }
}

// The result may leave 0 to 1, for instance with back and elastic eases, and is passed on
// unclamped.
float Tweener::Eased(float t) const {
    return m_UseCurve ? m_Curve.Evaluate(t) : Evaluate(m_Ease, t);
}

// Turns the time since the start into a loop number and a progress within that loop, then calls
// the setter. With duration 2 and 3 loops, 5 seconds give loop 2 at progress 0.5. A zero duration
// counts as loop 0 at progress 1.
void Tweener::ApplyAt(double elapsed) {
    if (!m_Apply) return;
    double loops = m_Duration > 0 ? std::floor(elapsed / m_Duration) : 0;
    // Converting a double too large for int is undefined, so an endless, very short tween stops
    // counting here.
    int loop = loops >= 1e9 ? 1'000'000'000 : static_cast<int>(loops);
    // At the exact end the division gives one loop too many. Duration 2, 3 loops, elapsed 6: floor
    // gives 3, this makes it 2, and the progress becomes (6 - 4) / 2 = 1, the end of the last loop
    // rather than the start of a fourth.
    if (m_Loops > 0) loop = std::min(loop, m_Loops - 1);
    float p = m_Duration > 0 ? static_cast<float>((elapsed - loop * m_Duration) / m_Duration) : 1;
    p = std::clamp(p, 0.0f, 1.0f);
    // Odd loops run backwards, so a yoyo with an even loop count finishes at its start value.
    if (m_LoopType == LoopType::Yoyo && loop % 2 == 1) p = 1 - p;
    float e = Eased(p);
    // Each finished loop adds one whole start-to-end distance. From 0 to 10, halfway through loop
    // 2, e is 2.5 and the value is 25.
    if (m_LoopType == LoopType::Incremental) e += static_cast<float>(loop);
    m_CompletedLoops = loop;
    try {
        m_Apply(e, loop);
    } catch (const std::exception& ex) {
        // A setter that fails once fails every frame: the tween ends here.
        Debug::LogException("Tweener.apply", ex.what());
        m_Killed = true;
    }
}

// Jumps to the end and announces it; reached by running out of time, by Complete and by
// Kill(true). Does nothing on a tween already complete or killed.
void Tweener::Finish() {
    if (m_Complete || m_Killed) return;
    // A tween completed during its delay has not read its start value yet, and the blend and yoyo
    // loops need it.
    if (!m_Started) {
        m_Started = true;
        Fire(m_Start, "start");
    }
    // An endless tween has no end to jump to: it completes with the value it last set.
    if (m_Loops > 0) ApplyAt(m_Loops * m_Duration);
    m_CompletedLoops = m_Loops > 0 ? m_Loops : m_CompletedLoops;
    m_Complete = true;
    Fire(m_OnUpdate, "onUpdate");
    Fire(m_OnComplete, "onComplete");
    // Checked again because the callbacks above may have killed the tween. With auto-kill off it
    // stays in the library, complete, and can be restarted.
    if (m_AutoKill && !m_Killed) {
        m_Killed = true;
        Fire(m_OnKill, "onKill");
    }
}

// One frame's step; returns whether the tween is still alive. The target is checked before the
// pause, so a paused tween also ends when its target is gone.
bool Tweener::Advance(double dt) {
    if (m_Killed) return false;
    if (m_Target.WasSet() && !m_Target.IsAlive()) {
        m_Killed = true;  // its target is gone: it ends without completing
        Fire(m_OnKill, "onKill");
        return false;
    }
    if (!m_Playing || m_Complete) return true;
    if (!m_Started) {
        // The delay runs on the same clock as the tween and stands still while paused.
        m_Waited += dt;
        if (m_Waited < m_Delay) return true;
        // Time past the delay counts towards the motion. With delay 0.5 and two frames of 0.3, the
        // wait reaches 0.6 and the tween starts 0.1 in.
        dt = m_Waited - m_Delay;
        m_Started = true;
        Fire(m_Start, "start");
        // The start step runs the caller's getter, which may kill the tween.
        if (m_Killed) return false;
    }
    m_Elapsed += dt;
    // Elapsed time never reaches infinity, so an endless tween with a real duration always goes on
    // to the ordinary step below.
    double total = m_Loops < 0 ? std::numeric_limits<double>::infinity() : m_Loops * m_Duration;
    if (m_Duration <= 0 || m_Elapsed >= total) {
        if (m_Duration <= 0 && m_Loops < 0) {
            ApplyAt(0);  // an endless loop of nothing: hold the end
            return true;
        }
        Finish();
        return !m_Killed;
    }
    ApplyAt(m_Elapsed);
    Fire(m_OnUpdate, "onUpdate");
    return !m_Killed;
}

// With `complete` the tween first jumps to its end and fires its completion callbacks; otherwise
// the value stays where it is. OnKill fires in both cases.
void Tweener::Kill(bool complete) {
    if (m_Killed) return;
    if (complete) {
        // With auto-kill on, Finish would kill the tween and fire OnKill itself. Switching it off
        // leaves both to the end of this method.
        bool autoKill = m_AutoKill;
        m_AutoKill = false;
        Finish();
        m_AutoKill = autoKill;
    }
    m_Killed = true;
    Fire(m_OnKill, "onKill");
}

void Tweener::Complete() {
    Finish();
}

void Tweener::Pause() {
    m_Playing = false;
}

// Resumes after Pause. A completed tween stays still: Advance skips it until Restart.
void Tweener::Play() {
    m_Playing = true;
}

// Rewinds the clock, delay included, and sets no value until the next Advance. The getter is read
// again at the new start, so a tween whose getter reads the live property begins from its present
// value, not the first one. A killed tween can't come back, so one to be replayed after finishing
// needs auto-kill off.
void Tweener::Restart() {
    if (m_Killed) return;
    m_Waited = 0;
    m_Elapsed = 0;
    m_Started = false;
    m_Complete = false;
    m_Playing = true;
    m_CompletedLoops = 0;
}

// The lambdas pick one overload each and spell out default arguments: Kill without an argument
// doesn't complete the tween.
void Tweener::Reflect(TypeBuilder<Tweener>& t) {
    t.Name("Tweener")
        .MethodOf("SetDelay", [](Tweener& w, double s) { return w.SetDelay(s); })
        .MethodOf("SetEase", [](Tweener& w, Ease e) { return w.SetEase(e); })
        .MethodOf("SetEaseCurve",
                  [](Tweener& w, AnimationCurve c) { return w.SetEase(std::move(c)); })
        .MethodOf("SetLoops", [](Tweener& w, int n) { return w.SetLoops(n); })
        .MethodOf("SetLoops", [](Tweener& w, int n, LoopType lt) { return w.SetLoops(n, lt); })
        .MethodOf("SetUpdate", [](Tweener& w, bool real) { return w.SetUpdate(real); })
        .MethodOf("SetTarget", [](Tweener& w, Object* o) { return w.SetTarget(o); })
        .MethodOf("SetId", [](Tweener& w, std::string id) { return w.SetId(std::move(id)); })
        .MethodOf("SetAutoKill", [](Tweener& w, bool k) { return w.SetAutoKill(k); })
        .MethodOf("OnComplete",
                  [](Tweener& w, std::function<void()> fn) { return w.OnComplete(std::move(fn)); })
        .MethodOf("OnUpdate",
                  [](Tweener& w, std::function<void()> fn) { return w.OnUpdate(std::move(fn)); })
        .MethodOf("OnKill",
                  [](Tweener& w, std::function<void()> fn) { return w.OnKill(std::move(fn)); })
        .MethodOf("Kill", [](Tweener& w) { w.Kill(false); })
        .MethodOf("Kill", [](Tweener& w, bool complete) { w.Kill(complete); })
        .Method("Complete", &Tweener::Complete)
        .Method("Pause", &Tweener::Pause)
        .Method("Play", &Tweener::Play)
        .Method("Restart", &Tweener::Restart)
        .Method("IsActive", &Tweener::IsActive)
        .Method("IsPlaying", &Tweener::IsPlaying)
        .Method("IsComplete", &Tweener::IsComplete)
        .Method("Duration", &Tweener::Duration)
        .Method("Elapsed", &Tweener::Elapsed)
        .Method("CompletedLoops", &Tweener::CompletedLoops);
}

// ---- the library ----

void Tween::Init() {
    // Optional for callers, since Add installs the hook as well.
    EnsureHook();
}

// Hands the tween to the library, which shares ownership with the caller. A null pointer is
// returned unstored. One added from a callback during an update takes its first step in the next
// update.
Tween::Ptr Tween::Add(Ptr t) {
    if (!t) return t;
    EnsureHook();
    (L().updating ? L().added : L().tweens).push_back(t);
    return t;
}

void Tween::Update(double gameDelta, double realDelta) {
    Library& lib = L();
    // A callback that calls Update would otherwise step the tweens twice in a frame.
    if (lib.updating) return;
    lib.updating = true;
    // Its destructor also runs when an exception leaves Update. Without that, `updating` would
    // stay set and no later update would do anything.
    struct Done {
        ~Done() {
            Library& l = L();
            l.updating = false;
            for (auto& t : l.added) l.tweens.push_back(t);
            l.added.clear();
        }
    } done;
    // The copied pointers also keep each tween alive through its own callbacks. One killed earlier
    // in the pass is still visited, but Advance returns at once.
    auto list = lib.tweens;  // callbacks may kill or add
    // Real-time tweens take the unscaled delta, so they keep their pace when game time is slowed
    // or stopped.
    for (auto& t : list) t->Advance(t->RealTime() ? realDelta : gameDelta);
    std::erase_if(lib.tweens, [](const Ptr& t) { return !t->IsActive(); });
}

// Nothing is read or set here: the getter first runs when the tween starts, and either function
// may be empty.
Tween::Ptr Tween::To(std::function<float()> get, std::function<void(float)> set, float end,
                     double duration) {
    return Make<float>(std::move(get), std::move(set), end, duration);
}
Tween::Ptr Tween::To(std::function<Vector2()> get, std::function<void(Vector2)> set, Vector2 end,
                     double duration) {
    return Make<Vector2>(std::move(get), std::move(set), end, duration);
}
Tween::Ptr Tween::To(std::function<Vector3()> get, std::function<void(Vector3)> set, Vector3 end,
                     double duration) {
    return Make<Vector3>(std::move(get), std::move(set), end, duration);
}
Tween::Ptr Tween::To(std::function<Color()> get, std::function<void(Color)> set, Color end,
                     double duration) {
    return Make<Color>(std::move(get), std::move(set), end, duration);
}

// The getter returns a constant, so unlike a property tween this begins at `from` again after
// Restart.
Tween::Ptr Tween::Value(float from, float to, double duration,
                        std::function<void(float)> onUpdate) {
    return Make<float>([from] { return from; }, std::move(onUpdate), to, duration);
}

// A tween with no duration and no setter: once the delay is over, the first step finds it finished
// and fires OnComplete. Even a delay of 0 waits for an update instead of calling fn at once.
Tween::Ptr Tween::DelayedCall(double seconds, std::function<void()> fn) {
    auto t = std::make_shared<Tweener>(0, nullptr, nullptr);
    t->SetDelay(seconds)->SetEase(Ease::Linear)->OnComplete(std::move(fn));
    return Add(t);
}

// The closures hold a Ref and test it at each use, and the target lets Kill find the tween and
// ends it when the graphic is gone. The other shortcuts follow the same pattern.
Tween::Ptr Tween::Fade(ui::Graphic* g, float alpha, double duration) {
    Ref<ui::Graphic> r(g);
    return To([r] { return r ? r->color.a : 0.0f; },
              [r](float a) {
                  if (r) r->color.a = a;
              },
              alpha, duration)
        ->SetTarget(g);
}

Tween::Ptr Tween::Fade(ui::CanvasGroup* g, float alpha, double duration) {
    Ref<ui::CanvasGroup> r(g);
    return To([r] { return r ? r->alpha : 0.0f; },
              [r](float a) {
                  if (r) r->alpha = a;
              },
              alpha, duration)
        ->SetTarget(g);
}

// Writes alpha too, so with a Fade on the same graphic the one updated later in the frame decides
// the alpha.
Tween::Ptr Tween::ColorTo(ui::Graphic* g, Color color, double duration) {
    Ref<ui::Graphic> r(g);
    return To([r] { return r ? r->color : Color{}; },
              [r](Color c) {
                  if (r) r->color = c;
              },
              color, duration)
        ->SetTarget(g);
}

Tween::Ptr Tween::FillAmount(ui::Image* image, float amount, double duration) {
    Ref<ui::Image> r(image);
    amount = ui::ClampUnit(amount, "Tween.FillAmount");
    return To([r] { return r ? r->fillAmount : 0.0f; },
              [r](float a) {
                  // Clamping the end alone isn't enough: an ease such as OutBack goes past 1 on
                  // its way to a full image.
                  if (r) r->fillAmount = std::clamp(a, 0.0f, 1.0f);
              },
              amount, duration)
        ->SetTarget(image);
}

// Moves the anchored position of a node with a rect, otherwise x and y of its local position,
// leaving z alone. Getter and setter make the same choice, so start and end are in the same
// coordinates.
Tween::Ptr Tween::Move(Node* node, Vector2 position, double duration) {
    Ref<Node> r(node);
    return To(
               [r]() -> Vector2 {
                   if (!r) return {};
                   if (r->HasRect()) return r->GetRect().anchoredPosition;
                   return {r->localPosition.x, r->localPosition.y};
               },
               [r](Vector2 p) {
                   if (!r) return;
                   if (r->HasRect()) {
                       // Read, change and write back the whole rect, so that its other fields keep
                       // what was set during the tween.
                       LayoutRect rect = r->GetRect();
                       rect.anchoredPosition = p;
                       r->SetRect(rect);
                   } else {
                       r->localPosition.x = p.x;
                       r->localPosition.y = p.y;
                   }
               },
               position, duration)
        ->SetTarget(node);
}

// Unlike Move, covers z and goes through Layout for both reading and writing.
Tween::Ptr Tween::LocalMove(Node* node, Vector3 position, double duration) {
    Ref<Node> r(node);
    // A UI node's local position is its pivot's place in its parent (Layout).
    return To([r] { return r ? ui::Layout::LocalPosition(r.Get()) : Vector3{}; },
              [r](Vector3 p) {
                  if (r) ui::Layout::SetLocalPosition(r.Get(), p);
              },
              position, duration)
        ->SetTarget(node);
}

Tween::Ptr Tween::Scale(Node* node, Vector3 scale, double duration) {
    Ref<Node> r(node);
    return To([r] { return r ? r->localScale : Vector3::one(); },
              [r](Vector3 s) {
                  if (r) r->localScale = s;
              },
              scale, duration)
        ->SetTarget(node);
}

// Uniform scale, z included.
Tween::Ptr Tween::Scale(Node* node, float scale, double duration) {
    return Scale(node, Vector3{scale, scale, scale}, duration);
}

namespace {
// Whether a tween's target is `o` or, for a node, a component on it.
bool Targets(const Tweener& t, Object* o) {
    Object* target = t.Target();
    if (!target || !o) return false;
    if (target == o) return true;
    // Lets a node stand for its components: killing by node also stops a fade on its graphic. It
    // doesn't reach child nodes, and a component doesn't match tweens of its node.
    auto* c = dynamic_cast<Component*>(target);
    return c && c->GetNode() == o;
}

// Kills the active tweens that match and returns how many. Kill runs callbacks that may change the
// library, so the loop walks a copy and checks IsActive just before each kill. Tweens those
// callbacks create are not visited.
template <typename Pred>
int KillWhere(Pred pred, bool complete) {
    int n = 0;
    auto list = L().tweens;
    for (auto& t : L().added) list.push_back(t);
    for (auto& t : list)
        if (t->IsActive() && pred(*t)) {
            t->Kill(complete);
            ++n;
        }
    // During an update the sweep is left to Update, which does it after its pass.
    if (!L().updating)
        std::erase_if(L().tweens, [](const Tween::Ptr& t) { return !t->IsActive(); });
    return n;
}
}  // namespace

int Tween::Kill(Object* target, bool complete) {
    return KillWhere([target](const Tweener& t) { return Targets(t, target); }, complete);
}

// Ids need not be unique: every active tween carrying this one is killed.
int Tween::KillById(const std::string& id, bool complete) {
    return KillWhere([&id](const Tweener& t) { return t.Id() == id; }, complete);
}

int Tween::KillAll(bool complete) {
    return KillWhere([](const Tweener&) { return true; }, complete);
}

// Completes the target's tweens and returns how many. Those that auto-kill stay in the list,
// inactive, until the next sweep.
int Tween::Complete(Object* target) {
    int n = 0;
    auto list = L().tweens;
    for (auto& t : list)
        if (t->IsActive() && !t->IsComplete() && Targets(*t, target)) {
            t->Complete();
            ++n;
        }
    return n;
}

// Counts waiting additions too, so a callback sees tweens made earlier in the same update.
int Tween::PlayingCount() {
    int n = 0;
    for (auto& t : L().tweens) n += t->IsPlaying();
    for (auto& t : L().added) n += t->IsPlaying();
    return n;
}

// Uses the same matching as Kill, so asking about a node also finds tweens on its components.
bool Tween::IsTweening(Object* target) {
    for (auto& t : L().tweens)
        if (t->IsPlaying() && Targets(*t, target)) return true;
    return false;
}

// Some names differ from the C++ ones: FadeGroup is the CanvasGroup overload of Fade, and Color is
// ColorTo. KillById is offered only in the form that doesn't complete.
void Tween::Reflect(TypeBuilder<Tween>& t) {
    t.Name("Tween")
        .Method("Init", [] { Tween::Init(); })
        .Method("To", [](std::function<float()> g, std::function<void(float)> s, float end,
                         double d) { return Tween::To(std::move(g), std::move(s), end, d); })
        .Method("To", [](std::function<Vector2()> g, std::function<void(Vector2)> s, Vector2 end,
                         double d) { return Tween::To(std::move(g), std::move(s), end, d); })
        .Method("To", [](std::function<Vector3()> g, std::function<void(Vector3)> s, Vector3 end,
                         double d) { return Tween::To(std::move(g), std::move(s), end, d); })
        .Method("To", [](std::function<Color()> g, std::function<void(Color)> s, Color end,
                         double d) { return Tween::To(std::move(g), std::move(s), end, d); })
        .Method("Value",
                [](float from, float to, double d, std::function<void(float)> fn) {
                    return Tween::Value(from, to, d, std::move(fn));
                })
        .Method(
            "DelayedCall",
            [](double s, std::function<void()> fn) { return Tween::DelayedCall(s, std::move(fn)); })
        .Method("Fade", [](ui::Graphic* g, float a, double d) { return Tween::Fade(g, a, d); })
        .Method("FadeGroup",
                [](ui::CanvasGroup* g, float a, double d) { return Tween::Fade(g, a, d); })
        .Method("Color", [](ui::Graphic* g, Color c, double d) { return Tween::ColorTo(g, c, d); })
        .Method("FillAmount",
                [](ui::Image* i, float a, double d) { return Tween::FillAmount(i, a, d); })
        .Method("Move", [](Node* n, Vector2 p, double d) { return Tween::Move(n, p, d); })
        .Method("LocalMove", [](Node* n, Vector3 p, double d) { return Tween::LocalMove(n, p, d); })
        .Method("Scale", [](Node* n, Vector3 s, double d) { return Tween::Scale(n, s, d); })
        .Method("Scale", [](Node* n, float s, double d) { return Tween::Scale(n, s, d); })
        .Method("Kill", [](Object* o) { return Tween::Kill(o, false); })
        .Method("Kill", [](Object* o, bool complete) { return Tween::Kill(o, complete); })
        .Method("KillById", [](const std::string& id) { return Tween::KillById(id, false); })
        .Method("KillAll", [] { return Tween::KillAll(false); })
        .Method("KillAll", [](bool complete) { return Tween::KillAll(complete); })
        .Method("Complete", [](Object* o) { return Tween::Complete(o); })
        .Method("IsTweening", [](Object* o) { return Tween::IsTweening(o); })
        .StaticProperty("playingCount", [] { return Tween::PlayingCount(); });
}

}  // namespace engine::tween

namespace engine {
// These strings are the names reflection knows; a loop type added to the enum needs its own entry
// here.
void Reflect<tween::LoopType>::Describe(TypeBuilder<tween::LoopType>& t) {
    t.Name("LoopType")
        .Value("Restart", tween::LoopType::Restart)
        .Value("Yoyo", tween::LoopType::Yoyo)
        .Value("Incremental", tween::LoopType::Incremental);
}
}  // namespace engine
