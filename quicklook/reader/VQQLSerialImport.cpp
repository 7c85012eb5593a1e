// The streaming reader: record readers that walk a document line by line on one shared stream.
// Keys are recognised by a fixed number of their first characters; everything the preview does
// not draw is stepped over without building objects.
#include "quicklook/model/VQQLModel.h"
#include "platform/CNumbers.h"
#include "quicklook/reader/VQQLPropertyList.h"
#include "quicklook/reader/VQQLTokenizer.h"

#include <QCoreApplication>
#include <cmath>
#include <cstring>
#include <string>

namespace ql {
namespace {

// Whether the line at i starts with the first n characters of key.
inline bool hasKey(const char* line, size_t len, size_t i, const char* key, size_t n) {
  return len >= i + n && std::memcmp(line + i, key, n) == 0;
}

// The value of an entry: from `skip` bytes after the end of the key (clamped to the line).
struct Value {
  const char* p;
  size_t n;
};
inline Value valueAfter(const char* line, size_t len, size_t keyEnd, size_t skip) {
  size_t at = keyEnd + skip;
  if (at > len) at = len;
  return {line + at, len - at};
}

inline bool startsWithByte(const char* line, size_t len, size_t i, char c) { return i < len && line[i] == c; }

// Skips lines up to one whose first non-blank byte is ")"; false at the end of the stream.
bool skipToCloseParen(Stream* s) {
  size_t len;
  for (;;) {
    const char* line = ql_fgetln(s, &len);
    if (!line) return false;
    size_t i = qlSkipBlanks(line, len, 0);
    if (startsWithByte(line, len, i, ')')) return true;
  }
}

// Reads the lines of a list up to its ")" line, handing every other non-blank line and the index of
// its first non-blank byte to `element`. False when the stream ends inside the list, which a last
// line of blanks only also means.
template <typename F>
bool readList(Stream* s, F&& element) {
  size_t len;
  for (;;) {
    const char* l = ql_fgetln(s, &len);
    if (!l) return false;
    size_t j = qlSkipBlanks(l, len, 0);
    if (j >= len) {
      if (l[len - 1] != '\n') return false;
      continue;
    }
    if (l[j] == ')') return true;
    element(l, len, j);
  }
}

QVariant glyphOrderValue(const QVariant& v) {
  if (v.typeId() != QMetaType::QString) return v;
  auto parsed = qlParsePropertyList(v.toString().toUtf8());
  return parsed ? *parsed : QVariant();
}

}  // namespace

// --- Font ---------------------------------------------------------------------------------------

std::unique_ptr<VQQLFont> VQQLFont::initWithMorvaneFile(Stream* s, QString* error) {
  auto font = std::make_unique<VQQLFont>();
  font->unitsPerEm = 1000;
  font->gridMain = 1;
  font->gridSubDivision = 1;
  font->file = s;
  size_t len;
  for (;;) {
    const char* line = ql_fgetln(s, &len);
    if (!line) break;  // the end of the file is the normal end of the font record
    size_t i = qlSkipBlanks(line, len, 0);
    if (i >= len) continue;
    // "key = ();" and the like open no lines of their own.
    const bool inlineValue = qlEntryValueIsInline(line, len, i);
    switch (line[i]) {
      case 'c':
        if (inlineValue) break;
        if (hasKey(line, len, i, "classes", 7)) {
          if (!copyQLReadArrayEmpty(s)) return nullptr;
        } else if (hasKey(line, len, i, "customParameters", 10)) {
          auto array = copyQLReadArray(s);
          if (!array) {
            if (error) {
              *error = QStringLiteral("There is a Problem with the .morvane file.");
              return nullptr;
            }
            break;
          }
          std::vector<std::unique_ptr<VQQLCustomParameter>> params;
          for (const QVariant& element : *array) {
            if (element.typeId() != QMetaType::QVariantMap) continue;
            QVariantMap d = element.toMap();
            QString name = d.value(QStringLiteral("name")).toString();
            if (!d.contains(QStringLiteral("name")))
              name = QCoreApplication::translate("VQQLFont", "New Parameter");
            QVariant value = d.value(QStringLiteral("value"));
            if (name == QLatin1String("glyphOrder")) value = glyphOrderValue(value);
            params.push_back(std::make_unique<VQQLCustomParameter>(name, value, font.get()));
          }
          font->setCustomParameters(std::move(params));
        }
        break;
      case 'f':
        if (inlineValue) break;
        if (hasKey(line, len, i, "fontMaster", 10)) {
          bool closed = readList(s, [&](const char* l, size_t, size_t j) {
            if (l[j] == '{') font->addFontMaster(VQQLFontMaster::initWithMorvaneFile(s));
          });
          if (!closed) return nullptr;
        } else if (hasKey(line, len, i, "featurePrefixes", 8) || hasKey(line, len, i, "features", 8)) {
          if (!copyQLReadArrayEmpty(s)) return nullptr;
        }
        break;
      case 'v':
        if (hasKey(line, len, i, "vezozu", 6)) {
          font->vezozu_.clear();
          font->name2Glyph_.clear();
          font->name2GlyphBuilt_ = false;
          if (inlineValue) break;
          bool closed = readList(s, [&](const char* l, size_t, size_t j) {
            if (l[j] == '{') font->addGlyph(VQQLGlyph::initWithMorvaneFile(s));
          });
          if (!closed) return nullptr;
        } else if (hasKey(line, len, i, "vertKerning", 11) && !inlineValue) {
          copyQLReadDictEmpty(s);
        }
        break;
      case 'i':
        if (hasKey(line, len, i, "instances", 6) && !inlineValue) {
          if (!copyQLReadArrayEmpty(s)) return nullptr;
        }
        break;
      case 'k':
        if (hasKey(line, len, i, "kerning", 7) && !inlineValue) copyQLReadDictEmpty(s);
        break;
      case 'u':
        if (hasKey(line, len, i, "userData", 8) && !inlineValue) {
          Value v = valueAfter(line, len, i + 8, 3);
          if (v.n > 0 && v.p[0] == '{') copyQLReadDictEmpty(s);
          else copyQLReadArrayEmpty(s);
        }
        break;
      default:
        break;
    }
  }
  return font;
}

// --- Master -------------------------------------------------------------------------------------

std::unique_ptr<VQQLFontMaster> VQQLFontMaster::initWithMorvaneFile(Stream* s) {
  auto m = std::make_unique<VQQLFontMaster>();
  size_t len;
  for (;;) {
    const char* line = ql_fgetln(s, &len);
    if (!line) break;
    size_t i = qlSkipBlanks(line, len, 0);
    if (startsWithByte(line, len, i, '}')) break;
    const bool inlineValue = qlEntryValueIsInline(line, len, i);
    auto intAfter = [&](size_t n) {
      size_t p = i + n + 2;
      return static_cast<double>(p <= len ? readQLInt(line, len, &p) : 0);
    };
    if (hasKey(line, len, i, "ascender", 8)) m->ascender = intAfter(8);
    else if (hasKey(line, len, i, "descender", 9)) m->descender = intAfter(9);
    else if (hasKey(line, len, i, "weightValue", 11)) m->weightValue = intAfter(11);
    else if (hasKey(line, len, i, "widthValue", 10)) m->widthValue = intAfter(10);
    else if (hasKey(line, len, i, "id", 2)) {
      Value v = valueAfter(line, len, i + 2, 2);
      m->id = copyQLReadString(v.p, v.n);
    } else if (inlineValue) continue;
    else if (hasKey(line, len, i, "customParameters", 16)) copyQLReadArrayEmpty(s);
    else if (hasKey(line, len, i, "customValue1", 12)) m->customValue1 = intAfter(12);
    else if (hasKey(line, len, i, "customValue2", 12)) m->customValue2 = intAfter(12);
    else if (hasKey(line, len, i, "customValue3", 12)) m->customValue3 = intAfter(12);
    else if (hasKey(line, len, i, "customValue", 11)) m->customValue = intAfter(11);
    else if (hasKey(line, len, i, "alignmentZones", 10) || hasKey(line, len, i, "horizontalStems", 10) ||
             hasKey(line, len, i, "verticalStems", 10)) {
      if (!skipToCloseParen(s)) break;
    } else if (hasKey(line, len, i, "guideLines", 10)) copyQLReadArrayEmpty(s);
    else if (hasKey(line, len, i, "userData", 8)) copyQLReadDictEmpty(s);
  }
  return m;
}

// --- Glyph --------------------------------------------------------------------------------------

std::unique_ptr<VQQLGlyph> VQQLGlyph::initWithMorvaneFile(Stream* s) {
  auto g = std::make_unique<VQQLGlyph>();
  g->cachedWidth = 65535;
  size_t len;
  for (;;) {
    const char* line = ql_fgetln(s, &len);
    if (!line) break;
    size_t i = qlSkipBlanks(line, len, 0);
    if (startsWithByte(line, len, i, '}')) break;
    const bool inlineValue = qlEntryValueIsInline(line, len, i);
    if (hasKey(line, len, i, "glyphname", 9)) {
      Value v = valueAfter(line, len, i + 9, 2);
      g->name_ = copyQLReadString(v.p, v.n);
    } else if (hasKey(line, len, i, "layers", 6)) {
      if (inlineValue) continue;
      g->filePos = static_cast<std::uint64_t>(s->tell());
      copyQLReadArrayEmpty(s);
    } else if (hasKey(line, len, i, "unicode", 7)) {
      size_t p = i + 9;
      g->unicode = p <= len ? static_cast<std::uint32_t>(readQLHex(line, len, &p)) : 0;
    } else if (hasKey(line, len, i, "userData", 8)) {
      if (!inlineValue) copyQLReadDictEmpty(s);
    } else if (hasKey(line, len, i, "partsSettings", 13)) {
      std::vector<std::unique_ptr<VQQLPartProperty>> parts;
      if (auto a = inlineValue ? std::optional<QVariantList>() : copyQLReadArray(s)) {
        for (const QVariant& e : *a)
          if (e.typeId() == QMetaType::QVariantMap) parts.push_back(VQQLPartProperty::initWithDict(e.toMap()));
      }
      g->partsSettings_ = std::move(parts);
    }
  }
  return g;
}

bool VQQLGlyph::readLayers() {
  if (filePos == 0) return true;
  std::uint64_t pos = filePos;
  filePos = 0;
  layers_.clear();
  layersPresent_ = true;
  Stream* s = parent_ ? parent_->file : nullptr;
  if (!s || !s->seek(static_cast<std::int64_t>(pos))) return false;
  return readList(s, [&](const char* line, size_t, size_t i) {
    if (line[i] != '{') return;
    auto layer = VQQLLayer::initWithMorvaneFile(s);
    if (layer && !layer->layerId().isEmpty()) storeLayer(std::move(layer));
  });
}

// --- Layer --------------------------------------------------------------------------------------

std::unique_ptr<VQQLLayer> VQQLLayer::initWithMorvaneFile(Stream* s) {
  auto layer = std::make_unique<VQQLLayer>();
  VQQLLayer* L = layer.get();
  size_t len;
  for (;;) {
    const char* line = ql_fgetln(s, &len);
    if (!line) break;
    size_t i = qlSkipBlanks(line, len, 0);
    if (startsWithByte(line, len, i, '}')) break;
    if (i >= len) continue;
    const bool inlineValue = qlEntryValueIsInline(line, len, i);
    if (hasKey(line, len, i, "layerId", 7)) {
      Value v = valueAfter(line, len, i + 7, 2);
      L->layerId_ = copyQLReadString(v.p, v.n);
    } else if (hasKey(line, len, i, "associatedMasterId", 18)) {
      Value v = valueAfter(line, len, i + 18, 2);
      L->associatedMasterId = copyQLReadString(v.p, v.n);
    } else if (hasKey(line, len, i, "name", 4)) {
      // Brace and bracket layers carry their axis values in the name.
      Value v = valueAfter(line, len, i + 4, 2);
      L->name = copyQLReadString(v.p, v.n);
    } else if (hasKey(line, len, i, "width", 5)) {
      size_t p = i + 7;
      L->width = p <= len ? readQLFloat(line, len, &p) : 0;
    } else if (inlineValue) {
      if (hasKey(line, len, i, "partSelection", 13)) L->partSelection = QVariantMap();
      if (hasKey(line, len, i, "hints", 5)) L->hints_.clear();
      if (hasKey(line, len, i, "userData", 8)) L->userData = QVariantMap();
    } else if (hasKey(line, len, i, "paths", 5)) {
      bool closed = readList(s, [&](const char* l, size_t n, size_t j) {
        if (l[j] == '{') {
          if (auto p = VQQLPath::initWithMorvaneFileDetailed(s)) L->addPath(std::move(p));
        } else if (l[j] == '"') {
          if (auto p = VQQLPath::initWithMorvaneFileCompact(l + j, n - j)) L->addPath(std::move(p));
        }
      });
      if (!closed) return nullptr;
    } else if (hasKey(line, len, i, "partSelection", 13)) {
      if (auto d = copyQLReadDict(s)) L->partSelection = *d;
    } else if (hasKey(line, len, i, "anchors", 7)) {
      bool closed = readList(s, [&](const char* l, size_t len, size_t j) {
        if (l[j] == '{') {
          auto a = VQQLAnchor::initWithMorvaneFile(s);
          if (a->name().isEmpty()) a->setName(QStringLiteral("emptyName"));
          L->addAnchor(std::move(a));
        } else if (l[j] == '"') {
          // The name ends at the closing quote: a line of two numbers and a blank has none.
          size_t e = len;
          while (e > j && (l[e - 1] == '\n' || l[e - 1] == '\r' || l[e - 1] == ',')) --e;
          if (e > j + 1 && l[e - 1] == '"') --e;
          size_t p = j;
          double x = readQLFloat(l, e, &p);
          double y = readQLFloat(l, e, &p);
          QString name = copyQLReadValue(l, e, &p, 100);
          if (!name.isEmpty()) L->addAnchor(std::make_unique<VQQLAnchor>(name, Point{x, y}));
        }
      });
      if (!closed) return nullptr;
    } else if (hasKey(line, len, i, "components", 10)) {
      bool closed = readList(s, [&](const char* l, size_t n, size_t j) {
        if (l[j] == '{') L->addComponent(VQQLComponent::initWithMorvaneFile(s));
        else if (l[j] == '"') L->addComponent(VQQLComponent::initWithMorvaneFileCompact(l + j, n - j));
      });
      if (!closed) return nullptr;
    } else if (hasKey(line, len, i, "guideLines", 10)) {
      copyQLReadArrayEmpty(s);
    } else if (hasKey(line, len, i, "hints", 5)) {
      L->hints_.clear();
      bool closed = readList(s, [&](const char* l, size_t, size_t j) {
        if (l[j] != '{') return;
        if (auto d = copyQLReadDict(s))
          if (auto h = VQQLHint::initWithHintDict(*d)) L->addHint(std::move(h));
      });
      if (!closed) return nullptr;
    } else if (hasKey(line, len, i, "annot", 5)) {
      copyQLReadArrayEmpty(s);
    } else if (hasKey(line, len, i, "backgroundImage", 15)) {
      copyQLReadDictEmpty(s);
    } else if (hasKey(line, len, i, "background", 10)) {
      copyQLReadDictEmpty(s);
    } else if (hasKey(line, len, i, "userData", 8)) {
      Value v = valueAfter(line, len, i + 8, 3);
      if (v.n > 0 && v.p[0] == '{') {
        if (auto d = copyQLReadDict(s)) {
          L->userData = *d;
          if (!L->partSelection && d->contains(QStringLiteral("PartSelection")))
            L->partSelection = d->value(QStringLiteral("PartSelection")).toMap();
        }
      } else {
        QVariantMap merged;
        if (auto a = copyQLReadArray(s))
          for (const QVariant& e : *a)
            if (e.typeId() == QMetaType::QVariantMap) merged.insert(e.toMap());
        L->userData = merged;
      }
    }
  }
  if (L->associatedMasterId.isNull()) L->associatedMasterId = L->layerId_;
  L->updateHints();
  return layer;
}

// --- Paths and nodes ----------------------------------------------------------------------------

std::unique_ptr<VQQLPath> VQQLPath::initWithMorvaneFileDetailed(Stream* s) {
  auto path = std::make_unique<VQQLPath>();
  size_t len;
  for (;;) {
    const char* line = ql_fgetln(s, &len);
    if (!line) break;
    size_t i = qlSkipBlanks(line, len, 0);
    if (startsWithByte(line, len, i, '}')) break;
    if (hasKey(line, len, i, "closed", 6)) {
      size_t p = i + 8;
      path->closed_ = p <= len ? (static_cast<std::uint8_t>(readQLInt(line, len, &p)) != 0) : false;
    } else if (hasKey(line, len, i, "nodes", 5)) {
      path->nodes_.clear();
      path->nodes_.reserve(30);
      if (qlEntryValueIsInline(line, len, i)) continue;
      bool closed = readList(s, [&](const char* l, size_t n, size_t j) { path->addNode(VQQLNode::initWithLine(l, &j, n)); });
      if (!closed) return nullptr;
    }
  }
  return path;
}

std::unique_ptr<VQQLPath> VQQLPath::initWithMorvaneFileCompact(const char* line, size_t len) {
  if (len == 0 || line[0] != '"') return nullptr;
  auto path = std::make_unique<VQQLPath>();
  size_t pos = 1;
  if (pos < len && line[pos] == 'o') {
    path->closed_ = false;
    ++pos;
    if (pos < len && line[pos] == ' ') ++pos;
  } else if (pos < len && line[pos] == '"') {
    return path;  // an empty closed path
  }
  for (;;) {
    if (pos >= len) return nullptr;  // no closing quote: the path is dropped
    char c = line[pos];
    if (c == '\n' || c == '"' || c == ',') return path;
    size_t before = pos;
    path->addNode(VQQLNode::initWithLine(line, &pos, len));
    if (pos < len && line[pos] == ';') ++pos;
    // A byte that neither a node nor a separator takes (a carriage return, say) would hold
    // the walk in place: the path has no proper end, so it is dropped like an unclosed one.
    if (pos == before) return nullptr;
  }
}

std::unique_ptr<VQQLNode> VQQLNode::initWithLine(const char* line, size_t* posp, size_t len) {
  auto node = std::make_unique<VQQLNode>();
  size_t start = *posp;
  size_t p = start;
  double x = 0, y = 0, pending = 0;
  bool hasX = false, hasY = false, hasPending = false;
  while (p < len) {
    char c = line[p];
    if (c == '\n' || c == '\r' || c == ',' || c == ';') break;
    if (c == '"' && p != start) break;
    if (c == '-' || (c >= '0' && c <= '9')) {
      pending = readQLFloat(line, len, &p);
      hasPending = true;
      continue;
    }
    if (c == ' ') {
      if (hasPending) {
        if (!hasX) {
          x = pending;
          hasX = true;
        } else if (!hasY) {
          y = pending;
          hasY = true;
        }
        hasPending = false;
      }
      ++p;
      continue;
    }
    size_t word = 0;
    switch (c) {
      case 'l': node->type_ = LINE; break;
      case 'c': node->type_ = CURVE; break;
      case 'q': node->type_ = QCURVE; break;
      case 'o': node->type_ = OFFCURVE; break;
      case 'L': node->type_ = LINE; word = 4; break;
      case 'C': node->type_ = CURVE; word = 5; break;
      case 'Q': node->type_ = QCURVE; word = 6; break;
      case 'O': node->type_ = OFFCURVE; word = 8; break;
      case 'S': word = 6; break;  // SMOOTH: the connection is not read
      case '{': {
        QString raw = copyQLReadValue(line, len, &p, len);
        raw.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        raw.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        auto v = qlParsePropertyList(raw.toUtf8());
        if (v && v->typeId() == QMetaType::QVariantMap) node->userData_ = v->toMap();
        continue;
      }
      default: break;
    }
    p = word ? std::min(len, p + word + 1) : p + 1;
  }
  node->setPosition({x, y});
  *posp = p;
  return node;
}

// --- Components and anchors ---------------------------------------------------------------------

std::unique_ptr<VQQLComponent> VQQLComponent::initWithMorvaneFile(Stream* s) {
  auto c = std::make_unique<VQQLComponent>();
  size_t len;
  for (;;) {
    const char* line = ql_fgetln(s, &len);
    if (!line) break;
    size_t i = qlSkipBlanks(line, len, 0);
    if (startsWithByte(line, len, i, '}')) break;
    if (hasKey(line, len, i, "alignment", 9)) continue;
    if (hasKey(line, len, i, "name", 4)) {
      Value v = valueAfter(line, len, i + 4, 2);
      c->componentName_ = copyQLReadString(v.p, v.n);
    } else if (hasKey(line, len, i, "transform", 9)) {
      Value v = valueAfter(line, len, i + 9, 4);
      readQLTransformation(&c->transform_, v.p, v.n);
    } else if (hasKey(line, len, i, "piece", 5)) {
      if (qlEntryValueIsInline(line, len, i)) c->pieceSettings_.clear();
      else if (auto d = copyQLReadDict(s)) c->pieceSettings_ = *d;
    }
  }
  return c;
}

std::unique_ptr<VQQLComponent> VQQLComponent::initWithMorvaneFileCompact(const char* line, size_t len) {
  auto c = std::make_unique<VQQLComponent>();
  size_t e = len;
  if (e > 0 && line[e - 1] == '\n') --e;
  if (e > 0 && line[e - 1] == ',') --e;
  size_t end = e > 0 ? e - 1 : 0;  // the closing quote
  size_t pos = 1;
  if (end <= pos) return c;
  const char* semi = static_cast<const char*>(std::memchr(line + pos, ';', end - pos));
  size_t nameEnd = semi ? static_cast<size_t>(semi - line) : end;
  c->componentName_ = copyQLReadString(line + pos, nameEnd - pos);
  pos = semi ? nameEnd + 1 : end;
  if (pos < end) {
    std::string text(line + pos, line + end);
    float v[6];
    int n = platform::cnum::sscanf(text.c_str(), "%f,%f,%f,%f,%f,%f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    TransformStruct t;
    bool read = false;
    if (n == 6) {
      double* f[6] = {&t.m11, &t.m12, &t.m21, &t.m22, &t.tX, &t.tY};
      for (int k = 0; k < 6; ++k)
        if (!std::isnan(v[k])) *f[k] = v[k];
      read = true;
    } else if (n == 2) {
      if (!std::isnan(v[0])) t.tX = v[0];
      if (!std::isnan(v[1])) t.tY = v[1];
      read = true;
    }
    if (read) {
      if (!(t.tX <= 20000 && t.tX >= -20000)) t.tX = 0;
      if (!(t.tY <= 20000 && t.tY >= -20000)) t.tY = 0;
      c->transform_ = t;
      const char* next = static_cast<const char*>(std::memchr(line + pos, ';', end - pos));
      pos = next ? static_cast<size_t>(next - line) + 1 : end;
    }
  }
  // Entries.
  while (pos < end) {
    const char* p = line + pos;
    size_t rest = end - pos;
    auto is = [&](const char* w, size_t n) { return rest >= n && std::memcmp(p, w, n) == 0; };
    if (is("forceAl", 7) || is("lock", 4) || is("keep:", 5)) {
      // Flags the preview does not use: step to the next entry.
      const char* next = static_cast<const char*>(std::memchr(p, ';', rest));
      pos = next ? static_cast<size_t>(next - line) + 1 : end;
    } else if (is("anchor:", 7)) {
      break;
    } else if (is("piece:", 6)) {
      pos += 6;
      if (pos >= end || line[pos] != '{') continue;
      ++pos;
      QVariantMap pieces = c->pieceSettings_;
      while (end - pos >= 3 && pos < end) {
        if (line[pos] == '}') {
          ++pos;
          if (pos < end && line[pos] == ';') ++pos;
          break;
        }
        size_t before = pos;
        QString key = copyQLReadKey(line, end, &pos);
        while (pos < end && (line[pos] == '=' || line[pos] == ' ')) ++pos;
        double value = readQLFloat(line, end, &pos);
        if (!key.isEmpty()) pieces.insert(key, value);
        if (pos < end && line[pos] == ';') {
          ++pos;
          if (end - pos >= 2 && line[pos] == '\\' && line[pos + 1] == 'n') pos += 2;
        }
        if (pos == before) {
          pos = end;  // nothing readable: the settings end here
          break;
        }
      }
      c->pieceSettings_ = pieces;
    } else {
      break;
    }
  }
  return c;
}

std::unique_ptr<VQQLAnchor> VQQLAnchor::initWithMorvaneFile(Stream* s) {
  auto a = std::make_unique<VQQLAnchor>();
  size_t len;
  for (;;) {
    const char* line = ql_fgetln(s, &len);
    if (!line) break;
    size_t i = qlSkipBlanks(line, len, 0);
    if (startsWithByte(line, len, i, '}')) break;
    if (hasKey(line, len, i, "name", 4)) {
      Value v = valueAfter(line, len, i + 4, 2);
      a->name_ = copyQLReadString(v.p, v.n);
    } else if (hasKey(line, len, i, "position", 8)) {
      size_t p = i + 12;
      if (p > len) continue;
      if (p < len && line[p] == '{') ++p;
      double x = readQLFloat(line, len, &p);
      if (p < len) ++p;
      double y = readQLFloat(line, len, &p);
      a->position_ = {x, y};
    }
  }
  return a;
}

}  // namespace ql
