/*
 * Lets objects announce changes by key and ties named bindings to a key path on such an object. A
 * change travels from didChangeValueForKey to the observer that Binding::onChange registered, and
 * from there to Bindable::boundValueDidChange, which can fetch the value with Binding::read.
 * Binding::write takes the other way, through the reverse transformer to setValueForKeyPath. A
 * Binding owns its observer token, so destroying or replacing it ends the notifications.
 */
#include "platform/Binding.h"

#include <algorithm>

namespace platform {

namespace {
// A type of its own, so a marker inside a QVariant cannot be confused with an ordinary int value.
struct MarkerValue {
  int marker = 0;
  bool operator==(const MarkerValue&) const = default;
};
TransformerLookup& lookup() {
  static TransformerLookup l;
  return l;
}
}  // namespace
}  // namespace platform

// The macro specialises a Qt template and must stand at global scope, which is why the namespace
// is closed and reopened around it.
Q_DECLARE_METATYPE(platform::MarkerValue)

namespace platform {

QVariant selectionMarker(SelectionMarker marker) { return QVariant::fromValue(MarkerValue{int(marker)}); }

bool isSelectionMarker(const QVariant& value, SelectionMarker* marker) {
  // Compares the exact type without conversion. On false, *marker is left untouched; a null marker
  // just asks the question.
  if (value.metaType() != QMetaType::fromType<MarkerValue>()) return false;
  if (marker) *marker = SelectionMarker(value.value<MarkerValue>().marker);
  return true;
}

KeyValueObservable::KeyValueObservable() : observers_(std::make_shared<std::vector<Entry>>()) {}
KeyValueObservable::~KeyValueObservable() = default;

QVariant KeyValueObservable::valueForKey(const QString&) const { return {}; }
void KeyValueObservable::setValueForKey(const QVariant&, const QString&) {}

// Resolves one key at a time: "a.b.c" reads "a" here, then asks the object found there for "b.c".
// If a step does not hold a KeyValueObservable pointer, the result is an invalid QVariant.
QVariant KeyValueObservable::valueForKeyPath(const QString& keyPath) const {
  const qsizetype dot = keyPath.indexOf(QLatin1Char('.'));
  if (dot < 0) return valueForKey(keyPath);
  const QVariant head = valueForKey(keyPath.left(dot));
  auto* next = head.value<KeyValueObservable*>();
  return next ? next->valueForKeyPath(keyPath.mid(dot + 1)) : QVariant();
}

void KeyValueObservable::setValueForKeyPath(const QVariant& value, const QString& keyPath) {
  const qsizetype dot = keyPath.indexOf(QLatin1Char('.'));
  if (dot < 0) return setValueForKey(value, keyPath);
  auto* next = valueForKey(keyPath.left(dot)).value<KeyValueObservable*>();
  // A path that breaks off before its last key drops the value silently.
  if (next) next->setValueForKeyPath(value, keyPath.mid(dot + 1));
}

int KeyValueObservable::addObserver(const QString& key, Observer observer) {
  const int token = nextToken_++;
  observers_->push_back({token, key, std::move(observer)});
  return token;
}

void KeyValueObservable::removeObserver(int token) {
  auto& v = *observers_;
  v.erase(std::remove_if(v.begin(), v.end(), [token](const Entry& e) { return e.token == token; }), v.end());
}

void KeyValueObservable::willChangeValueForKey(const QString& key) { ++pending_[key]; }

void KeyValueObservable::didChangeValueForKey(const QString& key) {
  // Counts nested changes: two announcements and one completion leave 1 pending. Observers are
  // still called on each completion, even with a count left or without a matching willChange.
  if (auto it = pending_.find(key); it != pending_.end() && --it->second <= 0) pending_.erase(it);
  // Observers may remove themselves (or others) while hearing the change.
  auto keep = observers_;
  // Iterates over a copy, because adding or removing observers would invalidate iterators into the
  // live list. The shared pointer above keeps that list alive even if an observer destroys this
  // object.
  std::vector<Entry> snapshot = *keep;
  for (const Entry& e : snapshot) {
    if (e.key != key) continue;
    // Checked against the live list just before the call, so an observer removed earlier in this
    // round is not called. One added during the round is not in the copy and first hears the next
    // change.
    const bool stillThere = std::any_of(keep->begin(), keep->end(), [&](const Entry& x) { return x.token == e.token; });
    if (stillThere && e.observer) e.observer(key);
  }
}

int KeyValueObservable::pendingChanges(const QString& key) const {
  auto it = pending_.find(key);
  return it == pending_.end() ? 0 : it->second;
}

void setValueTransformerLookup(TransformerLookup l) { lookup() = std::move(l); }

Binding::Binding(KeyValueObservable* object, QString keyPath, QString transformerName)
    : object_(object), keyPath_(std::move(keyPath)), transformer_(std::move(transformerName)) {}

Binding::~Binding() { unbind(); }

// Takes the token along and leaves 0 behind, so destroying the moved-from binding does not remove
// the observer. The observer's callback does not refer to the Binding, so it survives the move.
Binding::Binding(Binding&& o) noexcept
    : object_(std::exchange(o.object_, nullptr)), keyPath_(std::move(o.keyPath_)),
      transformer_(std::move(o.transformer_)), token_(std::exchange(o.token_, 0)) {}

Binding& Binding::operator=(Binding&& o) noexcept {
  if (this != &o) {
    // Drops the observer of the old binding first; once its token is overwritten, it could no
    // longer be removed.
    unbind();
    object_ = std::exchange(o.object_, nullptr);
    keyPath_ = std::move(o.keyPath_);
    transformer_ = std::move(o.transformer_);
    token_ = std::exchange(o.token_, 0);
  }
  return *this;
}

QVariant Binding::read() const {
  if (!object_) return {};
  QVariant v = object_->valueForKeyPath(keyPath_);
  // Selection markers bypass the transformer and reach the caller unchanged. The false passed to
  // the lookup means forward; if it declines, the raw value is returned.
  if (!transformer_.isEmpty() && lookup() && !isSelectionMarker(v)) {
    QVariant out;
    if (lookup()(transformer_, v, false, &out)) return out;
  }
  return v;
}

void Binding::write(const QVariant& value) const {
  if (!object_) return;
  QVariant v = value;
  if (!transformer_.isEmpty() && lookup()) {
    QVariant out;
    // The true asks for the reverse direction. If the lookup declines, the value is written as
    // given.
    if (lookup()(transformer_, value, true, &out)) v = out;
  }
  object_->setValueForKeyPath(v, keyPath_);
}

void Binding::onChange(std::function<void()> changed) {
  if (!object_) return;
  // A binding holds one observer at most, so a second onChange replaces the first.
  if (token_) object_->removeObserver(token_);
  // Changes of the first key of a path are what the bound object announces.
  const QString key = keyPath_.section(QLatin1Char('.'), 0, 0);
  // For the path "selection.name" this listens to "selection" on the bound object; a change
  // announced by the inner object alone is not heard.
  token_ = object_->addObserver(key, [changed](const QString&) {
    if (changed) changed();
  });
}

void Binding::unbind() {
  // Removal needs both object and token, so it comes before they are cleared. A second call finds
  // null and does nothing.
  if (object_ && token_) object_->removeObserver(token_);
  object_ = nullptr;
  token_ = 0;
}

Bindable::~Bindable() = default;

void Bindable::bind(const QString& binding, KeyValueObservable* object, const QString& keyPath,
                    const QString& transformerName) {
  Binding b(object, keyPath, transformerName);
  // The callback captures the binding's name rather than the local b, which is moved into the map
  // next. Binding a name again drops its old observer in that move assignment.
  b.onChange([this, binding] { boundValueDidChange(binding); });
  bindings_[binding] = std::move(b);
  // Called once by hand, so the current value is taken over without waiting for a first change.
  boundValueDidChange(binding);
}

// Erasing runs the Binding's destructor, which removes the observer; boundValueDidChange is not
// called.
void Bindable::unbind(const QString& binding) { bindings_.erase(binding); }

const Binding* Bindable::bindingNamed(const QString& binding) const {
  auto it = bindings_.find(binding);
  return it == bindings_.end() ? nullptr : &it->second;
}

// Lists the names bound at the moment; a name disappears after unbind.
QStringList Bindable::exposedBindings() const {
  QStringList names;
  for (const auto& [name, b] : bindings_) names << name;
  return names;
}

}  // namespace platform
