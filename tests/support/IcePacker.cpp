// SPDX-License-Identifier: MIT
#include "support/IcePacker.h"

#include <algorithm>
#include <stdexcept>

namespace ombrel::test {

namespace {

// Match code classes.
int lengthCodeBits(int n) {
    // n is the match length minus 2. The counts include prefix and extra bits and must agree with
    // what match() writes: length 7 gives n = 5, prefix 1110 plus two extra bits, so 6.
    if (n == 0) return 1;
    if (n == 1) return 2;
    if (n <= 3) return 4;
    if (n <= 7) return 6;
    return 14;
}

// Distance code bits for n > 0; 0 when the distance cannot be expressed.
int longDistanceBits(int n, int d) {
    // Raw value 0 is reserved for distance 0, so any other distance must exceed n by at least 1. A
    // match longer than two bytes therefore cannot overlap its source unless it repeats the
    // neighbouring byte.
    if (d == 0) return 7;
    const int raw = d - n;
    if (raw < 1) return 0;
    if (raw <= 31) return 7;
    if (raw <= 287) return 9;
    if (raw <= 4383) return 14;
    return 0;
}

// Two-byte matches store the distance itself, without subtracting n: a selector bit plus 6 bits up
// to 63, or plus 9 bits for 64 to 575.
int shortDistanceBits(int d) {
    if (d < 0) return 0;
    if (d <= 63) return 7;
    if (d <= 575) return 10;
    return 0;
}

} // namespace

IceStreamWriter::IceStreamWriter(int firstByteBits) {
    if (firstByteBits < 0 || firstByteBits > 7) {
        throw std::invalid_argument("IceStreamWriter: firstByteBits must be 0..7");
    }
    // The marker sits just below the data bits, which fill the byte from bit 7 down. With
    // firstByteBits = 3 the byte starts as 10 hex and bits 7 to 5 are free.
    taken_.push_back(static_cast<uint8_t>(1u << (7 - firstByteBits)));
    bitByte_ = 0;
    nextBit_ = 7;
    bitsLeft_ = firstByteBits;
}

// A new bit byte is reserved when its first bit arrives, not when the old one fills up. Bytes
// added by putByte() meanwhile come earlier in the stream, matching the moment a reader would
// fetch the next bit byte.
void IceStreamWriter::putBit(int bit) {
    if (bitsLeft_ == 0) {
        taken_.push_back(0);
        bitByte_ = taken_.size() - 1;
        nextBit_ = 7;
        bitsLeft_ = 8;
    }
    if (bit) {
        taken_[bitByte_] = static_cast<uint8_t>(taken_[bitByte_] | (1u << nextBit_));
    }
    --nextBit_;
    --bitsLeft_;
}

void IceStreamWriter::putBits(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        putBit((value >> i) & 1u);
    }
}

// Leaves bitByte_ alone, so later bits still go into the partly filled bit byte that lies before
// this one.
void IceStreamWriter::putByte(uint8_t byte) {
    taken_.push_back(byte);
}

void IceStreamWriter::literalRun(const uint8_t* bytes, size_t count) {
    if (count < 1 || count > static_cast<size_t>(kIceMaxLiteralRun)) {
        throw std::invalid_argument("IceStreamWriter: literal run of 1..33037 bytes");
    }
    if (!flagDue_) {
        throw std::logic_error("IceStreamWriter: a literal run must be followed by a match");
    }
    putBit(1);
    const int length = static_cast<int>(count);
    struct Step {
        int bits;
        int base;
    };
    // A field of all ones means "go on to the next step", so each base is the previous base plus
    // the previous all-ones value. Length 10 is written as 1, 11, 11, 010: three full steps, then
    // 10 - 8 = 2 in three bits. The last step has no continuation, so it ends at 270 + 32767 =
    // 33037.
    static constexpr Step steps[6] = {{1, 1}, {2, 2}, {2, 5}, {3, 8}, {8, 15}, {15, 270}};
    for (int s = 0; s < 6; ++s) {
        const int allOnes = (1 << steps[s].bits) - 1;
        const int v = length - steps[s].base;
        if (s == 5 || v < allOnes) {
            putBits(static_cast<uint32_t>(v), steps[s].bits);
            ++stats_.literalSteps[s];
            break;
        }
        putBits(static_cast<uint32_t>(allOnes), steps[s].bits);
    }
    // The unpacker fills its output downwards, so the run's highest byte must come first.
    for (size_t i = count; i-- > 0;) {
        putByte(bytes[i]);
    }
    ++stats_.literalRuns;
    // What follows a run can only be a match, so match() leaves out the flag bit next time.
    flagDue_ = false;
}

