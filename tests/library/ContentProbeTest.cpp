// SPDX-License-Identifier: MIT
// The content probe on real images: what opens is recognised from its
// first bytes, packed or not, and a packed file that is no module is told
// apart only when it is opened.

#include "session/ContentProbe.h"
#include "session/Session.h"
#include "support/DtmBuilder.h"
#include "support/IcePacker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ombrel::Content;
using ombrel::kProbeBytes;
using ombrel::probeContent;
using ombrel::test::DtmBuilder;
using ombrel::test::icePack;

bool opens(const std::vector<uint8_t>& image) {
    ombrel::Session session(ombrel::Session::Settings{});
    std::string reason;
    return session.open(image.data(), image.size(), reason) == ombrel::OpenStatus::Ok;
}

TEST(ContentProbe, TellsModulesAndPackedOnesFromTheirFirstBytes) {
    DtmBuilder builder;
    builder.setName("probe").addPattern(4);
    const std::vector<uint8_t> module = builder.build();
    const std::vector<uint8_t> packed = icePack(module);
    const std::string text = "Pack-Ice packs any file, this text too, and it is no module at all.";
    const std::vector<uint8_t> packedText = icePack(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        Content content;
        bool opens;
    };
    const Case cases[] = {
        {"a module", module, Content::Module, true},
        {"a packed module", packed, Content::Packed, true},
        {"packed text", packedText, Content::Packed, false},
        {"text", std::vector<uint8_t>(text.begin(), text.end()), Content::None, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(probeContent(c.image.data(), c.image.size()), c.content);
        // The first bytes alone say as much as the whole image.
        EXPECT_EQ(probeContent(c.image.data(), kProbeBytes), c.content);
        EXPECT_EQ(opens(c.image), c.opens);
    }
}

TEST(ContentProbe, WhatTheLoaderRefusesByItsHeaderIsNeither) {
    DtmBuilder builder;
    builder.addPattern(4);
    std::vector<uint8_t> zeroLength = builder.build();
    zeroLength[4] = zeroLength[5] = zeroLength[6] = zeroLength[7] = 0;
    std::vector<uint8_t> packed = icePack(builder.build());
    std::vector<uint8_t> overstated = packed;
    // An unpacked length far beyond what the stream can give.
    overstated[8] = 0x7f;
    for (const std::vector<uint8_t>* image : {&zeroLength, &overstated}) {
        EXPECT_EQ(probeContent(image->data(), image->size()), Content::None);
        EXPECT_FALSE(opens(*image));
    }
    // A file shorter than the probe's bytes is neither, whatever it begins with.
    for (size_t size = 0; size < kProbeBytes; ++size) {
        EXPECT_EQ(probeContent(packed.data(), size), Content::None) << size;
    }
}

} // namespace
