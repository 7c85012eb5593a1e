#pragma once
// Filters named by an instance's "PreFilter" and "Filter" custom parameters, run on the font being
// exported. A parameter's first field names the filter: the name of a loaded filter bundle (the
// host lists them at launch), never any other class.
#include <QString>
#include <memory>

#include "platform/Error.h"

class MorvaneFilter;
class VQFont;
class VQInstance;

namespace vq::filters {
// The filter that answers a parameter's first field (a bundle's name); the host registers the
// first filter of each loaded filter bundle. A name registered again is replaced.
void registerExportFilter(const QString& name, std::shared_ptr<MorvaneFilter> filter);
void unregisterExportFilter(const QString& name);
std::shared_ptr<MorvaneFilter> exportFilterNamed(const QString& name);
// Runs every enabled custom parameter `key` of the instance, in order: its text split at ";" is
// handed to the named filter's processFont. False with *error naming the filter when no loaded
// filter bundle has that name (a filter that cannot take parameters is skipped).
bool applyFilter(VQFont* font, const VQInstance* instance, const QString& key, platform::Error* error);
}  // namespace vq::filters
