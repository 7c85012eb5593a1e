#include "plugins/webfont/eot/VQEOTWriter.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "plugins/webfont/eot/VQMTXCompressor.h"

namespace {

constexpr size_t kFixedHeaderSize = 82;
constexpr uint32_t kEOTVersion = 0x00020001;
constexpr uint32_t kFlagCompressed = 4;

uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void setLE16(std::vector<uint8_t>& h, size_t at, uint16_t v) {
  h[at] = uint8_t(v);
  h[at + 1] = uint8_t(v >> 8);
}
void setLE32(std::vector<uint8_t>& h, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) h[at + size_t(i)] = uint8_t(v >> (8 * i));
}

struct NameString {
  size_t offset = 0;  // in the font
  size_t length = 0;  // bytes
  bool found = false;
};

}  // namespace

bool getEOTHeader(const uint8_t* font, size_t size, std::vector<uint8_t>& header, int& familyNameOffset,
                  int& fullNameOffset, int& familyNameLength) {
  header.assign(kFixedHeaderSize, 0);
  setLE32(header, 4, uint32_t(size));
  setLE32(header, 8, kEOTVersion);
  if (!font || size <= 11) return false;
  const size_t numTables = be16(font + 4);
  if (size < 12 + 16 * numTables) return false;

  // Ids 1, 2, 5, 4 in the header's order: family, style, version, full name.
  static constexpr uint16_t kNameIDs[4] = {1, 2, 5, 4};
  NameString names[4];
  const uint8_t* os2 = nullptr;
  size_t os2Length = 0;
  const uint8_t* head = nullptr;
  size_t headLength = 0;
  bool sawName = false;

  for (size_t i = 0; i < numTables && !(sawName && os2 && head); ++i) {
    const uint8_t* record = font + 12 + 16 * i;
    const uint32_t tag = be32(record);
    const uint64_t offset = be32(record + 8), length = be32(record + 12);
    if (offset > size || length > size || offset + length > size) return false;
    const uint8_t* table = font + offset;
    if (tag == 0x6E616D65) {  // 'name'
      // Records and strings are read only inside the table.
      if (length < 6) return false;
      const size_t count = be16(table + 2), storage = be16(table + 4);
      if (6 + 12 * count > length) return false;
      for (size_t r = 0; r < count; ++r) {
        const uint8_t* n = table + 6 + 12 * r;
        if (be16(n) != 3 || be16(n + 2) != 1 || be16(n + 4) != 0x0409) continue;
        const uint16_t id = be16(n + 6);
        for (int k = 0; k < 4; ++k) {
          if (kNameIDs[k] != id) continue;
          const size_t stringLength = be16(n + 8), stringOffset = storage + size_t(be16(n + 10));
          if (stringOffset + stringLength > length) return false;
          names[k] = {size_t(offset) + stringOffset, stringLength & ~size_t(1), true};
        }
      }
      sawName = true;
    } else if (tag == 0x68656164) {  // 'head'
      head = table;
      headLength = size_t(length);
    } else if (tag == 0x4F532F32) {  // 'OS/2'
      os2 = table;
      os2Length = size_t(length);
    }
  }

  header[26] = 1;  // Charset: default
  setLE16(header, 34, 0x504C);
  // OS/2 fields are read only where the table holds them: a version-0 table ends before the
  // code-page ranges, and a short one before other fields.
  if (os2) {
    if (os2Length >= 42) std::memcpy(header.data() + 16, os2 + 32, 10);
    if (os2Length >= 64) header[27] = os2[63] & 1;
    if (os2Length >= 6) setLE32(header, 28, be16(os2 + 4));
    if (os2Length >= 58)
      for (int k = 0; k < 4; ++k) setLE32(header, 36 + 4 * size_t(k), be32(os2 + 42 + 4 * k));
    if (os2Length >= 86 && be16(os2) >= 1)
      for (int k = 0; k < 2; ++k) setLE32(header, 52 + 4 * size_t(k), be32(os2 + 78 + 4 * k));
  }
  if (head && headLength >= 12) setLE32(header, 60, be32(head + 8));

  for (int k = 0; k < 4; ++k) {
    if (k > 0) {
      header.push_back(0);  // padding
      header.push_back(0);
    }
    const size_t at = header.size();
    header.resize(at + 2 + names[k].length);
    setLE16(header, at, uint16_t(names[k].length));
    for (size_t b = 0; b < names[k].length; b += 2) {
      header[at + 2 + b] = font[names[k].offset + b + 1];
      header[at + 2 + b + 1] = font[names[k].offset + b];
    }
  }
  header.push_back(0);  // padding
  header.push_back(0);
  header.push_back(0);  // RootStringSize: no root string
  header.push_back(0);

  const NameString& family = names[0];
  const NameString& full = names[3];
  if (family.found && full.found && full.length >= family.length &&
      std::memcmp(font + full.offset, font + family.offset, family.length) != 0) {
    familyNameOffset = int(family.offset);
    fullNameOffset = int(full.offset);
    familyNameLength = int(family.length);
  }
  setLE32(header, 0, uint32_t(header.size() + size));
  return true;
}

