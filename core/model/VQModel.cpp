/*
 * Implements the editable font document: a font owns vezozu, a glyph owns layers, and a layer owns
 * paths, components, anchors and hints, with children pointing back at their owner to reach the
 * font and the undo history. A typical edit registers an undo step that calls back into the model,
 * stores the value and then reports through didChange, which tells observers at once or gathers
 * the change in the font while updates are off. The font keeps name and code point indexes beside
 * its glyph list, so names, unicodes and membership must change through methods that update both.
 * Raw appends skip this bookkeeping; postProcess sets the parents again and rebuilds the indexes.
 */
#include "core/model/VQModel.h"
#include "core/model/VQModelInternal.h"
#include "core/model/VQGlyphIndexes.h"
#include "core/model/VQObjectGone.h"
#include "core/model/VQSlices.h"
#include "core/model/VQTrueTypeHinting.h"
#include "core/shaping/VQTempFontState.h"
#include "platform/FreedMemory.h"
#include "platform/SpareCores.h"


#include <QRandomGenerator>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
#include <thread>

using vqinternal::indexThreads;
using vqinternal::kRepeatWindow;
using vqinternal::listedKey;
using vqinternal::normalizedUnicodes;

// Takes 128 random bits from the calling thread's pool, stamps the version and variant into them
// and writes them as upper-case hex in the 8-4-4-4-12 layout. The pool is thread_local, so threads
// need no lock and do not draw from each other's words.
QString VQNewUUID() {
  // Random (version 4) identifiers; the system's random bytes are fetched a few thousand at a
  // time, not once per identifier: an import gives every glyph one.
  struct Pool {
    quint32 words[1024];
    // Starting at the end marks the pool as used up, so the first call on each thread fills it
    // before reading.
    size_t next = std::size(words);
  };
  thread_local Pool pool;
  // An identifier takes four words, so one fill of 1024 serves 256 identifiers. At next = 1020 the
  // last four are still used (1024 is not above 1024); at 1024 the pool is filled again.
  if (pool.next + 4 > std::size(pool.words)) {
    QRandomGenerator::system()->fillRange(pool.words);
    pool.next = 0;
  }
  uchar bytes[16];
  std::memcpy(bytes, pool.words + pool.next, sizeof bytes);
  pool.next += 4;
  // Only the high half of the byte is replaced: 0xA7 becomes 0x47, so the 13th hex digit reads 4.
  bytes[6] = uchar((bytes[6] & 0x0F) | 0x40);  // version 4
  // The top two bits become 10 and the other six stay random: 0xFF becomes 0xBF, so this digit is
  // 8, 9, A or B.
  bytes[8] = uchar((bytes[8] & 0x3F) | 0x80);  // the usual variant
  static constexpr char16_t digits[] = u"0123456789ABCDEF";
  QString text(36, Qt::Uninitialized);
  QChar* out = text.data();
  for (int i = 0; i < 16; ++i) {
    // Dashes go before bytes 4, 6, 8 and 10. With the 32 digits they fill exactly the 36
    // characters, which matters because the string was allocated without being initialised.
    if (i == 4 || i == 6 || i == 8 || i == 10) *out++ = u'-';
    *out++ = QChar(digits[bytes[i] >> 4]);
    *out++ = QChar(digits[bytes[i] & 15]);
  }
  return text;
}

// ---------------------------------------------------------------------------------------------
VQModelObject::~VQModelObject() {
  // Gathered changes hold raw pointers to their objects. Clearing this object's entries here keeps
  // enableUpdateInterface from calling into a destroyed object.
  if (queuedIn_) queuedIn_->forgetObject(this);
  // The hook is loaded once into a local, so the pointer tested is the pointer called even if
  // another thread changes it in between.
  if (VQObjectGoneHook hook = VQObjectGone.load(std::memory_order_relaxed)) hook(this);
}


// The list is allocated with the first observer, so an object nobody watches carries just an empty
// pointer. The returned token is what removeObserver needs, since the functions themselves cannot
// be compared.
int VQModelObject::addObserver(Observer observer) {
  if (!observers_) observers_ = std::make_unique<std::vector<ObserverEntry>>();
  int token = nextToken_++;
  observers_->push_back({token, std::move(observer)});
  return token;
}

void VQModelObject::removeObserver(int token) {
  if (!observers_) return;
  auto& v = *observers_;
  v.erase(std::remove_if(v.begin(), v.end(), [token](const ObserverEntry& e) { return e.token == token; }), v.end());
}

// The object's own hook runs first, so caches derived from it are dropped before an observer can
// read them, and also when the notice itself is put off. An object without a font has nowhere to
// gather changes and tells its observers directly.
void VQModelObject::didChange(const QString& key) {
  objectDidChange(key);
  VQFont* f = font();
  if (f && !f->isUpdateInterfaceEnabled()) {
    f->queueChange(this, key);
    return;
  }
  notifyObservers(key);
}

void VQModelObject::notifyObservers(const QString& key) {
  if (!observers_ || observers_->empty()) return;
  // A snapshot, so that an observer may remove itself (or others) while being told.
  const std::vector<ObserverEntry> snapshot = *observers_;
  // The snapshot holds its own copies of the functions: an observer removed during this round is
  // still called once more, and one added during it hears from the next change on.
  for (const auto& e : snapshot) e.fn(this, key);
}

// The base has no history. Subclasses that can be undone find theirs through their owner, so
// callers have to expect null.
VQUndoManager* VQModelObject::undoManager() const { return nullptr; }

void VQModelObject::setUserData(const QVariantMap& d) {
  setField(this, &VQModelObject::userData_, d, QStringLiteral("userData"));
}

// Edits a copy and hands the whole map to the other setter, so a change of one key takes the same
// route as replacing the map. A null or invalid value removes the key.
void VQModelObject::setUserData(const QVariant& value, const QString& key) {
  QVariantMap d = userData_;
  if (value.isNull() || !value.isValid()) d.remove(key);
  else d.insert(key, value);
  setUserData(d);
}

// ---------------------------------------------------------------------------------------------
std::unique_ptr<VQNode> VQNode::copy() const {
  // The copy is made without a path. Until one adopts it, it has no undo history and its changes
  // reach no layer.
  auto n = std::make_unique<VQNode>(position_, type_, connection_);
  if (userData_) n->userData_ = std::make_unique<QVariantMap>(*userData_);
  return n;
}

// A node keeps no history itself; one outside a path has none, and its setters then just store the
// value.
static VQUndoManager* nodeUndo(VQPath* p) { return p ? p->undoManager() : nullptr; }

// Registers the way back, stores the point and tells the path. The undo step calls this setter
// again, which is how the step that leads forward comes to be registered in its turn.
void VQNode::setPosition(QPointF p) {
  // Qt compares points approximately, so a move within its tolerance counts as no move: no undo
  // step and no change notice.
  if (p == position_) return;
  if (VQUndoManager* um = nodeUndo(parent_); um && um->isUndoRegistrationEnabled()) {
    QPointF old = position_;
    // The node may have left its path without a record: only a node still in it is changed.
    um->registerUndo([this, old, path = parent_] {
      // The lookup compares addresses without reading the node, so it may be asked about a node
      // that no longer exists. The path is what the step reads first, hence the path's life token.
      if (path->indexOfNode(this) >= 0) setPosition(old);
    }, parent_->lifeToken());
  }
  position_ = p;
  if (parent_) parent_->nodeDidChange();
}

void VQNode::setType(uint8_t t) {
  if (t == type_) return;
  if (VQUndoManager* um = nodeUndo(parent_); um && um->isUndoRegistrationEnabled()) {
    uint8_t old = type_;
    // The node may have left its path without a record: only a node still in it is changed.
    um->registerUndo([this, old, path = parent_] {
      if (path->indexOfNode(this) >= 0) setType(old);
    }, parent_->lifeToken());
  }
  type_ = t;
  if (parent_) parent_->nodeDidChange();
}

void VQNode::setConnection(uint8_t c) {
  if (c == connection_) return;
  if (VQUndoManager* um = nodeUndo(parent_); um && um->isUndoRegistrationEnabled()) {
    uint8_t old = connection_;
    // The node may have left its path without a record: only a node still in it is changed.
    um->registerUndo([this, old, path = parent_] {
      if (path->indexOfNode(this) >= 0) setConnection(old);
    }, parent_->lifeToken());
  }
  connection_ = c;
  if (parent_) parent_->nodeDidChange();
}

// Searches the path from its start, so the cost grows with the position of the node; -1 means the
// node is in no path.
long VQNode::index() const { return parent_ ? parent_->indexOfNode(this) : -1; }

QVariant VQNode::userDataForKey(const QString& key) const {
  return userData_ ? userData_->value(key) : QVariant();
}

// Works on a copy of the map, or on an empty one when the node has none. Unlike position, type and
// connection, user data is stored without an undo step or a change notice.
void VQNode::setUserData(const QVariant& value, const QString& key) {
  QVariantMap m = userData_ ? *userData_ : QVariantMap();
  if (value.isNull() || !value.isValid()) m.remove(key);
  else m.insert(key, value);
  setUserDataMap(m);
}

// An empty map is kept as a null pointer, so a node without user data pays for one pointer and no
// map.
void VQNode::setUserDataMap(const QVariantMap& m) {
  if (m.isEmpty()) userData_.reset();
  else userData_ = std::make_unique<QVariantMap>(m);
}

bool VQNode::isEqualTo(const VQNode& o) const {
  if (position_ != o.position_ || type_ != o.type_ || connection_ != o.connection_) return false;
  // A missing map and an empty one count as the same, so the comparison does not depend on how a
  // node came to have no data.
  const bool a = userData_ && !userData_->isEmpty(), b = o.userData_ && !o.userData_->isEmpty();
  if (a != b) return false;
  return !a || *userData_ == *o.userData_;
}

// ---------------------------------------------------------------------------------------------
std::unique_ptr<VQPath> VQPath::copy() const {
  // Nodes are copied one by one, since each belongs to a single path. The new path has no layer
  // yet and therefore no undo history to record the filling.
  auto p = std::make_unique<VQPath>();
  p->closed_ = closed_;
  p->userData_ = userData_;
  p->unknown_ = unknown_;
  p->nodes_.reserve(nodes_.size());
  for (const auto& n : nodes_) p->appendNodeRaw(n->copy());
  return p;
}

VQFont* VQPath::font() const { return parent_ ? parent_->font() : nullptr; }
// Font and history are reached through the owner on each call, not stored. A detached path has
// neither, so its edits are not undoable and are not gathered by a font.
VQUndoManager* VQPath::undoManager() const { return parent_ ? parent_->undoManager() : nullptr; }

// The layer is told as well, with the same call a node edit makes, because open and closed
// contours differ in the layer's outline.
void VQPath::setClosed(bool c) {
  setField(this, &VQPath::closed_, c, QStringLiteral("closed"));
  if (parent_) parent_->contentDidChange();
}

VQNode* VQPath::nodeAtIndex(long i) const {
  const long n = long(nodes_.size());
  if (n == 0) return nullptr;
  // A closed path wraps in both directions. C++ keeps the sign in %, hence the second step: with 4
  // nodes, -1 gives (-1 + 4) % 4 = 3 and 9 gives 1. The empty path was turned away above, as % 0
  // is undefined.
  if (closed_) i = ((i % n) + n) % n;
  else if (i < 0 || i >= n) return nullptr;
  return nodes_[size_t(i)].get();
}

long VQPath::indexOfNode(const VQNode* node) const {
  for (size_t i = 0; i < nodes_.size(); ++i)
    if (nodes_[i].get() == node) return long(i);
  return -1;
}

void VQPath::addNode(std::unique_ptr<VQNode> n) { insertNode(std::move(n), nodes_.size()); }

// Takes ownership of a node that must not be null; an index past the end appends. The parent is
// set before the change is reported, so the path is complete when its layer reacts.
void VQPath::insertNode(std::unique_ptr<VQNode> n, size_t index) {
  index = std::min(index, nodes_.size());
  VQNode* raw = n.get();
  n->setParent(this);
  nodes_.insert(nodes_.begin() + long(index), std::move(n));
  if (VQUndoManager* um = undoManager(); um && um->isUndoRegistrationEnabled()) {
    // The step remembers the node, not its index: unrecorded edits may have shifted it since. If
    // the node is gone, the step does nothing.
    um->registerUndo([this, raw] {
      long i = indexOfNode(raw);
      if (i >= 0) removeNodeAtIndex(size_t(i));
    }, lifeToken());
  }
  nodeDidChange();
}

void VQPath::removeNodeAtIndex(size_t index) {
  if (index >= nodes_.size()) return;
  // A lambda that owns a unique_ptr cannot be copied, so the node sits in a shared box that the
  // undo step holds. When nothing is registered, the box is the last owner and the node is
  // destroyed on return.
  auto box = std::make_shared<std::unique_ptr<VQNode>>(std::move(nodes_[index]));
  nodes_.erase(nodes_.begin() + long(index));
  if (VQUndoManager* um = undoManager(); um && um->isUndoRegistrationEnabled()) {
    um->registerUndo([this, box, index] {
      // Moving the node out empties the box, so running the step a second time inserts nothing.
      // insertNode clamps the index should the path have become shorter.
      if (*box) insertNode(std::move(*box), index);
    }, lifeToken());
  }
  nodeDidChange();
}

