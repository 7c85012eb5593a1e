# AppKit's names scripts import; the application object lives in Foundation.
from Foundation import *  # noqa: F401,F403
