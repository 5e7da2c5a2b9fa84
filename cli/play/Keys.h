// SPDX-License-Identifier: MIT
#pragma once

// The keys of `ombrel play`, read from what the terminal sends: every key
// of the bytes that arrive together counts (a held arrow key, a paste).
// The same map as the web player's:
//   space        pause / resume
//   left, right  seek 5 s back / on
//   up, down     volume up / down by 5 % (also + or =, and -)
//   n, p         next / previous song
//   m            mute / unmute
//   h, ?         show / hide the keys
//   q, Esc       quit
// The digits, s, [, ], < and > are kept for the listener's controls of the
// tracks; they do nothing yet.

#include <string>
#include <vector>

namespace ombrel::cli {

enum class Key { Space, Left, Right, VolumeUp, VolumeDown, Next, Previous, Mute, Help, Quit, Other };

class KeyReader {
public:
    // The keys of the bytes read so far. A key whose bytes are not all
    // there yet (an escape sequence cut short) waits for the next bytes,
    // unless `complete` says that none follow: then a lone Esc is Esc.
    std::vector<Key> read(const std::string& bytes, bool complete);
    // True while the bytes end inside an escape sequence.
    bool waiting() const { return !pending_.empty(); }

private:
    std::string pending_;
};

} // namespace ombrel::cli
