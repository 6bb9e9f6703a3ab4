/*
 * Builds the tools that list, use and change note templates and that create, move and delete
 * folders, each as a handler over the context's backend. A template call first finds the templates
 * folder from the vault's settings, then turns the given name into a path in that folder, and then
 * reads or writes the note there. Folder calls hand their paths to the backend, which does the
 * moving or deleting and returns a file count. The settings are read anew on each template call,
 * so a changed folder setting needs no rebuilt tools.
 */
#include "internal/mcp/tools_folders.hpp"

#include <sys/stat.h>

#include "common/ascii.hpp"
#include "common/fs.hpp"
#include "internal/links/links.hpp"
#include "internal/mcp/args.hpp"
#include "internal/mcp/local.hpp"
#include "internal/mcp/tools.hpp"
#include "internal/mcpsdk/schema.hpp"
#include "internal/text/quote.hpp"
#include "internal/vaultpath/vaultpath.hpp"
#include "internal/vaultsync/templates.hpp"

namespace korvel::mcp {

namespace schema = mcpsdk::schema;
using mcpsdk::ToolResult;

// Strips any mix of slashes and spaces from both ends, so "/ Projects/2026/ " becomes
// "Projects/2026" while inner ones stay. Text made of nothing else becomes empty, which several
// callers treat as missing.
std::string trim_slash_space(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == '/' || s[b] == ' ')) ++b;
  while (e > b && (s[e - 1] == '/' || s[e - 1] == ' ')) --e;
  return std::string(s.substr(b, e - b));
}

