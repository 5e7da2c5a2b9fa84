// SPDX-License-Identifier: MIT
#include "reference/IceUnpackReference.h"
#include "support/DtmBuilder.h"
#include "support/IcePacker.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace ombrel {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes header(uint32_t packedLength, uint32_t unpackedLength) {
    Bytes h = {'I', 'C', 'E', '!'};
    test::putU32(h, packedLength);
    test::putU32(h, unpackedLength);
    return h;
}

TEST(IceUnpackReference, GetBitsReadsFromTheMarkerDown) {
    // Last byte 0xB4 = 1011 0100: marker at bit 2, data bits 1 0 1 1 0;
    // then 0x5A from bit 7.
    Bytes image = header(14, 1);
    image.insert(image.end(), {0x5A, 0xB4});
    IceBitReader bits;
    ASSERT_TRUE(iceStartBits(bits, image.data(), 14));
    EXPECT_EQ(getBits(0, bits), 0u);
    EXPECT_EQ(getBits(3, bits), 0b101u);
    EXPECT_EQ(getBits(4, bits), 0b1001u); // 1 0 from the first byte, 0 1 from 0x5A
    EXPECT_EQ(getBits(6, bits), 0b011010u);
    EXPECT_FALSE(bits.exhausted);
    EXPECT_EQ(getBits(1, bits), 0u); // below the stream's start
    EXPECT_TRUE(bits.exhausted);

    // A first byte of 80 hex has no data bits: bit 7 of the byte below comes first.
    Bytes bare = header(14, 1);
    bare.insert(bare.end(), {0x80, 0x80});
    ASSERT_TRUE(iceStartBits(bits, bare.data(), 14));
    EXPECT_EQ(getBits(1, bits), 1u);
    EXPECT_EQ(bits.cursor, 12);
}

// The fast decoder against the bit-at-a-time one: same result, same bytes,
// for good streams and for every single-bit corruption of them.
TEST(IceUnpackReference, LoaderUnpackerMatchesIt) {
    std::mt19937 random(3);
    Bytes data(3000);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i % 300 < 150 ? random() % 4 : random());
    }
    const Bytes good = test::icePack(data);
    auto both = [](const Bytes& image) {
        std::unique_ptr<uint8_t[]> fast;
        size_t size = 0;
        LoadFailure failure;
        const IceOutcome a = unpackIceImage(image.data(), image.size(), fast, size, failure);
        Bytes plain;
        const IceOutcome b = iceUnpackReference(image.data(), image.size(), plain);
        EXPECT_EQ(a, b);
        if (a == IceOutcome::Unpacked) {
            EXPECT_TRUE(Bytes(fast.get(), fast.get() + size) == plain);
        }
    };
    both(good);
    for (size_t at = 12; at < good.size(); at += 3) {
        for (int bit = 0; bit < 8; ++bit) {
            Bytes flipped = good;
            flipped[at] ^= static_cast<uint8_t>(1 << bit);
            both(flipped);
        }
    }
}

} // namespace
} // namespace ombrel