int makeEOT(const uint8_t* font, size_t size, std::vector<uint8_t>& out, std::string* why) {
  out.clear();
  std::vector<uint8_t> header;
  int familyOffset = 0, fullOffset = 0, familyLength = 0;
  if (!getEOTHeader(font, size, header, familyOffset, fullOffset, familyLength)) {
    if (why) *why = "the font's table directory or its name, head or OS/2 table is inconsistent";
    return -1;
  }
  std::vector<uint8_t> data;
  const int code = vqeot::mtxCompressFont(font, size, data, why);
  if (code != vqeot::kMTXSuccess) return code;
  if (header.size() + data.size() > 0xFFFFFFFFu) {
    if (why) *why = "the EOT file would be larger than 4 GB";
    return vqeot::kMTXTooLarge;
  }
  setLE32(header, 4, uint32_t(data.size()));
  setLE32(header, 0, uint32_t(header.size() + data.size()));
  setLE32(header, 12, kFlagCompressed);
  out.reserve(header.size() + data.size());
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), data.begin(), data.end());
  return 0;
}

bool writeEOT(const char* inputPath, const char* outputPath, std::string* why) {
  std::vector<uint8_t> font;
  if (FILE* in = inputPath ? std::fopen(inputPath, "rb") : nullptr) {
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) font.insert(font.end(), buffer, buffer + n);
    std::fclose(in);
  }
  std::vector<uint8_t> eot;
  const int code = makeEOT(font.data(), font.size(), eot, why);
  if (code == -1) {
    std::fprintf(stderr, "unknown error parsing input font, %m\n");
    return false;
  }
  if (code != 0) {
    std::printf("Error compressing Font (%d)\n", code);
    std::fflush(stdout);
    return false;
  }
  // Written beside the destination and renamed over it: a failure leaves no file behind.
  // (open rather than mkstemp, so that the file gets the usual permissions.)
  static std::atomic<unsigned> serial{0};
  const std::string temporary = std::string(outputPath ? outputPath : "") + ".part-" + std::to_string(getpid()) +
                                "-" + std::to_string(serial++);
  const int fd = outputPath ? open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666) : -1;
  FILE* out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!out) {
    const int saved = errno;
    if (fd >= 0) {
      close(fd);
      unlink(temporary.c_str());
    }
    errno = saved;
    std::fprintf(stderr, "could not open output file %s, %m\n", outputPath ? outputPath : "");
    if (why) *why = std::string("the file could not be created: ") + std::strerror(saved);
    return false;
  }
  const bool written = std::fwrite(eot.data(), 1, eot.size(), out) == eot.size();
  const bool closed = std::fclose(out) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), outputPath) != 0) {
    const int saved = errno;
    unlink(temporary.c_str());
    std::fprintf(stderr, "could not write output file %s, %s\n", outputPath, std::strerror(saved));
    if (why) *why = std::string("the file could not be written: ") + std::strerror(saved);
    return false;
  }
  return true;
}
