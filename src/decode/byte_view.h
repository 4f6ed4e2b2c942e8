#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "link/frame.h"  // RxBuffer: 512 bytes, 0xFA wherever nothing was received

namespace qexconf {

// Every read of a frame goes through this view. Meters lie about their lengths, so an index
// taken from the frame is never trusted: a read outside the view yields 0, and code that
// must not guess asks Contains first.
class ByteView {
public:
    constexpr ByteView() = default;
    constexpr explicit ByteView(std::span<const std::uint8_t> bytes) : m_Bytes(bytes) {}

    constexpr std::size_t Size() const { return m_Bytes.size(); }

    // True when the count bytes from index on all lie inside the view.
    constexpr bool Contains(std::size_t index, std::size_t count = 1) const {
        return index <= m_Bytes.size() && count <= m_Bytes.size() - index;
    }

    // The first count bytes (all of them when there are fewer).
    constexpr ByteView First(std::size_t count) const {
        return ByteView(m_Bytes.first(count < m_Bytes.size() ? count : m_Bytes.size()));
    }

    // The count bytes from index on, as far as the view holds them.
    constexpr ByteView Part(std::size_t index, std::size_t count) const {
        if (index >= m_Bytes.size()) {
            return ByteView();
        }
        const std::size_t left = m_Bytes.size() - index;
        return ByteView(m_Bytes.subspan(index, count < left ? count : left));
    }

    constexpr std::uint8_t At(std::size_t index) const {
        return index < m_Bytes.size() ? m_Bytes[index] : std::uint8_t{0};
    }

    // count (at most 8) bytes, least significant first, zero-extended.
    constexpr std::uint64_t UnsignedLittleEndian(std::size_t index, std::size_t count) const {
        std::uint64_t value = 0;
        for (std::size_t i = count; i-- > 0;) {
            value = (value << 8) | At(index + i);
        }
        return value;
    }

    // count (1 to 8) bytes, least significant first, sign-extended from the top byte.
    constexpr std::int64_t SignedLittleEndian(std::size_t index, std::size_t count) const {
        const std::uint64_t raw = UnsignedLittleEndian(index, count);
        const unsigned unusedBits = 64 - 8 * static_cast<unsigned>(count);
        return static_cast<std::int64_t>(raw << unusedBits) >> unusedBits;
    }

    // 32-bit IEEE real, least significant byte first.
    constexpr float RealLittleEndian(std::size_t index) const {
        return std::bit_cast<float>(static_cast<std::uint32_t>(UnsignedLittleEndian(index, 4)));
    }

private:
    std::span<const std::uint8_t> m_Bytes;
};

}  // namespace qexconf
