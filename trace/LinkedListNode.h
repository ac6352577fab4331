#pragma once

// A node of a circular doubly linked list; a node alone is linked to itself, so a
// list is a sentinel node and the nodes after it.
template <class T>
class LinkedListNode {
public:
    LinkedListNode() : next_(this), prev_(this) {}
    ~LinkedListNode() { unlink(); }
    LinkedListNode(const LinkedListNode&) = delete;
    LinkedListNode& operator=(const LinkedListNode&) = delete;

    // Links this node just before `node` (at the end of the list when `node` is its sentinel).
    void linkBefore(LinkedListNode* node)
    {
        unlink();
        next_ = node;
        prev_ = node->prev_;
        prev_->next_ = this;
        node->prev_ = this;
    }
    void unlink()
    {
        prev_->next_ = next_;
        next_->prev_ = prev_;
        next_ = this;
        prev_ = this;
    }
    bool linked() const { return next_ != this; }

    T* next() const { return static_cast<T*>(next_); }
    T* prev() const { return static_cast<T*>(prev_); }

private:
    LinkedListNode* next_;
    LinkedListNode* prev_;
};
