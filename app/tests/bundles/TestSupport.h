#pragma once
// What the test bundles share: a way to tell the test that a hook ran (counters on the
// application object, which the test reads back).
#include <QCoreApplication>
#include <QVariant>

inline void countCall(const char* what) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app) app->setProperty(what, app->property(what).toInt() + 1);
}
