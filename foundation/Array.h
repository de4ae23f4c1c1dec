// Array: growable array with the foundation's growth rule.
//
// Indexed access at i grows the capacity to cover i and raises the count to i + 1 when i is at or
// beyond it, so reading past the end extends the array with default-constructed elements.
// Elements are default-constructed when storage is allocated and copied when storage moves.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

#include "foundation/Exceptions.h"

namespace tix {

template <typename T>
class Array {
public:
    explicit Array(size_t growStep = 32) : growStep_(growStep) {}
    Array(const Array& other) : growStep_(other.growStep_) { copyFrom(other); }
    Array(Array&& other) noexcept { swap(other); }
    Array& operator=(const Array& other) {
        if (this != &other) {
            Array copy(other);
            swap(copy);
        }
        return *this;
    }
    Array& operator=(Array&& other) noexcept {
        swap(other);
        return *this;
    }
    ~Array() { delete[] data_; }

    size_t count() const noexcept { return count_; }
    size_t capacity() const noexcept { return capacity_; }
    size_t growStep() const noexcept { return growStep_; }
    bool empty() const noexcept { return count_ == 0; }
    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    T* begin() noexcept { return data_; }
    T* end() noexcept { return data_ + count_; }
    const T* begin() const noexcept { return data_; }
    const T* end() const noexcept { return data_ + count_; }

    // Extends the array when i is at or beyond the count.
    T& operator[](size_t i) {
        if (i >= capacity_) grow(i + 1);
        if (i >= capacity_) throw IndexError();
        if (i >= count_) count_ = i + 1;
        return data_[i];
    }
    // Read-only access cannot extend: an index at or beyond the count throws IndexError.
    const T& operator[](size_t i) const {
        if (i >= count_) throw IndexError();
        return data_[i];
    }

    void append(const T& value) {
        if (count_ + 1 > capacity_) grow(count_ + 1);
        data_[count_++] = value;
    }
    void append(T&& value) {
        if (count_ + 1 > capacity_) grow(count_ + 1);
        data_[count_++] = std::move(value);
    }
    // p at most the count; the elements from p on move one place up.
    void insert(size_t p, const T& value) {
        if (p > count_) throw IndexError();
        if (count_ + 1 > capacity_) grow(count_ + 1);
        for (size_t i = count_; i > p; --i) data_[i] = std::move(data_[i - 1]);
        data_[p] = value;
        ++count_;
    }
    // An index at or beyond the count does nothing.
    void remove(size_t p) {
        if (p >= count_) return;
        for (size_t i = p; i + 1 < count_; ++i) data_[i] = std::move(data_[i + 1]);
        --count_;
        data_[count_] = T();
    }
    // Makes room for n elements under the growth rule.
    void reserve(size_t n) {
        if (n > capacity_) grow(n);
    }
    void clear() {
        delete[] data_;
        data_ = nullptr;
        count_ = 0;
        capacity_ = 0;
    }

    // The capacity the growth rule gives for n elements: the smallest multiple of
    // max(growStep, n / 8, 32) above n.
    static size_t grownCapacity(size_t n, size_t growStep) {
        size_t step = growStep > n / 8 ? growStep : n / 8;
        if (step < 32) step = 32;
        return step * (n / step + 1);
    }

    void swap(Array& other) noexcept {
        std::swap(count_, other.count_);
        std::swap(data_, other.data_);
        std::swap(capacity_, other.capacity_);
        std::swap(growStep_, other.growStep_);
    }

private:
    size_t count_ = 0;
    T* data_ = nullptr;
    size_t capacity_ = 0;
    size_t growStep_ = 32;

    void grow(size_t n) {
        size_t newCapacity = grownCapacity(n, growStep_);
        if (newCapacity == capacity_) return;
        T* storage = new (std::nothrow) T[newCapacity]();
        if (!storage) throw AllocError();
        for (size_t i = 0; i < count_; ++i) storage[i] = std::move(data_[i]);
        delete[] data_;
        data_ = storage;
        capacity_ = newCapacity;
    }
    void copyFrom(const Array& other) {
        if (other.count_ == 0) return;
        grow(other.count_);
        for (size_t i = 0; i < other.count_; ++i) data_[i] = other.data_[i];
        count_ = other.count_;
    }
};

}  // namespace tix
