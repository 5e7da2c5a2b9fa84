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
// and the listener's controls of the tracks:
//   1-9, 0       mute / unmute track 1-9, 10
//   s, a digit   solo that track (again: every track heard)
//   [, ]         the previous / next position of the order list
//   <, >         less / more stereo separation
//   v            the pattern view / the compact display

#include <string>
#include <vector>

namespace ombrel::cli {

enum class Key {
    Space,
    Left,
    Right,
    VolumeUp,
    VolumeDown,
    Next,
    Previous,
    Mute,
    Help,
    Quit,
    // The digits 1 to 9 and 0, for tracks 1 to 10 (see trackOfKey).
    Track1,
    Track2,
    Track3,
    Track4,
    Track5,
    Track6,
    Track7,
    Track8,
    Track9,
    Track10,
    Solo,
    PreviousPosition,
    NextPosition,
    SeparationDown,
    SeparationUp,
    View,
    Other,
};

// The track (1..10) of a digit's key; 0 for another key.
int trackOfKey(Key key);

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
