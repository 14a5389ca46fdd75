// `CodeBytes`: the code bytes of a code object, held in the object itself up
// to `kInline` bytes (every usual IR code and RS-232 string) and on the heap
// beyond. A device holds tens of thousands of code objects; keeping their
// bytes inside them saves as many heap blocks, on every read and copy.
//
// The interface is the part of std::vector<std::uint8_t> that code objects
// need; iterators are plain pointers and, as with a vector, any change of
// size may move the bytes. Copies are deep.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <span>
#include <vector>

namespace kv::model {

// Behaves like a byte vector whose storage is either the inline array or one heap block; `cap_`
// alone decides which, and every method picks the storage through `data()`.
class CodeBytes {
public:
    using value_type = std::uint8_t;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = std::uint8_t&;
    using const_reference = const std::uint8_t&;
    using pointer = std::uint8_t*;
    using const_pointer = const std::uint8_t*;
    using iterator = std::uint8_t*;
    using const_iterator = const std::uint8_t*;

    // While the bytes are held inline, `capacity()` reports this size, so pushes and inserts stay
    // inline up to 96 bytes.
    static constexpr std::size_t kInline = 96;

    CodeBytes() noexcept {}
    CodeBytes(std::initializer_list<std::uint8_t> bytes) { assign(bytes.begin(), bytes.end()); }
    CodeBytes(const std::vector<std::uint8_t>& bytes) { assign(bytes.begin(), bytes.end()); }
    // The `iterator_category` constraint keeps this template out of calls such as `CodeBytes(5,
    // 0)`, which go to the count-and-value constructor instead.
    template <class It, class = typename std::iterator_traits<It>::iterator_category>
    CodeBytes(It first, It last) {
        assign(first, last);
    }
    CodeBytes(size_type n, std::uint8_t value) { assign(n, value); }

    CodeBytes(const CodeBytes& other) { assign(other.begin(), other.end()); }
    // Leaves `other` empty and inline, with its heap block, if any, now owned here.
    CodeBytes(CodeBytes&& other) noexcept { take(other); }
    CodeBytes& operator=(const CodeBytes& other) {
        if (this != &other) assign(other.begin(), other.end());
        return *this;
    }
    CodeBytes& operator=(CodeBytes&& other) noexcept {
        if (this != &other) {
            // Our own heap block is freed before `other`'s storage is taken over, so nothing
            // leaks.
            release();
            take(other);
        }
        return *this;
    }
    CodeBytes& operator=(std::initializer_list<std::uint8_t> bytes) {
        assign(bytes.begin(), bytes.end());
        return *this;
    }
    ~CodeBytes() { release(); }

    size_type size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    size_type capacity() const noexcept { return onHeap() ? cap_ : kInline; }
    std::uint8_t* data() noexcept { return onHeap() ? heap_ : inline_; }
    const std::uint8_t* data() const noexcept { return onHeap() ? heap_ : inline_; }
    iterator begin() noexcept { return data(); }
    iterator end() noexcept { return data() + size_; }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + size_; }
    std::uint8_t& operator[](size_type i) noexcept { return data()[i]; }
    const std::uint8_t& operator[](size_type i) const noexcept { return data()[i]; }

    // The span views the current storage and becomes invalid after any change of size.
    operator std::span<const std::uint8_t>() const noexcept { return {data(), size_}; }
    std::vector<std::uint8_t> toVector() const { return {begin(), end()}; }

    void reserve(size_type n) {
        if (n > capacity()) grow(n);
    }
    // Keeps the capacity and any heap block, so a later refill of the same size does not allocate.
    void clear() noexcept { size_ = 0; }
    // Only bytes past the old size take `value`. Shrinking keeps the capacity.
    void resize(size_type n, std::uint8_t value = 0) {
        reserve(n);
        if (n > size_) std::memset(data() + size_, value, n - size_);
        size_ = std::uint32_t(n);
    }
    void push_back(std::uint8_t b) {
        // Doubles the capacity: the 97th push on a full inline buffer grows to 192 bytes.
        if (size_ == capacity()) grow(std::max<size_type>(2 * capacity(), size_ + 1));
        data()[size_++] = b;
    }

