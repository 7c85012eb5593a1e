// Out-of-line destructors: they anchor each protocol's type information in MorvaneCore, so that a
// dynamic_cast in the application recognises a class defined in a plug-in's library.
#include "core/plugin/MorvaneFileFormat.h"
#include "core/plugin/MorvaneFilter.h"
#include "core/plugin/MorvanePalette.h"
#include "core/plugin/MorvanePlugin.h"
#include "core/plugin/MorvaneReporter.h"
#include "core/plugin/MorvaneTool.h"
#include "core/plugin/VQHostProtocols.h"

MorvanePlugin::~MorvanePlugin() = default;
MorvaneFileFormat::~MorvaneFileFormat() = default;
MorvaneToolEvent::~MorvaneToolEvent() = default;
MorvaneToolDraw::~MorvaneToolDraw() = default;
MorvanePalette::~MorvanePalette() = default;
MorvaneFilter::~MorvaneFilter() = default;
MorvaneReporter::~MorvaneReporter() = default;

VQGlyphViewControllerProtocol::~VQGlyphViewControllerProtocol() = default;
VQWindowControllerProtocol::~VQWindowControllerProtocol() = default;
