#pragma once

#include <cstddef>

namespace kr {

// An intrusively counted object: dropping the last reference calls release(), which deletes it.
template <class T, class Count = unsigned int, int Tag = 0>
class ReferenceCounter {
public:
    explicit ReferenceCounter(Count initial = 0) : count_(initial) {}
    ReferenceCounter(const ReferenceCounter&) = delete;
    ReferenceCounter& operator=(const ReferenceCounter&) = delete;
    virtual ~ReferenceCounter() = default;

    void addReference() { ++count_; }
    void dropReference()
    {
        if (--count_ == 0)
            release();
    }
    Count referenceCount() const { return count_; }

protected:
    virtual void release() { delete this; }

private:
    Count count_;
};

// A reference held for one scope.
template <class T>
class ScopedReference {
public:
    explicit ScopedReference(T* object) : object_(object) { object_->addReference(); }
    ScopedReference(const ScopedReference&) = delete;
    ScopedReference& operator=(const ScopedReference&) = delete;
    ~ScopedReference() { object_->dropReference(); }

private:
    T* object_;
};

// The links of an intrusive doubly linked list; T derives from it.
template <class T, class Tag = int, int N = 0>
class list_mixin {
public:
    list_mixin() = default;
    list_mixin(const list_mixin&) = delete;
    list_mixin& operator=(const list_mixin&) = delete;
    ~list_mixin() { unlink(); }

    bool linked() const { return next_ != nullptr; }
    void unlink()
    {
        if (next_ == nullptr)
            return;
        prev_->next_ = next_;
        next_->prev_ = prev_;
        prev_ = nullptr;
        next_ = nullptr;
    }

    // A list: a sentinel link, empty when it points to itself. Entries are appended at the tail.
    class list {
    public:
        list() { head_.prev_ = head_.next_ = &head_; }
        list(const list&) = delete;
        list& operator=(const list&) = delete;
        ~list()
        {
            while (!empty())
                head_.next_->unlink();
        }

        bool empty() const { return head_.next_ == &head_; }
        T* front() const { return empty() ? nullptr : static_cast<T*>(head_.next_); }
        T* back() const { return empty() ? nullptr : static_cast<T*>(head_.prev_); }
        void pushBack(T* entry)
        {
            list_mixin* link = entry;
            link->unlink();
            link->prev_ = head_.prev_;
            link->next_ = &head_;
            head_.prev_->next_ = link;
            head_.prev_ = link;
        }
        size_t size() const
        {
            size_t n = 0;
            for (const list_mixin* l = head_.next_; l != &head_; l = l->next_)
                ++n;
            return n;
        }
        // Calls f(entry) for every entry in order; f must not unlink any entry but its own.
        template <class F>
        void forEach(F&& f) const
        {
            for (list_mixin* l = head_.next_; l != &head_;) {
                list_mixin* next = l->next_;
                f(static_cast<T*>(l));
                l = next;
            }
        }

    private:
        list_mixin head_;
    };

private:
    list_mixin* prev_ = nullptr;
    list_mixin* next_ = nullptr;
};

} // namespace kr
