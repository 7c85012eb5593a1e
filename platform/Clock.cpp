#include "platform/Clock.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <vector>

namespace platform {

namespace {
struct TestClockState {
  bool installed = false;
  double now = 0;
  std::vector<std::weak_ptr<Timer>> timers;
};
TestClockState& testClock() {
  static TestClockState s;
  return s;
}
QElapsedTimer& monotonic() {
  static QElapsedTimer t = [] {
    QElapsedTimer e;
    e.start();
    return e;
  }();
  return t;
}
}  // namespace

double Clock::now() {
  if (testClock().installed) return testClock().now;
  return double(monotonic().nsecsElapsed()) / 1e9;
}

void Clock::installTestClock() {
  testClock() = TestClockState{};
  testClock().installed = true;
}

void Clock::removeTestClock() { testClock() = TestClockState{}; }

bool Clock::hasTestClock() { return testClock().installed; }

void Clock::advance(double seconds) {
  TestClockState& s = testClock();
  if (!s.installed) return;
  const double end = s.now + seconds;
  for (;;) {
    // The earliest valid timer due by the end.
    std::shared_ptr<Timer> next;
    for (auto& w : s.timers)
      if (auto t = w.lock(); t && t->valid_ && t->due_ <= end && (!next || t->due_ < next->due_)) next = t;
    if (!next) break;
    s.now = std::max(s.now, next->due_);
    next->fire();
    s.timers.erase(std::remove_if(s.timers.begin(), s.timers.end(), [](const std::weak_ptr<Timer>& w) {
                     auto t = w.lock();
                     return !t || !t->valid_;
                   }),
                   s.timers.end());
  }
  s.now = end;
}

Timer::Timer(double interval, bool repeats, Callback callback)
    : interval_(std::max(interval, 0.0)), repeats_(repeats), callback_(std::move(callback)) {}

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Callback callback) {
  auto t = std::make_shared<Timer>(interval, repeats, std::move(callback));
  if (Clock::hasTestClock()) {
    // A zero-interval repeating timer would fire forever within one advance.
    t->due_ = Clock::now() + std::max(t->interval_, repeats ? 1e-6 : 0.0);
    testClock().timers.push_back(t);
  } else {
    auto* q = new QTimer;
    q->setInterval(int(std::lround(t->interval_ * 1000)));
    q->setSingleShot(!repeats);
    q->setTimerType(Qt::PreciseTimer);
    std::weak_ptr<Timer> weak = t;
    QObject::connect(q, &QTimer::timeout, [weak] {
      if (auto self = weak.lock()) self->fire();
    });
    q->start();
    t->qtTimer_.reset(q);
  }
  return t;
}

Timer::~Timer() = default;

void Timer::invalidate() {
  valid_ = false;
  if (qtTimer_) static_cast<QTimer*>(qtTimer_.get())->stop();
}

void Timer::fire() {
  if (!valid_) return;
  if (!repeats_) valid_ = false;
  else due_ += std::max(interval_, 1e-6);
  Callback cb = callback_;  // the callback may drop the last reference
  if (cb) cb(*this);
}

Animation::Animation(double duration, Curve curve) : duration_(duration), curve_(curve) {}

void Animation::startAnimation() {
  start_ = Clock::now();
  running_ = true;
}

void Animation::stopAnimation() { running_ = false; }

bool Animation::isAnimating() const { return running_ && (duration_ <= 0 ? false : Clock::now() - start_ < duration_); }

double Animation::currentProgress() const {
  if (start_ < 0) return 0;
  if (duration_ <= 0) return 1;
  const double t = std::clamp((Clock::now() - start_) / duration_, 0.0, 1.0);
  switch (curve_) {
    case Curve::EaseInOut: return t * t * (3 - 2 * t);
    case Curve::EaseIn: return t * t;
    case Curve::EaseOut: return t * (2 - t);
    case Curve::Linear: return t;
  }
  return t;
}

}  // namespace platform
