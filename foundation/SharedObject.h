// SharedObject: base of reference-counted objects that are shared between owners and threads
// (threads, system-exclusive blocks). The count is atomic because references are handed between
// threads; the last release deletes the object when it was created with deleteOnRelease.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace tix {

class SharedObject {
public:
    explicit SharedObject(bool deleteOnRelease = true) noexcept : deleteOnRelease_(deleteOnRelease) {}
    SharedObject(const SharedObject&) = delete;
    SharedObject& operator=(const SharedObject&) = delete;
    virtual ~SharedObject() = default;

    void addRef() const noexcept { refCount_.fetch_add(1, std::memory_order_relaxed); }
    // Returns true when this call deleted the object.
    bool release() const noexcept {
        if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1 && deleteOnRelease_) {
            delete this;
            return true;
        }
        return false;
    }
    int32_t refCount() const noexcept { return refCount_.load(std::memory_order_acquire); }

private:
    mutable std::atomic<int32_t> refCount_{0};
    const bool deleteOnRelease_;
};

// A counted reference to a SharedObject subclass.
template <typename T>
class Ref {
public:
    Ref() noexcept = default;
    Ref(T* object) noexcept : object_(object) {  // NOLINT(google-explicit-constructor)
        if (object_) object_->addRef();
    }
    Ref(const Ref& other) noexcept : Ref(other.object_) {}
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    template <typename U>
    Ref(const Ref<U>& other) noexcept : Ref(other.get()) {}  // NOLINT(google-explicit-constructor)
    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() { reset(); }

    void reset() noexcept {
        if (T* o = std::exchange(object_, nullptr)) o->release();
    }
    T* get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    T& operator*() const noexcept { return *object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }
    bool operator==(const Ref& other) const noexcept { return object_ == other.object_; }

private:
    T* object_ = nullptr;
};

template <typename T, typename... Args>
Ref<T> makeRef(Args&&... args) {
    return Ref<T>(new T(std::forward<Args>(args)...));
}

}  // namespace tix
