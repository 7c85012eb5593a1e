#include "core/plugin/VQToolPlugin.h"

#include <QCoreApplication>

VQToolPlugin::VQToolPlugin() = default;
VQToolPlugin::~VQToolPlugin() = default;

QIcon VQToolPlugin::toolBarIcon() const { return QIcon(); }

void VQToolPlugin::drawLayer(VQLayer*, QPointF, bool, const QVariantMap&) {}
void VQToolPlugin::drawMetricsForLayer(VQLayer*, QPointF, bool) {}

bool VQToolPlugin::respondsToSelector(std::string_view selector) const {
  return selector == "mouseUp:" || selector == "drawLayer:atPoint:asActive:attributes:" ||
         selector == "mouseDown:" || selector == "mouseDragged:" || selector == "setNextResponder:";
}

VQToolSelect::~VQToolSelect() = default;

QString VQToolSelect::title() const { return QCoreApplication::translate("VQToolSelect", "Select"); }
QString VQToolSelect::trigger() const { return QStringLiteral("v"); }
