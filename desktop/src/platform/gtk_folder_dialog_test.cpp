// The GTK folder picker on a real display (the test program runs under Xvfb): the dialog shows
// with its title, and both of its answers reach the callback on the main thread.
#include "desktop/src/platform/gtk_folder_dialog.hpp"
#include "testsupport/main_loop.hpp"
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
  GtkWidget* found = nullptr;
  testsupport::main_loop_until([&] {
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it != nullptr; it = it->next) {
      if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data))) {
        found = GTK_WIDGET(it->data);
      }
    }
    g_list_free(windows);
    return found != nullptr;
  });
  return found;
}

std::optional<FolderDialog::Choice> run_until_answer(std::optional<FolderDialog::Choice>& answer) {
  testsupport::main_loop_until([&] { return answer.has_value(); });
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
  ASSERT_TRUE(testsupport::main_loop_until([&] {
    gchar* current = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    const bool shown = current != nullptr && std::string(current) == tmpl;
    g_free(current);
    return shown;
  }));
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(run_until_answer(answer));
  EXPECT_EQ(answer->kind, FolderDialog::Choice::Kind::Folder) << answer->error;
  EXPECT_EQ(answer->folder, std::filesystem::path(tmpl));
}

}  // namespace
}  // namespace korvel::desktop
