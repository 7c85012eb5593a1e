#pragma once
#include "quicklook/model/VQQLModel.h"
#include "quicklook/reader/VQQLTokenizer.h"

#include <cstdio>
#include <memory>
#include <string>

// A document stream over bytes held in memory (a temporary file, so seeking works as on disk).
inline std::unique_ptr<ql::Stream> streamOf(const std::string& text) {
  FILE* f = std::tmpfile();
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  return std::make_unique<ql::Stream>(f, true);
}

// The rest of the stream, as text.
inline std::string restOf(ql::Stream* s) {
  std::string out;
  size_t len;
  while (const char* l = ql::ql_fgetln(s, &len)) out.append(l, len);
  return out;
}

// A document read from text with the streaming reader, and the stream its layers come from.
struct TestDoc {
  std::unique_ptr<ql::Stream> stream;
  std::unique_ptr<ql::VQQLFont> font;
};

// Reads a whole document, its first line "{" included.
inline TestDoc readDocumentText(const std::string& text) {
  TestDoc d;
  d.stream = streamOf(text);
  size_t len;
  ql::ql_fgetln(d.stream.get(), &len);
  d.font = ql::VQQLFont::initWithMorvaneFile(d.stream.get());
  return d;
}
