#include "plugins/webfont/eot/VQLZCOMP.h"

#include <algorithm>
#include <utility>

namespace vqeot {

namespace {

constexpr int kRoot = 1;

// Number of bits needed for x (at least 1, also for 0).
int bitsUsed(uint32_t x) {
  int n = 1;
  while (n < 32 && (x >> n) != 0) ++n;
  return n;
}

}  // namespace

// --- Adaptive Huffman ---------------------------------------------------------------------------
// Nodes 1 .. 2*range-1, the root at 1, kept in order of non-increasing weight; a node's children
// are siblings next to each other. Both sides start from the same balanced tree and the same
// warm-up counts.

VQAdaptiveHuffman::VQAdaptiveHuffman(int range) : tree_(size_t(2 * range)), leafOf_(size_t(range)) {
  for (int i = 2; i < 2 * range; ++i) {
    tree_[size_t(i)].up = i / 2;
    tree_[size_t(i)].weight = 1;
  }
  for (int i = 1; i < range; ++i) {
    tree_[size_t(i)].left = 2 * i;
    tree_[size_t(i)].right = 2 * i + 1;
  }
  for (int i = 0; i < range; ++i) {
    tree_[size_t(i)].code = -1;
    Node& leaf = tree_[size_t(range + i)];
    leaf.code = i;
    leaf.left = leaf.right = -1;
    leafOf_[size_t(i)] = range + i;
  }
  for (int i = range - 1; i >= kRoot; --i)
    tree_[size_t(i)].weight = tree_[size_t(2 * i)].weight + tree_[size_t(2 * i + 1)].weight;

  if (range > 256 && range < 512) {
    // The symbol model: literals and the first copy symbols are likelier than the rest, and the
    // one-byte copies more still.
    increment(leafOf_[256]);
    increment(leafOf_[257]);
    for (int i = 0; i < 12; ++i) increment(leafOf_[size_t(range - 3)]);
    for (int i = 0; i < 6; ++i) increment(leafOf_[size_t(range - 2)]);
  } else {
    for (int pass = 0; pass < 2; ++pass)
      for (int i = 0; i < range; ++i) increment(leafOf_[size_t(i)]);
  }
}

void VQAdaptiveHuffman::swapNodes(int a, int b) {
  const int upA = tree_[size_t(a)].up, upB = tree_[size_t(b)].up;
  std::swap(tree_[size_t(a)], tree_[size_t(b)]);
  tree_[size_t(a)].up = upA;
  tree_[size_t(b)].up = upB;
  for (int n : {a, b}) {
    Node& node = tree_[size_t(n)];
    if (node.code < 0) {
      tree_[size_t(node.left)].up = n;
      tree_[size_t(node.right)].up = n;
    } else {
      leafOf_[size_t(node.code)] = n;
    }
  }
}

void VQAdaptiveHuffman::increment(int a) {
  while (a != kRoot) {
    const int64_t w = tree_[size_t(a)].weight;
    int b = a - 1;
    if (tree_[size_t(b)].weight == w) {
      // Move the node to the front of its weight class before it grows, so that the order by
      // weight survives the increment.
      while (tree_[size_t(b - 1)].weight == w) --b;
      if (b > kRoot) {
        swapNodes(a, b);
        a = b;
      }
    }
    tree_[size_t(a)].weight = w + 1;
    a = tree_[size_t(a)].up;
  }
  tree_[kRoot].weight++;
}

void VQAdaptiveHuffman::encode(int symbol, VQBitWriter& out) {
  const int leaf = leafOf_[size_t(symbol)];
  bool path[64];
  int depth = 0;
  for (int a = leaf; a != kRoot && depth < 64;) {
    const int up = tree_[size_t(a)].up;
    path[depth++] = tree_[size_t(up)].right == a;
    a = up;
  }
  while (depth > 0) out.put(path[--depth]);
  increment(leaf);
}

int VQAdaptiveHuffman::cost(int symbol) const {
  int depth = 0;
  for (int a = leafOf_[size_t(symbol)]; a != kRoot; a = tree_[size_t(a)].up) ++depth;
  return depth;
}

// --- LZCOMP -------------------------------------------------------------------------------------

namespace {

constexpr int kLengthGroupBits = 2;   // value bits per length symbol; a third bit says "more"
constexpr int kDistanceDigitBits = 3; // bits per distance symbol
constexpr uint32_t kShortDistanceLimit = 512;  // from here on a copy is at least 3 bytes long
constexpr int kMaxMatch = 2048;
constexpr int kMaxChain = 16;
constexpr int kNiceLength = 64;  // a copy this long ends the search: longer ones gain little

struct Match {
  int length = 0;
  uint32_t distance = 0;  // the format's distance: from the end of the source to the position
};

class Packer {
 public:
  Packer(const uint8_t* data, size_t size, size_t copyLimit)
      : size_(size), copyLimit_(copyLimit), buf_(kLZCOMPPreloadSize + size) {
    size_t i = 0;
    for (int k = 0; k < 32; ++k)
      for (int j = 0; j < 96; ++j) {
        buf_[i++] = uint8_t(k);
        buf_[i++] = uint8_t(j);
      }
    for (int j = 0; j < 256; ++j)
      for (int r = 0; r < 4; ++r) buf_[i++] = uint8_t(j);
    std::copy(data, data + size, buf_.begin() + std::ptrdiff_t(kLZCOMPPreloadSize));

    numDistRanges_ = 1;
    distMax_ = 1u << (kDistanceDigitBits * numDistRanges_);
    while (distMax_ < size) {
      ++numDistRanges_;
      distMax_ = 1u << (kDistanceDigitBits * numDistRanges_);
    }
    dup2_ = 256 + 8 * numDistRanges_;
  }

