/*
 * Stands in for the window host by keeping a set of window labels and a text log of the calls made
 * on it. Opening adds a label, while hiding or showing leaves the set alone, so labels says which
 * windows exist and not which are visible.
 */
#pragma once
// A window host that records every operation in order, for the menu, tray and deep-link tests.
#include <set>
#include <string>
#include <vector>

#include "desktop/app/lifecycle.hpp"

namespace korvel::desktop::testing {

class RecordingWindows : public WindowHost {
 public:
  RecordingWindows() : labels{"main"} {}

  bool hide_window(const std::string& label) override { return record("hide " + label, label); }
  bool has_window(const std::string& label) const override { return labels.contains(label); }
  bool unminimize_window(const std::string& label) override { return record("unminimize " + label, label); }
  // With show_works off, the call is still logged but reports failure, even for a window that
  // exists.
  bool show_window(const std::string& label) override { return record("show " + label, label) && show_works; }
  bool focus_window(const std::string& label) override { return record("focus " + label, label); }
  bool open_window(const context::WindowConfig& config) override {
    calls.push_back("open " + config.label + " " + config.url);
    opened.push_back(config);
    labels.insert(config.label);
    return true;
  }

  std::set<std::string> labels;
  std::vector<std::string> calls;
  std::vector<context::WindowConfig> opened;
  bool show_works = true;

 private:
  // Logs before looking up the label, so hiding a missing "x" leaves "hide x" in calls and returns
  // false.
  bool record(std::string call, const std::string& label) {
    calls.push_back(std::move(call));
    return labels.contains(label);
  }
};

}  // namespace korvel::desktop::testing