int IceStreamWriter::matchCost(int length, int distance) {
    if (length < kIceMinMatch || length > kIceMaxMatch) return 0;
    const int n = length - 2;
    const int dBits = n == 0 ? shortDistanceBits(distance) : longDistanceBits(n, distance);
    return dBits == 0 ? 0 : lengthCodeBits(n) + dBits;
}

void IceStreamWriter::match(int length, int distance) {
    // Checked before any bit is written, so a refused match leaves the stream and the statistics
    // unchanged.
    if (matchCost(length, distance) == 0) {
        throw std::invalid_argument("IceStreamWriter: match length/distance not expressible");
    }
    if (flagDue_) {
        putBit(0);
    }
    const int n = length - 2;
    if (n == 0) {
        putBit(0);
        ++stats_.matchLengthClasses[0];
    } else if (n == 1) {
        putBits(0b10, 2);
        ++stats_.matchLengthClasses[1];
    } else if (n <= 3) {
        putBits(0b110, 3);
        putBits(static_cast<uint32_t>(n - 2), 1);
        ++stats_.matchLengthClasses[2];
    } else if (n <= 7) {
        putBits(0b1110, 4);
        putBits(static_cast<uint32_t>(n - 4), 2);
        ++stats_.matchLengthClasses[3];
    } else {
        putBits(0b1111, 4);
        putBits(static_cast<uint32_t>(n - 8), 10);
        ++stats_.matchLengthClasses[4];
    }
    if (n == 0) {
        if (distance <= 63) {
            putBit(0);
            putBits(static_cast<uint32_t>(distance), 6);
            ++stats_.shortDistanceClasses[0];
        } else {
            putBit(1);
            putBits(static_cast<uint32_t>(distance - 64), 9);
            ++stats_.shortDistanceClasses[1];
        }
    } else {
        // Length 5 at distance 40 gives n = 3 and raw = 37, which takes the 8-bit class with the
        // value 5. The raw value of 0 for distance 0 falls into the 5-bit class.
        const int raw = distance == 0 ? 0 : distance - n;
        if (raw <= 31) {
            putBits(0b10, 2);
            putBits(static_cast<uint32_t>(raw), 5);
            ++stats_.distanceClasses[1];
        } else if (raw <= 287) {
            putBit(0);
            putBits(static_cast<uint32_t>(raw - 32), 8);
            ++stats_.distanceClasses[0];
        } else {
            putBits(0b11, 2);
            putBits(static_cast<uint32_t>(raw - 288), 12);
            ++stats_.distanceClasses[2];
        }
    }
    ++stats_.matches;
    flagDue_ = true;
}

std::vector<uint8_t> IceStreamWriter::finish(uint32_t unpackedLength) const {
    // The packed length in the header counts the 12 header bytes too. Both lengths are stored
    // big-endian.
    const size_t total = taken_.size() + 12;
    std::vector<uint8_t> out(total);
    const uint32_t packed = static_cast<uint32_t>(total);
    out[0] = 'I';
    out[1] = 'C';
    out[2] = 'E';
    out[3] = '!';
    for (int i = 0; i < 4; ++i) {
        out[4 + i] = static_cast<uint8_t>(packed >> (24 - 8 * i));
        out[8 + i] = static_cast<uint8_t>(unpackedLength >> (24 - 8 * i));
    }
    // The unpacker takes the stream from its end.
    for (size_t i = 0; i < taken_.size(); ++i) {
        out[total - 1 - i] = taken_[i];
    }
    return out;
}

namespace {

// The parse works on the image reversed, so that the unpacker's output
// order becomes a forward LZ77 parse: a match at position j with offset
// o = d + 1 copies r[j + i] = r[j + i - o].
class Parser {
public:
    // Copies the image in reverse for searching. run() also needs the original order for literal
    // bytes, so setImage() must be called first and the caller's buffer must outlive the run.
    Parser(const uint8_t* image, size_t size, const IcePackOptions& options)
        : options_(options), size_(size) {
        r_.resize(size);
        for (size_t i = 0; i < size; ++i) {
            r_[i] = image[size - 1 - i];
        }
        // Small images get small tables: a hashed pair that collides only
        // costs a failed comparison.
        while (headBits_ < 16 && (size_t(1) << headBits_) < size) ++headBits_;
        while (windowBits_ < 16 && (size_t(1) << windowBits_) < size) ++windowBits_;
        // -1 marks an empty chain, because 0 is a valid position.
        head_.assign(size_t(1) << headBits_, -1);
        prev_.assign(size_t(1) << windowBits_, -1);
    }

