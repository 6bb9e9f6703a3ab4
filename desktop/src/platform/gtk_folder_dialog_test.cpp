// The GTK folder picker on a real display (the test program runs under Xvfb): the dialog shows
// with its title, and both of its answers reach the callback on the main thread.
#include "desktop/src/platform/gtk_folder_dialog.hpp"
#include "testsupport/temp_dir.hpp"

#include <gtest/gtest.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace korvel::desktop {
namespace {

// The file chooser window that the native dialog falls back to without a portal, once it shows.
GtkWidget* find_chooser() {
  for (int i = 0; i < 20000; ++i) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* it = windows; it != nullptr; it = it->next) {
      if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data))) {
        found = GTK_WIDGET(it->data);
      }
    }
    g_list_free(windows);
    if (found != nullptr) return found;
    g_usleep(1000);
  }
  return nullptr;
}

std::optional<FolderDialog::Choice> run_until_answer(std::optional<FolderDialog::Choice>& answer) {
  for (int i = 0; i < 20000 && !answer; ++i) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    if (!answer) g_usleep(1000);
  }
  return answer;
}

class GtkFolderDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) {
      if (std::getenv("KORVEL_REQUIRE_DISPLAY") != nullptr) FAIL() << "no display";
      GTEST_SKIP() << "no display";
    }
  }
};

TEST_F(GtkFolderDialogTest, CancelAndChoose) {
  GtkFolderDialog picker;
  std::optional<FolderDialog::Choice> answer;
  picker.choose_folder("Choose a folder for your vault", [&](FolderDialog::Choice c) { answer = std::move(c); });
  GtkWidget* chooser = find_chooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Choose a folder for your vault");
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(run_until_answer(answer));
  EXPECT_EQ(answer->kind, FolderDialog::Choice::Kind::Cancelled);

  const korvel::testsupport::TempDir picked;
  const std::string tmpl = picked.path().string();
  answer.reset();
  picker.choose_folder("Choose a folder for your vault", [&](FolderDialog::Choice c) { answer = std::move(c); });
  chooser = find_chooser();
  ASSERT_NE(chooser, nullptr);
  ASSERT_TRUE(gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), tmpl.c_str()));
  // The chooser loads the folder in the background; accept once it shows that folder.
  bool shown = false;
  for (int i = 0; i < 20000 && !shown; ++i) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    gchar* current = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    shown = current != nullptr && std::string(current) == tmpl;
    g_free(current);
    if (!shown) g_usleep(1000);
  }
  ASSERT_TRUE(shown);
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(run_until_answer(answer));
  EXPECT_EQ(answer->kind, FolderDialog::Choice::Kind::Folder) << answer->error;
  EXPECT_EQ(answer->folder, std::filesystem::path(tmpl));
}

}  // namespace
}  // namespace korvel::desktop
