#include "app/window/VQTabViewController.h"

#include <QCursor>

#include "app/window/VQStandInTabs.h"
#include "platform/ClassRegistry.h"

VQTabViewController::~VQTabViewController() = default;
VQFontViewControllerBase::~VQFontViewControllerBase() = default;
VQEditViewControllerBase::~VQEditViewControllerBase() = default;
VQGlyphEditViewBase::~VQGlyphEditViewBase() = default;

QPointF VQGlyphEditViewBase::getLocation(const platform::Event& event) const {
  return convertFromWidget(event.locationInWindow());
}

void VQGlyphEditViewBase::setCursor(const QCursor& cursor) { QWidget::setCursor(cursor); }

// Names the two selection messages here because the protocol's own answer is asked only for the
// rest.
bool VQTabViewController::respondsToSelector(std::string_view selector) const {
  return selector == "didGetSelected" || selector == "didUnselect" ||
         VQGlyphViewControllerProtocol::respondsToSelector(selector);
}

namespace {
template <class Base, class StandIn>
std::shared_ptr<Base> make(const char* name) {
  // The real tab when its class is registered; the stand-in until then.
  if (auto t = platform::ClassRegistry::shared().createAs<Base>(QString::fromLatin1(name))) {
    t->setClassName(QString::fromLatin1(name));
    return t;
  }
  auto t = std::make_shared<StandIn>();
  t->setClassName(QString::fromLatin1(name));
  return t;
}
}  // namespace

std::shared_ptr<VQFontViewControllerBase> makeFontViewController() {
  return make<VQFontViewControllerBase, VQStandInFontViewController>(kFontViewControllerClass);
}

std::shared_ptr<VQEditViewControllerBase> makeEditViewController() {
  return make<VQEditViewControllerBase, VQStandInEditViewController>(kEditViewControllerClass);
}
