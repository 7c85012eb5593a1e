#include "core/VQCallbackHandler.h"

#include <algorithm>

VQCallbackHandler& VQCallbackHandler::sharedHandler() {
  static VQCallbackHandler handler;
  return handler;
}

void VQCallbackHandler::setReporterInstances(ReporterInstances instances) {
  std::lock_guard<std::mutex> lock(mutex_);
  reporterInstances_ = std::move(instances);
}

VQCallbackHandler::ReporterInstances VQCallbackHandler::reporterInstances() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reporterInstances_;
}

void VQCallbackHandler::resetActiveReporters() {
  auto& h = sharedHandler();
  std::lock_guard<std::mutex> lock(h.mutex_);
  h.activeReporters_.clear();
}

VQCallbackHandler::ObjectList VQCallbackHandler::activeReporters() {
  auto& h = sharedHandler();
  std::lock_guard<std::mutex> lock(h.mutex_);
  return h.activeReporters_;
}

void VQCallbackHandler::activateReporter(const std::shared_ptr<platform::Object>& reporter) {
  if (!reporter) return;
  auto& h = sharedHandler();
  std::lock_guard<std::mutex> lock(h.mutex_);
  if (std::find(h.activeReporters_.begin(), h.activeReporters_.end(), reporter) == h.activeReporters_.end())
    h.activeReporters_.push_back(reporter);
}

void VQCallbackHandler::deactivateReporter(const platform::Object* reporter) {
  auto& h = sharedHandler();
  std::lock_guard<std::mutex> lock(h.mutex_);
  auto& list = h.activeReporters_;
  list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& r) { return r.get() == reporter; }),
             list.end());
}

void VQCallbackHandler::registerFontChecker(const std::shared_ptr<platform::Object>& checker) {
  if (!checker) return;
  auto& h = sharedHandler();
  std::lock_guard<std::mutex> lock(h.mutex_);
  h.fontCheckers_.push_back(checker);
}

VQCallbackHandler::ObjectList VQCallbackHandler::fontCheckers() {
  auto& h = sharedHandler();
  std::lock_guard<std::mutex> lock(h.mutex_);
  return h.fontCheckers_;
}

QMap<QString, VQCallbackHandler::ObjectList> VQCallbackHandler::activeCallbacks() {
  auto& h = sharedHandler();
  std::lock_guard<std::mutex> lock(h.mutex_);
  return h.callbacks_;
}

VQCallbackHandler::ObjectList VQCallbackHandler::callbacksForType(const QString& operation) {
  auto& h = sharedHandler();
  std::lock_guard<std::mutex> lock(h.mutex_);
  return h.callbacks_.value(operation);
}

void VQCallbackHandler::addCallback(const std::shared_ptr<platform::Object>& callback, const QString& operation) {
  if (!callback || operation.isEmpty()) return;
  auto& h = sharedHandler();
  std::lock_guard<std::mutex> lock(h.mutex_);
  ObjectList& list = h.callbacks_[operation];
  if (std::find(list.begin(), list.end(), callback) == list.end()) list.push_back(callback);
}

void VQCallbackHandler::removeCallback(const platform::Object* callback, const QString& operation) {
  auto& h = sharedHandler();
  std::lock_guard<std::mutex> lock(h.mutex_);
  auto it = h.callbacks_.find(operation);
  if (it == h.callbacks_.end()) return;
  it->erase(std::remove_if(it->begin(), it->end(), [&](const auto& c) { return c.get() == callback; }), it->end());
  if (it->empty()) h.callbacks_.erase(it);
}
