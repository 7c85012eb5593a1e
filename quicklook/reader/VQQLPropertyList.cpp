#include "quicklook/reader/VQQLPropertyList.h"

#include <QVariantList>
#include <QVariantMap>
#include <cctype>
#include <string>

namespace ql {
namespace {

constexpr int kMaxDepth = 200;

struct Parser {
  const char* p;
  const char* e;

  void skipSpace() {
    for (;;) {
      while (p < e && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f')) ++p;
      if (e - p >= 2 && p[0] == '/' && p[1] == '/') {
        while (p < e && *p != '\n') ++p;
      } else if (e - p >= 2 && p[0] == '/' && p[1] == '*') {
        p += 2;
        while (e - p >= 2 && !(p[0] == '*' && p[1] == '/')) ++p;
        p = e - p >= 2 ? p + 2 : e;
      } else {
        return;
      }
    }
  }

  static bool bare(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
  }

  std::optional<QString> quoted() {
    ++p;  // opening quote
    std::u16string out;
    while (p < e && *p != '"') {
      if (*p == '\\' && p + 1 < e) {
        char c = p[1];
        p += 2;
        switch (c) {
          case 'n': out.push_back(u'\n'); break;
          case 't': out.push_back(u'\t'); break;
          case 'r': out.push_back(u'\r'); break;
          case 'a': out.push_back(u'\a'); break;
          case 'b': out.push_back(u'\b'); break;
          case 'f': out.push_back(u'\f'); break;
          case 'v': out.push_back(u'\v'); break;
          case 'U': case 'u': {
            unsigned v = 0;
            for (int i = 0; i < 4 && p < e && isxdigit(static_cast<unsigned char>(*p)); ++i, ++p)
              v = v * 16 + static_cast<unsigned>(isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (*p | 0x20) - 'a' + 10);
            out.push_back(static_cast<char16_t>(v));
            break;
          }
          default:
            if (c >= '0' && c <= '7') {
              unsigned v = static_cast<unsigned>(c - '0');
              for (int i = 0; i < 2 && p < e && *p >= '0' && *p <= '7'; ++i, ++p) v = v * 8 + static_cast<unsigned>(*p - '0');
              out.push_back(static_cast<char16_t>(v));
            } else {
              out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
            }
        }
      } else if (static_cast<unsigned char>(*p) >= 0x80) {
        const char* q = p;
        while (q < e && static_cast<unsigned char>(*q) >= 0x80) ++q;
        QString chunk = QString::fromUtf8(p, q - p);
        out.append(reinterpret_cast<const char16_t*>(chunk.utf16()), static_cast<size_t>(chunk.size()));
        p = q;
      } else {
        out.push_back(static_cast<char16_t>(*p++));
      }
    }
    if (p >= e) return std::nullopt;
    ++p;
    return QString::fromUtf16(out.data(), static_cast<qsizetype>(out.size()));
  }

  std::optional<QString> string() {
    skipSpace();
    if (p >= e) return std::nullopt;
    if (*p == '"') return quoted();
    const char* b = p;
    while (p < e && bare(*p)) ++p;
    if (p == b) return std::nullopt;
    return QString::fromUtf8(b, p - b);
  }

  std::optional<QVariant> value(int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    skipSpace();
    if (p >= e) return std::nullopt;
    if (*p == '{') {
      ++p;
      QVariantMap m;
      for (;;) {
        skipSpace();
        if (p < e && *p == '}') {
          ++p;
          return QVariant(m);
        }
        auto k = string();
        if (!k) return std::nullopt;
        skipSpace();
        if (p >= e || *p != '=') return std::nullopt;
        ++p;
        auto v = value(depth + 1);
        if (!v) return std::nullopt;
        skipSpace();
        if (p >= e || *p != ';') return std::nullopt;
        ++p;
        m.insert(*k, *v);
      }
    }
    if (*p == '(') {
      ++p;
      QVariantList l;
      skipSpace();
      if (p < e && *p == ')') {
        ++p;
        return QVariant(l);
      }
      for (;;) {
        auto v = value(depth + 1);
        if (!v) return std::nullopt;
        l.append(*v);
        skipSpace();
        if (p < e && *p == ',') {
          ++p;
          skipSpace();
          if (p < e && *p == ')') {
            ++p;
            return QVariant(l);
          }
          continue;
        }
        if (p < e && *p == ')') {
          ++p;
          return QVariant(l);
        }
        return std::nullopt;
      }
    }
    if (*p == '<') {
      ++p;
      QByteArray hex;
      while (p < e && *p != '>') {
        if (isxdigit(static_cast<unsigned char>(*p))) hex.append(*p);
        else if (!(*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r')) return std::nullopt;
        ++p;
      }
      if (p >= e) return std::nullopt;
      ++p;
      return QVariant(QByteArray::fromHex(hex));
    }
    auto s = string();
    if (!s) return std::nullopt;
    return QVariant(*s);
  }
};

}  // namespace

std::optional<QVariant> qlParsePropertyList(const QByteArray& text) {
  Parser ps{text.constData(), text.constData() + text.size()};
  auto v = ps.value(0);
  if (!v) return std::nullopt;
  ps.skipSpace();
  if (ps.p != ps.e) return std::nullopt;
  return v;
}

}  // namespace ql
