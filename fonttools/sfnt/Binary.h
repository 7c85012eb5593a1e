#pragma once
// Big-endian reading and writing for sfnt data. The reader never reads past its end: a read
// that would is answered with zero and leaves the reader not ok, so a parser can read a whole
// record and check once.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fonttools {

inline uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

class Reader {
 public:
  Reader() = default;
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool ok() const { return ok_; }
  size_t pos() const { return pos_; }
  size_t size() const { return size_; }
  size_t remaining() const { return pos_ <= size_ ? size_ - pos_ : 0; }
  const uint8_t* data() const { return data_; }
  const uint8_t* cursor() const { return data_ + pos_; }

  // True when n more bytes are there; otherwise marks the reader failed.
  bool need(size_t n) {
    if (!ok_ || pos_ > size_ || size_ - pos_ < n) {
      ok_ = false;
      return false;
    }
    return true;
  }
  bool seek(size_t p) {
    if (p > size_) {
      ok_ = false;
      return false;
    }
    pos_ = p;
    return true;
  }
  bool skip(size_t n) { return need(n) && (pos_ += n, true); }
  void fail() { ok_ = false; }

  uint8_t u8() { return need(1) ? data_[pos_++] : 0; }
  int8_t i8() { return int8_t(u8()); }
  uint16_t u16() {
    if (!need(2)) return 0;
    uint16_t v = be16(data_ + pos_);
    pos_ += 2;
    return v;
  }
  int16_t i16() { return int16_t(u16()); }
  uint32_t u24() {
    if (!need(3)) return 0;
    uint32_t v = uint32_t(data_[pos_]) << 16 | uint32_t(data_[pos_ + 1]) << 8 | data_[pos_ + 2];
    pos_ += 3;
    return v;
  }
  uint32_t u32() {
    if (!need(4)) return 0;
    uint32_t v = be32(data_ + pos_);
    pos_ += 4;
    return v;
  }
  int32_t i32() { return int32_t(u32()); }
  int64_t i64() {
    uint64_t hi = u32();
    uint64_t lo = u32();
    return int64_t(hi << 32 | lo);
  }
  std::string tag() {
    if (!need(4)) return std::string();
    std::string t(reinterpret_cast<const char*>(data_ + pos_), 4);
    pos_ += 4;
    return t;
  }
  bool bytes(size_t n, std::vector<uint8_t>& out) {
    if (!need(n)) return false;
    out.assign(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return true;
  }
  // A sub-reader over [offset, offset + length) of this reader's data; fails when out of range.
  Reader sub(size_t offset, size_t length) const {
    if (offset > size_ || size_ - offset < length) {
      Reader r;
      r.ok_ = false;
      return r;
    }
    return Reader(data_ + offset, length);
  }
  Reader from(size_t offset) const {
    if (offset > size_) {
      Reader r;
      r.ok_ = false;
      return r;
    }
    return Reader(data_ + offset, size_ - offset);
  }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool ok_ = true;
};

class Writer {
 public:
  std::vector<uint8_t>& data() { return buf_; }
  size_t size() const { return buf_.size(); }
  void u8(uint8_t v) { buf_.push_back(v); }
  void i8(int8_t v) { u8(uint8_t(v)); }
  void u16(uint16_t v) {
    buf_.push_back(uint8_t(v >> 8));
    buf_.push_back(uint8_t(v));
  }
  void i16(int16_t v) { u16(uint16_t(v)); }
  void u24(uint32_t v) {
    buf_.push_back(uint8_t(v >> 16));
    buf_.push_back(uint8_t(v >> 8));
    buf_.push_back(uint8_t(v));
  }
  void u32(uint32_t v) {
    u16(uint16_t(v >> 16));
    u16(uint16_t(v));
  }
  void i32(int32_t v) { u32(uint32_t(v)); }
  void i64(int64_t v) {
    u32(uint32_t(uint64_t(v) >> 32));
    u32(uint32_t(uint64_t(v)));
  }
  void tag(const std::string& t) {
    for (size_t i = 0; i < 4; ++i) u8(i < t.size() ? uint8_t(t[i]) : uint8_t(' '));
  }
  void bytes(const uint8_t* p, size_t n) { buf_.insert(buf_.end(), p, p + n); }
  void bytes(const std::vector<uint8_t>& v) { buf_.insert(buf_.end(), v.begin(), v.end()); }
  void pad4() {
    while (buf_.size() % 4) buf_.push_back(0);
  }
  void put16(size_t at, uint16_t v) {
    buf_[at] = uint8_t(v >> 8);
    buf_[at + 1] = uint8_t(v);
  }
  void put32(size_t at, uint32_t v) {
    put16(at, uint16_t(v >> 16));
    put16(at + 2, uint16_t(v));
  }

 private:
  std::vector<uint8_t> buf_;
};

// The sfnt checksum: the sum of big-endian 32-bit words, the data padded with zeros.
inline uint32_t calcChecksum(const uint8_t* p, size_t n) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 4 <= n; i += 4) sum += be32(p + i);
  if (i < n) {
    uint8_t last[4] = {0, 0, 0, 0};
    std::memcpy(last, p + i, n - i);
    sum += be32(last);
  }
  return sum;
}

}  // namespace fonttools
