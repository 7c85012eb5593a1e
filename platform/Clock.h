#pragma once
// Time for animations and timers. Normally the monotonic clock and Qt timers; a test installs a
// clock of its own, and then timers fire only when the test advances it, in order of their due
// times, on the calling thread.
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace platform {

class Clock {
 public:
  // Seconds since an arbitrary start.
  static double now();
  // Installs the test clock at 0; timers scheduled afterwards wait for advance().
  static void installTestClock();
  static void removeTestClock();
  static bool hasTestClock();
  // Moves the test clock on, firing every timer that falls due on the way.
  static void advance(double seconds);
};

// A timer on the main thread. Invalidated when dropped.
class Timer {
 public:
  using Callback = std::function<void(Timer&)>;
  static std::shared_ptr<Timer> scheduled(double interval, bool repeats, Callback callback);
  ~Timer();
  void invalidate();
  bool isValid() const { return valid_; }
  double interval() const { return interval_; }

  // Internal: fires once; reschedules a repeating timer.
  void fire();
  Timer(double interval, bool repeats, Callback callback);

 private:
  double interval_;
  bool repeats_;
  Callback callback_;
  bool valid_ = true;
  double due_ = 0;
  std::unique_ptr<QObject> qtTimer_;
  friend class Clock;
};

// A progress over a duration with an ease-in-out or linear curve, read from the clock.
class Animation {
 public:
  enum class Curve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };
  Animation(double duration, Curve curve);
  void startAnimation();
  void stopAnimation();
  bool isAnimating() const;
  // 0 to 1 along the curve; 1 once the duration has passed.
  double currentProgress() const;
  double currentValue() const { return currentProgress(); }
  double duration() const { return duration_; }

 private:
  double duration_;
  Curve curve_;
  double start_ = -1;
  bool running_ = false;
};

}  // namespace platform