// Turns the direction of the contour around in place. The undo step is another reverse and holds
// no copy of the nodes. Handles keep their positions; the types of on-curve nodes move to the
// neighbour that now needs them.
void VQPath::reverse() {
  if (VQUndoManager* um = undoManager(); um && um->isUndoRegistrationEnabled())
    um->registerUndo([this] { reverse(); }, lifeToken());
  const size_t count = nodes_.size();
  if (count == 0) return;
  // An on-curve node's type names the segment that arrives at it. Walking backwards, the segment
  // arriving at a node is the one that used to leave it, whose type sat on the next on-curve node.
  std::vector<uint8_t> types(count);
  // The old types are copied first because the loop below overwrites them while it still has to
  // read those of later nodes.
  for (size_t i = 0; i < count; ++i) types[i] = nodes_[i]->type_;
  // Example, closed: LINE, off, off, CURVE at 0 to 3. Node 0 looks ahead past both handles and
  // takes CURVE from node 3; node 3 wraps round and takes LINE from node 0. Reversed this is 3, 2,
  // 1, 0, and after the rotation 2, 1, 0, 3: the handles come right before the CURVE node, and
  // node 3 is still last.
  for (size_t i = 0; i < count; ++i) {
    if (types[i] == OFFCURVE) continue;
    uint8_t t = LINE;
    for (size_t step = 1; step <= count; ++step) {  // a lone on-curve node of a closed path arrives from itself
      size_t j = i + step;
      if (j >= count) {
        if (!closed_) break;  // the old last node starts the reversed open path
        j -= count;
      }
      if (types[j] != OFFCURVE) {
        t = types[j];
        break;
      }
    }
    // Written straight to the field: setType would register an undo step and report a change for
    // each node, while one step and one notice cover the whole reversal.
    nodes_[i]->type_ = t;
  }
  std::reverse(nodes_.begin(), nodes_.end());
  // The node that closed the contour (its start) closes it still: the first node, formerly the
  // last, goes back to the end. Point numbers then stay where TrueType programs expect them.
  if (closed_ && count > 1) std::rotate(nodes_.begin(), nodes_.begin() + 1, nodes_.end());
  nodeDidChange();
}

QRectF VQPath::bounds() const {
  if (nodes_.empty()) return {};
  // The limits start inverted, so the first node sets all four. Off-curve nodes count too, which
  // means the box can be larger than the drawn curve.
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (auto& n : nodes_) {
    QPointF p = n->position();
    x0 = std::min(x0, p.x()), y0 = std::min(y0, p.y()), x1 = std::max(x1, p.x()), y1 = std::max(y1, p.y());
  }
  return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

// Nodes are compared by position in the list, so the same contour starting at another node is not
// equal. The owner plays no part.
bool VQPath::isEqualTo(const VQPath& o) const {
  if (closed_ != o.closed_ || nodes_.size() != o.nodes_.size() || userData_ != o.userData_ || unknown_ != o.unknown_) return false;
  for (size_t i = 0; i < nodes_.size(); ++i)
    if (!nodes_[i]->isEqualTo(*o.nodes_[i])) return false;
  return true;
}

void VQPath::nodeDidChange() {
  if (parent_) parent_->contentDidChange();
}

// ---------------------------------------------------------------------------------------------
std::unique_ptr<VQComponent> VQComponent::copy() const {
  // Copies the reference by name, not the glyph it points to. The copy resolves that name in
  // whichever font it ends up in.
  auto c = std::make_unique<VQComponent>(componentName_, transform_);
  c->anchor_ = anchor_;
  c->piece_ = piece_;
  c->alignment_ = alignment_;
  c->locked_ = locked_;
  c->userData_ = userData_;
  c->unknown_ = unknown_;
  return c;
}

VQFont* VQComponent::font() const { return parent_ ? parent_->font() : nullptr; }
VQUndoManager* VQComponent::undoManager() const { return parent_ ? parent_->undoManager() : nullptr; }

// Looked up by name on each call, so no pointer to a glyph is kept that could go stale. Null when
// the component is in no font or the font has no such glyph.
VQGlyph* VQComponent::component() const {
  VQFont* f = font();
  return f ? f->glyphForName(componentName_) : nullptr;
}

// Replaces the offset and keeps scale, rotation and slant, then sets the transform as a whole so
// that one change is made instead of two.
void VQComponent::setPosition(QPointF p) {
  VQTransform t = transform_;
  t.tX = p.x();
  t.tY = p.y();
  setTransform(t);
}

// VQNoValue stands for a setting that is absent, which tells it apart from one stored as 0.
double VQComponent::pieceValueForKey(const QString& key) const {
  auto it = piece_.constFind(key);
  return it == piece_.constEnd() ? VQNoValue : it->toDouble();
}

void VQComponent::setPieceValue(double v, const QString& key) {
  QVariantMap p = piece_;
  // Values from VQNoValue upwards clear the key, and so does NaN, for which the comparison is
  // false.
  if (v < VQNoValue) p.insert(key, v);
  else p.remove(key);
  setPieceSettings(p);
}

bool VQComponent::isEqualTo(const VQComponent& o) const {
  return componentName_ == o.componentName_ && transform_ == o.transform_ && anchor_ == o.anchor_ &&
         piece_ == o.piece_ && alignment_ == o.alignment_ && locked_ == o.locked_ && userData_ == o.userData_ &&
         unknown_ == o.unknown_;
}

// ---------------------------------------------------------------------------------------------
std::unique_ptr<VQAnchor> VQAnchor::copy() const {
  auto a = std::make_unique<VQAnchor>(name_, position_);
  a->userData_ = userData_;
  a->unknown_ = unknown_;
  return a;
}

VQFont* VQAnchor::font() const { return parent_ ? parent_->font() : nullptr; }
VQUndoManager* VQAnchor::undoManager() const { return parent_ ? parent_->undoManager() : nullptr; }

// An anchor must have a name, so an empty one is ignored. The layer is told afterwards because its
// anchor list is sorted by name: anchorForName halves its way through it and would miss an anchor
// left in its old place.
void VQAnchor::setName(const QString& n) {
  if (n == name_ || n.isEmpty()) return;
  QString old = name_;
  setField(this, &VQAnchor::name_, n, QStringLiteral("name"));
  if (parent_) parent_->anchorNameDidChange(this, old);
}

bool VQAnchor::isEqualTo(const VQAnchor& o) const {
  return name_ == o.name_ && position_ == o.position_ && userData_ == o.userData_ && unknown_ == o.unknown_;
}

// ---------------------------------------------------------------------------------------------
void VQDictObject::setValue(const QString& key, const QVariant& v) {
  // The change is made on a copy and stored through setDict, so single keys and whole dictionaries
  // take one route. A null value removes the key, which lets setters pass QVariant() for "back to
  // the default".
  QVariantMap d = dict_;
  if (v.isNull() || !v.isValid()) d.remove(key);
  else d.insert(key, v);
  setDict(d);
}

// The default answers both for a missing key and for a value that cannot be read as a number, so a
// caller cannot tell the two apart.
double VQDictObject::num(const char* k, double dflt) const {
  auto it = dict_.constFind(QLatin1String(k));
  if (it == dict_.constEnd()) return dflt;
  bool ok = false;
  double v = it->toDouble(&ok);
  return ok ? v : dflt;
}

bool VQDictObject::flag(const char* k, bool dflt) const {
  auto it = dict_.constFind(QLatin1String(k));
  if (it == dict_.constEnd()) return dflt;
  // Text is handled apart because toInt would turn "yes" into 0. "1", "yes" and "true" in any case
  // are true; other text, such as "2", is false.
  if (it->typeId() == QMetaType::QString) {
    const QString s = it->toString();
    return s == "1" || s.compare("yes", Qt::CaseInsensitive) == 0 || s.compare("true", Qt::CaseInsensitive) == 0;
  }
  return it->toInt() != 0;
}

// "{800, 16}" gives (800, 16). The braces are optional, parts after the second are ignored, text
// without a comma gives (0, 0), and a part that is no number reads as 0.
static QPointF parsePoint(const QString& s) {
  // "{x, y}"
  QString t = s.trimmed();
  if (t.startsWith('{')) t = t.mid(1);
  if (t.endsWith('}')) t.chop(1);
  const QStringList parts = t.split(',');
  if (parts.size() < 2) return {};
  return {parts[0].trimmed().toDouble(), parts[1].trimmed().toDouble()};
}

// Writes at most six decimals without trailing zeros: 12.5 becomes "12.500000" and then "12.5",
// 700 becomes "700." and then "700". Infinities and NaN are written as 0, so the text can be read
// back.
static QString numberText(double v) {
  if (!std::isfinite(v)) v = 0;
  if (v == 0) return QStringLiteral("0");
  QString s = QString::number(v, 'f', 6);
  // Zeros are cut only behind a decimal point; without that condition a whole number such as 700
  // could lose its own.
  if (s.contains('.')) {
    while (s.endsWith('0')) s.chop(1);
    if (s.endsWith('.')) s.chop(1);
  }
  // A tiny negative value such as -0.0000001 rounds to "-0.000000" and is cut to "-0"; the sign is
  // dropped so that equal values give equal text.
  if (s == "-0") s = "0";
  return s;
}

static QString pointText(QPointF p) { return "{" + numberText(p.x()) + ", " + numberText(p.y()) + "}"; }

QPointF VQDictObject::point(const char* k) const { return parsePoint(str(k)); }
void VQDictObject::setPointValue(const char* k, QPointF p) { setValue(QLatin1String(k), pointText(p)); }

// ---------------------------------------------------------------------------------------------
std::unique_ptr<VQHint> VQHint::copy() const {
  auto h = std::make_unique<VQHint>();
  h->dict_ = dict_;
  h->userData_ = userData_;
  return h;
}
VQFont* VQHint::font() const { return parent_ ? parent_->font() : nullptr; }
VQUndoManager* VQHint::undoManager() const { return parent_ ? parent_->undoManager() : nullptr; }

// One table serves both directions, so a name written by typeName is read back by typeFromName. A
// type added to the enum needs its entry here, or it is written as a bare number.
static const std::pair<const char*, int> kHintTypes[] = {
    {"Stem", VQHint::Stem},       {"TopGhost", VQHint::TopGhost},         {"BottomGhost", VQHint::BottomGhost},
    {"TTStem", VQHint::TTStem},   {"Anchor", VQHint::TTAnchor},           {"Align", VQHint::TTAlign},
    {"Interpolate", VQHint::TTInterpolate}, {"Diagonal", VQHint::TTDiagonal}, {"Delta", VQHint::TTDelta},
    {"Tag", VQHint::Tag},         {"Corner", VQHint::Corner},             {"Cap", VQHint::Cap}};

QString VQHint::typeName(int t) {
  for (auto& [n, v] : kHintTypes)
    if (v == t) return QString::fromLatin1(n);
  // A type without a name is written as digits, 99 as "99", which typeFromName parses back to 99
  // and so keeps it through a round trip.
  return QString::number(t);
}

int VQHint::typeFromName(const QString& n) {
  for (auto& [name, v] : kHintTypes)
    if (n == QLatin1String(name)) return v;
  bool ok = false;
  int v = n.toInt(&ok);
  // INT_MIN reports text that is neither a known name nor a number. type() turns it into Stem.
  return ok ? v : INT_MIN;
}

int VQHint::type() const {
  auto it = dict_.constFind("type");
  if (it == dict_.constEnd()) {
    // Documents may mark a ghost only by its target.
    const QString target = str("target");
    if (target == QLatin1String("up")) return BottomGhost;
    if (target == QLatin1String("down")) return TopGhost;
    return Stem;
  }
  int t = typeFromName(it->toString());
  return t == INT_MIN ? Stem : t;
}

// Stem is stored by removing the key, since type() answers Stem for a hint with neither a type nor
// a ghost target.
void VQHint::setType(int t) { setValue("type", t == Stem ? QVariant() : QVariant(typeName(t))); }

std::unique_ptr<VQGuideLine> VQGuideLine::copy() const {
  auto g = std::make_unique<VQGuideLine>();
  g->dict_ = dict_;
  g->userData_ = userData_;
  return g;
}

std::unique_ptr<VQAnnotation> VQAnnotation::copy() const {
  auto a = std::make_unique<VQAnnotation>();
  a->dict_ = dict_;
  return a;
}

std::unique_ptr<VQBackgroundImage> VQBackgroundImage::copy() const {
  auto b = std::make_unique<VQBackgroundImage>();
  b->dict_ = dict_;
  return b;
}

QRectF VQBackgroundImage::crop() const {
  // "{{x, y}, {w, h}}"
  QString s = str("crop");
  // With the braces gone, "{{10, 20}, {300, 400}}" splits into four numbers: x, y, width and
  // height. Fewer than four give an empty rectangle.
  s.remove('{').remove('}');
  const QStringList p = s.split(',');
  if (p.size() < 4) return {};
  return {p[0].toDouble(), p[1].toDouble(), p[2].toDouble(), p[3].toDouble()};
}

void VQBackgroundImage::setCrop(const QRectF& r) {
  setValue("crop", "{{" + numberText(r.x()) + ", " + numberText(r.y()) + "}, {" + numberText(r.width()) + ", " +
                       numberText(r.height()) + "}}");
}

VQTransform VQBackgroundImage::transformStruct() const {
  QString s = str("transform");
  s.remove('{').remove('}');
  const QStringList p = s.split(',');
  VQTransform t;
  // Exactly six numbers are needed; otherwise the default transform stands. Their order has to
  // match the one setTransformStruct writes: the four matrix values, then the offset.
  if (p.size() == 6) t = {p[0].toDouble(), p[1].toDouble(), p[2].toDouble(), p[3].toDouble(), p[4].toDouble(), p[5].toDouble()};
  return t;
}

void VQBackgroundImage::setTransformStruct(const VQTransform& t) {
  setValue("transform", "{" + numberText(t.m11) + ", " + numberText(t.m12) + ", " + numberText(t.m21) + ", " +
                            numberText(t.m22) + ", " + numberText(t.tX) + ", " + numberText(t.tY) + "}");
}

VQCustomParameter::VQCustomParameter(const QString& name, const QVariant& value) {
  dict_.insert("name", name);
  dict_.insert("value", value);
}

std::unique_ptr<VQCustomParameter> VQCustomParameter::copy() const {
  auto p = std::make_unique<VQCustomParameter>();
  p->dict_ = dict_;
  return p;
}

std::unique_ptr<VQFeature> VQFeature::copy() const {
  auto f = std::make_unique<VQFeature>();
  f->dict_ = dict_;
  return f;
}
std::unique_ptr<VQFeaturePrefix> VQFeaturePrefix::copy() const {
  auto f = std::make_unique<VQFeaturePrefix>();
  f->dict_ = dict_;
  return f;
}
std::unique_ptr<VQClass> VQClass::copy() const {
  auto f = std::make_unique<VQClass>();
  f->dict_ = dict_;
  return f;
}

// ---------------------------------------------------------------------------------------------
VQCustomParameter* VQCustomParameterList::customParameterForKey(const QString& name) const {
  // Disabled parameters are passed over and the first enabled one of the name wins, so a repeated
  // name answers with its earliest entry.
  for (auto& p : params_)
    if (!p->disabled() && p->name() == name) return p.get();
  return nullptr;
}

QVariant VQCustomParameterList::customValueForKey(const QString& name) const {
  VQCustomParameter* p = customParameterForKey(name);
  return p ? p->customValue() : QVariant();
}

// Reads text by the same rules as VQDictObject::flag. A missing parameter gives an invalid value,
// whose toInt is 0, and so answers false.
bool VQCustomParameterList::customBoolValueForKey(const QString& name) const {
  QVariant v = customValueForKey(name);
  if (v.typeId() == QMetaType::QString) {
    QString s = v.toString();
    return s == "1" || s.compare("yes", Qt::CaseInsensitive) == 0 || s.compare("true", Qt::CaseInsensitive) == 0;
  }
  return v.toInt() != 0;
}

// Changes the first parameter of that name in place, which keeps its position in the list, and
// appends a new one if there is none. A null value removes the parameter.
void VQCustomParameterList::setCustomParameter(const QVariant& value, const QString& name) {
  if (value.isNull() || !value.isValid()) {
    removeCustomParameterForKey(name);
    return;
  }
  for (auto& p : params_)
    if (p->name() == name) {
      p->setCustomValue(value);
      return;
    }
  params_.push_back(std::make_unique<VQCustomParameter>(name, value));
}

void VQCustomParameterList::removeCustomParameterForKey(const QString& name) {
  // Takes out all parameters of the name, repeats and disabled ones included.
  params_.erase(std::remove_if(params_.begin(), params_.end(), [&](auto& p) { return p->name() == name; }), params_.end());
}

QVariantList VQCustomParameterList::customParametersList() const {
  QVariantList l;
  for (auto& p : params_) {
    // Works on a copy of the dictionary: the value is turned into its stored form for the list
    // while the parameter keeps the object it uses.
    QVariantMap d = p->dict();
    // Zone and stem objects are kept as dictionaries.
    if (auto it = d.find("value"); it != d.end()) *it = VQHintingValueToStored(p->name(), *it);
    l.push_back(d);
  }
  return l;
}

// Replaces the whole list and turns stored values back into the objects used in memory, the
// counterpart of customParametersList. It announces nothing itself; setFontMasterDict and
// setInstanceDict report once after calling it.
void VQCustomParameterList::setCustomParametersList(const QVariantList& list) {
  params_.clear();
  for (const QVariant& v : list) {
    auto p = std::make_unique<VQCustomParameter>();
    QVariantMap d = v.toMap();
    if (auto it = d.find("value"); it != d.end()) *it = VQHintingValueFromStored(d.value("name").toString(), *it);
    p->setDict(d);
    params_.push_back(std::move(p));
  }
}

// ---------------------------------------------------------------------------------------------
VQFontMaster::VQFontMaster() {
  // A master needs an identifier from the start, because layers and kerning refer to masters by
  // it.
  dict_.insert("id", VQNewUUID());
  dict_.insert("ascender", 800);
  dict_.insert("capHeight", 700);
  dict_.insert("xHeight", 500);
  dict_.insert("descender", -200);
  dict_.insert("weightValue", 100);
  dict_.insert("widthValue", 100);
  // The zone positions repeat the heights set above (800, 700, 500 and -200) plus the baseline at
  // 0, each as text in the form parsePoint reads.
  dict_.insert("alignmentZones", QVariantList{"{800, 16}", "{700, 16}", "{500, 16}", "{0, -16}", "{-200, -16}"});
}

std::unique_ptr<VQFontMaster> VQFontMaster::copy() const {
  auto m = std::make_unique<VQFontMaster>(fontMasterDict());
  m->userData_ = userData_;
  return m;
}

// A stored name wins. Otherwise it is put together from the parts that are not the normal ones:
// weight "Bold" with width "Condensed" gives "Bold Condensed", and with nothing left it is
// "Regular".
QString VQFontMaster::name() const {
  if (dict_.contains("name")) return str("name");
  QStringList parts;
  for (const char* k : {"weight", "width", "custom"}) {
    QString s = str(k);
    if (!s.isEmpty() && s != "Regular" && s != "Medium (normal)") parts << s;
  }
  return parts.isEmpty() ? QStringLiteral("Regular") : parts.join(' ');
}

// The axis number is the index into this table and the next. Both must list the axes in the same
// order, or an instance's values would be matched with the wrong axes of a master.
static const char* const kAxisValueKeys[] = {"weightValue", "widthValue", "customValue", "customValue1", "customValue2", "customValue3"};
static const char* const kInstanceAxisKeys[] = {"interpolationWeight", "interpolationWidth", "interpolationCustom",
                                                "interpolationCustom1", "interpolationCustom2", "interpolationCustom3"};

double VQFontMaster::axisValue(int i) const {
  if (i < 0 || i > 5) return 0;
  // The first two axes default to 100, the others to 0, and interpolationValue uses the same
  // defaults. A stored value that is no number also gives the default.
  return num(kAxisValueKeys[i], i < 2 ? 100 : 0);
}
void VQFontMaster::setAxisValue(int i, double v) {
  if (i >= 0 && i <= 5) setValue(QLatin1String(kAxisValueKeys[i]), v);
}

QList<QPointF> VQFontMaster::alignmentZones() const {
  QList<QPointF> z;
  for (const QVariant& v : dict_.value("alignmentZones").toList()) z << parsePoint(v.toString());
  return z;
}
void VQFontMaster::setAlignmentZones(const QList<QPointF>& z) {
  QVariantList l;
  for (QPointF p : z) l << pointText(p);
  // An empty list removes the key instead of storing an empty list; alignmentZones gives an empty
  // list for either.
  setValue("alignmentZones", l.isEmpty() ? QVariant() : QVariant(l));
}
static QList<double> numberList(const QVariant& v) {
  QList<double> out;
  for (const QVariant& e : v.toList()) out << e.toDouble();
  return out;
}
static QVariant numberListValue(const QList<double>& s) {
  QVariantList l;
  for (double d : s) l << d;
  return l.isEmpty() ? QVariant() : QVariant(l);
}
QList<double> VQFontMaster::horizontalStems() const { return numberList(dict_.value("horizontalStems")); }
QList<double> VQFontMaster::verticalStems() const { return numberList(dict_.value("verticalStems")); }
void VQFontMaster::setHorizontalStems(const QList<double>& s) { setValue("horizontalStems", numberListValue(s)); }
void VQFontMaster::setVerticalStems(const QList<double>& s) { setValue("verticalStems", numberListValue(s)); }

// Parameters and user data live in members of their own and are folded in here. Empty ones are
// left out, so masters with nothing set give the same dictionary, which VQFont::isEqualTo relies
// on.
QVariantMap VQFontMaster::fontMasterDict() const {
  QVariantMap d = dict_;
  if (!params_.empty()) d.insert("customParameters", customParametersList());
  if (!userData_.isEmpty()) d.insert("userData", userData_);
  return d;
}

// The reverse of fontMasterDict. Taking the two entries out of the copy keeps them from being
// stored a second time in dict_, and one notice covers the whole replacement.
void VQFontMaster::setFontMasterDict(const QVariantMap& d) {
  QVariantMap rest = d;
  setCustomParametersList(rest.take("customParameters").toList());
  userData_ = rest.take("userData").toMap();
  dict_ = acceptedDict(rest);
  didChange(QStringLiteral("dict"));
}

// Keeps identifiers present and unique within the font: if the new one is empty or held by another
// master, the current one stays, or a fresh one is made if there is none. The master itself is
// left out of the search, so its own identifier is not taken for a clash.
QVariantMap VQFontMaster::acceptedDict(const QVariantMap& d) const {
  QVariantMap out = d;
  // Ids are text, whatever the value looked like.
  QString id = d.value("id").toString();
  bool taken = false;
  if (font_)
    for (const auto& m : font_->fontMasters())
      if (m.get() != this && m->id() == id) taken = true;
  if (id.isEmpty() || taken) {
    const QString current = str("id");
    id = current.isEmpty() ? VQNewUUID() : current;
  }
  out.insert("id", id);
  return out;
}

// The copy points at the same font without being in its instance list; addInstance is what makes
// it a member.
std::unique_ptr<VQInstance> VQInstance::copy() const {
  auto i = std::make_unique<VQInstance>(instanceDict());
  i->font_ = font_;
  return i;
}

double VQInstance::interpolationValue(int axis) const {
  if (axis < 0 || axis > 5) return 0;
  return num(kInstanceAxisKeys[axis], axis < 2 ? 100 : 0);
}
void VQInstance::setInterpolationValue(int axis, double v) {
  if (axis >= 0 && axis <= 5) setValue(QLatin1String(kInstanceAxisKeys[axis]), v);
}

// The maker runs while the lock is held, so threads asking for the same key at once get one
// object, built once. It must therefore not call object or remove on the same store, since this
// mutex cannot be locked twice by one thread. A null result is not stored, and the next call tries
// again.
std::shared_ptr<void> VQInstance::TempData::object(const QString& key,
                                                   const std::function<std::shared_ptr<void>()>& make) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = objects_.find(key);
  if (it != objects_.end() && it.value()) return it.value();
  std::shared_ptr<void> made = make ? make() : nullptr;
  if (made) objects_.insert(key, made);
  return made;
}

