"""What scripts import from AppKit: the application, documents and the Foundation names."""
import MorvaneBridge
from Foundation import *  # noqa: F401,F403
from Foundation import NSApplication, NSObject, _sharedInstance  # noqa: F401


class NSDocumentController:
    """The open font documents, front first."""

    sharedDocumentController = _sharedInstance()

    def documents(self):
        return MorvaneBridge.application().fontDocuments()

    def currentDocument(self):
        return MorvaneBridge.application().currentFontDocument()



