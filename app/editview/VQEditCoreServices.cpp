#include "app/editview/VQEditCoreServices.h"

#include <QHash>
#include <mutex>

#include "core/model/VQModel.h"

namespace editcore {

namespace {
// Private codes: plane 15 (U+F0000 to U+FFFFD), then plane 16 (U+100000 to U+10FFFD).
constexpr uint kPlane15 = 0xF0000, kPlane15Count = 0xFFFE, kPlane16 = 0x100000, kPlane16Count = 0xFFFE;

uint privateCodeForIndex(long index) {
  if (index < 0) return 0;
  if (index < long(kPlane15Count)) return kPlane15 + uint(index);
  if (index < long(kPlane15Count + kPlane16Count)) return kPlane16 + uint(index - kPlane15Count);
  return 0;
}
long indexForPrivateCode(uint c) {
  if (c >= kPlane15 && c < kPlane15 + kPlane15Count) return long(c - kPlane15);
  if (c >= kPlane16 && c < kPlane16 + kPlane16Count) return long(c - kPlane16 + kPlane15Count);
  return -1;
}
}  // namespace

uint characterForGlyph(const VQFont* font, const VQGlyph* glyph) {
  if (!glyph) return 0;
  if (glyph->countOfUnicodes() > 0) return glyph->unicodeChar();
  if (!font) return 0;
  return privateCodeForIndex(font->indexOfGlyph(glyph));
}

VQGlyph* glyphForCharacter(const VQFont* font, uint c) {
  if (!font || c == 0) return nullptr;
  if (VQGlyph* g = font->glyphForCharacter(c)) return g;
  long i = indexForPrivateCode(c);
  if (i < 0) return nullptr;
  VQGlyph* g = font->glyphAtIndex(size_t(i));
  return g && g->countOfUnicodes() == 0 ? g : nullptr;
}

QString stringWithChar(uint c) {
  if (c > 0xFFFF && c <= 0x10FFFF) {
    char32_t u = c;
    return QString::fromUcs4(&u, 1);
  }
  return QString(QChar(char16_t(c)));
}

uint character32AtIndex(const QString& s, qsizetype* i) {
  const qsizetype k = *i;
  if (k < 0 || k >= s.size()) return 0;
  char16_t u = s[k].unicode();
  if (isHighSurrogate(u) && k + 1 < s.size() && isLowSurrogate(s[k + 1].unicode())) {
    *i = k + 1;
    return QChar::surrogateToUcs4(u, s[k + 1].unicode());
  }
  return u;
}

QString charStringFromDisplayString(const VQFont* font, const QString& d) {
  QString out;
  qsizetype i = 0;
  const qsizetype n = d.size();
  while (i < n) {
    QChar c = d[i];
    if (c != u'/') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < n && d[i + 1] == u'/') {
      out += u'/';
      i += 2;
      continue;
    }
    qsizetype e = i + 1;
    while (e < n && d[e] != u' ' && d[e] != u'/' && d[e] != u'\n') ++e;
    const QString name = d.mid(i + 1, e - i - 1);
    if (e < n && d[e] == u' ') ++e;  // the space that ends a name
    i = e;
    if (name == QLatin1String("Placeholder")) {
      out += QChar(0x81);
      continue;
    }
    if (!font || name.isEmpty()) continue;
    if (uint ch = characterForGlyph(font, font->glyphForName(name))) out += stringWithChar(ch);
  }
  return out;
}

namespace {
double pairValue(const VQFont* font, const QString& masterId, const QString& a, const QString& b, int direction) {
  if (a.isEmpty() || b.isEmpty()) return VQNoValue;
  return font->kerningForPair(masterId, a, b, direction);
}
double kerning(const VQLayer* first, const VQLayer* second, int direction) {
  if (!first || !second) return VQNoValue;
  const VQGlyph* g1 = first->parent();
  const VQGlyph* g2 = second->parent();
  if (!g1 || !g2 || !g1->parent()) return VQNoValue;
  const VQFont* font = g1->parent();
  const QString master = first->associatedMasterId();
  if (!font->masterKerning(master, direction)) return VQNoValue;
  const QString id1 = g1->id(), id2 = g2->id();
  const QString grp1 = direction == 0 ? g1->rightKerningGroupId() : g1->bottomKerningGroupId();
  const QString grp2 = direction == 0 ? g2->leftKerningGroupId() : g2->topKerningGroupId();
  for (const auto& [a, b] : {std::pair{id1, id2}, {id1, grp2}, {grp1, id2}, {grp1, grp2}}) {
    double v = pairValue(font, master, a, b, direction);
    if (v < VQNoValue) return v;
  }
  return VQNoValue;
}
}  // namespace

double rightKerningForLayer(const VQLayer* left, const VQLayer* right) { return kerning(left, right, 0); }
double bottomKerningForLayer(const VQLayer* top, const VQLayer* bottom) { return kerning(top, bottom, 1); }

