#pragma once
// Comparable callbacks and multicast lists of them. Two callbacks are equal when
// they call the same function on the same target: the same free function, the
// same member function of the same object, copies of one callable, or callables
// given the same identity (a script function's handle, say).
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace net {

std::string DemangledTypeName(const std::type_info& type);

template <typename... Args>
class Callback {
public:
    using Function = std::function<void(Args...)>;
    using FreeFunction = void (*)(Args...);

    Callback() = default;
    Callback(std::nullptr_t) {}
    Callback(FreeFunction fn) : m_Fn(fn) {
        if (fn) SetKey(nullptr, fn);
    }
    template <typename T>
    Callback(T* target, void (T::*method)(Args...))
        : m_Fn([target, method](Args... args) { (target->*method)(std::forward<Args>(args)...); }) {
        SetKey(target, method);
    }
    // Any other callable: copies of this callback are equal to it, nothing else is.
    template <typename F>
    requires(!std::is_convertible_v<F, FreeFunction> &&
             !std::is_same_v<std::decay_t<F>, Callback> && std::is_invocable_v<F&, Args...>)
        Callback(F f)
        : m_Fn(std::move(f)), m_Token(std::make_shared<char>()) {
        SetKey(m_Token.get(), nullptr);
    }
    // A callable whose identity is (`target`, `tag`).
    Callback(Function fn, const void* target, uintptr_t tag) : m_Fn(std::move(fn)) {
        SetKey(target, tag);
    }

    explicit operator bool() const { return static_cast<bool>(m_Fn); }
    void operator()(Args... args) const { m_Fn(std::forward<Args>(args)...); }

    friend bool operator==(const Callback& a, const Callback& b) {
        return a.m_Target == b.m_Target && a.m_Method == b.m_Method;
    }

    // "Callback" or "Callback<int, std::string>": names a signature in messages.
    static std::string TypeName() {
        std::string name = "Callback";
        if constexpr (sizeof...(Args) > 0) {
            std::string list;
            ((list += (list.empty() ? "" : ", ") + DemangledTypeName(typeid(Args))), ...);
            name += "<" + list + ">";
        }
        return name;
    }

private:
    template <typename M>
    void SetKey(const void* target, M method) {
        static_assert(sizeof(M) <= sizeof(m_Method));
        m_Target = target;
        std::memcpy(m_Method.data(), &method, sizeof(M));
    }

    Function m_Fn;
    std::shared_ptr<char> m_Token;  // identity of a plain callable
    const void* m_Target = nullptr;
    std::array<unsigned char, 2 * sizeof(void*)> m_Method{};
};

// An ordered list of callbacks of one signature; each runs once per occurrence.
template <typename... Args>
class MulticastCallback {
public:
    void Add(Callback<Args...> cb) { m_List.push_back(std::move(cb)); }
    // Removes the last added occurrence; false when there is none.
    bool RemoveLast(const Callback<Args...>& cb) {
        for (auto it = m_List.rbegin(); it != m_List.rend(); ++it) {
            if (*it == cb) {
                m_List.erase(std::next(it).base());
                return true;
            }
        }
        return false;
    }
    bool Empty() const { return m_List.empty(); }
    size_t Count() const { return m_List.size(); }
    const std::vector<Callback<Args...>>& List() const { return m_List; }
    // Runs a snapshot, so that a callback may change the list while it runs.
    template <typename... A>
    void Invoke(A&&... args) const {
        auto snapshot = m_List;
        for (auto& cb : snapshot) cb(args...);
    }

private:
    std::vector<Callback<Args...>> m_List;
};

}  // namespace net
