# What scripts import from Foundation: the application object and the few names the run prefix
# and older scripts use.
import MorvaneBridge


class NSApplication:
    @staticmethod
    def sharedApplication():
        return MorvaneBridge.application()


NSApp = MorvaneBridge.application
