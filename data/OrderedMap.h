#pragma once
// A map that iterates in insertion order: parsed tables, text maps and record
// caches keep the order of their source. Small maps are searched linearly; a
// hash index is kept once a map grows past a handful of entries.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/TypeRegistry.h"

namespace Custom {

namespace detail {

template <typename K>
struct OrderedMapHash : std::hash<K> {};

// Text keys are looked up by any string-like key without a copy.
template <>
struct OrderedMapHash<std::string> {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept {
        return std::hash<std::string_view>{}(s);
    }
};

}  // namespace detail

template <typename K, typename V>
class OrderedMap {
public:
    using key_type = K;
    using mapped_type = V;
    using value_type = std::pair<K, V>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    OrderedMap() = default;
    // Later repeats of a key are dropped.
    OrderedMap(std::initializer_list<value_type> items) {
        for (const auto& [k, v] : items) Add(k, v);
    }

    size_t size() const { return m_Items.size(); }
    bool empty() const { return m_Items.empty(); }
    void reserve(size_t n) {
        m_Items.reserve(n);
        if (n > kLinear) m_Index.reserve(n);
    }
    void clear() {
        m_Items.clear();
        m_Index.clear();
    }

    // Entries in insertion order. Keys must not be changed through an iterator.
    iterator begin() { return m_Items.begin(); }
    iterator end() { return m_Items.end(); }
    const_iterator begin() const { return m_Items.begin(); }
    const_iterator end() const { return m_Items.end(); }
    const value_type& front() const { return m_Items.front(); }
    const value_type& back() const { return m_Items.back(); }

    template <typename Q>
    const V* Find(const Q& key) const {
        const size_t i = IndexOf(key);
        return i == npos ? nullptr : &m_Items[i].second;
    }
    template <typename Q>
    V* Find(const Q& key) {
        const size_t i = IndexOf(key);
        return i == npos ? nullptr : &m_Items[i].second;
    }
    template <typename Q>
    bool contains(const Q& key) const {
        return IndexOf(key) != npos;
    }
    template <typename Q>
    size_t count(const Q& key) const {
        return contains(key) ? 1 : 0;
    }
    template <typename Q>
    const V& at(const Q& key) const {
        if (const V* v = Find(key)) return *v;
        throw std::out_of_range("OrderedMap::at: no such key");
    }
    template <typename Q>
    V& at(const Q& key) {
        if (V* v = Find(key)) return *v;
        throw std::out_of_range("OrderedMap::at: no such key");
    }
    // The value under `key`, a default one appended when missing.
    V& operator[](const K& key) {
        if (V* v = Find(key)) return *v;
        Append(K(key), V());
        return m_Items.back().second;
    }

    // Appends key -> value unless the key is present (then the old value stays): false.
    bool Add(K key, V value) { return emplace(std::move(key), std::move(value)).second; }
    std::pair<iterator, bool> emplace(K key, V value) {
        const size_t i = IndexOf(key);
        if (i != npos) return {m_Items.begin() + static_cast<std::ptrdiff_t>(i), false};
        Append(std::move(key), std::move(value));
        return {m_Items.end() - 1, true};
    }
    template <typename Q>
    bool erase(const Q& key) {
        const size_t i = IndexOf(key);
        if (i == npos) return false;
        m_Items.erase(m_Items.begin() + static_cast<std::ptrdiff_t>(i));
        m_Index.clear();
        if (m_Items.size() > kLinear) Reindex();
        return true;
    }

    // Equal entries in the same order.
    friend bool operator==(const OrderedMap& a, const OrderedMap& b) {
        return a.m_Items == b.m_Items;
    }

private:
    static constexpr size_t npos = static_cast<size_t>(-1);
    static constexpr size_t kLinear = 12;

    template <typename Q>
    size_t IndexOf(const Q& key) const {
        if (m_Items.size() <= kLinear) {
            for (size_t i = 0; i < m_Items.size(); ++i)
                if (m_Items[i].first == key) return i;
            return npos;
        }
        auto it = m_Index.find(key);
        return it == m_Index.end() ? npos : it->second;
    }
    void Append(K key, V value) {
        m_Items.emplace_back(std::move(key), std::move(value));
        if (m_Items.size() == kLinear + 1)
            Reindex();
        else if (m_Items.size() > kLinear + 1)
            m_Index.emplace(m_Items.back().first, m_Items.size() - 1);
    }
    void Reindex() {
        m_Index.clear();
        m_Index.reserve(std::max(m_Items.capacity(), m_Items.size() * 2));
        for (size_t i = 0; i < m_Items.size(); ++i) m_Index.emplace(m_Items[i].first, i);
    }

    std::vector<value_type> m_Items;
    std::unordered_map<K, size_t, detail::OrderedMapHash<K>, std::equal_to<>> m_Index;
};

}  // namespace Custom

// The type registry and the script bridge treat an ordered map as a map.
template <typename K, typename V>
struct engine::reflect::IsMap<Custom::OrderedMap<K, V>> : std::true_type {};
