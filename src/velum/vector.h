// The library's growable array: storage through the memory hooks, elements
// kept in order, growth that fails (answering false) instead of throwing
// when the allocation hook gives no memory.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "velum/memory.h"

namespace velum {

template <class T>
class Vector {
 public:
  Vector() = default;
  Vector(const Vector&) = delete;
  Vector& operator=(const Vector&) = delete;
  Vector(Vector&& other) noexcept : m_data(other.m_data), m_size(other.m_size), m_capacity(other.m_capacity) {
    other.m_data = nullptr;
    other.m_size = other.m_capacity = 0;
  }
  ~Vector() {
    clear();
    Free(m_data);
  }

  std::size_t size() const { return m_size; }
  std::size_t capacity() const { return m_capacity; }
  bool empty() const { return m_size == 0; }
  T* data() { return m_data; }
  const T* data() const { return m_data; }
  T& operator[](std::size_t i) { return m_data[i]; }
  const T& operator[](std::size_t i) const { return m_data[i]; }
  T& back() { return m_data[m_size - 1]; }
  T* begin() { return m_data; }
  T* end() { return m_data + m_size; }
  const T* begin() const { return m_data; }
  const T* end() const { return m_data + m_size; }

  // Makes room for n elements; false when the hook gives no memory.
  bool reserve(std::size_t n) {
    if (n <= m_capacity) return true;
    T* fresh = static_cast<T*>(Alloc(n * sizeof(T)));
    if (fresh == nullptr) return false;
    for (std::size_t i = 0; i < m_size; ++i) {
      new (fresh + i) T(std::move(m_data[i]));
      m_data[i].~T();
    }
    Free(m_data);
    m_data = fresh;
    m_capacity = n;
    return true;
  }

  bool push_back(T value) { return insert(m_size, std::move(value)); }

  // Inserts at index (at most size); false when the array cannot grow.
  bool insert(std::size_t index, T value) {
    if (index > m_size) return false;
    if (m_size == m_capacity && !reserve(m_capacity < 4 ? 4 : m_capacity + m_capacity / 2)) return false;
    if (index == m_size) {
      new (m_data + m_size) T(std::move(value));
    } else {
      new (m_data + m_size) T(std::move(m_data[m_size - 1]));
      for (std::size_t i = m_size - 1; i > index; --i) m_data[i] = std::move(m_data[i - 1]);
      m_data[index] = std::move(value);
    }
    ++m_size;
    return true;
  }

  // Removes the element at index, closing the gap.
  void erase(std::size_t index) {
    if (index >= m_size) return;
    for (std::size_t i = index; i + 1 < m_size; ++i) m_data[i] = std::move(m_data[i + 1]);
    m_data[--m_size].~T();
  }

  void pop_back() {
    if (m_size > 0) m_data[--m_size].~T();
  }

  void clear() {
    while (m_size > 0) m_data[--m_size].~T();
  }

  // Frees the storage as well.
  void release() {
    clear();
    Free(m_data);
    m_data = nullptr;
    m_capacity = 0;
  }

 private:
  T* m_data = nullptr;
  std::size_t m_size = 0;
  std::size_t m_capacity = 0;
};

}  // namespace velum