    struct Match {
        int length = 0;
        int offset = 0; // d + 1
        int cost = 0;
    };

    // Adds position j to the hash chains (needs r[j], r[j + 1]).
    void insert(size_t j) {
        // The last position has no following byte to form a pair, so it is never hashed.
        if (j + 1 >= size_) return;
        const unsigned key = hashAt(j);
        prev_[j & windowMask()] = head_[key];
        head_[key] = static_cast<int32_t>(j);
    }

    // The best expressible match at j, inserting positions up to j first.
    Match best(size_t j) {
        // inserted_ only moves forward. This catches up on positions that a taken match skipped,
        // and inserts nothing when the parse has stepped back.
        while (inserted_ < j) {
            insert(inserted_++);
        }
        Match bestMatch;
        const size_t avail = size_ - j;
        // Also protects hashAt(j) below, which reads r_[j + 1].
        if (avail < 2) return bestMatch;
        const int maxLength = static_cast<int>(std::min<size_t>(avail, kIceMaxMatch));

        auto consider = [&](int offset) {
            const uint8_t* a = r_.data() + j;
            const uint8_t* b = a - offset;
            int ml = 0;
            while (ml < maxLength && a[ml] == b[ml]) ++ml;
            if (ml < 2) return;
            int length = ml;
            if (offset != 1) {
                // Apart from offset 1, a match longer than 2 needs an offset no smaller than its
                // length, so 8 equal bytes at offset 5 are cut to 5.
                length = std::min(length, offset);
                // The farthest offset is 4382 plus the length: offset 4400 needs at least 18
                // bytes. What fails here can still serve as a two-byte match, whose own code ends
                // at offset 576.
                if (length < 3 || length < offset - 4382) {
                    length = offset <= 576 ? 2 : 0;
                }
            }
            if (length < 2) return;
            const int cost = IceStreamWriter::matchCost(length, offset - 1);
            if (cost == 0) return;
            if (length > bestMatch.length ||
                (length == bestMatch.length && cost < bestMatch.cost)) {
                bestMatch = {length, offset, cost};
            }
        };

        // Offset 1 is tried outside the chain because it alone may overlap itself, so a stretch of
        // equal bytes can become one long match.
        if (j >= 1) consider(1);
        const unsigned key = hashAt(j);
        int64_t candidate = head_[key];
        int chain = 0;
        // No length can reach farther back than 4382 + 1033 = 5415 positions, so older candidates
        // are useless.
        const int64_t lowest = static_cast<int64_t>(j) - (4382 + kIceMaxMatch);
        while (candidate >= 0 && candidate >= lowest) {
            if (candidate >= static_cast<int64_t>(j)) {
                // Inserted ahead of j (the parse went back to end a run).
                const int64_t older = prev_[static_cast<size_t>(candidate) & windowMask()];
                // Links must lead strictly downwards. A link that does not comes from a reused
                // slot, and following it could loop forever.
                if (older >= candidate) break;
                candidate = older;
                continue;
            }
            const int offset = static_cast<int>(static_cast<int64_t>(j) - candidate);
            if (offset > 1) consider(offset);
            if (bestMatch.length == maxLength) break;
            // Positions at or beyond j, skipped above, do not count towards the limit.
            if (options_.maxChain > 0 && ++chain >= options_.maxChain) break;
            const int64_t older = prev_[static_cast<size_t>(candidate) & windowMask()];
            if (older >= candidate) break;
            candidate = older;
        }
        return bestMatch;
    }

