#include "config/byte_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace ats {
namespace {

// Below this a buffer lives on the heap: a mapping of its own would cost a
// system call for every small document.
constexpr std::size_t kMapFrom = std::size_t{1} << 20;
constexpr std::size_t kHugePage = ByteBuffer::kHugePage;

std::size_t pageSize() {
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

std::size_t roundUp(std::size_t n, std::size_t to) {
    return (n + to - 1) / to * to;
}

struct Mapping {
    void* base = nullptr;
    std::size_t length = 0;
    char* data = nullptr;
};

// A private mapping of at least `n` bytes starting on a huge-page boundary,
// so the kernel can back it with huge pages: a few faults instead of one per
// 4 KiB page.
Mapping mapAligned(std::size_t n) {
    const std::size_t length = roundUp(n, kHugePage);
    void* p = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    const auto raw = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = roundUp(raw, kHugePage);
    const std::size_t head = aligned - raw;
    if (head > 0) ::munmap(p, head);
    const std::size_t tail = kHugePage - head;
    if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + length), tail);
    ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    return {reinterpret_cast<void*>(aligned), length, reinterpret_cast<char*>(aligned)};
}

// Gives back the `unit`-aligned part of [begin, end) when it is at least
// `fewest` bytes long; returns its end, or nullptr when nothing was given.
const char* giveBack(const char* begin, const char* end, std::size_t unit, std::size_t fewest) {
    if (begin >= end) return nullptr;
    const auto b = roundUp(reinterpret_cast<std::uintptr_t>(begin), unit);
    const auto e = reinterpret_cast<std::uintptr_t>(end) / unit * unit;
    if (b >= e || e - b < fewest) return nullptr;
    ::madvise(reinterpret_cast<void*>(b), e - b, MADV_DONTNEED);
    return reinterpret_cast<const char*>(e);
}

}  // namespace

ByteBuffer::~ByteBuffer() {
    free();
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, 0)),
      mapping_(std::exchange(other.mapping_, nullptr)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        free();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
        mapping_ = std::exchange(other.mapping_, nullptr);
    }
    return *this;
}

void ByteBuffer::free() noexcept {
    if (mapped_ != 0)
        ::munmap(mapping_, mapped_);
    else
        std::free(data_);
    data_ = nullptr;
    mapping_ = nullptr;
    size_ = capacity_ = mapped_ = 0;
}

void ByteBuffer::reserve(std::size_t n) {
    if (n <= capacity_) return;
    const std::size_t wanted = n > capacity_ + capacity_ / 2 ? n : capacity_ + capacity_ / 2;
    if (wanted >= kMapFrom) {
        const Mapping m = mapAligned(wanted);
        if (size_ > 0) std::memcpy(m.data, data_, size_);
        const std::size_t keep = size_;
        free();
        data_ = m.data;
        mapping_ = m.base;
        mapped_ = m.length;
        capacity_ = m.length;
        size_ = keep;
        return;
    }
    void* p = std::realloc(data_, wanted);
    if (p == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(p);
    capacity_ = wanted;
}

void ByteBuffer::resize(std::size_t n) {
    reserve(n);
    size_ = n;
}

void ByteBuffer::append(const char* bytes, std::size_t n) {
    if (n == 0) return;
    if (capacity_ - size_ < n) reserve(size_ + n);
    std::memcpy(data_ + size_, bytes, n);
    size_ += n;
}

void ByteBuffer::releasePages(const char* begin, const char* end) {
    // A few pages are not worth a call: a save that drops every direction
    // section of a large text would make thousands, each splitting a huge page.
    if (mapped_ != 0) giveBack(begin, end, pageSize(), kFewestReleased * pageSize());
}

const char* ByteBuffer::releaseHugePages(const char* begin, const char* end) {
    // The mapping starts on a huge-page boundary (mapAligned).
    const char* given = mapped_ != 0 ? giveBack(begin, end, kHugePage, kHugePage) : nullptr;
    return given != nullptr ? given : begin;
}

}  // namespace ats
