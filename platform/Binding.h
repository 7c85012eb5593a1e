#pragma once
// Key-value access and explicit bindings. An object that others bind to derives from
// KeyValueObservable: it answers valueForKey, accepts setValueForKey, and announces changes by key
// (will change, did change). A Binding joins a control's binding name ("contentArray",
// "selectionIndex", "value") to a key path of such an object, through an optional named value
// transformer; the control reads, writes back and hears changes through it. Selections of several
// objects answer one of the selection markers instead of a value.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace platform {

enum class SelectionMarker { NoSelection = 1, MultipleValues = 2, NotApplicable = 3 };
QVariant selectionMarker(SelectionMarker marker);
// Whether the value is one of the markers; *marker receives which.
bool isSelectionMarker(const QVariant& value, SelectionMarker* marker = nullptr);

class KeyValueObservable {
 public:
  using Observer = std::function<void(const QString& key)>;
  KeyValueObservable();
  virtual ~KeyValueObservable();
  KeyValueObservable(const KeyValueObservable&) = delete;
  KeyValueObservable& operator=(const KeyValueObservable&) = delete;

  virtual QVariant valueForKey(const QString& key) const;
  virtual void setValueForKey(const QVariant& value, const QString& key);
  // Dotted paths walk through values that hold a KeyValueObservable*.
  QVariant valueForKeyPath(const QString& keyPath) const;
  void setValueForKeyPath(const QVariant& value, const QString& keyPath);

  // Observers hear did-change of one key; the token removes them.
  int addObserver(const QString& key, Observer observer);
  void removeObserver(int token);
  void willChangeValueForKey(const QString& key);
  void didChangeValueForKey(const QString& key);
  // How many will-change announcements are open for the key (tests check pairs).
  int pendingChanges(const QString& key) const;

 private:
  struct Entry {
    int token;
    QString key;
    Observer observer;
  };
  std::shared_ptr<std::vector<Entry>> observers_;
  std::map<QString, int> pending_;
  int nextToken_ = 1;
};

// A value transformer by name; the registry lives with the value transformers. A binding without
// a registry answer passes values through.
using TransformerLookup = std::function<bool(const QString& name, const QVariant& in, bool reverse, QVariant* out)>;
void setValueTransformerLookup(TransformerLookup lookup);

class Binding {
 public:
  Binding() = default;
  Binding(KeyValueObservable* object, QString keyPath, QString transformerName = {});
  ~Binding();
  Binding(Binding&& other) noexcept;
  Binding& operator=(Binding&& other) noexcept;
  bool isBound() const { return object_ != nullptr; }
  KeyValueObservable* object() const { return object_; }
  const QString& keyPath() const { return keyPath_; }

  QVariant read() const;
  void write(const QVariant& value) const;
  // Called after the last key of the path changes.
  void onChange(std::function<void()> changed);
  void unbind();

 private:
  KeyValueObservable* object_ = nullptr;
  QString keyPath_;
  QString transformer_;
  int token_ = 0;
};

// A control's bindings by name ("contentArray", "selectionIndex").
class Bindable {
 public:
  virtual ~Bindable();
  virtual void bind(const QString& binding, KeyValueObservable* object, const QString& keyPath,
                    const QString& transformerName = {});
  virtual void unbind(const QString& binding);
  const Binding* bindingNamed(const QString& binding) const;
  QStringList exposedBindings() const;
  // The bound value changed; controls refresh themselves here.
  virtual void boundValueDidChange(const QString& binding) { (void)binding; }

 private:
  std::map<QString, Binding> bindings_;
};

}  // namespace platform

Q_DECLARE_METATYPE(platform::KeyValueObservable*)
