/*
 * Puts together the MCP server for a backend. The tool definitions are collected by name in a map,
 * and fixed lists of names then decide which are offered, depending on the kind of backend and on
 * read-only mode. Each offered tool runs inside a cancel scope; resources and prompts are added
 * last. The rest are helpers for tools: choosing the vault, rewording errors, and filling in
 * hints, schemas and definitions.
 */
#include "internal/mcp/server.hpp"

#include <limits>
#include <map>

#include "internal/mcp/cancel.hpp"
#include "internal/mcp/resources.hpp"
#include "internal/mcpsdk/schema.hpp"
#include "internal/text/quote.hpp"

namespace korvel::mcp {

namespace schema = mcpsdk::schema;

const std::string& instructions() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::string text =
      "Korvel is a Markdown notes app. Notes live in vaults and are addressed by path (\"Folder/Note.md\").\n"
      "Use list_vaults first when vault_id is needed (with a single vault it may be left out).\n"
      "Find notes with search_notes (exact words; tag:, path:, file:, \"phrases\", -exclude) or "
      "search_knowledge_base (ranked passages by meaning, remote only).\n"
      "Read with read_note before changing a note: it returns the version to pass as base_version_id, so "
      "changes made meanwhile by others are never overwritten.\n"
      "Prefer patch_note for small changes; update_note replaces the whole text. delete_note is soft (notes "
      "can be restored).\n"
      "Folders: create_folder, move_folder, delete_folder. Templates: list_templates, "
      "create_note_from_template, create_template, update_template, delete_template.";
  return text;
}

// A given id is returned unchecked; the backend is asked for its vaults only when the id is empty.
// Exactly one vault is then the answer, while none or several raise different errors because the
// user has to do different things.
std::string ToolContext::vault(const std::string& vault_id) const {
  if (!vault_id.empty()) return vault_id;
  auto vaults = b_->list_vaults();
  if (vaults.size() == 1) return vaults[0].id;
  if (vaults.empty()) throw errors::Error("you have no vaults yet");
  throw errors::Error("vault_id is required when there are several vaults; call list_vaults");
}

// Call it only from inside a catch block: the bare throw raises the current exception again to
// sort it by kind, and without one the program terminates. It never returns normally. Anything
// other than the two kinds below leaves as it came, with its type unchanged.
void friendly(const std::string& path) {
  try {
    throw;
  } catch (const std::exception& e) {
    if (is_not_found(e)) {
      throw errors::Error("no note at " + text::quote(path) + "; use list_notes or search_notes to find it");
    }
    if (is_already_exists(e)) {
      throw errors::Error("a note already exists at " + text::quote(path) +
                         "; pick another path or update that note");
    }
    throw;
  }
}

mcpsdk::ToolAnnotations read_hints() {
  mcpsdk::ToolAnnotations a;
  a.read_only_hint = true;
  a.open_world_hint = false;
  return a;
}
// Both hints are set because the protocol takes them as true when they are absent.
mcpsdk::ToolAnnotations create_hints() {
  mcpsdk::ToolAnnotations a;
  a.destructive_hint = false;
  a.open_world_hint = false;
  return a;
}
mcpsdk::ToolAnnotations change_hints() {
  mcpsdk::ToolAnnotations a;
  a.destructive_hint = true;
  a.open_world_hint = false;
  return a;
}

Json note_info_schema(std::string_view description) {
  return schema::Object(description)
      .required("path", schema::string())
      .required("version", schema::string())
      .required("size", schema::integer())
      .required("updated_at", schema::string())
      .build();
}

std::shared_ptr<mcpsdk::Server> new_server(std::shared_ptr<Backend> backend, ServerOptions options) {
  mcpsdk::ServerOptions so;
  so.instructions = instructions();
  auto b = backend;
  // Copied out because the handler below outlives this call, and options does not.
  auto hook = options.on_subscribe;
  // Subscribing checks that the note can be read, so a client learns at once about a wrong URI.
  so.on_subscribe = [b, hook](const mcpsdk::RequestContext& ctx, const std::string& uri) {
    // Throws for a bad URI or an unreadable note, so the hook after it hears only of subscriptions
    // that passed the check.
    subscribe_note(*b, ctx, uri);
    if (hook) hook(ctx, uri);
  };
  // Does nothing on purpose of the request: a note that has since been moved or deleted can still
  // be unsubscribed.
  so.on_unsubscribe = [](const mcpsdk::RequestContext&, const std::string&) {};
  auto server = mcpsdk::Server::create({"korvel", "Korvel", options.version}, std::move(so));

  auto t = std::make_shared<ToolContext>(backend);
  std::map<std::string, ToolDef> defs;
  // The key is copied before the definition is moved, since a pair builds its first member first.
  // A name already in the map is kept, so a note tool wins over a folder tool with the same name.
  for (auto& d : note_tools(t)) defs.emplace(d.tool.name, std::move(d));
  for (auto& d : folder_tools(t)) defs.emplace(d.tool.name, std::move(d));
  auto add = [&](const char* name) {
    auto it = defs.find(name);
    // A listed name without a definition is left out silently, so a misspelled name shows up only
    // as a missing tool.
    if (it == defs.end()) return;
    // The backend's scans stop early once the client cancels the call.
    server->add_tool(it->second.tool, [handler = it->second.handler](const mcpsdk::RequestContext& ctx, const Json& args) {
      // Lives exactly as long as the handler runs, and ends also when the handler throws.
      CancelScope scope(&ctx.cancellation());
      return handler(ctx, args);
    });
  };
  for (const char* name : {"list_vaults", "list_notes", "search_notes", "read_note", "get_backlinks",
                           "get_outgoing_links", "list_tags", "list_templates"}) {
    add(name);
  }
  // These names are skipped for other backends, so their clients do not see the tools at all.
  if (backend->kind() == "remote") {
    for (const char* name : {"list_drive_references", "read_drive_reference", "search_knowledge_base"}) add(name);
  }
  // In read-only mode the changing tools are never registered, so they are absent from the list
  // and not merely refused when called.
  if (!options.read_only) {
    for (const char* name :
         {"create_note", "update_note", "patch_note", "move_note", "delete_note", "create_note_from_template",
          "create_folder", "move_folder", "delete_folder", "create_template", "update_template", "delete_template"}) {
      add(name);
    }
  }
  add_resources_and_prompts(*server, backend);
  return server;
}

ToolDef def(std::string name, std::string description, mcpsdk::ToolAnnotations hints, Json in, Json out,
            mcpsdk::ToolHandler handler) {
  ToolDef d;
  d.tool.name = std::move(name);
  d.tool.description = std::move(description);
  d.tool.annotations = std::move(hints);
  d.tool.input_schema = std::move(in);
  d.tool.output_schema = std::move(out);
  d.handler = std::move(handler);
  return d;
}

}  // namespace korvel::mcp
