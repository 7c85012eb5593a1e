#pragma once
// LZCOMP, the general-purpose compressor of MicroType Express data: LZ77 copies over a window
// that starts with a fixed preload, coded with three adaptive Huffman models (symbols, length
// continuations, distance digits). Standard library only, so that the fuzz target can compile it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vqeot {

// Bytes of the fixed preload that precedes every block in the decoder's window.
inline constexpr size_t kLZCOMPPreloadSize = 2 * 32 * 96 + 4 * 256;
// The largest block the 24-bit length field of a block can state.
inline constexpr size_t kLZCOMPMaxBlockSize = 0xFFFFFF;

// Compresses one block. No copy reaches back `copyLimit` bytes or more (counted in the window,
// preload included). False with `why` filled when the block is too large.
bool lzcompPack(const uint8_t* data, size_t size, size_t copyLimit, std::vector<uint8_t>& out,
                std::string* why);

// Bits, most significant first within each byte; the last byte is padded with zeros.
class VQBitWriter {
 public:
  void put(bool bit) {
    acc_ = uint8_t((acc_ << 1) | (bit ? 1 : 0));
    if (++count_ == 8) {
      bytes_.push_back(acc_);
      acc_ = 0;
      count_ = 0;
    }
  }
  void putBits(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) put((value >> i) & 1);
  }
  std::vector<uint8_t> finish() {
    if (count_ > 0) bytes_.push_back(uint8_t(acc_ << (8 - count_)));
    acc_ = 0;
    count_ = 0;
    return std::move(bytes_);
  }

 private:
  std::vector<uint8_t> bytes_;
  uint8_t acc_ = 0;
  int count_ = 0;
};

// Adaptive Huffman model over the symbols [0, range): the decoder's tree, updated after every
// symbol in the same way on both sides, so its shape must follow the format exactly.
class VQAdaptiveHuffman {
 public:
  explicit VQAdaptiveHuffman(int range);
  // Writes the symbol's code, root first, and updates the model.
  void encode(int symbol, VQBitWriter& out);
  // The code length of a symbol in the current model.
  int cost(int symbol) const;

 private:
  struct Node {
    int up = 0, left = -1, right = -1, code = -1;
    int64_t weight = 0;
  };
  void increment(int node);
  void swapNodes(int a, int b);
  std::vector<Node> tree_;
  std::vector<int> leafOf_;
};

}  // namespace vqeot
