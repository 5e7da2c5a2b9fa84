// SPDX-License-Identifier: MIT
#include "loader/BufferParser.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ombrel {
namespace {

TEST(BufferParser, ReadsBigEndianNumbers) {
    const uint8_t bytes[] = {0x01, 0x02, 0x44, 0x2E, 0x54, 0x2E, 0xFF};
    BufferParser parser;
    parser.attach(bytes, sizeof bytes);
    EXPECT_EQ(parser.readU16(), 258u);
    EXPECT_EQ(parser.readU32(), 0x442E542Eu); // "D.T."
    EXPECT_EQ(parser.readU8(), 255u);
    EXPECT_EQ(parser.position, 7);
    EXPECT_FALSE(parser.overrun);
}

TEST(BufferParser, ReadTextCopiesVerbatimAndTerminates) {
    const uint8_t bytes[] = {'a', 0, 'b', 'c'};
    BufferParser parser;
    parser.attach(bytes, sizeof bytes);
    char text[8];
    std::memset(text, 'x', sizeof text);
    parser.readText(4, text);
    EXPECT_EQ(std::memcmp(text, "a\0bc\0", 5), 0);
    EXPECT_EQ(parser.position, 4);

    parser.position = 1;
    std::memset(text, 'x', sizeof text);
    parser.readText(0, text);
    EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(text[1], 'x');
    EXPECT_EQ(parser.position, 1);
}

TEST(BufferParser, ReadsPastTheEndGiveZeroAndFlagOverrun) {
    const uint8_t bytes[] = {0x12, 0x34, 0x56};
    BufferParser parser;
    parser.attach(bytes, sizeof bytes);
    parser.position = 1;
    EXPECT_EQ(parser.readU32(), 0x34560000u);
    EXPECT_TRUE(parser.overrun);

    parser.attach(bytes, sizeof bytes);
    char text[8];
    parser.readText(5, text);
    EXPECT_EQ(std::memcmp(text, "\x12\x34\x56\0\0\0", 6), 0);
    EXPECT_TRUE(parser.overrun);

    parser.attach(bytes, sizeof bytes);
    parser.skip(4);
    EXPECT_TRUE(parser.overrun);
    EXPECT_EQ(parser.remaining(), 0);
}

} // namespace
} // namespace ombrel