namespace {

// The local backends refuse every path inside ".korvel", yet the app keeps the vault's own
// templates folder there; read that one file straight from the folder so the setting is honoured.
std::optional<std::string> local_settings_text(Backend& b, const std::string& vault) {
  const Local* local = local_for(b, vault);
  if (!local) return std::nullopt;
  // Neither the folder nor the file may be a link leading out of the vault; the read itself takes
  // only a regular file (a FIFO or a device put there can neither block nor flood the tool).
  auto folder = local->root() / ".korvel";
  auto file = folder / "settings.json";
  struct stat st {};
  // lstat looks at the entry itself, so a linked .korvel is not taken for a directory. The folder
  // needs its own check because the lstat of the file would follow a link in its parent folder
  // unnoticed.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  if (::lstat(file.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return std::nullopt;
  // The limit passed is 1 MiB (1,048,576 bytes). When no text comes back, templates_folder falls
  // back to "Templates".
  return fs::try_read_small_file(file, 1 << 20);
}

// The extension with its dot, taken from the last path part so that a dot in a folder name does
// not count: "v1.2/Note" gives nothing, "v1.2/Note.md" gives ".md" and "Plan.v2" gives ".v2".
std::string ext_of(std::string_view name) {
  auto slash = name.rfind('/');
  auto base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  auto dot = base.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(base.substr(dot));
}

std::string base_of(std::string_view p) {
  auto slash = p.rfind('/');
  return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

// Input records of the folder and template tools.
struct FolderIn : VaultIn {
  std::string path;
  // The base record's fields come first and this record's are appended, so a derived record takes
  // the vault arguments too. Leaving out the base call would drop them from the tool's input.
  static constexpr auto fields() {
    return std::tuple_cat(VaultIn::fields(),
                          std::tuple{required("path", &FolderIn::path, "the folder's path, for example Projects/2026")});
  }
};

struct MoveFolderIn : FolderIn {
  std::string new_path;
  static constexpr auto fields() {
    return std::tuple_cat(FolderIn::fields(),
                          std::tuple{required("new_path", &MoveFolderIn::new_path,
                                              "the folder's full new path, for example Archive/Projects")});
  }
};

struct TemplateIn : VaultIn {
  // The member cannot be called template, a C++ keyword; the argument itself is "template".
  std::string template_name;
  static constexpr auto fields() {
    return std::tuple_cat(
        VaultIn::fields(),
        std::tuple{required("template", &TemplateIn::template_name,
                            "the template's name (for example Meeting) or its path, from list_templates")});
  }
};

struct FromTemplateIn : TemplateIn {
  std::string path, folder, timezone;
  static constexpr auto fields() {
    return std::tuple_cat(
        TemplateIn::fields(),
        std::tuple{optional("path", &FromTemplateIn::path, "the new note's path; left out, it is named after the template"),
                   optional("folder", &FromTemplateIn::folder,
                            "where the note goes when path is left out (the top level by default)"),
                   optional("timezone", &FromTemplateIn::timezone,
                            "an IANA time zone for {{date}} and {{time}} (UTC by default)")});
  }
};

// Shared by create_template and update_template; the create handler does not read base_version_id.
struct SaveTemplateIn : TemplateIn {
  std::string content, base_version_id;
  static constexpr auto fields() {
    return std::tuple_cat(
        TemplateIn::fields(),
        std::tuple{required("content", &SaveTemplateIn::content,
                            "the template's Markdown; {{title}}, {{date}}, and {{time}} are filled in when a note is "
                            "made from it"),
                   optional("base_version_id", &SaveTemplateIn::base_version_id,
                            "update_template: only change it if it is still at this version (from read_note)")});
  }
};

// One output schema serves three tools: create_folder fills note, while move_folder and
// delete_folder fill files. Both are optional because no handler sets the two together.
Json folder_out() {
  return schema::Object()
      .required("folder", schema::string())
      .optional("note", note_info_schema("the note a new folder starts with"))
      .optional("files", schema::integer("how many files were moved or deleted"))
      .build();
}

Json folder_result(const std::string& folder, int64_t files) {
  Json r = Json{{"folder", folder}};
  if (files != 0) r["files"] = files;
  return r;
}

}  // namespace

std::string templates_folder(Backend& b, const std::string& vault) {
  std::optional<std::string> text;
  try {
    // The ordinary read comes first, for backends that serve this path. Any failure, not just a
    // missing file, leads to the direct read, which gives nothing for a remote backend and so ends
    // in the default.
    text = b.read_note(vault, ".korvel/settings.json").content;
  } catch (const std::exception&) {
    text = local_settings_text(b, vault);
  }
  if (!text) return "Templates";
  // With exceptions switched off, malformed JSON gives a discarded value in place of a throw,
  // which keeps the promise not to fail.
  auto j = nlohmann::json::parse(*text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return "Templates";
  const nlohmann::json* value = nullptr;
  // Key case is ignored, so a plain find() would not do. The loop has no early exit: nlohmann
  // objects iterate in key order, so with both "TemplatesFolder" and "templatesFolder" present the
  // second, later in byte order, wins.
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (ascii::iequals(it.key(), "templatesFolder")) value = &it.value();
  }
  if (!value || !value->is_string()) return "Templates";
  // Trimming first lets "/Templates/ " work as "Templates". An empty folder must not be returned,
  // since template_path would build "/Meeting.md" from it.
  auto folder = vaultpath::try_normalize(trim_slash_space(value->get<std::string>()));
  if (!folder || folder->empty()) return "Templates";
  return *folder;
}

// Puts a bare name under the folder and takes a name with a slash as a full vault path. With
// folder "Templates", "Meeting" gives "Templates/Meeting.md", "Templates/Work/Meeting" just gains
// ".md", and "Work/Meeting" is refused.
std::string template_path(const std::string& folder, const std::string& tmpl) {
  std::string name = trim_slash_space(tmpl);
  if (name.empty()) throw errors::Error("template is required; use list_templates");
  std::string p = name.find('/') == std::string::npos ? folder + "/" + name : name;
  // Case is ignored, so "Meeting.MD" is kept as it is, while "Plan v1.2" has the extension ".2"
  // and becomes "Plan v1.2.md".
  if (!ascii::iequals(ext_of(p), ".md")) p += ".md";
  // Both sides go through vaultpath::key so that they compare in one form. The added slash keeps a
  // sibling such as "Templates2/a.md" from matching "Templates". What is returned is p, not the
  // key.
  std::string key = vaultpath::key(p), prefix = vaultpath::key(folder) + "/";
  if (key.compare(0, prefix.size(), prefix) != 0) throw errors::Error("templates are in " + folder + "/; use list_templates");
  return p;
}

// Each handler captures t by value, so the shared context stays alive for as long as the tools do.
std::vector<ToolDef> folder_tools(const std::shared_ptr<ToolContext>& t) {
  std::vector<ToolDef> out;
  const Json info = note_info_schema();

  out.push_back(tool<VaultIn>(
      t, "list_templates", "List the vault's note templates (the notes in its templates folder).", read_hints(),
      schema::Object().required("folder", schema::string()).required("templates", schema::array_of(info)).build(),
      [t](const VaultIn& in) {
        std::string folder = templates_folder(t->b(), in.vault);
        ListFilter f;
        f.folder = folder;
        // The cap applies to the listing, before the extension check below, so entries that are
        // not .md count towards the 500.
        f.limit = 500;
        Json list = Json::array();
        for (const auto& n : t->b().list_notes(in.vault, f)) {
          if (ascii::iequals(ext_of(n.path), ".md")) list.push_back(Json(n));
        }
        return ToolResult::structured(Json{{"folder", folder}, {"templates", std::move(list)}});
      }));

  out.push_back(tool<FromTemplateIn>(
      t, "create_note_from_template",
      "Create a note from a template, filling in {{title}}, {{date}}, and {{time}}. Without path it is named after "
      "the template (numbered when taken).",
      create_hints(), schema::Object().include(info).required("content", schema::string()).build(),
      [t](const FromTemplateIn& in) {
        // The template is read and the time zone checked before anything is written, so a bad name
        // or zone leaves the vault unchanged.
        std::string tp = template_path(templates_folder(t->b(), in.vault), in.template_name);
        Note tmpl = with_friendly(tp, [&] { return t->b().read_note(in.vault, tp); });
        auto when = vaultsync::time_in_zone(std::chrono::system_clock::now(), in.timezone);
        if (!when) throw errors::Error("unknown time zone " + text::quote(in.timezone));
        std::string path = trim_slash_space(in.path);
        // Without a path the note takes the template's base name, without its folders:
        // "Templates/Work/Meeting.md" suggests "Meeting.md". in.folder is read only in this
        // branch.
        if (path.empty()) {
          std::string name = base_of(tp);
          std::string ext = ext_of(name);
          std::string stem = name.substr(0, name.size() - ext.size());
          std::string folder = trim_slash_space(in.folder);
          // Tries "Meeting.md", then "Meeting 2.md" up to "Meeting 100.md", and stops at the first
          // free one because path is then no longer empty. If all are taken, path stays empty and
          // the call fails below.
          for (int n = 1; n <= 100 && path.empty(); ++n) {
            std::string candidate_name = n == 1 ? name : stem + " " + std::to_string(n) + ext;
            std::string candidate = folder.empty() ? candidate_name : links::clean_path(folder + "/" + candidate_name);
            try {
              t->b().read_note(in.vault, candidate);
            } catch (const std::exception& e) {
              // A read that succeeds means the name is taken, and not-found marks it free. Other
              // errors are passed on, since they say nothing about whether the name is free.
              if (!is_not_found(e)) throw;
              path = candidate;
            }
          }
          if (path.empty()) throw errors::Error("give the note a path");
        }
        // The title comes from the final path, so a numbered note keeps its number: "Work/Meeting
        // 2.md" has the title "Meeting 2".
        std::string base = base_of(path);
        std::string title = base.substr(0, base.size() - ext_of(base).size());
        std::string filled = vaultsync::apply_template(tmpl.content, title, *when);
        auto n = with_friendly(path, [&] { return t->b().create_note(in.vault, path, filled); });
        Json r = Json(n);
        r["content"] = filled;
        return ToolResult::structured(std::move(r));
      }));

  out.push_back(tool<FolderIn>(
      t, "create_folder",
      "Create a folder. It starts with an empty Untitled.md, as in the apps (a folder exists while it holds a note).",
      create_hints(), folder_out(), [t](const FolderIn& in) {
        std::string folder = trim_slash_space(in.path);
        if (folder.empty()) throw errors::Error("path is required");
        ListFilter f;
        f.folder = folder;
        // One hit is enough to prove that the folder exists, so no more are asked for.
        f.limit = 1;
        if (!t->b().list_notes(in.vault, f).empty()) {
          throw errors::Error("the folder " + text::quote(folder) + " already exists");
        }
        std::string note = folder + "/Untitled.md";
        auto n = with_friendly(note, [&] { return t->b().create_note(in.vault, note, ""); });
        return ToolResult::structured(Json{{"folder", folder}, {"note", Json(n)}});
      }));

  out.push_back(tool<MoveFolderIn>(
      t, "move_folder",
      "Rename or move a folder with everything in it to new_path (its full new path). Links are not rewritten.",
      change_hints(), folder_out(), [t](const MoveFolderIn& in) {
        // The backend gets both paths as typed; trimming applies just to the folder named in the
        // result, so "Archive/Projects/" is reported as "Archive/Projects".
        int64_t files = with_friendly(in.path, [&] { return t->b().move_folder(in.vault, in.path, in.new_path); });
        return ToolResult::structured(folder_result(trim_slash_space(in.new_path), files));
      }));

  out.push_back(tool<FolderIn>(t, "delete_folder",
                               "Delete a folder with everything in it. Deletion is soft: the notes can be restored.",
                               change_hints(), folder_out(), [t](const FolderIn& in) {
                                 int64_t files =
                                     with_friendly(in.path, [&] { return t->b().delete_folder(in.vault, in.path); });
                                 return ToolResult::structured(folder_result(trim_slash_space(in.path), files));
                               }));

  out.push_back(tool<SaveTemplateIn>(
      t, "create_template",
      "Add a note template to the templates folder. {{title}}, {{date}}, and {{time}} are filled in when a note is "
      "made from it.",
      create_hints(), info, [t](const SaveTemplateIn& in) {
        std::string tp = template_path(templates_folder(t->b(), in.vault), in.template_name);
        auto n = with_friendly(tp, [&] { return t->b().create_note(in.vault, tp, in.content); });
        return ToolResult::structured(Json(n));
      }));

  out.push_back(tool<SaveTemplateIn>(t, "update_template", "Replace a template's text.", change_hints(), info,
                                     [t](const SaveTemplateIn& in) {
                                       std::string tp = template_path(templates_folder(t->b(), in.vault), in.template_name);
                                       std::string expected = in.base_version_id;
                                       // Without a base version the current one is read and passed
                                       // on, so update_note gets a version in either case. The
                                       // caller then gives up the check against the version it
                                       // last saw.
                                       if (expected.empty()) {
                                         expected =
                                             with_friendly(tp, [&] { return t->b().read_note(in.vault, tp); }).version;
                                       }
                                       auto n = with_friendly(
                                           tp, [&] { return t->b().update_note(in.vault, tp, in.content, expected); });
                                       return ToolResult::structured(Json(n));
                                     }));

  out.push_back(tool<TemplateIn>(t, "delete_template", "Delete a template (softly: it can be restored).", change_hints(),
                                 schema::Object().required("deleted", schema::string()).build(),
                                 [t](const TemplateIn& in) {
                                   std::string tp = template_path(templates_folder(t->b(), in.vault), in.template_name);
                                   with_friendly(tp, [&] { t->b().delete_note(in.vault, tp, ""); });
                                   // Reports the resolved path, so a request for "Meeting" is
                                   // answered with "Templates/Meeting.md".
                                   return ToolResult::structured(Json{{"deleted", tp}});
                                 }));
  return out;
}

}  // namespace korvel::mcp
