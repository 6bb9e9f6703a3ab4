/*
 * Shows GTK's native folder picker and passes the user's answer to a callback. choose_folder puts
 * the callback in a heap object, connects it to the dialog's response signal and returns while the
 * dialog is still open. The response handler later turns the result into a Choice, releases the
 * dialog and calls finish, which runs the callback and frees the heap object.
 */
#include "desktop/src/platform/gtk_folder_dialog.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <utility>

namespace korvel::desktop {
namespace {

// Carries the callback through the signal's untyped data pointer; finish deletes it.
struct Pending {
  std::function<void(FolderDialog::Choice)> done;
};

void finish(Pending* pending, FolderDialog::Choice choice) {
  // Takes ownership first, so pending is freed even when the callback throws.
  std::unique_ptr<Pending> owned(pending);
  try {
    owned->done(std::move(choice));
  } catch (...) {
    // The waiting side has gone; nothing may escape into GTK's C code.
  }
}

// The window the dialog belongs to: the active one of ours, else any visible one.
GtkWindow* parent_window() {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* it = windows; it != nullptr; it = it->next) {
    GtkWindow* w = GTK_WINDOW(it->data);
    if (gtk_window_get_window_type(w) != GTK_WINDOW_TOPLEVEL || !gtk_widget_get_visible(GTK_WIDGET(w))) continue;
    if (gtk_window_is_active(w)) {
      found = w;
      break;
    }
    // Remembers the first visible window but keeps looking, as a later one may be active.
    if (found == nullptr) found = w;
  }
  // Frees only the list; the windows still belong to GTK.
  g_list_free(windows);
  return found;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  FolderDialog::Choice choice;
  // Any other response, such as cancelling or closing the dialog, leaves the default kind,
  // Cancelled.
  if (response == GTK_RESPONSE_ACCEPT) {
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    if (file == nullptr) {
      choice.kind = FolderDialog::Choice::Kind::Error;
      choice.error = "no folder was chosen";
    } else {
      char* path = g_file_get_path(file);
      // GIO returns null for a file that has no local path.
      if (path == nullptr) {
        // A location of a virtual file system (a network share that is not mounted locally, say).
        choice.kind = FolderDialog::Choice::Kind::Error;
        char* uri = g_file_get_uri(file);
        choice.error = std::string("not a local folder: ") + (uri != nullptr ? uri : "");
        g_free(uri);
      } else {
        choice.kind = FolderDialog::Choice::Kind::Folder;
        choice.folder = path;
        g_free(path);
      }
      g_object_unref(file);
    }
  }
  // Drops the reference that choose_folder got when it created the dialog. The file and path were
  // copied into choice above, so nothing below needs the dialog.
  g_object_unref(dialog);
  finish(static_cast<Pending*>(data), std::move(choice));
}

}  // namespace

void GtkFolderDialog::choose_folder(const std::string& title, std::function<void(Choice)> done) {
  // A raw pointer because it must outlive this call; exactly one of the two routes, the failure
  // below or the response handler, hands it to finish.
  auto* pending = new Pending{std::move(done)};
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), parent_window(),
                                                             GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  if (dialog == nullptr) {
    finish(pending, {FolderDialog::Choice::Kind::Error, {}, "the folder picker could not be shown"});
    return;
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  // Connected before the dialog is shown, so the handler is in place for any response.
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace korvel::desktop
