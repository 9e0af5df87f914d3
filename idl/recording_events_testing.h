#pragma once

// Test helper: an IZServerEvents sink that writes down every event it
// receives, in order, as one text each: the event's name and its
// arguments, separated by spaces; a Variant as its elements, each a number
// or a text ("DisConnect 7 2 0 1 5 0 0 0 7"). Thread-safe.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "idl/izserver_events.h"
#include "idl/parameter_list.h"

namespace ZorasvcLib::testing {

class RecordingZServerEvents : public IZServerEvents {
 public:
  std::vector<std::string> Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  size_t Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.size();
  }

#define ZSERVER_EVENT(NAME, DISPID, USE, ...) \
  void NAME IDL_PARAMETERS(__VA_ARGS__) override { Record(#NAME __VA_OPT__(, ) IDL_ARGUMENTS(__VA_ARGS__)); }
#include "idl/zserver_events.def"
#undef ZSERVER_EVENT

 private:
  static std::string Text(const std::string& value) { return value; }
  static std::string Text(const Variant& value) {
    if (value.type() == Variant::Type::kString) return value.AsString();
    if (value.type() != Variant::Type::kArray) return value.IsEmpty() ? "null" : std::to_string(value.AsInteger());
    std::string text;
    for (const Variant& element : value.AsArray()) text += (text.empty() ? "" : " ") + Text(element);
    return text;
  }
  template <typename T>
  static std::string Text(T value) {
    return std::to_string(value);
  }

  template <typename... T>
  void Record(const char* name, const T&... values) {
    std::string text = name;
    ((text += " " + Text(values)), ...);
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(text));
  }

  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

}  // namespace ZorasvcLib::testing
