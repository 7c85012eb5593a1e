#pragma once
// What assistive tools see of a tab bar: a group whose children are one button per visible tab,
// named by the tab's title; the selected tab reports focus; pressing a button selects its tab.
class QAccessibleInterface;
class QObject;
class QString;

namespace VQTabBarAccessibility {
// Installed once by the first tab bar; harmless to call again.
void install();
QAccessibleInterface* factory(const QString& className, QObject* object);
}  // namespace VQTabBarAccessibility