    template <class It, class = typename std::iterator_traits<It>::iterator_category>
    void assign(It first, It last) {
        clear();
        insert(end(), first, last);
    }
    // A copy of bytes held elsewhere (the common case: a code read from a
    // stream) in one move.
    void assign(const std::uint8_t* first, const std::uint8_t* last) {
        const size_type n = size_type(last - first);
        if (n > capacity()) {
            // Zeroing the size before `grow` means none of the old contents count as bytes to
            // keep.
            size_ = 0;
            grow(n);
        }
        if (n) std::memmove(data(), first, n);
        size_ = std::uint32_t(n);
    }
    void assign(size_type n, std::uint8_t value) {
        clear();
        resize(n, value);
    }
    void assign(std::initializer_list<std::uint8_t> bytes) { assign(bytes.begin(), bytes.end()); }

    // Inserts before `pos`; returns an iterator to the first inserted byte.
    template <class It, class = typename std::iterator_traits<It>::iterator_category>
    iterator insert(const_iterator pos, It first, It last) {
        const size_type at = size_type(pos - begin());
        // Forward iterators give the count up front, so there is one growth, one shift and one
        // copy. Single-pass iterators fall back to inserting byte by byte.
        if constexpr (std::is_base_of_v<std::forward_iterator_tag, typename std::iterator_traits<It>::iterator_category>) {
            const size_type n = size_type(std::distance(first, last));
            // With 90 bytes inline, inserting 10 asks for max(100, 192) = 192 bytes, a move to the
            // heap.
            if (size_ + n > capacity()) grow(std::max<size_type>(size_ + n, 2 * capacity()));
            std::uint8_t* p = data();
            // Shifts the tail [at, size) right by n. The ranges overlap, hence memmove.
            std::memmove(p + at + n, p + at, size_ - at);
            std::copy(first, last, p + at);
            size_ += std::uint32_t(n);
        } else {
            size_type i = at;
            // The running index `i` keeps the inserted bytes in source order.
            for (; first != last; ++first) insert(begin() + i++, std::uint8_t(*first));
        }
        // Recomputed from `begin()` because growth may have moved the bytes.
        return begin() + at;
    }
    iterator insert(const_iterator pos, size_type n, std::uint8_t value) {
        const size_type at = size_type(pos - begin());
        if (size_ + n > capacity()) grow(std::max<size_type>(size_ + n, 2 * capacity()));
        std::uint8_t* p = data();
        std::memmove(p + at + n, p + at, size_ - at);
        std::memset(p + at, value, n);
        size_ += std::uint32_t(n);
        return begin() + at;
    }
    iterator insert(const_iterator pos, std::uint8_t value) { return insert(pos, size_type(1), value); }
    iterator erase(const_iterator first, const_iterator last) noexcept {
        const size_type at = size_type(first - begin()), n = size_type(last - first);
        std::uint8_t* p = data();
        // Closes the gap by moving the tail left. The capacity stays unchanged.
        std::memmove(p + at, p + at + n, size_ - at - n);
        size_ -= std::uint32_t(n);
        return begin() + at;
    }
    iterator erase(const_iterator pos) noexcept { return erase(pos, pos + 1); }

    friend bool operator==(const CodeBytes& a, const CodeBytes& b) noexcept {
        // Sizes are compared first. memcmp is skipped for empty operands, whose data pointer may
        // be null.
        return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data(), b.data(), a.size_) == 0);
    }
    friend bool operator==(const CodeBytes& a, const std::vector<std::uint8_t>& b) noexcept {
        return a.size_ == b.size() && (a.size_ == 0 || std::memcmp(a.data(), b.data(), a.size_) == 0);
    }

private:
    // A `cap_` of 0 to 96 means inline storage, so a default or moved-from object is inline.
    bool onHeap() const noexcept { return cap_ > kInline; }
    void grow(size_type n);
    void release() noexcept {
        // Resets to the empty inline state that `take` and the default constructor assume.
        if (onHeap()) delete[] heap_;
        cap_ = 0;
        size_ = 0;
    }
    void take(CodeBytes& other) noexcept {
        size_ = other.size_;
        cap_ = other.cap_;
        // A heap block changes owner by pointer; inline content is copied, `size_` bytes only.
        if (other.onHeap()) heap_ = other.heap_;
        else std::memcpy(inline_, other.inline_, size_);
        // With `cap_` at 0, `other` no longer sees itself on the heap, so its destructor will not
        // free the block now owned here.
        other.cap_ = 0;
        other.size_ = 0;
    }

    // The size is held in 32 bits; every writer converts to `std::uint32_t`.
    std::uint32_t size_ = 0;
    std::uint32_t cap_ = 0;  // bytes on the heap; kInline or less: held inline
    // `inline_` is the live member while `cap_` is at most `kInline`, and `heap_` otherwise.
    union {
        std::uint8_t inline_[kInline];
        std::uint8_t* heap_;
    };
};

}  // namespace kv::model