  std::vector<uint8_t> run() {
    VQBitWriter out;
    out.put(false);  // no run-length stage
    VQAdaptiveHuffman dist(1 << kDistanceDigitBits), len(1 << (kLengthGroupBits + 1));
    out.putBits(uint32_t(size_), 24);
    VQAdaptiveHuffman sym(dup2_ + 3);
    costs_.sym.resize(size_t(dup2_ + 3));
    costs_.refresh(sym, len, dist);

    // About two buckets per byte, within limits: small blocks stay cheap to set up.
    hashBits_ = 12;
    while (hashBits_ < 20 && (size_t(1) << hashBits_) < 2 * buf_.size()) ++hashBits_;
    head_.assign(size_t(1) << hashBits_, -1);
    prev_.assign(buf_.size(), -1);
    last2_.assign(65536, -1);
    const size_t total = buf_.size();
    for (size_t p = 0; p < kLZCOMPPreloadSize; ++p) insert(p);

    size_t p = kLZCOMPPreloadSize;
    while (p < total) {
      // The decisions read code lengths from a table brought up to date now and then: walking
      // the trees for every candidate byte costs more than the coding itself.
      if (++sinceRefresh_ >= kCostRefresh) {
        costs_.refresh(sym, len, dist);
        sinceRefresh_ = 0;
      }
      Match m = findMatch(p);
      if (m.length >= 2 && worthCopying(p, m)) {
        // One step of lazy matching: a clearly longer copy one byte on wins over this one.
        if (m.length < 8 && p + 1 < total) {
          const Match next = findMatch(p + 1);
          if (next.length > m.length + 1) m.length = 0;
        }
      } else {
        m.length = 0;
      }
      if (m.length >= 2) {
        writeCopy(sym, len, dist, out, m);
        for (int k = 0; k < m.length; ++k) insert(p + size_t(k));
        p += size_t(m.length);
      } else {
        sym.encode(cheapestSingle(p), out);
        insert(p);
        ++p;
      }
    }
    return out.finish();
  }

 private:
  uint32_t hash3(size_t p) const {
    const uint32_t v = uint32_t(buf_[p]) << 16 | uint32_t(buf_[p + 1]) << 8 | buf_[p + 2];
    return (v * 2654435761u) >> (32 - hashBits_);
  }

  void insert(size_t p) {
    const size_t total = buf_.size();
    if (p + 2 < total) {
      const uint32_t h = hash3(p);
      prev_[p] = head_[h];
      head_[h] = int32_t(p);
    }
    if (p + 1 < total) last2_[size_t(buf_[p]) << 8 | buf_[p + 1]] = int32_t(p);
  }

  // Longest copy for position p: sources end before p (copies never overlap the bytes they
  // write), reach back less than the copy limit, and their distance fits the block's ranges.
  Match findMatch(size_t p) const {
    Match best;
    const size_t total = buf_.size();
    const int maxLen = int(std::min<size_t>(kMaxMatch, total - p));
    if (maxLen < 2) return best;
    auto consider = [&](size_t s, int minLength) {
      const size_t back = p - s;
      if (back >= copyLimit_) return false;
      const int limit = int(std::min<size_t>(size_t(maxLen), back));
      if (limit < minLength || (best.length > 0 && limit <= best.length)) return true;
      if (best.length > 0 && buf_[s + size_t(best.length)] != buf_[p + size_t(best.length)]) return true;
      int l = 0;
      while (l < limit && buf_[s + size_t(l)] == buf_[p + size_t(l)]) ++l;
      if (l < minLength) return true;
      const uint32_t distance = uint32_t(back) - uint32_t(l) + 1;
      if (distance > distMax_) return true;
      if (distance >= kShortDistanceLimit && l < 3) return true;
      if (l > best.length || (l == best.length && distance < best.distance)) {
        best.length = l;
        best.distance = distance;
      }
      return true;
    };
    if (maxLen >= 3) {
      int steps = 0;
      for (int32_t s = head_[hash3(p)]; s >= 0 && steps < kMaxChain && best.length < kNiceLength;
           s = prev_[size_t(s)], ++steps)
        if (!consider(size_t(s), 3)) break;
    }
    if (best.length < 3) {
      const int32_t s = last2_[size_t(buf_[p]) << 8 | buf_[p + 1]];
      if (s >= 0) consider(size_t(s), 2);
    }
    return best;
  }