// Drops the store's share only: whoever still holds the pointer handed out earlier keeps the
// object alive.
void VQInstance::TempData::remove(const QString& key) {
  std::lock_guard<std::mutex> guard(lock_);
  objects_.remove(key);
}

QVariantMap VQInstance::instanceDict() const {
  QVariantMap d = dict_;
  if (!params_.empty()) d.insert("customParameters", customParametersList());
  if (!userData_.isEmpty()) d.insert("userData", userData_);
  return d;
}

// Works like setFontMasterDict, but the dictionary is taken as it is, with no check of an
// identifier.
void VQInstance::setInstanceDict(const QVariantMap& d) {
  QVariantMap rest = d;
  setCustomParametersList(rest.take("customParameters").toList());
  userData_ = rest.take("userData").toMap();
  dict_ = rest;
  didChange(QStringLiteral("dict"));
}

// ---------------------------------------------------------------------------------------------
VQLayer::~VQLayer() = default;

// The background is in no glyph's layer list, so nothing else would pass the new glyph on to it.
void VQLayer::setParent(VQGlyph* g) {
  parent_ = g;
  if (background_) background_->parent_ = g;
}

VQFont* VQLayer::font() const { return parent_ ? parent_->font() : nullptr; }
// A background records into the history of its foreground, so edits to both are undone in the
// order in which they were made.
VQUndoManager* VQLayer::undoManager() const {
  if (isBackground_ && foreground_) return foreground_->undoManager();
  return parent_ ? parent_->undoManager() : nullptr;
}

bool VQLayer::changesQuietly() const {
  if (updatesDisabled_ <= 0) return false;
  // As undoManager() finds the history, without making one.
  const VQLayer* owner = isBackground_ && foreground_ ? foreground_ : this;
  return !owner->parent_ || owner->parent_->undoManagerCleared_;
}

// A layer's own name comes first. A master layer without one shows the name of its master, so
// renaming the master shows up without touching any layer; with no master found the empty name is
// returned.
QString VQLayer::name() const {
  if (!name_.isEmpty() || !isMasterLayer()) return name_;
  VQFont* f = font();
  VQFontMaster* m = f ? f->fontMasterForId(layerId_) : nullptr;
  return m ? m->name() : name_;
}

// Points all children back at this layer. It is needed after the lists were filled directly, as
// copy() does, because children find their font and history through their parent.
void VQLayer::adoptChildren() {
  for (auto& p : paths_) p->setParent(this);
  for (auto& c : components_) c->setParent(this);
  for (auto& a : anchors_) a->setParent(this);
  for (auto& h : hints_) h->setParent(this);
  for (auto& g : guides_) g->setParent(this);
  for (auto& a : annotations_) a->setParent(this);
  if (background_) {
    background_->isBackground_ = true;
    background_->foreground_ = this;
    background_->parent_ = parent_;
    background_->adoptChildren();
  }
}

