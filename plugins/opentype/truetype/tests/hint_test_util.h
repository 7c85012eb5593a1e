#pragma once
// Hints for the TrueType instruction tests, as documents keep them.
#include <QString>
#include <QVariantMap>
#include <memory>

#include "core/model/VQModel.h"

namespace truetypetest {

// A hint of a kind with its outline references ("{path, node}" or "{point}") and further entries.
inline void addHint(VQLayer* l, int type, bool horizontal, const QString& origin, const QString& target = {},
                    QVariantMap more = {}) {
  auto h = std::make_unique<VQHint>();
  more["origin"] = origin;
  if (!target.isEmpty()) more["target"] = target;
  if (horizontal) more["horizontal"] = 1;
  h->setDict(more);
  h->setType(type);
  l->addHint(std::move(h));
}

}  // namespace truetypetest