  int cheapestSingle(size_t p) const {
    int symbol = buf_[p];
    int cost = costs_.sym[size_t(symbol)];
    for (int k = 0; k < 3; ++k) {
      const size_t back = size_t(2 * (k + 1));
      if (buf_[p - back] != buf_[p]) continue;
      const int c = costs_.sym[size_t(dup2_ + k)];
      if (c < cost) {
        cost = c;
        symbol = dup2_ + k;
      }
    }
    return symbol;
  }

  // The symbols of a copy: the first length group with the number of distance digits, further
  // length groups, then the distance digits, most significant first.
  struct CopySymbols {
    int first = 0;
    int lengthGroups[16];
    int lengthCount = 0;
    int digits[11];
    int digitCount = 0;
  };

  CopySymbols copySymbols(const Match& m) const {
    CopySymbols c;
    const uint32_t value = uint32_t(m.length) - (m.distance >= kShortDistanceLimit ? 3 : 2);
    const int bits = bitsUsed(value);
    int groups = 1;
    while (groups * kLengthGroupBits < bits) ++groups;
    const uint32_t dvalue = m.distance - 1;
    const int digits = (bitsUsed(dvalue) + kDistanceDigitBits - 1) / kDistanceDigitBits;
    for (int g = 0; g < groups; ++g) {
      int s = int((value >> (kLengthGroupBits * (groups - 1 - g))) & 3);
      if (g < groups - 1) s |= 4;
      if (g == 0)
        c.first = 256 + s + (digits - 1) * 8;
      else
        c.lengthGroups[c.lengthCount++] = s;
    }
    for (int d = 0; d < digits; ++d)
      c.digits[c.digitCount++] = int((dvalue >> (kDistanceDigitBits * (digits - 1 - d))) & 7);
    return c;
  }

  bool worthCopying(size_t p, const Match& m) const {
    if (m.length >= 16) return true;
    const CopySymbols c = copySymbols(m);
    int copyCost = costs_.sym[size_t(c.first)];
    for (int i = 0; i < c.lengthCount; ++i) copyCost += costs_.len[size_t(c.lengthGroups[i])];
    for (int i = 0; i < c.digitCount; ++i) copyCost += costs_.dist[size_t(c.digits[i])];
    int singleCost = 0;
    for (int k = 0; k < m.length && singleCost <= copyCost; ++k)
      singleCost += costs_.sym[size_t(cheapestSingle(p + size_t(k)))];
    return copyCost < singleCost;
  }

  void writeCopy(VQAdaptiveHuffman& sym, VQAdaptiveHuffman& len, VQAdaptiveHuffman& dist, VQBitWriter& out,
                 const Match& m) const {
    const CopySymbols c = copySymbols(m);
    sym.encode(c.first, out);
    for (int i = 0; i < c.lengthCount; ++i) len.encode(c.lengthGroups[i], out);
    for (int i = 0; i < c.digitCount; ++i) dist.encode(c.digits[i], out);
  }

  struct Costs {
    std::vector<int> sym;
    int len[8] = {}, dist[8] = {};
    void refresh(const VQAdaptiveHuffman& s, const VQAdaptiveHuffman& l, const VQAdaptiveHuffman& d) {
      for (size_t i = 0; i < sym.size(); ++i) sym[i] = s.cost(int(i));
      for (int i = 0; i < 8; ++i) {
        len[i] = l.cost(i);
        dist[i] = d.cost(i);
      }
    }
  };
  static constexpr int kCostRefresh = 512;
  Costs costs_;
  int sinceRefresh_ = 0;
  int hashBits_ = 12;
  size_t size_;
  size_t copyLimit_;
  std::vector<uint8_t> buf_;
  int numDistRanges_ = 1;
  uint32_t distMax_ = 8;
  int dup2_ = 264;
  std::vector<int32_t> head_, prev_, last2_;
};

}  // namespace

bool lzcompPack(const uint8_t* data, size_t size, size_t copyLimit, std::vector<uint8_t>& out,
                std::string* why) {
  if (size > kLZCOMPMaxBlockSize) {
    if (why)
      *why = "a compressed block would hold " + std::to_string(size) + " bytes, more than the " +
             std::to_string(kLZCOMPMaxBlockSize) + " its 24-bit length can state";
    return false;
  }
  Packer packer(data, size, std::max<size_t>(copyLimit, 2));
  out = packer.run();
  return true;
}

}  // namespace vqeot
