#pragma once

#include <cstddef>
#include <string_view>

namespace ats {

/// Bytes of a whole file or of a produced text, in one piece of memory.
///
/// On this kind of machine fresh memory costs more than the work done on it
/// (every page is faulted in and zeroed), so a large buffer is taken from the
/// system directly, in huge pages where the system offers them, and its
/// contents are never zero-filled first. Move-only.
class ByteBuffer {
public:
    ByteBuffer() = default;
    ~ByteBuffer();
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    char* data() { return data_; }
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    std::string_view view() const { return {data_, size_}; }

    /// Room for at least `n` bytes; the bytes held are kept. Throws
    /// std::bad_alloc.
    void reserve(std::size_t n);
    /// Sets the size; up to the capacity, so the bytes past the old size are
    /// whatever the caller wrote there.
    void resize(std::size_t n);
    void append(const char* bytes, std::size_t n);
    void append(std::string_view bytes) { append(bytes.data(), bytes.size()); }
    void append(char c) {
        if (size_ == capacity_) reserve(size_ + 1);
        data_[size_++] = c;
    }

    /// Gives the whole pages inside [begin, end) back to the system: a part
    /// nothing will read again. Those bytes may read as zeros afterwards.
    /// Does nothing for a small buffer, nor for fewer than kFewestReleased
    /// whole pages.
    void releasePages(const char* begin, const char* end);
    static constexpr std::size_t kFewestReleased = 16;
    /// As releasePages for the huge pages wholly inside [begin, end) only:
    /// giving back part of a huge page makes the system split it first, which
    /// costs more than the pages are worth to a part that keeps growing.
    /// Returns where the part given back ends, or `begin` when nothing was.
    const char* releaseHugePages(const char* begin, const char* end);
    /// The size of a huge page: a part at least twice as long holds a whole one.
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;

private:
    void free() noexcept;

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t mapped_ = 0;  // length of the mapping, 0 when the bytes are on the heap
    void* mapping_ = nullptr;
};

}  // namespace ats
