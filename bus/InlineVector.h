#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pv {

// An ordered list of pointers, N of them held in place and the rest in a
// growing array. Removal is safe during a walk: while one is in progress a
// removed entry becomes null (trailing nulls are popped), and the outermost
// walk's end fills the holes with the last entries.
template <class T, size_t N>
class InlineVector {
public:
    static constexpr size_t npos = ~size_t(0);

    InlineVector() = default;
    InlineVector(const InlineVector&) = delete;
    InlineVector& operator=(const InlineVector&) = delete;

    // Slots in use, emptied ones included.
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    T* operator[](size_t i) const { return i < N ? inline_[i] : overflow_[i - N]; }
    bool walking() const { return depth_ != 0; }
    uint32_t walkDepth() const { return depth_; }

    void pushBack(T* value)
    {
        if (count_ < N)
            inline_[count_] = value;
        else
            overflow_.push_back(value);
        ++count_;
    }
    void popBack()
    {
        if (count_ == 0)
            return;
        --count_;
        if (count_ >= N)
            overflow_.pop_back();
        else
            inline_[count_] = nullptr;
    }
    T* back() const { return count_ == 0 ? nullptr : (*this)[count_ - 1]; }
    bool backIsEmpty() const { return count_ != 0 && back() == nullptr; }
    void clear()
    {
        while (count_ != 0)
            popBack();
    }

    size_t liveCount() const
    {
        if (depth_ == 0)
            return count_;
        size_t live = 0;
        for (size_t i = 0; i < count_; ++i)
            live += (*this)[i] != nullptr;
        return live;
    }

    // Forward walk: beginWalk gives the first live index (size() when none), next the following one.
    size_t beginWalk()
    {
        ++depth_;
        return skipEmpty(0);
    }
    size_t next(size_t i) const { return skipEmpty(i + 1); }
    // Backward walk: the last index first (npos when empty), then previous ones.
    size_t beginBackwardWalk()
    {
        ++depth_;
        return previous(count_);
    }
    size_t previous(size_t i) const
    {
        for (size_t j = i < count_ ? i : count_; j > 0;) {
            --j;
            if ((*this)[j] != nullptr)
                return j;
        }
        return npos;
    }
    void endWalk()
    {
        if (depth_ == 0 || --depth_ != 0)
            return;
        popEmptyTail();
        for (size_t i = 0; i < count_; ++i) {
            if ((*this)[i] != nullptr)
                continue;
            set(i, back());
            popBack();
            popEmptyTail();
        }
    }

    // Calls f(entry) for every live entry; f may add or remove entries.
    template <class F>
    void forEach(F&& f)
    {
        for (size_t i = beginWalk(); i < count_; i = next(i)) {
            if (T* entry = (*this)[i])
                f(entry);
        }
        endWalk();
    }

    void eraseAt(size_t i)
    {
        if (i >= count_)
            return;
        if (depth_ != 0) {
            set(i, nullptr);
            popEmptyTail();
            return;
        }
        set(i, back());
        popBack();
    }
    // Removes the first occurrence; false when the value is not listed.
    bool remove(T* value)
    {
        if (value == nullptr)
            return false;
        for (size_t i = 0; i < count_; ++i) {
            if ((*this)[i] == value) {
                eraseAt(i);
                return true;
            }
        }
        return false;
    }
    // Pops the emptied slots at the end and then the last live entry, which it answers (null when none).
    T* popBackLive()
    {
        popEmptyTail();
        T* last = back();
        popBack();
        return last;
    }

private:
    void set(size_t i, T* value)
    {
        if (i < N)
            inline_[i] = value;
        else
            overflow_[i - N] = value;
    }
    size_t skipEmpty(size_t i) const
    {
        while (i < count_ && (*this)[i] == nullptr)
            ++i;
        return i;
    }
    void popEmptyTail()
    {
        while (backIsEmpty())
            popBack();
    }

    size_t count_ = 0;
    T* inline_[N] = {};
    std::vector<T*> overflow_;
    uint32_t depth_ = 0;
};

} // namespace pv
