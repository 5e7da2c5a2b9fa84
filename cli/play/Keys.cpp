// SPDX-License-Identifier: MIT
#include "cli/play/Keys.h"

namespace ombrel::cli {

namespace {

Key plainKey(char c) {
    if (c >= '1' && c <= '9') {
        return static_cast<Key>(static_cast<int>(Key::Track1) + (c - '1'));
    }
    switch (c) {
    case '0': return Key::Track10;
    case 's':
    case 'S': return Key::Solo;
    case '[': return Key::PreviousPosition;
    case ']': return Key::NextPosition;
    case '<': return Key::SeparationDown;
    case '>': return Key::SeparationUp;
    case 'v':
    case 'V': return Key::View;
    case ' ': return Key::Space;
    case 'n':
    case 'N': return Key::Next;
    case 'p':
    case 'P': return Key::Previous;
    case 'm':
    case 'M': return Key::Mute;
    case 'q':
    case 'Q':
    case '\x1b': return Key::Quit;
    case '-':
    case '_': return Key::VolumeDown;
    case '+':
    case '=': return Key::VolumeUp;
    case 'h':
    case 'H':
    case '?': return Key::Help;
    default: return Key::Other;
    }
}

// The key of a control sequence ESC [ ... X or ESC O X by its final byte.
Key sequenceKey(char final) {
    switch (final) {
    case 'A': return Key::VolumeUp;
    case 'B': return Key::VolumeDown;
    case 'C': return Key::Right;
    case 'D': return Key::Left;
    default: return Key::Other;
    }
}

} // namespace

int trackOfKey(Key key) {
    const int n = static_cast<int>(key) - static_cast<int>(Key::Track1);
    return n >= 0 && n < 10 ? n + 1 : 0;
}

std::vector<Key> KeyReader::read(const std::string& bytes, bool complete) {
    std::string in = pending_ + bytes;
    pending_.clear();
    std::vector<Key> keys;
    size_t i = 0;
    while (i < in.size()) {
        if (in[i] != '\x1b') {
            keys.push_back(plainKey(in[i]));
            ++i;
            continue;
        }
        if (i + 1 == in.size()) {
            // Esc on its own, or the start of a sequence still coming.
            if (complete) {
                keys.push_back(Key::Quit);
            } else {
                pending_ = in.substr(i);
            }
            break;
        }
        const char kind = in[i + 1];
        if (kind != '[' && kind != 'O') {
            keys.push_back(Key::Quit); // Esc, then the next key
            ++i;
            continue;
        }
        // Parameters and intermediates (0x20-0x3F) up to the final byte.
        size_t end = i + 2;
        while (end < in.size() && kind == '[' && in[end] >= 0x20 && in[end] <= 0x3F) {
            ++end;
        }
        if (end >= in.size()) {
            if (!complete) {
                pending_ = in.substr(i);
            }
            break;
        }
        keys.push_back(sequenceKey(in[end]));
        i = end + 1;
    }
    return keys;
}

} // namespace ombrel::cli