GlyphMetrics glyphMetricsForDirection(const VQLayer* layer, int direction) {
  GlyphMetrics m{};
  if (!layer) return m;
  const VQFont* font = layer->font();
  const VQFontMaster* master = font ? font->fontMasterForId(layer->associatedMasterId()) : nullptr;
  if (!master && font) master = font->fontMasterAtIndex(0);
  const double vert = layer->vertWidth() < VQNoValue ? layer->vertWidth() : 0;
  m[0] = (direction >= 2 && vert > 0) ? vert : layer->width();
  if (master) {
    m[1] = master->ascender();
    m[2] = master->capHeight();
    m[3] = master->descender();
    m[4] = master->xHeight();
    m[5] = master->italicAngle();
    m[6] = master->italicAngle();
    m[7] = master->xHeight() / 2;
  } else {
    m[1] = 800;
    m[3] = -200;
  }
  return m;
}

namespace {
void appendPath(const VQPath& path, const VQTransform& t, QPainterPath* out) {
  const auto& nodes = path.nodes();
  const size_t n = nodes.size();
  if (n == 0) return;
  const bool closed = path.closed();
  size_t start = 0;
  if (closed) {
    // Start at an on-curve node: the last one, so the walk ends where it began.
    start = n;
    for (size_t k = n; k-- > 0;)
      if (nodes[k]->type() != OFFCURVE) {
        start = k;
        break;
      }
    if (start == n) return;  // only control points
  }
  auto pt = [&](size_t k) { return t.map(nodes[k % n]->position()); };
  out->moveTo(pt(start));
  std::vector<QPointF> offs;
  const size_t steps = closed ? n : n - 1;
  for (size_t s = 1; s <= steps; ++s) {
    size_t k = (start + s) % n;
    const VQNode& node = *nodes[k];
    QPointF p = t.map(node.position());
    if (node.type() == OFFCURVE) {
      offs.push_back(p);
      continue;
    }
    if (node.type() == CURVE && offs.size() >= 2) {
      out->cubicTo(offs[offs.size() - 2], offs.back(), p);
    } else if ((node.type() == QCURVE || node.type() == CURVE) && !offs.empty()) {
      for (size_t q = 0; q + 1 < offs.size(); ++q) out->quadTo(offs[q], (offs[q] + offs[q + 1]) / 2);
      out->quadTo(offs.back(), p);
    } else {
      out->lineTo(p);
    }
    offs.clear();
  }
  if (closed) out->closeSubpath();
}

void appendLayer(const VQLayer* layer, const VQTransform& t, bool closedPaths, int depth, QPainterPath* out) {
  if (!layer || depth > 16) return;
  for (const auto& p : layer->paths())
    if (p->closed() == closedPaths) appendPath(*p, t, out);
  const VQFont* font = layer->font();
  for (const auto& c : layer->components()) {
    VQGlyph* g = c->component();
    if (!g) continue;
    VQLayer* l = g->existingLayerForKey(layer->associatedMasterId());
    if (!l && font && font->fontMasterAtIndex(0)) l = g->existingLayerForKey(font->fontMasterAtIndex(0)->id());
    appendLayer(l, c->transform().followedBy(t), closedPaths, depth + 1, out);
  }
}
}  // namespace

QPainterPath drawBezierPath(const VQLayer* layer) {
  QPainterPath p;
  p.setFillRule(Qt::WindingFill);
  appendLayer(layer, {}, true, 0, &p);
  return p;
}

QPainterPath drawOpenBezierPath(const VQLayer* layer) {
  QPainterPath p;
  appendLayer(layer, {}, false, 0, &p);
  return p;
}

void setNeedUpdatePaths(const VQLayer*) {}

void IndexMap::setIndexValue(qint64 value, qint64 key) {
  if (key < 0) return;
  if (key >= qint64(values_.size())) values_.resize(size_t(key) + 1, 0);
  values_[size_t(key)] = value;
}

qint64 IndexMap::indexValueForIndexKey(qint64 key) const {
  return key >= 0 && key < qint64(values_.size()) ? values_[size_t(key)] : 0;
}

namespace {
std::mutex gCallbackLock;
std::vector<std::pair<QString, CallbackList>>& callbackTable() {
  static std::vector<std::pair<QString, CallbackList>> t;
  return t;
}
}  // namespace

std::vector<std::pair<QString, CallbackList>> activeCallbacks() {
  std::lock_guard lock(gCallbackLock);
  return callbackTable();
}

CallbackList callbacksForOperation(const QString& operation) {
  std::lock_guard lock(gCallbackLock);
  for (auto& [op, list] : callbackTable())
    if (op == operation) return list;
  return {};
}

void addCallback(const std::shared_ptr<platform::Object>& callback, const QString& operation) {
  std::lock_guard lock(gCallbackLock);
  for (auto& [op, list] : callbackTable())
    if (op == operation) {
      list.push_back(callback);
      return;
    }
  callbackTable().push_back({operation, {callback}});
}

void removeCallback(const platform::Object* callback, const QString& operation) {
  std::lock_guard lock(gCallbackLock);
  for (auto& [op, list] : callbackTable())
    if (op == operation) std::erase_if(list, [&](const auto& c) { return c.get() == callback; });
}

bool hasCompositorFont(VQFont*) { return false; }

std::optional<VQAttributedString> composeString(const VQAttributedString&, VQFont*, const QStringList&, const QString&,
                                                const QString&, int, IndexMap*, platform::Error*) {
  return std::nullopt;
}

QStringList compiledFeatureTags(VQFont*) { return {}; }

}  // namespace editcore
