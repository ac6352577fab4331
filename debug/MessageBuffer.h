#pragma once

#include <cstdint>

namespace eslapi {

// The bytes of one transport message while it is built or read. Reads and writes are unchecked:
// the creator sizes the buffer, and readers of received bytes check the size first.
class MessageBuffer {
public:
    MessageBuffer() = default;
    // n bytes, owned; n of 0 or less allocates nothing.
    explicit MessageBuffer(int32_t n);
    // Lends the bytes (nothing is released) or copies them into an owned allocation.
    MessageBuffer(const uint8_t* bytes, int32_t n, bool lend);
    MessageBuffer(MessageBuffer&& other) noexcept;
    MessageBuffer& operator=(MessageBuffer&& other) noexcept;
    MessageBuffer(const MessageBuffer&) = delete;
    MessageBuffer& operator=(const MessageBuffer&) = delete;
    ~MessageBuffer();

    uint8_t* getBase() const { return base_; }
    uint8_t* getCursor() const { return cursor_; }
    void setCursor(uint8_t* cursor) { cursor_ = cursor; }
    void rewind() { cursor_ = base_; }
    int32_t getSize() const { return size_; }
    // Bytes between the cursor and the end.
    int32_t remaining() const { return size_ - static_cast<int32_t>(cursor_ - base_); }

    uint32_t readU32();
    // The text up to the next NUL; the cursor stops on the NUL.
    const char* readString();
    void writeU32(uint32_t value);
    // Not above the size: only the size changes. Larger: new owned bytes, old contents dropped.
    void resize(int32_t n);
    // Adopted bytes (allocated with new[]) are released with the buffer although it did not allocate them.
    void assign(uint8_t* bytes, int32_t n, bool lend, bool adopt);

private:
    void releaseBytes();

    uint8_t* base_ = nullptr;
    uint8_t* cursor_ = nullptr;
    int32_t size_ = 0;
    bool owns_ = false;
    bool adopts_ = false;
};

} // namespace eslapi