// Fills the lists directly, so no undo step or notice arises, and adopts the children at the end.
// The layer identifier is copied too: put into the same glyph under that identifier, the copy
// replaces the original.
std::unique_ptr<VQLayer> VQLayer::copy() const {
  auto l = std::make_unique<VQLayer>();
  l->layerId_ = layerId_;
  l->associatedMasterId_ = associatedMasterId_;
  l->name_ = name_;
  l->leftMetricsKey_ = leftMetricsKey_;
  l->rightMetricsKey_ = rightMetricsKey_;
  l->widthMetricsKey_ = widthMetricsKey_;
  l->partSelection_ = partSelection_;
  l->width_ = width_;
  l->vertWidth_ = vertWidth_;
  l->colorIndex_ = colorIndex_;
  l->visible_ = visible_;
  l->userData_ = userData_;
  l->unknown_ = unknown_;
  for (auto& p : paths_) l->paths_.push_back(p->copy());
  for (auto& c : components_) l->components_.push_back(c->copy());
  for (auto& a : anchors_) l->anchors_.push_back(a->copy());
  for (auto& h : hints_) l->hints_.push_back(h->copy());
  for (auto& g : guides_) l->guides_.push_back(g->copy());
  for (auto& a : annotations_) l->annotations_.push_back(a->copy());
  if (background_) l->background_ = background_->copy();
  if (backgroundImage_) l->backgroundImage_ = backgroundImage_->copy();
  l->adoptChildren();
  return l;
}

// Removing an element hands it to the undo history, and undoing puts back that very object, so
// that older history entries that refer to it stay valid.
template <class T>
static std::unique_ptr<T> takeAt(std::vector<std::unique_ptr<T>>& v, size_t i) {
  // Null for an index out of range is the signal the callers test to leave without a notice or an
  // undo step.
  if (i >= v.size()) return nullptr;
  std::unique_ptr<T> x = std::move(v[i]);
  v.erase(v.begin() + long(i));
  return x;
}

void VQLayer::addPath(std::unique_ptr<VQPath> p) { insertPath(std::move(p), paths_.size()); }

// Takes ownership of a path that must not be null, with the index clamped to the end. As with
// nodes, the undo step finds the path by its address, since its place may have changed.
void VQLayer::insertPath(std::unique_ptr<VQPath> p, size_t index) {
  index = std::min(index, paths_.size());
  p->setParent(this);
  VQPath* raw = p.get();
  paths_.insert(paths_.begin() + long(index), std::move(p));
  if (VQUndoManager* um = undoManager(); um && um->isUndoRegistrationEnabled()) {
    um->registerUndo([this, raw] {
      for (size_t i = 0; i < paths_.size(); ++i)
        if (paths_[i].get() == raw) {
          removePathAtIndex(i);
          return;
        }
    }, lifeToken());
  }
  contentDidChange();
}

// The path keeps its parent while it waits in the undo step, because older steps may still refer
// to it and to this layer. An index out of range changes nothing.
void VQLayer::removePathAtIndex(size_t index) {
  auto box = std::make_shared<std::unique_ptr<VQPath>>(takeAt(paths_, index));
  if (!*box) return;
  if (VQUndoManager* um = undoManager(); um && um->isUndoRegistrationEnabled())
    um->registerUndo([this, box, index] {
      if (*box) insertPath(std::move(*box), index);
    }, lifeToken());
  contentDidChange();
}

// Hands the path to the caller and clears its parent. No undo step is registered, unlike in
// removePathAtIndex, so the history cannot bring it back.
std::unique_ptr<VQPath> VQLayer::takePathAtIndex(size_t index) {
  auto p = takeAt(paths_, index);
  if (p) p->setParent(nullptr), contentDidChange();
  return p;
}

// Removing from the end leaves each index valid when the steps are undone in reverse: paths taken
// out as 2, 1, 0 come back as 0, 1, 2. Each path gets a step of its own.
void VQLayer::setPaths(std::vector<std::unique_ptr<VQPath>> paths) {
  while (!paths_.empty()) removePathAtIndex(paths_.size() - 1);
  for (auto& p : paths) addPath(std::move(p));
}

void VQLayer::addComponent(std::unique_ptr<VQComponent> c) { insertComponent(std::move(c), components_.size()); }

// Components follow the pattern of the paths: removal by address in the undo step, the removed
// object kept in a box, and takeComponentAtIndex as the way out that records nothing.
void VQLayer::insertComponent(std::unique_ptr<VQComponent> c, size_t index) {
  index = std::min(index, components_.size());
  c->setParent(this);
  VQComponent* raw = c.get();
  components_.insert(components_.begin() + long(index), std::move(c));
  if (VQUndoManager* um = undoManager(); um && um->isUndoRegistrationEnabled()) {
    um->registerUndo([this, raw] {
      for (size_t i = 0; i < components_.size(); ++i)
        if (components_[i].get() == raw) {
          removeComponentAtIndex(i);
          return;
        }
    }, lifeToken());
  }
  contentDidChange();
}

void VQLayer::removeComponentAtIndex(size_t index) {
  auto box = std::make_shared<std::unique_ptr<VQComponent>>(takeAt(components_, index));
  if (!*box) return;
  if (VQUndoManager* um = undoManager(); um && um->isUndoRegistrationEnabled())
    um->registerUndo([this, box, index] {
      if (*box) insertComponent(std::move(*box), index);
    }, lifeToken());
  contentDidChange();
}

std::unique_ptr<VQComponent> VQLayer::takeComponentAtIndex(size_t index) {
  auto c = takeAt(components_, index);
  if (c) c->setParent(nullptr), contentDidChange();
  return c;
}

// Finds the first name not below the one asked for by halving the list. This holds only while
// anchors_ is sorted by name, which addAnchor and anchorNameDidChange see to.
VQAnchor* VQLayer::anchorForName(const QString& name) const {
  auto it = std::lower_bound(anchors_.begin(), anchors_.end(), name,
                             [](const std::unique_ptr<VQAnchor>& a, const QString& n) { return a->name() < n; });
  return (it != anchors_.end() && (*it)->name() == name) ? it->get() : nullptr;
}

// Puts the anchor at its sorted place, or into the slot of an anchor with the same name, so names
// stay unique. A null or nameless anchor is dropped.
void VQLayer::addAnchor(std::unique_ptr<VQAnchor> a) {
  if (!a || a->name().isEmpty()) return;
  a->setParent(this);
  // The name is copied before the anchor is moved into the list, as both the search and the undo
  // step need it.
  const QString name = a->name();
  auto it = std::lower_bound(anchors_.begin(), anchors_.end(), name,
                             [](const std::unique_ptr<VQAnchor>& x, const QString& n) { return x->name() < n; });
  std::shared_ptr<std::unique_ptr<VQAnchor>> replaced;
  if (it != anchors_.end() && (*it)->name() == name) {
    replaced = std::make_shared<std::unique_ptr<VQAnchor>>(std::move(*it));
    *it = std::move(a);
  } else {
    anchors_.insert(it, std::move(a));
  }
  if (VQUndoManager* um = undoManager(); um && um->isUndoRegistrationEnabled()) {
    um->registerUndo([this, name, replaced] {
      // The added anchor has to go first: putting the replaced one back before that would fill the
      // slot of the same name, and the removal by name would then take out the wrong anchor.
      removeAnchorWithName(name);
      if (replaced && *replaced) addAnchor(std::move(*replaced));
    }, lifeToken());
  }
  contentDidChange();
}

void VQLayer::removeAnchorWithName(const QString& name) {
  // The notice comes from takeAnchorWithName, which is why none is sent below.
  auto box = std::make_shared<std::unique_ptr<VQAnchor>>(takeAnchorWithName(name));
  if (!*box) return;
  (*box)->setParent(this);  // still this layer's, as far as its history knows
  if (VQUndoManager* um = undoManager(); um && um->isUndoRegistrationEnabled())
    um->registerUndo([this, box] {
      if (*box) addAnchor(std::move(*box));
    }, lifeToken());
}

std::unique_ptr<VQAnchor> VQLayer::takeAnchorWithName(const QString& name) {
  for (size_t i = 0; i < anchors_.size(); ++i)
    if (anchors_[i]->name() == name) {
      std::unique_ptr<VQAnchor> a = takeAt(anchors_, i);
      a->setParent(nullptr);
      contentDidChange();
      return a;
    }
  return nullptr;
}

void VQLayer::anchorNameDidChange(VQAnchor* a, const QString& /*oldName*/) {
  // Keep the list sorted and the names unique: a renamed anchor replaces one of the same name.
  for (size_t i = 0; i < anchors_.size(); ++i)
    if (anchors_[i].get() != a && anchors_[i]->name() == a->name()) {
      anchors_.erase(anchors_.begin() + long(i));
      break;
    }
  // Only the renamed anchor can be out of place; sorting puts it where lookups by halving will
  // find it.
  std::stable_sort(anchors_.begin(), anchors_.end(), [](auto& x, auto& y) { return x->name() < y->name(); });
  contentDidChange();
}


// Hints, guides and annotations go in and out without an undo step. The remove methods therefore
// give the object back to the caller, or null for an index out of range.
void VQLayer::addHint(std::unique_ptr<VQHint> h) {
  h->setParent(this);
  hints_.push_back(std::move(h));
  contentDidChange();
}
std::unique_ptr<VQHint> VQLayer::removeHintAtIndex(size_t i) {
  auto h = takeAt(hints_, i);
  if (h) h->setParent(nullptr), contentDidChange();
  return h;
}
void VQLayer::addGuideLine(std::unique_ptr<VQGuideLine> g) {
  g->setParent(this);
  guides_.push_back(std::move(g));
  contentDidChange();
}
std::unique_ptr<VQGuideLine> VQLayer::removeGuideLineAtIndex(size_t i) {
  auto g = takeAt(guides_, i);
  if (g) g->setParent(nullptr), contentDidChange();
  return g;
}
void VQLayer::addAnnotation(std::unique_ptr<VQAnnotation> a) {
  a->setParent(this);
  annotations_.push_back(std::move(a));
  contentDidChange();
}
std::unique_ptr<VQAnnotation> VQLayer::removeAnnotationAtIndex(size_t i) {
  auto a = takeAt(annotations_, i);
  if (a) a->setParent(nullptr), contentDidChange();
  return a;
}

void VQLayer::setLayerId(const QString& id) {
  if (id == layerId_) return;
  // Inside a glyph an identifier must not be empty or shared, because layers are looked up by it;
  // a request that breaks this is ignored. A background is exempt, being in no layer list, and so
  // is a layer without a glyph.
  if (parent_ && !isBackground_) {
    if (id.isEmpty()) return;
    for (const auto& l : parent_->layerList())
      if (l.get() != this && l->layerId() == id) return;
  }
  layerId_ = id;
}

void VQLayer::setColorIndex(int c) {
  // A "color" entry among the unknown values would still carry the old colour beside the new
  // index, so it is dropped.
  unknown_.remove(QStringLiteral("color"));
  // Negative numbers are stored as -1, the one value for "no colour", so that two layers without a
  // colour compare equal.
  setField(this, &VQLayer::colorIndex_, c < 0 ? -1 : c, QStringLiteral("colorIndex"));
}

// Lists what makes a layer worth keeping; the width and the identifiers do not count. A new stored
// member belongs here too, or a background that holds nothing else would be treated as empty.
bool VQLayer::hasStoredContent() const {
  return !paths_.empty() || !components_.empty() || !anchors_.empty() || !hints_.empty() || !guides_.empty() ||
         !annotations_.empty() || backgroundImage_ || !leftMetricsKey_.isEmpty() || !rightMetricsKey_.isEmpty() ||
         !widthMetricsKey_.isEmpty() || !name_.isEmpty() || !partSelection_.isEmpty() || colorIndex_ >= 0 ||
         vertWidth_ < VQNoValue || !visible_ || !userData_.isEmpty() || !unknown_.isEmpty();
}

// Made on first request with the foreground's width, without a change notice. A background has no
// background of its own and answers null.
VQLayer* VQLayer::background() {
  if (isBackground_) return nullptr;
  if (!background_) {
    background_ = std::make_unique<VQLayer>();
    background_->isBackground_ = true;
    background_->foreground_ = this;
    background_->parent_ = parent_;
    background_->width_ = width_;
  }
  return background_.get();
}

// Takes over the new background and sets its links to this layer and its glyph. Null takes the
// background away.
void VQLayer::setBackground(std::unique_ptr<VQLayer> bg) {
  background_ = std::move(bg);
  if (background_) {
    background_->isBackground_ = true;
    background_->foreground_ = this;
    background_->parent_ = parent_;
    background_->adoptChildren();
  }
  contentDidChange();
}

void VQLayer::setBackgroundImage(std::unique_ptr<VQBackgroundImage> img) {
  backgroundImage_ = std::move(img);
  didChange(QStringLiteral("backgroundImage"));
}

// Covers the paths only, not the components. The first box replaces the null rectangle instead of
// being united with it, so the origin is not drawn into the result.
QRectF VQLayer::bounds() const {
  QRectF r;
  for (auto& p : paths_) r = r.isNull() ? p->bounds() : r.united(p->bounds());
  return r;
}

// Compares two owned lists pair by pair, so order counts.
template <class T>
static bool sameList(const std::vector<std::unique_ptr<T>>& a, const std::vector<std::unique_ptr<T>>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!a[i]->isEqualTo(*b[i])) return false;
  return true;
}

