#pragma once
// Window layouts by name, looked up in the bundle of the class that owns them. Layouts are code
// here: a library registers a builder under a layout's name when it loads (the registry records
// which bundle was loading), and loadNibNamed finds it only when the owner's class comes from that
// same bundle.
#include "platform/Error.h"
#include "platform/Object.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class NSBundle_NibLoading {
 public:
  // Builds the layout for `owner`; appends its top-level objects; false when it cannot.
  using Builder = std::function<bool(platform::Object* owner, QList<QObject*>* topLevelObjects)>;

  // Registers a layout of the library being loaded. Returns true so it can initialise a static.
  static bool registerNib(const QString& name, Builder builder);
  // The layout's top-level objects (the caller owns them), or no value with *error filled:
  // "Error loading nib for Class: %@" when the owner's bundle has no such layout, "Error
  // instantiating nib for Class: %@" when it cannot be built (both VQMorvaneDomain, code 1).
  static std::optional<QList<QObject*>> loadNibNamed(const QString& name, platform::Object* owner,
                                                     platform::Error* error = nullptr);
};
