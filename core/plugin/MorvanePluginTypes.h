#pragma once
// What the plug-in protocols mention from other layers. Only declared here: the model classes are
// the core's own, the views and controllers the application's; plug-ins see them through pointers.
//
// A plug-in class registers itself with MORVANE_REGISTER_CLASS. To check a class against its
// protocol the host makes one instance at launch and drops it, so constructors should stay
// light: set-up belongs in loadPlugin (or willActivate, setWindowController...).
#include <QList>
#include <QPointF>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtGlobal>
#include <memory>

#include "platform/Error.h"
#include "platform/Object.h"

class QIcon;
class QObject;
class QWidget;

namespace platform {
class Event;
class Menu;
class ViewController;
}  // namespace platform

class VQFont;
class VQGlyph;
class VQLayer;
class VQWindowControllerProtocol;
class VQGlyphViewControllerProtocol;
