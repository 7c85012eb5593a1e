"""The scripting module: the application as `Morvane` and the model's classes."""
import MorvaneBridge
from MorvaneBridge import Font as VQFont, Glyph as VQGlyph, Layer as VQLayer, Path as VQPath, Node as VQNode

Morvane = MorvaneBridge.application()

__all__ = ["Morvane", "VQFont", "VQGlyph", "VQLayer", "VQPath", "VQNode"]
