"""What scripts import from Foundation: the application object, class look-up by name, settings,
points, URLs, notifications and the few value classes older scripts use."""
import collections
import os
import subprocess

import MorvaneBridge

NSNotFound = 0x7FFFFFFFFFFFFFFF

NSClassFromString = MorvaneBridge.lookUpClass


def _sharedInstance():
    """A class method answering the class's one instance, made on first use (the shared
    controller, settings, notification centre and workspace)."""

    def shared(cls):
        if "_instance" not in cls.__dict__:
            cls._instance = cls()
        return cls._instance

    return classmethod(shared)


class NSObject:
    """Base class for script-made objects (observers, delegates)."""

    @classmethod
    def alloc(cls):
        return cls.__new__(cls)

    def init(self):
        return self

    @classmethod
    def new(cls):
        return cls()


class NSApplication:
    @staticmethod
    def sharedApplication():
        return MorvaneBridge.application()


NSApp = MorvaneBridge.application

NSPoint = collections.namedtuple("NSPoint", "x y")
NSSize = collections.namedtuple("NSSize", "width height")
NSRect = collections.namedtuple("NSRect", "origin size")


def NSMakePoint(x, y):
    return NSPoint(float(x), float(y))


def NSMakeSize(width, height):
    return NSSize(float(width), float(height))


def NSMakeRect(x, y, width, height):
    return NSRect(NSMakePoint(x, y), NSMakeSize(width, height))


class NSString(str):
    @classmethod
    def stringWithString_(cls, text):
        return cls(text)

    @classmethod
    def stringWithFormat_(cls, text, *args):
        return cls(text.replace("%@", "%s") % args if args else text)

    def length(self):
        return len(self)


class NSMutableArray(list):
    @classmethod
    def array(cls):
        return cls()

    @classmethod
    def alloc(cls):
        return cls()

    def init(self):
        return self

    def addObject_(self, item):
        self.append(item)

    def count(self):
        return len(self)

    def objectAtIndex_(self, index):
        return self[index]


class NSConcreteValue:
    """A boxed value; `pointValue()` answers a point when it holds one."""

    def __init__(self, value=None):
        self._value = value

    def pointValue(self):
        x, y = self._value
        return NSMakePoint(x, y)

    def value(self):
        return self._value


class NSUserDefaults:
    standardUserDefaults = _sharedInstance()

    def objectForKey_(self, key):
        return MorvaneBridge.defaultsObjectForKey(key)

    def setObject_forKey_(self, value, key):
        MorvaneBridge.setDefaultsObject(value, key)

    def removeObjectForKey_(self, key):
        MorvaneBridge.setDefaultsObject(None, key)

    def boolForKey_(self, key):
        return bool(self.objectForKey_(key))

    def integerForKey_(self, key):
        value = self.objectForKey_(key)
        try:
            return int(value)
        except (TypeError, ValueError):
            return 0


class NSURL:
    def __init__(self, text):
        self._text = text

    @classmethod
    def fileURLWithPath_(cls, path):
        return cls("file://" + os.path.abspath(path))

    @classmethod
    def URLWithString_(cls, text):
        return cls(text)

    def path(self):
        return self._text[7:] if self._text.startswith("file://") else self._text

    def absoluteString(self):
        return self._text

    def __str__(self):
        return self._text

    def __repr__(self):
        return "NSURL(%r)" % self._text


class NSNotificationCenter:
    """Notifications between scripts: observers are called with an object that answers `name()`
    and `object()`."""

    defaultCenter = _sharedInstance()

    def __init__(self):
        self._observers = []

    def addObserver_selector_name_object_(self, observer, selector, name, obj):
        self._observers.append((observer, selector, name, obj))

    def removeObserver_(self, observer):
        self._observers = [o for o in self._observers if o[0] is not observer]

    def postNotificationName_object_(self, name, obj):
        note = _Notification(name, obj)
        for observer, selector, wanted, sender in list(self._observers):
            if wanted not in (None, name) or (sender is not None and sender is not obj):
                continue
            getattr(observer, selector.replace(":", "_"))(note)


class _Notification:
    def __init__(self, name, obj):
        self._name, self._object = name, obj

    def name(self):
        return self._name

    def object(self):
        return self._object


class NSWorkspace:
    sharedWorkspace = _sharedInstance()

    def openFile_(self, path):
        """Opens the file with the desktop's handler; the path is one argument, never a command."""
        try:
            subprocess.Popen(["xdg-open", os.fspath(path)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return True
        except OSError:
            return False

    def openURL_(self, url):
        return self.openFile_(url.absoluteString() if isinstance(url, NSURL) else str(url))
