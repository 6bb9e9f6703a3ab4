/*
 * Answers each folder request with the next scripted choice, first in, first out, and keeps the
 * title of every request.
 */
#include "desktop/src/platform/fake_folder_dialog.hpp"

#include <utility>

namespace korvel::desktop {

void FakeFolderDialog::choose_folder(const std::string& title, std::function<void(Choice)> done) {
  Choice choice;
  {
    std::lock_guard lock(mutex_);
    titles_.push_back(title);
    // With an empty script, choice keeps its default kind, Cancelled.
    if (!script_.empty()) {
      choice = std::move(script_.front());
      script_.pop_front();
    }
  }
  // Runs after the lock is released: mutex_ is not recursive, so a callback that used this fake
  // again would lock it twice on one thread.
  done(std::move(choice));
}

void FakeFolderDialog::push_folder(std::filesystem::path folder) {
  std::lock_guard lock(mutex_);
  script_.push_back({Choice::Kind::Folder, std::move(folder), {}});
}

void FakeFolderDialog::push_cancel() {
  std::lock_guard lock(mutex_);
  script_.push_back({Choice::Kind::Cancelled, {}, {}});
}

void FakeFolderDialog::push_error(std::string text) {
  std::lock_guard lock(mutex_);
  script_.push_back({Choice::Kind::Error, {}, std::move(text)});
}

std::vector<std::string> FakeFolderDialog::titles() const {
  std::lock_guard lock(mutex_);
  return titles_;
}

}  // namespace korvel::desktop
