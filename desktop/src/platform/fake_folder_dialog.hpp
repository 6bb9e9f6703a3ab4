#pragma once
// The folder picker for tests: answers with scripted choices (cancel when none is left) and
// records the titles it was shown with.
#include <deque>
#include <mutex>
#include <vector>

#include "desktop/src/platform/folder_dialog.hpp"

namespace korvel::desktop {

class FakeFolderDialog : public FolderDialog {
 public:
  // Answers at once, inside the call (which the shell makes on its main thread).
  void choose_folder(const std::string& title, std::function<void(Choice)> done) override;

  void push_folder(std::filesystem::path folder);
  void push_cancel();
  void push_error(std::string text);
  std::vector<std::string> titles() const;

 private:
  // Commands may call the fake from worker threads while the test scripts and reads it: every member
  // below is guarded by mutex_.
  mutable std::mutex mutex_;
  std::deque<Choice> script_;
  std::vector<std::string> titles_;
};

}  // namespace korvel::desktop
