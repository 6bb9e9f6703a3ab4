#pragma once
// The MCP server over one Backend: its name, instructions, the tools in their fixed order, the note
// resource and the prompts. The same server serves standard input and output and every HTTP
// endpoint.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/mcp/backend.hpp"
#include "internal/mcpsdk/server.hpp"

namespace korvel::mcp {

using Json = mcpsdk::Json;

struct ServerOptions {
  std::string version;
  bool read_only = false;
  // Called after a subscription has passed its own checks; throwing refuses it.
  std::function<void(const mcpsdk::RequestContext&, const std::string& uri)> on_subscribe;
};

std::shared_ptr<mcpsdk::Server> new_server(std::shared_ptr<Backend> backend, ServerOptions options);

// The instructions text sent in the initialize answer.
const std::string& instructions();

// What tool handlers share: the backend and the helpers that resolve vaults and word errors.
class ToolContext {
 public:
  explicit ToolContext(std::shared_ptr<Backend> b) : b_(std::move(b)) {}
  Backend& b() const { return *b_; }
  const std::shared_ptr<Backend>& backend() const { return b_; }

  // The vault a request means: the given id as it is, else the only vault there is.
  std::string vault(const std::string& vault_id) const;

 private:
  std::shared_ptr<Backend> b_;
};

// Rethrows the backend failure in flight as a message that names the path and the next step
// (not found, already exists); any other failure passes unchanged. Call inside a catch block.
[[noreturn]] void friendly(const std::string& path);

// Runs fn, turning its failures into friendly ones for path.
template <class F>
auto with_friendly(const std::string& path, F&& fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (const std::exception&) {
    friendly(path);
  }
}

// Annotation classes of the tools.
mcpsdk::ToolAnnotations read_hints();
mcpsdk::ToolAnnotations create_hints();
mcpsdk::ToolAnnotations change_hints();

// The schema of the NoteInfo record that several tools answer.
Json note_info_schema(std::string_view description = {});

// The tools of each file (tools.cpp, tools_folders.cpp); new_server registers them in its fixed
// order. The resource and prompts come from resources.cpp.
struct ToolDef {
  mcpsdk::Tool tool;
  mcpsdk::ToolHandler handler;
};
// One tool of the catalogue with its handler (args.hpp's tool() builds it from an input record).
ToolDef def(std::string name, std::string description, mcpsdk::ToolAnnotations hints, Json in, Json out,
            mcpsdk::ToolHandler handler);
std::vector<ToolDef> note_tools(const std::shared_ptr<ToolContext>& t);
std::vector<ToolDef> folder_tools(const std::shared_ptr<ToolContext>& t);
void add_resources_and_prompts(mcpsdk::Server& s, const std::shared_ptr<Backend>& b);

}  // namespace korvel::mcp
