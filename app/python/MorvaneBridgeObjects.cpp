// Liveness of wrapped model objects, the main-thread rule, undo grouping and value conversion.
#include "app/python/MorvaneBridgeObjects.h"

#include <pybind11/stl.h>

#include <QCoreApplication>
#include <QThread>
#include <mutex>
#include <thread>
#include <map>
#include <unordered_map>

#include "app/python/PythonEngine.h"
#include "core/model/VQObjectGone.h"

namespace morvane::python::bridge {

namespace {
// Held for one table operation at a time; a walk takes it twice for every glyph, layer and path,
// and other threads (objects going away there) rarely.
struct SpinLock {
  // Acquire when taking and release when clearing make the table changes of one holder visible to
  // the next. The lock is not recursive: a thread that takes it twice waits for ever.
  std::atomic_flag flag = ATOMIC_FLAG_INIT;
  void lock() {
    while (flag.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  }
  void unlock() { flag.clear(std::memory_order_release); }
};

// One table of tokens by object address. tokenFor adds entries; objectGone and ~Token remove them.
// The pointers are weak, so the table itself keeps no token in being.
struct Registry {
  SpinLock lock;
  std::unordered_map<const void*, std::weak_ptr<Token>> tokens;
  // A copy of tokens.size() that can be read without the lock. Each place that changes the table
  // must update it, or objectGone may skip an object that has a token.
  std::atomic<size_t> count{0};
};
Registry& registry() {
  static Registry* r = [] {
    auto* made = new Registry;  // never destroyed: objects may go away during exit
    made->tokens.reserve(4096);  // a walk makes and drops thousands of entries: no rehashing
    return made;
  }();
  return *r;
}

// Marks the token of a vanishing object as dead, so that handles still holding it can tell. The
// entry goes too: a new object at the same address then gets a fresh token, while old handles keep
// the dead one.
void objectGone(const void* key) {
  Registry& r = registry();
  // With no tokens in the table, an object going away costs one atomic read and no lock.
  if (r.count.load(std::memory_order_relaxed) == 0) return;
  TokenPtr t;  // let go after the lock: the last handle going takes the lock itself
  std::lock_guard<SpinLock> guard(r.lock);
  auto it = r.tokens.find(key);
  if (it == r.tokens.end()) return;
  // Null when the last handle is just being released on another thread; then nobody is left to
  // tell.
  t = it->second.lock();
  if (t) t->alive = false;
  r.tokens.erase(it);
  r.count = r.tokens.size();
}

// Undo managers that have a group open for the current run, with their liveness (a glyph's
// history goes away with the glyph).
std::map<VQUndoManager*, TokenPtr>& openGroups() {
  static std::map<VQUndoManager*, TokenPtr> groups;
  return groups;
}

// Ends the groups that willChange opened. A manager that has gone is skipped, as its pointer must
// not be used any more.
void closeRunGroups() {
  for (auto& [um, alive] : openGroups())
    if (alive->alive) um->endUndoGrouping();
  openGroups().clear();
}
}  // namespace

void installGoneHook() { VQObjectGone.store(&objectGone); }

// Returns the same token for an address as long as some handle holds it, so one change of alive
// reaches all its handles. Lookup and creation share one lock, so two threads cannot make two
// tokens for one object.
TokenPtr tokenFor(const void* key) {
  Registry& r = registry();
  std::lock_guard<SpinLock> guard(r.lock);
  std::weak_ptr<Token>& slot = r.tokens[key];
  if (TokenPtr t = slot.lock()) return t;
  auto t = std::make_shared<Token>();
  t->key = key;
  slot = t;
  r.count = r.tokens.size();
  return t;
}

// The table holds only objects scripts still see.
Token::~Token() {
  Registry& reg = registry();
  std::lock_guard<SpinLock> g(reg.lock);
  auto it = reg.tokens.find(key);
  // Between the last handle going and this lock, tokenFor may have put a new token under the same
  // key. Only an expired entry is this token's own to erase.
  if (it != reg.tokens.end() && it->second.expired()) reg.tokens.erase(it);
  reg.count = reg.tokens.size();
}

TokenPtr fontTokenOf(const VQFont* font) { return font ? tokenFor(keyOf(static_cast<const VQModelObject*>(font))) : nullptr; }

// Kept per thread, so that a check passed on the main thread says nothing about another one.
thread_local bool onMainThreadKnown = false;

void checkMainThread() {
  auto* app = QCoreApplication::instance();
  // Without an application object there is no main thread to compare with. The call passes but is
  // not remembered, so the check is made in earnest once an application exists.
  if (!app) return;
  if (QThread::currentThread() != app->thread())
    throw std::runtime_error("the font model can only be used on the main thread");
  onMainThreadKnown = true;
}

// To be called before a change. The first call for a manager during a script run opens an undo
// group, and later ones find it in openGroups and add nothing. Undo and redo open none, since they
// replay steps already recorded.
void willChange(VQUndoManager* um) {
  if (!um || !PythonEngine::instance().isRunningScript() || um->isUndoing() || um->isRedoing()) return;
  if (openGroups().emplace(um, tokenFor(um)).second) {
    // The static's initialiser runs once, so the hook is added a single time however many groups
    // and runs follow.
    static const bool registered = [] {
      PythonEngine::instance().addRunEndHook(closeRunGroups);
      return true;
    }();
    (void)registered;
    um->beginUndoGrouping();
  }
}

void registerUndo(VQUndoManager* um, const TokenPtr& alive, std::function<void()> action) {
  if (!um || !um->isUndoRegistrationEnabled()) return;
  // The action usually holds raw pointers, so it is skipped when its object has gone. A null token
  // means that there is nothing to watch, and the action runs.
  um->registerUndo([alive, action = std::move(action)] {
    if (!alive || alive->alive) action();
  });
}

void setDictUndoable(VQDictObject* o, VQUndoManager* um, const QVariantMap& dict) {
  const QVariantMap old = o->dict();
  // Setting an equal dictionary leaves no empty step in the undo history.
  if (old == dict) return;
  willChange(um);
  o->setDict(dict);
  // Undo comes back through this function, which records the opposite change in turn, and that
  // gives redo. With A replaced by B, undo sets A and records B.
  registerUndo(um, tokenFor(keyOf(o)), [o, um, old] { setDictUndoable(o, um, old); });
}

py::object toPython(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return py::none();
  switch (v.typeId()) {
    case QMetaType::Bool: return py::bool_(v.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return py::int_(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: return py::float_(v.toDouble());
    case QMetaType::QString: return str(v.toString());
    case QMetaType::QByteArray: {
      const QByteArray b = v.toByteArray();
      return py::bytes(b.constData(), size_t(b.size()));
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
      py::list out;
      for (const QVariant& x : v.toList()) out.append(toPython(x));
      return out;
    }
    case QMetaType::QVariantMap: {
      py::dict out;
      const QVariantMap m = v.toMap();
      for (auto it = m.cbegin(); it != m.cend(); ++it) out[str(it.key())] = toPython(it.value());
      return out;
    }
    default: return str(v.toString());
  }
}

QVariant fromPython(const py::handle& o) {
  if (o.is_none()) return {};
  // Must stand before the int test: Python's bool is a subclass of int, so True would otherwise be
  // stored as the number 1.
  if (py::isinstance<py::bool_>(o)) return o.cast<bool>();
  if (py::isinstance<py::int_>(o)) return QVariant(o.cast<long long>());
  if (py::isinstance<py::float_>(o)) return o.cast<double>();
  if (py::isinstance<py::str>(o)) return qstr(o.cast<std::string>());
  if (py::isinstance<py::bytes>(o)) {
    const std::string b = o.cast<std::string>();
    // The length is passed along, so bytes with zeros inside are kept whole.
    return QByteArray(b.data(), qsizetype(b.size()));
  }
  if (py::isinstance<py::dict>(o)) {
    QVariantMap m;
    // Keys are turned into text, so the keys 1 and "1" of one dictionary meet in one entry and the
    // later one stays.
    for (auto item : o.cast<py::dict>()) m.insert(qstr(py::str(item.first).cast<std::string>()), fromPython(item.second));
    return m;
  }
  // Tuples are stored as lists, and toPython gives them back as lists.
  if (py::isinstance<py::list>(o) || py::isinstance<py::tuple>(o)) {
    QVariantList l;
    for (auto x : o) l.append(fromPython(x));
    return l;
  }
  throw py::type_error("only None, numbers, text, bytes, lists and dictionaries can be stored here");
}

QPointF pointFrom(const py::handle& o) {
  double x = 0, y = 0;
  // Objects with x and y are read by name, but sequences go by index even if they have these
  // attributes too.
  if (py::hasattr(o, "x") && py::hasattr(o, "y") && !py::isinstance<py::sequence>(o)) {
    x = o.attr("x").cast<double>();
    y = o.attr("y").cast<double>();
  } else {
    // Text is a sequence as well, and "12" would pass the length test below, so it is refused
    // here.
    if (!py::isinstance<py::sequence>(o) || py::isinstance<py::str>(o)) throw py::type_error("a position is two numbers");
    py::sequence s = py::reinterpret_borrow<py::sequence>(o);
    if (py::len(s) != 2) throw py::value_error("a position has two numbers");
    try {
      x = s[0].cast<double>();
      y = s[1].cast<double>();
    } catch (const py::cast_error&) {
      throw py::type_error("a position is two numbers");
    }
  }
  // Applies to both forms: float("nan") and float("inf") are valid Python numbers but not
  // positions.
  if (!std::isfinite(x) || !std::isfinite(y)) throw py::value_error("a position must be finite");
  return {x, y};
}

}  // namespace morvane::python::bridge

#include "app/python/MorvaneBridgeProps.h"

namespace morvane::python::bridge {
// Closes one manager's group before the run ends. As its entry is removed, closeRunGroups will not
// end it a second time, and the next willChange opens a new group.
void endRunGroup(VQUndoManager* um) {
  auto it = openGroups().find(um);
  if (it == openGroups().end()) return;
  // Read before the erase, which invalidates the iterator and may release the token.
  const bool alive = it->second->alive;
  openGroups().erase(it);
  if (alive) um->endUndoGrouping();
}
}  // namespace morvane::python::bridge
