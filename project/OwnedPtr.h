#pragma once

// Sole owner of an object that a library frees with its own call (DestroyCT, GDALClose, delete),
// shaped like the raw pointer member it replaces so that the members keep their names and uses:
// it converts to the pointer, `->` reaches the object, and assigning a pointer takes ownership
// and frees the object held before. The object goes when the owner goes, so an early return
// cannot leak it.

#include <utility>

template <class T, class Free>
class COwnedPtr
{
public:
    COwnedPtr() = default;
    COwnedPtr(T* p) : m_p(p) {}
    ~COwnedPtr() { reset(); }
    COwnedPtr(const COwnedPtr&) = delete;
    COwnedPtr& operator=(const COwnedPtr&) = delete;
    COwnedPtr(COwnedPtr&& other) noexcept : m_p(other.release()) {}
    COwnedPtr& operator=(COwnedPtr&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    COwnedPtr& operator=(T* p)
    {
        reset(p);
        return *this;
    }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    operator T*() const { return m_p; }

    /// Gives the object up without freeing it.
    T* release() { return std::exchange(m_p, nullptr); }
    /// Frees the object held (unless it is p) and holds p.
    void reset(T* p = nullptr)
    {
        if (p == m_p)
            return;
        if (T* old = std::exchange(m_p, p))
            Free{}(old);
    }

private:
    T* m_p = nullptr;
};
