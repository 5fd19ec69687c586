// A table of names of up to 12 bytes (DOS 8.3 names), each with a number:
// one flat open-addressing array of fixed-size slots, no allocation per name.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace straychk {

class NameTable {
 public:
  static constexpr std::size_t kMaxName = 12;
  static constexpr std::uint32_t kNone = UINT32_MAX;

  explicit NameTable(std::size_t expected = 0) { rehash(capacity_for(expected)); }

  // Adds `name` with `value` unless the name is there already (the first
  // value stays); false for a name longer than kMaxName, which is not added.
  bool insert(std::string_view name, std::uint32_t value) {
    if (name.size() > kMaxName) return false;
    if (over_load(size_ + 1, slots_.size())) rehash(slots_.size() * 2);
    const Key k = key_of(name);
    for (std::size_t i = hash(k) & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.value == kNone) {
        s.key = k;
        s.value = value;
        ++size_;
        return true;
      }
      if (s.key == k) return true;
    }
  }

  // The value of `name`, or kNone.
  std::uint32_t find(std::string_view name) const {
    if (name.size() > kMaxName) return kNone;
    const Key k = key_of(name);
    for (std::size_t i = hash(k) & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.value == kNone) return kNone;
      if (s.key == k) return s.value;
    }
  }
  bool contains(std::string_view name) const { return find(name) != kNone; }
  std::size_t size() const { return size_; }

 private:
  // The name's bytes, zero padded: names hold no NUL byte, so no two differ
  // only in padding.
  using Key = std::array<char, kMaxName>;
  struct Slot {
    Key key{};
    std::uint32_t value = kNone;
  };

  static Key key_of(std::string_view name) {
    Key k{};
    std::copy_n(name.data(), name.size(), k.data());
    return k;
  }
  static std::size_t hash(const Key& k) {
    std::uint64_t a = 0;
    std::uint32_t b = 0;
    std::memcpy(&a, k.data(), 8);
    std::memcpy(&b, k.data() + 8, 4);
    std::uint64_t h = (a ^ (std::uint64_t{b} << 29 | b >> 3)) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
  // At most 3 in 4 slots in use: probes stay short, and the table small.
  static bool over_load(std::size_t n, std::size_t capacity) { return n * 4 > capacity * 3; }
  static std::size_t capacity_for(std::size_t n) {
    std::size_t c = 16;
    while (over_load(n + 1, c)) c *= 2;
    return c;
  }
  void rehash(std::size_t capacity) {
    std::vector<Slot> old(capacity);
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    size_ = 0;
    for (const Slot& s : old)
      if (s.value != kNone) {
        for (std::size_t i = hash(s.key) & mask_;; i = (i + 1) & mask_)
          if (slots_[i].value == kNone) {
            slots_[i] = s;
            ++size_;
            break;
          }
      }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace straychk