bool VQLayer::isEqualTo(const VQLayer& o) const {
  if (layerId_ != o.layerId_ || associatedMasterId() != o.associatedMasterId() || name_ != o.name_ ||
      leftMetricsKey_ != o.leftMetricsKey_ || rightMetricsKey_ != o.rightMetricsKey_ ||
      widthMetricsKey_ != o.widthMetricsKey_ || partSelection_ != o.partSelection_ || width_ != o.width_ ||
      vertWidth_ != o.vertWidth_ || colorIndex_ != o.colorIndex_ || visible_ != o.visible_ ||
      userData_ != o.userData_ || unknown_ != o.unknown_)
    return false;
  if (!sameList(paths_, o.paths_) || !sameList(components_, o.components_) || !sameList(anchors_, o.anchors_) ||
      !sameList(hints_, o.hints_) || !sameList(guides_, o.guides_) || !sameList(annotations_, o.annotations_))
    return false;
  // A background that exists only because someone called background() holds nothing and counts as
  // none; otherwise just looking at a layer would make it unequal to its copy.
  const bool hb = background_ && background_->hasStoredContent();
  const bool ohb = o.background_ && o.background_->hasStoredContent();
  if (hb != ohb || (hb && !background_->isEqualTo(*o.background_))) return false;
  if (bool(backgroundImage_) != bool(o.backgroundImage_)) return false;
  return !backgroundImage_ || backgroundImage_->isEqualTo(*o.backgroundImage_);
}

// ---------------------------------------------------------------------------------------------
VQGlyph::~VQGlyph() {
  // A history kept alive elsewhere (a script's handle) must not lead back to this glyph.
  if (undoManager_ && undoManager_->owner() == this) undoManager_->setOwner(nullptr);
}

VQUndoManager* VQGlyph::undoManager() const {
  // The flag tells a history switched off on purpose from one not made yet; without it, the next
  // line would create a new history for a glyph that is meant to have none.
  if (undoManagerCleared_) return nullptr;
  if (!undoManager_) {
    undoManager_ = std::make_shared<VQUndoManager>();
    // The history is made on first use, also through a const glyph, but it needs a changeable
    // owner, hence the cast.
    undoManager_->setOwner(const_cast<VQGlyph*>(this));
  }
  return undoManager_.get();
}

// The former history is detached only if it still names this glyph as its owner. Passing null
// switches the history off until another one is set.
void VQGlyph::setUndoManager(std::shared_ptr<VQUndoManager> um) {
  if (undoManager_ && undoManager_ != um && undoManager_->owner() == this) undoManager_->setOwner(nullptr);
  undoManager_ = std::move(um);
  undoManagerCleared_ = !undoManager_;
  if (undoManager_) undoManager_->setOwner(this);
}

// Copies the stored state with name, identifier and layers; the undo history stays behind and the
// copy makes its own. As the name is the same, insertGlyph refuses the copy in a font that still
// holds the original.
std::unique_ptr<VQGlyph> VQGlyph::copy() const {
  auto g = std::make_unique<VQGlyph>(name_);
  g->id_ = id_;
  g->unicodes_ = unicodes_;
  g->category_ = category_, g->subCategory_ = subCategory_, g->script_ = script_;
  g->storeCategory_ = storeCategory_, g->storeSubCategory_ = storeSubCategory_, g->storeScript_ = storeScript_;
  // (What was looked up is looked up again in the copy's font, which may read another database.)
  g->production_ = production_, g->note_ = note_;
  g->leftKerningGroup_ = leftKerningGroup_, g->rightKerningGroup_ = rightKerningGroup_;
  g->topKerningGroup_ = topKerningGroup_, g->bottomKerningGroup_ = bottomKerningGroup_;
  g->leftMetricsKey_ = leftMetricsKey_, g->rightMetricsKey_ = rightMetricsKey_;
  g->widthMetricsKey_ = widthMetricsKey_, g->topMetricsKey_ = topMetricsKey_;
  g->bottomMetricsKey_ = bottomMetricsKey_, g->vertWidthMetricsKey_ = vertWidthMetricsKey_;
  g->lastChange_ = lastChange_;
  g->partsSettings_ = partsSettings_;
  g->colorIndex_ = colorIndex_;
  g->export_ = export_;
  g->userData_ = userData_;
  g->unknown_ = unknown_;
  for (auto& l : layers_) g->appendLayerRaw(l->copy());
  return g;
}

// Answers true if the glyph has the name afterwards, also when it had it before, and false when
// the name is empty or held by another glyph of the font. In that case nothing is changed.
bool VQGlyph::setName(const QString& n) {
  if (n == name_) return true;
  // Vezozu are found by name: a second glyph of one name would shadow the first, and documents
  // cannot hold it.
  if (n.isEmpty()) return false;
  // Each name is hashed once. The slot of the name given up is asked for before the new one is
  // looked up, so that the two trips to memory overlap (an import renames tens of thousands of
  // vezozu of a table too large for the cache, each once).
  VQGlyphIndexes* index = parent_ ? parent_->indexes_.get() : nullptr;
  size_t hash = 0, oldHash = 0;
  if (index) {
    oldHash = VQGlyphIndexes::hashOf(name_);
    index->prefetchName(oldHash);
    hash = VQGlyphIndexes::hashOf(n);
    const VQGlyph* holder = index->glyphForName(n, hash);
    if (holder && holder != this) return false;
  }
  // Undo renames through here too, so that the font's name index follows it.
  if (VQUndoManager* um = undoManager(); um && um->isUndoRegistrationEnabled())
    um->registerUndo([this, old = name_] { setName(old); }, lifeToken());
  name_ = n;
  // Values looked up for the old name would no longer fit the new one.
  forgetLookedUpClasses();
  // The index first (as glyphNameDidChange updates it): an observer told of the new name finds
  // the glyph by it.
  if (index) {
    parent_->shapingInputDidChange();
    index->removeName(this, oldHash);
    index->insertName(this, hash);
  }
  didChange(QStringLiteral("name"));
  return true;
}

void VQGlyph::setColorIndex(int c) {
  unknown_.remove(QStringLiteral("color"));
  setField(this, &VQGlyph::colorIndex_, c < 0 ? -1 : c, QStringLiteral("colorIndex"));
}

// Entries that are not dictionaries are dropped without a message, so readers of the list can rely
// on its type.
void VQGlyph::setPartsSettings(const QVariantList& p) {
  QVariantList kept;
  for (const QVariant& v : p)
    if (v.typeId() == QMetaType::QVariantMap) kept << v;
  setField(this, &VQGlyph::partsSettings_, kept, QStringLiteral("partsSettings"));
}

// The identifier is made when first asked for. The font's table by identifier leaves out vezozu
// without one, so it is marked stale here; otherwise glyphForId would miss this glyph.
const QString& VQGlyph::id() const {
  if (id_.isEmpty()) {
    const_cast<VQGlyph*>(this)->id_ = VQNewUUID();
    if (parent_) parent_->byIdValid_ = false;
  }
  return id_;
}

// Whether a value is already in the stored form ("%04X" of a code point up to U+10FFFF): such
// values are kept as they are, which spares the import a parse and a new string per value.
static bool isStoredUnicodeForm(QStringView s) {
  // Accepts four to six digits, with a leading zero only in the four-digit form: "0041" and
  // "1F600" pass, "41" and "00041" do not.
  if (s.size() < 4 || s.size() > 6 || (s.size() > 4 && s[0] == u'0')) return false;
  for (QChar c : s)
    if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))) return false;
  // Six digits are in range only if they start with "10": "10FFFF" passes and "110000" does not.
  return s.size() < 6 || (s[0] == u'1' && s[1] == u'0');
}

QStringList vqinternal::normalizedUnicodes(const QStringList& in) {
  // Usually every value is stored form already and none repeats: the list itself is the answer.
  bool stored = true;
  for (qsizetype i = 0; stored && i < in.size(); ++i) {
    stored = isStoredUnicodeForm(in[i]);
    for (qsizetype j = 0; stored && j < i; ++j) stored = in[j] != in[i];
  }
  if (stored) return in;
  QStringList out;
  out.reserve(in.size());
  for (QString s : in) {
    if (isStoredUnicodeForm(s)) {
      if (!out.contains(s)) out << s;
      continue;
    }
    // Other spellings are brought to the stored form: " 41 " becomes "0041" and "1f600" becomes
    // "1F600". Text that is no hex number and values above 10FFFF are left out, and a value
    // already listed is not added again.
    s = s.trimmed().toUpper();
    if (s.isEmpty()) continue;
    bool ok = false;
    uint v = s.toUInt(&ok, 16);
    if (!ok || v > 0x10FFFF) continue;
    s = QString::asprintf("%04X", v);
    if (!out.contains(s)) out << s;
  }
  return out;
}

// The list is normalised before it is compared, so setting "41" on a glyph that has "0041" changes
// nothing and leaves no undo step.
void VQGlyph::setUnicodes(const QStringList& u) {
  QStringList n = normalizedUnicodes(u);
  if (n == unicodes_) return;
  QStringList old = unicodes_;
  // Undo goes through here too, so that the font's Unicode index follows it.
  if (VQUndoManager* um = undoManager(); um && um->isUndoRegistrationEnabled())
    um->registerUndo([this, old] { setUnicodes(old); }, lifeToken());
  unicodes_ = std::move(n);
  forgetLookedUpClasses();
  // The font gets the old values, which the glyph no longer holds, to take them out of its index.
  // This comes before the notice, so observers find the glyph by its new values.
  if (parent_) parent_->glyphUnicodesDidChange(this, old);
  didChange(QStringLiteral("unicodes"));
}

// Takes comma-separated text: "41,,1f600" gives "0041" and "1F600", as empty parts are skipped and
// setUnicodes normalises the rest.
void VQGlyph::setUnicode(const QString& hexList) { setUnicodes(hexList.split(',', Qt::SkipEmptyParts)); }

// 0 stands for a glyph without a value, so it cannot be told from U+0000.
uint VQGlyph::unicodeChar() const { return unicodes_.isEmpty() ? 0 : unicodes_.first().toUInt(nullptr, 16); }

// Builds a new map on each call, ordered by identifier and not by the layer order. The glyph still
// owns the layers.
QMap<QString, VQLayer*> VQGlyph::layers() const {
  QMap<QString, VQLayer*> m;
  for (auto& l : layers_) m.insert(l->layerId(), l.get());
  return m;
}

VQLayer* VQGlyph::existingLayerForKey(const QString& key) const {
  for (auto& l : layers_)
    if (l->layerId() == key) return l.get();
  return nullptr;
}

// Creates the layer when the key names a master of the font, and so can send a "layers" notice;
// other unknown keys give null. Use existingLayerForKey to look without changing the glyph.
VQLayer* VQGlyph::layerForKey(const QString& key) {
  if (VQLayer* l = existingLayerForKey(key)) return l;
  if (!parent_ || !parent_->fontMasterForId(key)) return nullptr;
  auto l = std::make_unique<VQLayer>();
  l->setLayerId(key);
  VQLayer* raw = l.get();
  setLayer(std::move(l), key);
  return raw;
}

VQLayer* VQGlyph::layerForName(const QString& name) const {
  for (auto& l : layers_)
    if (l->name() == name) return l.get();
  return nullptr;
}

// Replaces a layer with the same key in its slot, which destroys the old one and keeps the order
// of the others. The key overrides whatever identifier the layer came with.
void VQGlyph::setLayer(std::unique_ptr<VQLayer> layer, const QString& key) {
  if (!layer || key.isEmpty()) return;
  layer->layerId_ = key;
  layer->setParent(this);
  layer->adoptChildren();
  for (auto& l : layers_)
    if (l->layerId() == key) {
      l = std::move(layer);
      didChange(QStringLiteral("layers"));
      return;
    }
  layers_.push_back(std::move(layer));
  didChange(QStringLiteral("layers"));
}

// Gives the layer to the caller without a parent, so it no longer reaches the font or the history.
// No undo step is registered.
std::unique_ptr<VQLayer> VQGlyph::removeLayerForKey(const QString& key) {
  for (size_t i = 0; i < layers_.size(); ++i)
    if (layers_[i]->layerId() == key) {
      std::unique_ptr<VQLayer> l = std::move(layers_[i]);
      layers_.erase(layers_.begin() + long(i));
      l->setParent(nullptr);
      didChange(QStringLiteral("layers"));
      return l;
    }
  return nullptr;
}

// Appends without a notice and without looking for another layer with the same identifier, which
// the caller has to rule out, as copy() does by starting from an empty glyph.
void VQGlyph::appendLayerRaw(std::unique_ptr<VQLayer> layer) {
  layer->setParent(this);
  layer->adoptChildren();
  layers_.push_back(std::move(layer));
}

void VQGlyph::updateChangeCount(int kind) {
  switch (kind) {
    case 0: ++changeCount_; break;          // done
    // Stops at 0: undoing back beyond the point where the count was cleared leaves it there
    // instead of going negative.
    case 1: if (changeCount_ > 0) --changeCount_; break;  // undone
    case 2: changeCount_ = 0; break;        // cleared
    default: break;
  }
  didChange(QStringLiteral("changeCount"));
}

// Category, subcategory and script are compared only where they are stored; values looked up may
// differ between fonts and say nothing about the document. History and change count are left out.
bool VQGlyph::isEqualTo(const VQGlyph& o) const {
  if (name_ != o.name_ || id_ != o.id_ || unicodes_ != o.unicodes_ || storeCategory_ != o.storeCategory_ ||
      storeSubCategory_ != o.storeSubCategory_ || storeScript_ != o.storeScript_ ||
      (storeCategory_ && category_ != o.category_) || (storeSubCategory_ && subCategory_ != o.subCategory_) ||
      (storeScript_ && script_ != o.script_) || production_ != o.production_ || note_ != o.note_ ||
      leftKerningGroup_ != o.leftKerningGroup_ || rightKerningGroup_ != o.rightKerningGroup_ ||
      topKerningGroup_ != o.topKerningGroup_ || bottomKerningGroup_ != o.bottomKerningGroup_ ||
      leftMetricsKey_ != o.leftMetricsKey_ || rightMetricsKey_ != o.rightMetricsKey_ ||
      widthMetricsKey_ != o.widthMetricsKey_ || topMetricsKey_ != o.topMetricsKey_ ||
      bottomMetricsKey_ != o.bottomMetricsKey_ || vertWidthMetricsKey_ != o.vertWidthMetricsKey_ ||
      lastChange_ != o.lastChange_ || partsSettings_ != o.partsSettings_ || colorIndex_ != o.colorIndex_ ||
      export_ != o.export_ || userData_ != o.userData_ || unknown_ != o.unknown_)
    return false;
  return sameList(layers_, o.layers_);
}