    // Walks the reversed image once, collecting literals into an open run until a match is taken.
    // Inside the loop every flushRun() is followed by emitMatch(), which keeps two runs from
    // meeting in the writer; only the final flush stands alone.
    void run(IceStreamWriter& writer) {
        size_t j = 0;
        size_t runStart = 0;
        bool haveRun = false;
        // The last position of the current run where some match (too short
        // to take) was possible: used to end a run that grows too long.
        bool haveFallback = false;
        size_t fallbackAt = 0;
        Match fallback;

        auto flushRun = [&](size_t end) {
            // The run is empty when the fallback match lies at its very start; the writer would
            // reject a count of 0.
            if (haveRun && end > runStart) {
                // Output order is the reverse of r: r[runStart..end) sits at
                // image positions size - end .. size - runStart - 1.
                writer.literalRun(image(size_ - end), end - runStart);
            }
            haveRun = false;
            haveFallback = false;
        };
        auto emitMatch = [&](const Match& m) {
            writer.match(m.length, m.offset - 1);
        };

        // The byte at `at` goes out as a literal: it opens a run if none is
        // open, and a match there stays at hand for a run grown too long.
        auto literalAt = [&](size_t at, const Match& m) {
            if (!haveRun) {
                haveRun = true;
                runStart = at;
            }
            if (m.length >= 2) {
                haveFallback = true;
                fallbackAt = at;
                fallback = m;
            }
        };
        Match pending = best(0);
        while (j < size_) {
            Match m = pending;
            // A full run cannot take another literal, so even a match below minMatch is accepted
            // here.
            const bool runFull = haveRun && j - runStart == static_cast<size_t>(kIceMaxLiteralRun);
            bool take = m.length >= std::max(options_.minMatch, 2) || (runFull && m.length >= 2);
            // Deferring a match adds a literal, so it is not tried when that literal would bring
            // the run to its limit.
            if (take && options_.lazy && !runFull && j + 1 < size_ &&
                !(haveRun && j + 1 - runStart >= static_cast<size_t>(kIceMaxLiteralRun))) {
                Match next = best(j + 1);
                // A current match of 4 gives way to a match of 6 one position later. The later
                // result is kept in pending, which saves a second search.
                if (next.length > m.length + 1 ||
                    (next.length == m.length + 1 && next.cost + 9 < m.cost)) {
                    take = false; // a literal here, the longer match next
                    literalAt(j, m);
                    ++j;
                    pending = next;
                    continue;
                }
            }
            if (take) {
                flushRun(j);
                emitMatch(m);
                j += static_cast<size_t>(m.length);
                pending = j < size_ ? best(j) : Match{};
                continue;
            }
            if (runFull) {
                if (!haveFallback) {
                    throw std::runtime_error("icePack: more than 33037 bytes without any match");
                }
                // Ends the run early at the remembered match and resumes right after it. Literals
                // collected beyond that point are parsed again, and since the fallback covers at
                // least two bytes, the parse still advances past the old run start.
                flushRun(fallbackAt);
                emitMatch(fallback);
                j = fallbackAt + static_cast<size_t>(fallback.length);
                pending = j < size_ ? best(j) : Match{};
                continue;
            }
            literalAt(j, m);
            ++j;
            pending = j < size_ ? best(j) : Match{};
        }
        flushRun(size_);
    }

    void setImage(const uint8_t* image) { image_ = image; }

private:
    // Chain links kept for the last 64 KiB of positions: more than the
    // farthest offset plus the longest step back a run end can make.
    size_t windowMask() const { return (size_t(1) << windowBits_) - 1; }
    unsigned hashAt(size_t j) const {
        const uint32_t pair = (uint32_t(r_[j]) << 8) | r_[j + 1];
        // With 16 bits the pair is its own key and cannot collide. Smaller tables keep the top
        // headBits_ bits of the product, so the key always fits head_.
        return headBits_ == 16 ? pair : (pair * 2654435761u) >> (32 - headBits_);
    }

    int headBits_ = 8;
    int windowBits_ = 8;

    const uint8_t* image(size_t at) const { return image_ + at; }

    IcePackOptions options_;
    size_t size_;
    const uint8_t* image_ = nullptr;
    std::vector<uint8_t> r_;
    std::vector<int32_t> head_;
    std::vector<int32_t> prev_;
    size_t inserted_ = 0;
};

} // namespace

std::vector<uint8_t> icePack(const uint8_t* image, size_t size, const IcePackOptions& options,
                             IcePackStats* stats) {
    // Positions are stored as int32_t in the chain tables, with -1 as the empty mark.
    if (size > 0x7FFFFFFFu) {
        throw std::invalid_argument("icePack: image too large");
    }
    IceStreamWriter writer(options.firstByteBits);
    // An empty image skips the parser and yields just the header and the first stream byte, 13
    // bytes in all.
    if (size > 0) {
        Parser parser(image, size, options);
        parser.setImage(image);
        parser.run(writer);
    }
    // Reached only when parsing succeeded; if run() throws, the caller's statistics stay
    // untouched.
    if (stats) {
        *stats = writer.stats();
    }
    return writer.finish(static_cast<uint32_t>(size));
}

std::vector<uint8_t> icePack(const std::vector<uint8_t>& image, const IcePackOptions& options,
                             IcePackStats* stats) {
    return icePack(image.data(), image.size(), options, stats);
}

} // namespace ombrel::test
