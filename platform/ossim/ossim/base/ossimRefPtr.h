/*
 * Keeps an ossimReferenced object alive by holding one count on it. Copies add a count, moves
 * carry the existing one over, and the destructor gives it back, which deletes the object with the
 * last count. The count lives in the object itself, so a second pointer can be built from the same
 * raw pointer.
 */
#pragma once

#include <utility>

/// Smart pointer over an ossimReferenced object (intrusive count).
template <class T>
class ossimRefPtr
{
public:
    ossimRefPtr() = default;
    ossimRefPtr(T* p) : m_ptr(p) { if (m_ptr) m_ptr->ref(); }
    ossimRefPtr(const ossimRefPtr& other) : m_ptr(other.m_ptr) { if (m_ptr) m_ptr->ref(); }
    ossimRefPtr(ossimRefPtr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    template <class U>
    ossimRefPtr(const ossimRefPtr<U>& other) : m_ptr(other.get()) { if (m_ptr) m_ptr->ref(); }
    ~ossimRefPtr() { if (m_ptr) m_ptr->unref(); }

    ossimRefPtr& operator=(const ossimRefPtr& other) { return assign(other.m_ptr); }
    ossimRefPtr& operator=(T* p) { return assign(p); }
    ossimRefPtr& operator=(ossimRefPtr&& other) noexcept
    {
        if (this != &other)
        {
            if (m_ptr) m_ptr->unref();
            m_ptr = std::exchange(other.m_ptr, nullptr);
        }
        return *this;
    }

    T* get() const { return m_ptr; }
    bool valid() const { return m_ptr != nullptr; }
    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }
    bool operator==(const T* p) const { return m_ptr == p; }
    bool operator!=(const T* p) const { return m_ptr != p; }

    /// Gives up the reference without deleting; the caller then owns the object.
    T* release()
    {
        T* p = std::exchange(m_ptr, nullptr);
        // A count of 1 drops to 0 here with the object still alive, so it can be deleted directly
        // or held again.
        if (p) p->unref_nodelete();
        return p;
    }

private:
    ossimRefPtr& assign(T* p)
    {
        if (p == m_ptr) return *this;
        T* old = m_ptr;
        m_ptr = p;
        // The new object is counted before the old one is dropped, since the old one may hold the
        // last other reference to it.
        if (m_ptr) m_ptr->ref();
        if (old) old->unref();
        return *this;
    }

    T* m_ptr = nullptr;
};