// ---------------------------------------------------------------------------------------------
VQFont::VQFont() : VQFont(true) {}

// With false the font starts without a master, and layerForKey then creates no layers until one is
// added, since it needs a master for the key.
VQFont::VQFont(bool withMaster) : indexes_(std::make_unique<VQGlyphIndexes>()) {
  fontUndoManager_.setOwner(this);
  if (withMaster) addFontMaster(std::make_unique<VQFontMaster>());
}

VQFont::MergeOnRelease::~MergeOnRelease() {
  // Runs when the member is destroyed, that is after the body of ~VQFont, which has set the flag
  // while the glyph count was still known.
  if (large) platform::mergeFreedBlocks();
}

// Cuts the links from gathered objects to this font before its members go. Objects destroyed later
// would otherwise call forgetObject on a font that is being taken apart.
VQFont::~VQFont() {
  // Fonts this large leave hundreds of thousands of small blocks to merge.
  constexpr size_t kLargeFont = 16384;
  mergeOnRelease_.large = vezozu_.size() >= kLargeFont;
  if (tempFont_) tempFont_->owner = nullptr;
  auto release = [](PendingBatch& batch) {
    batch.changes.forEach([](VQGatheredChanges::Change& p) {
      if (p.object) p.object->queuedIn_ = nullptr, p.object->pendingCount_ = 0;
    });
    // An emptied batch also tells an enableUpdateInterface still on the stack that its font is
    // gone.
    batch.changes.clear();
  };
  release(pending_);
  for (PendingBatch* batch : delivering_) release(*batch);
  // The font can be gathered in its own queue. Its base destructor runs after its members are gone
  // and must not call back into it.
  queuedIn_ = nullptr;
}

// Disable and enable nest: the count has to come back to 0 before anything is delivered, so an
// inner pair inside a larger edit stays silent. The count does not go below 0.
void VQFont::enableUpdateInterface() {
  if (updateDisabled_ > 0) --updateDisabled_;
  if (updateDisabled_ > 0 || pending_.changes.empty()) return;
  // Deliver each gathered change once; observers may change the model again, which then arrives
  // directly since updates are enabled (or is gathered and delivered by a nested enable).
  PendingBatch batch = std::move(pending_);
  pending_ = PendingBatch();
  // Registering the batch lets forgetObject and ~VQFont reach entries that are no longer in
  // pending_.
  delivering_.push_back(&batch);
  // A font that goes away while its observers run empties the batch (see ~VQFont) and is not
  // touched again.
  struct Done {
    VQFont* font;
    const PendingBatch* batch;
    ~Done() {
      // Entries are blanked, not removed, while a batch is delivered, so an empty batch can only
      // mean that the font was destroyed and must not be touched. Nested deliveries end first, so
      // the last element is this batch. Being a destructor, this also runs if an observer throws.
      if (!batch->changes.empty()) font->delivering_.pop_back();
    }
  } done{this, &batch};
  // Objects may go away while observers run: forgetObject clears their entries here too.
  for (size_t i = 0; i < batch.changes.size(); ++i) {
    VQModelObject* obj = batch.changes[i].object;
    if (!obj) continue;
    // Counted down before the observers run, so that an observer may change the object and have it
    // gathered anew with a correct count.
    if (--obj->pendingCount_ == 0) obj->queuedIn_ = nullptr;
    // Calls notifyObservers and not didChange: the object's own hook already ran when the change
    // was gathered.
    obj->notifyObservers(batch.keys[batch.changes[i].key]);
  }
}

// Gives the key's place in the list and adds it if missing. The last key found is tried first, as
// runs of changes tend to repeat one key. Places stay valid, since keys are only appended.
uint32_t vqinternal::listedKey(std::vector<QString>& keys, uint32_t& lastKey, const QString& key) {
  uint32_t k = lastKey < keys.size() && keys[lastKey] == key ? lastKey : 0;
  while (k < keys.size() && keys[k] != key) ++k;
  if (k == keys.size()) keys.push_back(key);
  lastKey = k;
  return k;
}

// Equal texts, compared in place (keys are short).
static bool sameText(const QString& a, const QString& b) {
  return a.size() == b.size() && std::memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(QChar)) == 0;
}

void VQFont::queueChange(VQModelObject* object, const QString& key) {
  // The key's index in the batch. Keys are few and mostly static literals: the index last found
  // for a text's address is tried first, and a guess is always checked (an address shared with a
  // listed key is that key's text; another one is compared), so a stale guess is simply missed.
  PendingBatch& b = pending_;
  auto sameAddress = [&b, &key](uint32_t k) {
    return b.keys[k].constData() == key.constData() && b.keys[k].size() == key.size();
  };
  // Shared by every font and thread: a guess is only ever a hint (relaxed atomics, no thread's
  // storage to look up on each call).
  static std::atomic<uint32_t> recent[64] = {};
  // The text's address picks one of 64 slots after its low three bits are dropped: 0x1238 gives
  // 0x247, and its low six bits give slot 7. Keys that share a slot overwrite each other's guess,
  // which costs time but no correctness.
  std::atomic<uint32_t>& guess = recent[(reinterpret_cast<quintptr>(key.constData()) >> 3) & 63];
  uint32_t k = guess.load(std::memory_order_relaxed);
  // The range comes first, because the guess may stem from another font whose batch lists more
  // keys.
  if (!(k < b.keys.size() && (sameAddress(k) || sameText(b.keys[k], key)))) {
    k = 0;
    while (k < b.keys.size() && !sameAddress(k)) ++k;
    // A text made at run time, or another copy of a literal: compared by value.
    if (k == b.keys.size()) k = listedKey(b.keys, b.lastKey, key);
    guess.store(k, std::memory_order_relaxed);
  }
  // One entry per object and key among the latest few; an object with nothing gathered here has
  // none among them.
  if (object->queuedIn_ == this && object->pendingCount_ > 0 && b.changes.amongLatest(object, k, kRepeatWindow)) return;
  // Repeats are looked for only among the latest entries, so the same object and key can be listed
  // again after many others, and observers may be told twice.
  b.changes.push_back({object, k});
  object->queuedIn_ = this;
  // Counts entries, not keys: enableUpdateInterface clears queuedIn_ when the last one is
  // delivered.
  ++object->pendingCount_;
}

// Blanks the object's entries instead of erasing them, so that the running index of a delivery in
// progress still points at the right entry.
void VQFont::forgetObject(VQModelObject* object) {
  auto forget = [object](PendingBatch& batch) {
    batch.changes.forEach([object](VQGatheredChanges::Change& p) {
      if (p.object == object) p.object = nullptr;
    });
  };
  forget(pending_);
  for (PendingBatch* batch : delivering_) forget(*batch);
  if (object->queuedIn_ == this) object->queuedIn_ = nullptr, object->pendingCount_ = 0;
}

// Sets all links to owners, from the font down to the children of each layer, and then rebuilds
// the indexes. To be called once the lists have been filled by the raw appends.
void VQFont::postProcess() {
  for (auto& m : masters_) m->setFont(this);
  for (auto& i : instances_) i->setFont(this);
  for (auto& g : vezozu_) {
    g->setParent(this);
    for (auto& l : g->layerList()) {
      l->setParent(g.get());
      l->adoptChildren();
    }
  }
  resetCache();
}

// The glyph has to be in vezozu_ already, because addCarrier is handed that list to settle which
// of several vezozu answers for a code point.
void VQFont::indexGlyph(VQGlyph* g) {
  if (!g->name().isEmpty()) indexes_->insertName(g);
  for (const QString& u : g->unicodes())
    if (uint cp; VQGlyphIndexes::storedCodePoint(u, &cp)) indexes_->addCarrier(cp, g, vezozu_);
  byIdValid_ = false;
}

// The glyph must have left vezozu_ but still hold its name and values. If it answered for U+0041
// and another glyph carries 0041 as well, that one takes over the slot.
void VQFont::unindexGlyph(VQGlyph* g) {
  indexes_->removeName(g, g->name());
  // A glyph leaves rarely: another carrier of its values is searched for even when none was seen.
  for (const QString& u : g->unicodes())
    if (uint cp; VQGlyphIndexes::storedCodePoint(u, &cp))
      if (VQGlyph*& slot = indexes_->slotForCodePoint(cp); slot == g) slot = VQGlyphIndexes::firstCarrier(cp, vezozu_, g);
  byIdValid_ = false;
}

// Two threads for a large font at least: an index rebuild fills names and values on two anyway.
int vqinternal::indexThreads(size_t count) {
  // Small jobs and machines with one core, or an unknown number of cores (reported as 0), stay on
  // the calling thread.
  if (count < 4096 || std::thread::hardware_concurrency() < 2) return 1;
  // With cores to spare it is one thread per core up to 8: 6 for 6 cores, 8 for 12. Otherwise two.
  return platform::coresToSpare() ? int(std::min(8u, std::thread::hardware_concurrency())) : 2;
}

bool VQFont::namesKnownDistinct() const {
  // Each glyph is listed under its own name, and a name listed twice is listed once.
  return indexes_->current && indexes_->count == vezozu_.size();
}

// Rebuilds the name and code point indexes from the glyph list. The table by identifier is only
// marked stale and filled by the next glyphForId.
void VQFont::resetCache() {
  shapingInputDidChange();
  indexes_->rebuild(vezozu_, indexThreads(vezozu_.size()));
  byIdValid_ = false;
}

long VQFont::indexOfGlyph(const VQGlyph* g) const {
  for (size_t i = 0; i < vezozu_.size(); ++i)
    if (vezozu_[i].get() == g) return long(i);
  return -1;
}

VQGlyph* VQFont::glyphForName(const QString& name) const { return indexes_->glyphForName(name); }
VQGlyph* VQFont::glyphForUnicode(const QString& hex) const {
  uint cp = 0;
  if (VQGlyphIndexes::storedCodePoint(hex, &cp)) return indexes_->glyphForCodePoint(cp);
  // Other spellings take the slower way through the stored form: "41" becomes "0041" and is looked
  // up as 0x41.
  const QStringList n = normalizedUnicodes({hex});
  return !n.isEmpty() && VQGlyphIndexes::storedCodePoint(n.first(), &cp) ? indexes_->glyphForCodePoint(cp) : nullptr;
}
VQGlyph* VQFont::glyphForCharacter(uint cp) const {
  // A glyph that carries the code point itself comes before one that was merely given it as a
  // private code. Those start at 0xF0000, so lower values skip the lock.
  if (VQGlyph* g = indexes_->glyphForCodePoint(cp)) return g;
  if (cp < 0xF0000) return nullptr;
  std::lock_guard<std::mutex> lock(privateCodesLock_);
  return privateGlyphs_.value(cp, nullptr);
}

VQGlyph* VQFont::glyphForId(const QString& id) const {
  if (!byIdValid_) {
    byId_.clear();
    // Reads storedId, not id(), which would make an identifier for each glyph that lacks one.
    for (auto& g : vezozu_)
      if (!g->storedId().isEmpty()) byId_.insert(g->storedId(), g.get());
    byIdValid_ = true;
  }
  return byId_.value(id, nullptr);
}

void VQFont::prefetchNameLookup(size_t hash, NameLookupPart part) const {
  if (!indexes_) return;
  if (part == NameLookupPart::Slot) indexes_->prefetchName(hash);
  else indexes_->prefetchHolder(hash, part == NameLookupPart::HolderName);
}

// Returns the name itself if it is free, else the first free numbered variant: with "A" and
// "A.001" taken it gives "A.002". The font is not changed, so the caller must take the name before
// asking for the next.
QString VQFont::saveNameForName(const QString& name) const {
  if (!glyphForName(name)) return name;
  // "name.001", "name.002", ...: one buffer whose digits are rewritten in place, since an import
  // may ask for thousands of free variants.
  const qsizetype stem = name.size() + 1;
  QString candidate(stem + 3, Qt::Uninitialized);
  std::copy_n(name.constData(), name.size(), candidate.data());
  candidate.data()[stem - 1] = u'.';
  for (int n = 1; n < 100000; ++n) {
    writeVariantNumber(candidate, stem, n);
    if (!indexes_->glyphForName(candidate)) return candidate;
  }
  // Reached when all 99999 numbered variants are taken; a random suffix ends the search.
  return name + "." + VQNewUUID();
}

void VQFont::writeVariantNumber(QString& candidate, qsizetype stem, int n) {
  // Three digits up to 999, four up to 9999, then five. The buffer grows when the count reaches
  // 1000 and 10000, and other calls reuse it.
  const qsizetype width = n < 1000 ? 3 : n < 10000 ? 4 : 5;
  if (candidate.size() != stem + width) candidate.resize(stem + width);
  QChar* digits = candidate.data() + stem;
  // Fills from the right: 42 at width 3 writes 2, 4 and then 0, giving "042".
  for (qsizetype i = width, v = n; i-- > 0; v /= 10) digits[i] = QChar(char16_t(u'0' + v % 10));
}

