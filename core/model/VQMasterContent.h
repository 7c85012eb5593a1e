#pragma once
// Masters with their content: the layers of every glyph that belong to the master (its own and
// the extra layers tied to it) and its kerning. Adding, removing and copying masters is one step
// each in the font's history; a removed master is kept by that step and put back in its place.
#include <QString>
#include <functional>
#include <memory>

class VQFont;
class VQFontMaster;

struct VQTakenMaster;

// Removes the master with that id and its content; null when the font has no such master.
std::shared_ptr<VQTakenMaster> VQTakeMasterWithContent(VQFont& font, const QString& id);
// Puts a taken master back at the index it had.
void VQPutBackMaster(VQFont& font, const std::shared_ptr<VQTakenMaster>& taken);

// Adds the master (appended) and records the step; `fill` runs after it is added (layers,
// kerning) inside the same step. Answers the added master.
VQFontMaster* VQAddMasterRecorded(VQFont& font, std::unique_ptr<VQFontMaster> master,
                                  const std::function<void(VQFontMaster*)>& fill, const QString& actionName);
// Removes the master and its content as one step; false when the font has no such master.
bool VQRemoveMasterRecorded(VQFont& font, const QString& id, const QString& actionName);
// Copies the layers and kerning of one master to another id of the same font (replacing what the
// target had).
void VQCopyMasterContent(VQFont& font, const QString& sourceId, const QString& targetId);