// A name already in use gives null, or a free variant when changeName is set, so the caller has to
// read the final name from the glyph returned.
VQGlyph* VQFont::newGlyphWithName(const QString& name, bool changeName) {
  QString n = name;
  if (glyphForName(n)) {
    if (!changeName) return nullptr;
    n = saveNameForName(n);
  }
  return addGlyph(std::make_unique<VQGlyph>(n));
}

VQGlyph* VQFont::addGlyph(std::unique_ptr<VQGlyph> glyph) { return insertGlyph(std::move(glyph), vezozu_.size()); }

// Returns null if the glyph is missing, has no name or has one already in use, and the glyph is
// then destroyed with the parameter. An index past the end appends.
VQGlyph* VQFont::insertGlyph(std::unique_ptr<VQGlyph> glyph, size_t index) {
  if (!glyph || glyph->name().isEmpty() || glyphForName(glyph->name())) return nullptr;
  glyph->setParent(this);
  for (auto& l : glyph->layerList()) l->setParent(glyph.get());
  VQGlyph* raw = glyph.get();
  vezozu_.insert(vezozu_.begin() + long(std::min(index, vezozu_.size())), std::move(glyph));
  indexGlyph(raw);
  didChange(QStringLiteral("vezozu"));
  return raw;
}

// Updates are held back for the whole array, so observers hear of it once all vezozu are in. A
// glyph that insertGlyph refuses is dropped without a sign to the caller.
void VQFont::addVezozuFromArray(std::vector<std::unique_ptr<VQGlyph>> vezozu) {
  disableUpdateInterface();
  for (auto& g : vezozu) addGlyph(std::move(g));
  enableUpdateInterface();
}

// Hands the glyph to the caller, or null if it is not in this font. The order matters: it leaves
// the list before unindexGlyph looks for another carrier of its values.
std::unique_ptr<VQGlyph> VQFont::removeGlyph(VQGlyph* glyph) {
  for (size_t i = 0; i < vezozu_.size(); ++i)
    if (vezozu_[i].get() == glyph) {
      std::unique_ptr<VQGlyph> g = std::move(vezozu_[i]);
      vezozu_.erase(vezozu_.begin() + long(i));
      unindexGlyph(g.get());
      // Changes still gathered for the glyph are dropped, since it may be destroyed by its new
      // owner before they are delivered.
      forgetObject(g.get());
      {
        std::lock_guard<std::mutex> lock(privateCodesLock_);
        // The two private code tables mirror each other, and both entries must go, or
        // glyphForCharacter would go on returning this glyph.
        if (auto pc = privateCodes_.find(g.get()); pc != privateCodes_.end()) {
          privateGlyphs_.remove(pc.value());
          privateCodes_.erase(pc);
        }
      }
      g->setParent(nullptr);
      didChange(QStringLiteral("vezozu"));
      return g;
    }
  return nullptr;
}

// The glyph already bears the new name, so the entry to remove can be found only by the old one.
void VQFont::glyphNameDidChange(VQGlyph* g, const QString& oldName) {
  shapingInputDidChange();
  indexes_->removeName(g, oldName);
  if (!g->name().isEmpty()) indexes_->insertName(g);
}

// Below this many vezozu, filling the name table anew saves nothing over a change at a time.
constexpr size_t kRefillMinimum = 8192;

// Renames vezozu by position: wanted[i] is for glyph i, and an empty or unchanged name keeps the
// old one. Two vezozu A and B that want B and A swap names; if both want a free X, they become X
// and X.001, in glyph order.
void VQFont::setNamesOfVezozu(std::vector<QString> wanted) {
  // The vezozu to rename, with the hashes of the names they give up and want, found ahead
  // (reading only, in slices on several threads for a large font); the loops below then touch
  // each glyph once and ask for the table's slots a few names ahead.
  struct Rename {
    size_t glyph, oldHash, newHash;
  };
  // Surplus names are ignored, and vezozu beyond the end of the list keep theirs.
  const size_t considered = std::min(wanted.size(), vezozu_.size());
  constexpr size_t kSlice = 2048;
  // A large font whose index lists every glyph under its own name may have its name table filled
  // anew when many vezozu are renamed: each glyph's entry under the name it will have (its wanted
  // name or the one it keeps) is made here too.
  const size_t all = vezozu_.size();
  const bool refill = all >= kRefillMinimum && namesKnownDistinct();
  std::vector<VQGlyphIndexes::Slot> entries(refill ? all : 0);
  const size_t read = refill ? all : considered;
  // Each slice writes to a vector of its own, so the threads need no lock and the glyph order can
  // be restored. The division rounds up: 5000 vezozu make 3 slices.
  std::vector<std::vector<Rename>> slices((read + kSlice - 1) / kSlice);
  VQInSlices(read, kSlice, indexThreads(read), [&](size_t begin, size_t end) {
    auto& found = slices[begin / kSlice];
    for (size_t i = begin; i < end; ++i) {
      // The vezozu and both names' texts lie scattered over the heap: asked for a few ahead.
      if (i + 16 < end) __builtin_prefetch(&vezozu_[i + 16]->name_);
      if (i + 8 < end) {
        __builtin_prefetch(vezozu_[i + 8]->name_.constData());
        if (i + 8 < considered) __builtin_prefetch(wanted[i + 8].constData());
      }
      VQGlyph* g = vezozu_[i].get();
      if (i >= considered || wanted[i].isEmpty()) {
        if (refill) entries[i] = {VQGlyphIndexes::hashOf(g->name_), g};
        continue;
      }
      if (wanted[i] != g->name_) {
        found.push_back({i, VQGlyphIndexes::hashOf(g->name_), VQGlyphIndexes::hashOf(wanted[i])});
        if (refill) entries[i] = {found.back().newHash, g};
      } else {
        if (refill) entries[i] = {VQGlyphIndexes::hashOf(g->name_), g};
        wanted[i] = QString();  // a copy of a name kept: dropped while its text is in this processor's cache
      }
    }
  });
  // The names given up are dropped by the threads that mark their vezozu below; where the changes
  // are announced one by one, what is left is dropped in slices here (each drop writes a text's
  // count, and the texts lie scattered).
  auto release = [&] {
    VQInSlices(wanted.size(), kSlice, indexThreads(wanted.size()), [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) wanted[i] = QString();
    });
  };
  std::vector<Rename> renames;
  for (auto& slice : slices) {
    // Slices are joined in order, because the order of the renames decides who gets a name that
    // several vezozu want.
    if (renames.empty()) renames = std::move(slice);
    else renames.insert(renames.end(), slice.begin(), slice.end());
  }
  // With nothing to rename it leaves before the shaping data is made stale or anyone is told.
  if (renames.empty()) return;
  shapingInputDidChange();
  VQGlyphIndexes& index = *indexes_;
  const size_t count = renames.size();
  constexpr size_t kAhead = 16;
  // Every glyph to rename gives up its name; then each, in order, takes its wanted name or a free
  // variant of it, so that a name given up in this pass is free for another glyph. When no two
  // names after the renaming share a hash, no glyph wants a name another one holds: the table is
  // filled with those names at once, far faster than a change at a time for many vezozu.
  // Otherwise it is filled with the names as they are, and the renaming goes its way.
  size_t oneByOne = count;
  // The table is filled anew only if at least a quarter of the vezozu change: 2500 of 10000.
  if (refill && count * 4 >= all) {
    if (index.refillNames(entries, indexThreads(all), true)) {
      VQInSlices(count, kSlice, indexThreads(count), [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) {
          VQGlyph* renamed = vezozu_[renames[k].glyph].get();
          // Swapping leaves the old name in wanted, where the undo step picks it up later.
          std::swap(renamed->name_, wanted[renames[k].glyph]);
          renamed->forgetLookedUpClasses();
        }
      });
      // The table already holds the new names, so both loops below are skipped.
      oneByOne = 0;
    } else {
      // The entries were prepared for the new names, but the vezozu still bear the old ones. The
      // old hashes are put back so that the loops below can remove each name where the table has
      // it.
      for (const Rename& r : renames) entries[r.glyph].hash = r.oldHash;
      index.refillNames(entries, indexThreads(all), false);
    }
  }
  entries = {};
  for (size_t k = 0; k < oneByOne; ++k) {
    if (k + kAhead < oneByOne) index.prefetchName(renames[k + kAhead].oldHash);
    index.removeName(vezozu_[renames[k].glyph].get(), renames[k].oldHash);
  }
  for (size_t k = 0; k < oneByOne; ++k) {
    if (k + kAhead < oneByOne) {
      index.prefetchName(renames[k + kAhead].newHash);
      __builtin_prefetch(&vezozu_[renames[k + kAhead].glyph]->name_);
    }
    VQGlyph* g = vezozu_[renames[k].glyph].get();
    QString& name = wanted[renames[k].glyph];
    size_t hash = renames[k].newHash;
    // Asked in turn and not ahead, since names taken earlier in this loop count as held. A variant
    // is another text and needs its own hash.
    if (index.glyphForName(name, hash)) {
      name = saveNameForName(name);
      hash = VQGlyphIndexes::hashOf(name);
    }
    std::swap(g->name_, name);  // `wanted` keeps the old name from here on
    g->forgetLookedUpClasses();
    index.insertName(g, hash);
  }
  // Undo and announcements as setName makes them, with every name in place. While updates are
  // off, a glyph without history and without a change among the latest gathered ones (where its
  // new one could repeat one) is marked as holding a gathered change by a thread that reads it,
  // and only its entry is added here, in order; the others go the usual way, in turn.
  const QString nameKey = QStringLiteral("name");
  if (!isUpdateInterfaceEnabled()) {
    std::vector<const VQModelObject*> latest;
    // Takes the part of the queue in which queueChange would look for a repeat, as a new entry for
    // one of these objects might have to be left out.
    for (size_t n = pending_.changes.size(), i = n > kRepeatWindow ? n - kRepeatWindow : 0; i < n; ++i)
      latest.push_back(pending_.changes[i].object);
    // One char per glyph, not vector<bool>: that packs bits into shared words, and threads writing
    // neighbouring ones would race.
    std::vector<char> usual(count);
    VQInSlices(count, kSlice, indexThreads(count), [&](size_t begin, size_t end) {
      for (size_t k = begin; k < end; ++k) {
        if (k + kAhead < end) {
          const VQGlyph* ahead = vezozu_[renames[k + kAhead].glyph].get();
          __builtin_prefetch(ahead);
          __builtin_prefetch(reinterpret_cast<const char*>(&ahead->layerList()) + 64);
        }
        VQGlyph* g = vezozu_[renames[k].glyph].get();
        // (A glyph's history is made here if it has none yet, as the usual way makes it.)
        if (g->undoManager() || g->font() != this || std::find(latest.begin(), latest.end(), g) != latest.end()) {
          usual[k] = 1;
          continue;
        }
        // didChange is not called for these vezozu, so its first half, the object's own hook, is
        // done here.
        g->objectDidChange(nameKey);
        VQModelObject* object = g;
        object->queuedIn_ = this;
        // Stands for the single entry added below in the serial loop. The two must match, or
        // enableUpdateInterface would not clear queuedIn_ at the right entry.
        ++object->pendingCount_;
        wanted[renames[k].glyph] = QString();  // the name given up
      }
    });
    // Looked up when first needed and then reused; its place stays valid even if didChange adds
    // keys in between.
    std::optional<uint32_t> key;
    for (size_t k = 0; k < count; ++k) {
      VQGlyph* g = vezozu_[renames[k].glyph].get();
      if (usual[k]) {
        if (VQUndoManager* um = g->undoManager(); um && um->isUndoRegistrationEnabled())
          um->registerUndo([g, old = std::move(wanted[renames[k].glyph])] { g->setName(old); }, g->lifeToken());
        g->didChange(nameKey);
        continue;
      }
      // The key's place among the gathered keys, as queueChange finds it.
      if (!key) key = listedKey(pending_.keys, pending_.lastKey, nameKey);
      // Done on one thread, because the batch is shared, and in glyph order, so observers later
      // hear of the vezozu in that order.
      pending_.changes.push_back({g, *key});
    }
    return;
  }
  for (size_t k = 0; k < count; ++k) {
    if (k + kAhead < count) {
      // What an announcement reads: the object's head, and the glyph's owner and history,
      // which sit beside its layer list.
      const VQGlyph* ahead = vezozu_[renames[k + kAhead].glyph].get();
      const char* tail = reinterpret_cast<const char*>(&ahead->layerList());
      __builtin_prefetch(ahead);
      __builtin_prefetch(tail);
      __builtin_prefetch(tail + 64);
    }
    VQGlyph* g = vezozu_[renames[k].glyph].get();
    if (VQUndoManager* um = g->undoManager(); um && um->isUndoRegistrationEnabled())
      um->registerUndo([g, old = std::move(wanted[renames[k].glyph])] { g->setName(old); }, g->lifeToken());
    // With updates on, observers run right here. All names and the index are already final, so
    // they can look up any renamed glyph.
    g->didChange(nameKey);
  }
  release();
}

// Expects the glyph to hold its new values already. A value in both lists is dropped and added
// back, which leaves its answer as it was.
void VQFont::glyphUnicodesDidChange(VQGlyph* g, const QStringList& oldUnicodes) {
  shapingInputDidChange();
  // Each value answers its first carrier in glyph order, as a rebuild would find it.
  for (const QString& u : oldUnicodes)
    if (uint cp; VQGlyphIndexes::storedCodePoint(u, &cp)) indexes_->dropCarrier(cp, g, vezozu_);
  for (const QString& u : g->unicodes())
    if (uint cp; VQGlyphIndexes::storedCodePoint(u, &cp)) indexes_->addCarrier(cp, g, vezozu_);
}

// Appends without a check for a repeated name and without a notice. The index is marked stale, so
// namesKnownDistinct answers false until it has been rebuilt.
void VQFont::appendGlyphRaw(std::unique_ptr<VQGlyph> g) {
  g->setParent(this);
  indexes_->current = false;
  vezozu_.push_back(std::move(g));
}

VQFontMaster* VQFont::fontMasterForId(const QString& id) const {
  for (auto& m : masters_)
    if (m->id() == id) return m.get();
  return nullptr;
}

long VQFont::indexOfFontMasterId(const QString& id) const {
  for (size_t i = 0; i < masters_.size(); ++i)
    if (masters_[i]->id() == id) return long(i);
  return -1;
}

void VQFont::addFontMaster(std::unique_ptr<VQFontMaster> m) {
  if (!m) return;
  m->setFont(this);
  // A copy of a master brings the original's identifier with it; a new one is given if it is empty
  // or already used here, because lookups stop at the first match.
  if (m->id().isEmpty() || fontMasterForId(m->id())) m->setId(VQNewUUID());
  masters_.push_back(std::move(m));
  didChange(QStringLiteral("fontMasters"));
}

// Gives the master to the caller and drops its gathered changes. Layers and kerning stored under
// its identifier are left as they are.
std::unique_ptr<VQFontMaster> VQFont::removeFontMasterAtIndex(size_t i) {
  auto m = takeAt(masters_, i);
  if (m) m->setFont(nullptr), forgetObject(m.get()), didChange(QStringLiteral("fontMasters"));
  return m;
}

void VQFont::addInstance(std::unique_ptr<VQInstance> i) {
  i->setFont(this);
  instances_.push_back(std::move(i));
  didChange(QStringLiteral("instances"));
}

std::unique_ptr<VQInstance> VQFont::removeInstanceAtIndex(size_t i) {
  auto x = takeAt(instances_, i);
  if (x) x->setFont(nullptr), forgetObject(x.get()), didChange(QStringLiteral("instances"));
  return x;
}

// Takes a feature that must not be null. Equal names are not refused; featureForTag then finds the
// earliest.
void VQFont::addFeature(std::unique_ptr<VQFeature> f) {
  f->setFont(this);
  features_.push_back(std::move(f));
  didChange(QStringLiteral("features"));
}
void VQFont::addClass(std::unique_ptr<VQClass> c) {
  c->setFont(this);
  classes_.push_back(std::move(c));
  didChange(QStringLiteral("classes"));
}
void VQFont::addFeaturePrefix(std::unique_ptr<VQFeaturePrefix> p) {
  p->setFont(this);
  featurePrefixes_.push_back(std::move(p));
  didChange(QStringLiteral("featurePrefixes"));
}
std::unique_ptr<VQFeature> VQFont::removeFeatureAtIndex(size_t i) {
  auto x = takeAt(features_, i);
  if (x) x->setFont(nullptr), forgetObject(x.get()), didChange(QStringLiteral("features"));
  return x;
}
std::unique_ptr<VQClass> VQFont::removeClassAtIndex(size_t i) {
  auto x = takeAt(classes_, i);
  if (x) x->setFont(nullptr), forgetObject(x.get()), didChange(QStringLiteral("classes"));
  return x;
}
std::unique_ptr<VQFeaturePrefix> VQFont::removeFeaturePrefixAtIndex(size_t i) {
  auto x = takeAt(featurePrefixes_, i);
  if (x) x->setFont(nullptr), forgetObject(x.get()), didChange(QStringLiteral("featurePrefixes"));
  return x;
}
VQFeature* VQFont::featureForTag(const QString& tag) const {
  for (auto& f : features_)
    if (f->name() == tag) return f.get();
  return nullptr;
}
VQClass* VQFont::classForTag(const QString& name) const {
  for (auto& c : classes_)
    if (c->name() == name) return c.get();
  return nullptr;
}
VQFeaturePrefix* VQFont::featurePrefixForTag(const QString& name) const {
  for (auto& p : featurePrefixes_)
    if (p->name() == name) return p.get();
  return nullptr;
}

// Copies the table, which keeps its own order of insertion, into maps ordered by key. A first key
// with an empty row still gets its row.
QMap<QString, QMap<QString, double>> VQSortedKerning(const VQKerningTable& table) {
  QMap<QString, QMap<QString, double>> out;
  for (auto l = table.cbegin(); l != table.cend(); ++l) {
    QMap<QString, double>& row = out[l.key()];
    for (auto r = l->cbegin(); r != l->cend(); ++r) row.insert(r.key(), r.value());
  }
  return out;
}

// Direction 0 reads the horizontal table, any other value the vertical one. Null means the master
// has no kerning stored.
const VQKerningTable* VQFont::masterKerning(const QString& masterId, int direction) const {
  const VQKerning& k = direction == 0 ? kerning_ : vertKerning_;
  return k.valuePtr(masterId);
}

// VQNoValue means that no pair is stored, which is not the same as a stored value of 0. Reading
// creates no rows.
double VQFont::kerningForPair(const QString& masterId, const QString& first, const QString& second, int direction) const {
  const VQKerningTable* t = masterKerning(masterId, direction);
  if (!t) return VQNoValue;
  auto it = t->constFind(first);
  if (it == t->constEnd()) return VQNoValue;
  auto jt = it->constFind(second);
  return jt == it->constEnd() ? VQNoValue : jt.value();
}

// VQNoValue removes the pair, and other values are checked first; false means the value or a key
// was refused. Setting the value already stored succeeds without an undo step.
bool VQFont::setKerningForPair(const QString& masterId, const QString& first, const QString& second, double value, int direction) {
  if (value == VQNoValue) {
    removeKerningForPair(masterId, first, second, direction);
    return true;
  }
  if (!isValidKerningValue(value) || first.isEmpty() || second.isEmpty()) return false;
  VQKerning& k = direction == 0 ? kerning_ : vertKerning_;
  // For a new pair this is VQNoValue, so the undo step calls this method with it and thereby
  // removes the pair.
  const double old = kerningForPair(masterId, first, second, direction);
  if (old == value) return true;
  if (fontUndoManager_.isUndoRegistrationEnabled())
    fontUndoManager_.registerUndo([=, this] { setKerningForPair(masterId, first, second, old, direction); }, lifeToken());
  // The brackets create a missing table or row, which is why the old value was read through
  // kerningForPair.
  k[masterId][first][second] = value;
  didChange(direction == 0 ? QStringLiteral("kerning") : QStringLiteral("vertKerning"));
  return true;
}

// Removes the pair and then any row or table left empty by it. The three positions are read before
// that, as the undo step needs them to rebuild what vanished.
void VQFont::removeKerningForPair(const QString& masterId, const QString& first, const QString& second, int direction) {
  VQKerning& k = direction == 0 ? kerning_ : vertKerning_;
  VQKerningTable* table = k.valuePtr(masterId);
  const qsizetype firstAt = table ? table->indexOfKey(first) : -1;
  if (firstAt < 0) return;
  VQKerningRow& row = table->valueAt(firstAt);
  const qsizetype secondAt = row.indexOfKey(second);
  if (secondAt < 0) return;
  const double old = row.valueAt(secondAt);
  const qsizetype masterAt = k.indexOfKey(masterId);
  if (fontUndoManager_.isUndoRegistrationEnabled())
    // Back at its place, so that the list a designer sees comes back as it was.
    fontUndoManager_.registerUndo([=, this] {
      VQKerning& kk = direction == 0 ? kerning_ : vertKerning_;
      // Puts back each level that went with the pair at its former position: in a list A, B, C, a
      // removed B returns to place 1 and not to the end.
      if (!kk.contains(masterId)) kk.insertAt(masterAt, masterId, VQKerningTable());
      VQKerningTable& t = kk[masterId];
      if (!t.contains(first)) t.insertAt(firstAt, first, VQKerningRow());
      t[first].insertAt(secondAt, second, old);
      // This step writes into the tables itself, so no setter registers the way forward; it has to
      // be done here.
      if (fontUndoManager_.isUndoRegistrationEnabled())
        fontUndoManager_.registerUndo([=, this] { removeKerningForPair(masterId, first, second, direction); }, lifeToken());
      didChange(direction == 0 ? QStringLiteral("kerning") : QStringLiteral("vertKerning"));
    }, lifeToken());
  row.remove(second);
  // From here on row may refer to a removed entry, so it must not be used again.
  if (row.isEmpty()) table->remove(first);
  if (table->isEmpty()) k.remove(masterId);
  didChange(direction == 0 ? QStringLiteral("kerning") : QStringLiteral("vertKerning"));
}

void VQFont::setMasterKerning(const QString& masterId, const VQKerningTable& table, int direction) {
  VQKerning& k = direction == 0 ? kerning_ : vertKerning_;
  const VQKerningTable* now = k.valuePtr(masterId);
  // The same pairs in another order count as a change, since the order is kept for display. Order
  // is checked for the first keys here and for each row below.
  if ((now ? *now : VQKerningTable()).sameOrderAs(table) && (now ? *now : VQKerningTable()) == table) {
    bool same = true;
    if (now)
      for (qsizetype i = 0; same && i < table.size(); ++i) same = now->valueAt(i).sameOrderAs(table.valueAt(i));
    if (same) return;
  }
  // A copy, because now points into the table that is about to be replaced.
  const VQKerningTable old = now ? *now : VQKerningTable();
  const qsizetype masterAt = now ? k.indexOfKey(masterId) : k.size();
  if (fontUndoManager_.isUndoRegistrationEnabled())
    fontUndoManager_.registerUndo([=, this] {
      setMasterKerning(masterId, old, direction);
      VQKerning& kk = direction == 0 ? kerning_ : vertKerning_;
      // Restoring a removed master may have added it at another place, so its former position is
      // set again.
      if (!old.isEmpty() && kk.indexOfKey(masterId) != masterAt) kk.insertAt(masterAt, masterId, old);
    }, lifeToken());
  // An empty table removes the master's entry, as removeKerningForPair does, so "no kerning" has
  // one form only.
  if (table.isEmpty()) k.remove(masterId);
  else k.insert(masterId, table);
  didChange(direction == 0 ? QStringLiteral("kerning") : QStringLiteral("vertKerning"));
}

// Compares the document's contents; undo history, indexes and gathered changes are left out. Cheap
// fields come first and the vezozu last. Masters, instances and vezozu must match in order too.
bool VQFont::isEqualTo(const VQFont& o) const {
  if (familyName_ != o.familyName_ || copyright_ != o.copyright_ || designer_ != o.designer_ ||
      designerURL_ != o.designerURL_ || manufacturer_ != o.manufacturer_ || manufacturerURL_ != o.manufacturerURL_ ||
      date_ != o.date_ || appVersion_ != o.appVersion_ || note_ != o.note_ || displayStrings_ != o.displayStrings_ ||
      axes_ != o.axes_ || kerning_ != o.kerning_ || vertKerning_ != o.vertKerning_ || unitsPerEm_ != o.unitsPerEm_ ||
      versionMajor_ != o.versionMajor_ || versionMinor_ != o.versionMinor_ || gridLength_ != o.gridLength_ ||
      gridSubDivision_ != o.gridSubDivision_ || keyboardIncrement_ != o.keyboardIncrement_ ||
      disablesAutomaticAlignment_ != o.disablesAutomaticAlignment_ || disablesNiceNames_ != o.disablesNiceNames_ ||
      userData_ != o.userData_ || unknown_ != o.unknown_ || customParametersList() != o.customParametersList())
    return false;
  if (masters_.size() != o.masters_.size() || instances_.size() != o.instances_.size()) return false;
  for (size_t i = 0; i < masters_.size(); ++i)
    if (masters_[i]->fontMasterDict() != o.masters_[i]->fontMasterDict()) return false;
  for (size_t i = 0; i < instances_.size(); ++i)
    if (instances_[i]->instanceDict() != o.instances_[i]->instanceDict()) return false;
  return sameList(features_, o.features_) && sameList(classes_, o.classes_) &&
         sameList(featurePrefixes_, o.featurePrefixes_) && sameList(vezozu_, o.vezozu_);
}

// --- Change hooks: what drawing and shaping derived from an object goes stale with it ---------------

bool VQLayer::hasCorners() const {
  for (const auto& h : hints_) {
    const int t = h->type();
    if (t == VQHint::Corner || t == VQHint::Cap) return true;
  }
  return false;
}

void VQLayer::setNeedUpdatePaths() { pathCache_.reset(); }

void VQLayer::objectDidChange(const QString& key) {
  // Name, visibility and selection leave the outline as it is, so the cached path survives them;
  // any other key drops it.
  if (key != QLatin1String("name") && key != QLatin1String("visible") && key != QLatin1String("selection"))
    pathCache_.reset();
}

// The layer's cached path includes its components, so a change to one makes the cache of the layer
// that holds it stale.
void VQComponent::objectDidChange(const QString&) {
  if (parent_) parent_->setNeedUpdatePaths();
}

void VQHint::objectDidChange(const QString&) {
  if (parent_) parent_->setNeedUpdatePaths();
}

// Features, classes and prefixes feed the shaping, so any change to one of them makes the font's
// shaping data stale.
void VQFeatureBase::objectDidChange(const QString&) {
  if (font_) font_->shapingInputDidChange();
}

// Only the lists that shaping reads matter here. Changes to kerning, masters or instances leave
// the shaping data alone.
void VQFont::objectDidChange(const QString& key) {
  if (key == QLatin1String("vezozu") || key == QLatin1String("features") || key == QLatin1String("classes") ||
      key == QLatin1String("featurePrefixes"))
    shapingInputDidChange();
}
