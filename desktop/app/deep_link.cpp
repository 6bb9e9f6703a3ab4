/*
 * Reads deep links from launch arguments and event payloads, passes them on to the page, and
 * writes the .desktop file that registers the schemes. A launch goes through launch_url, is stored
 * in the managed DeepLinks under its mutex, then travels as a JSON array to on_deep_link_event,
 * which parses it again and lets forward_deep_links filter, focus and emit. current_deep_links
 * reads the same stored state from any thread. DeepLinks must be managed by the App beforehand;
 * otherwise launches are ignored and the current links are null. The .desktop functions share none
 * of this state.
 */
#include "desktop/app/deep_link.hpp"
#include "common/ascii.hpp"
#include "common/utf8.hpp"

#include <cctype>
#include <cstdio>
#include <exception>

#include "common/fs.hpp"
#include "common/random.hpp"
#include "desktop/app/menus.hpp"

namespace korvel::desktop {
namespace {

bool is_ascii_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }


// Covers only the sending. A payload built in the argument list is made before this function is
// entered, so an exception from dump() still reaches the caller; forward_deep_links depends on
// that.
void emit_quietly(const App& app, std::string_view event, std::string payload) {
  try {
    app.emit(event, std::move(payload));
  } catch (...) {
    // An event that cannot be sent is dropped.
  }
}

}  // namespace

// Parsing a result again gives the same text: the scheme is already in lower case, unsafe bytes
// are already escaped and "%" is left alone. Links can therefore pass through here at launch and
// again as an event payload.
std::optional<std::string> parse_absolute_url(std::string_view text) {
  // Leading and trailing C0 controls and spaces go; tabs and line breaks anywhere go.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string input;
  input.reserve(text.size());
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  }
  // The empty check has to come first, as input[0] is read in the same condition.
  if (input.empty() || !utf8::is_valid(input) || !is_ascii_alpha(static_cast<unsigned char>(input[0]))) {
    return std::nullopt;
  }

  std::size_t colon = 1;
  while (colon < input.size()) {
    const unsigned char c = static_cast<unsigned char>(input[colon]);
    if (c == ':') break;
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    ++colon;
  }
  if (colon >= input.size()) return std::nullopt;  // no scheme: a relative reference

  std::string out;
  for (std::size_t i = 0; i < colon; ++i) out += ascii::to_lower(input[i]);
  out += ':';

  const std::string_view rest = std::string_view(input).substr(colon + 1);
  // Without a "/", "?" or "#" after the host, find_first_of gives npos; the count is then still
  // huge and substr cuts it to the end of the text. A space here refuses the URL, as in "//ho
  // st/x", while a space in the path is escaped below.
  if (rest.starts_with("//")) {
    // The host part may not hold characters that no host can have.
    const std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
    for (char c : authority) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (u <= 0x20 || u == 0x7F || c == '<' || c == '>' || c == '\\' || c == '^' || c == '|') return std::nullopt;
    }
  }
  static const char* hex = "0123456789ABCDEF";
  // Works byte by byte: "é" is 0xC3 0xA9 and becomes "%C3%A9". "%" is not in the list, so an
  // existing "%20" does not turn into "%2520".
  for (char c : rest) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`') {
      out += '%';
      out += hex[u >> 4];
      out += hex[u & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> korvel_links(const std::vector<std::string>& texts) {
  std::vector<std::string> links;
  for (const auto& text : texts) {
    if (text.starts_with("korvel://")) links.push_back(text);
  }
  return links;
}

std::optional<std::string> launch_url(const std::vector<std::string>& args, const std::vector<std::string>& schemes) {
  // args[0] is the program path, so two entries mean exactly one argument.
  if (args.size() != 2) return std::nullopt;
  auto url = parse_absolute_url(args[1]);
  if (!url) return std::nullopt;
  // A parsed URL has a colon and a lower-case scheme, so an entry of `schemes` must be in lower
  // case to match.
  const std::string scheme = url->substr(0, url->find(':'));
  for (const auto& s : schemes) {
    if (s == scheme) return url;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> read_deep_link_payload(std::string_view payload) {
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(payload);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> urls;
  for (const auto& item : value) {
    // One bad item rejects the whole payload, including URLs already read. An empty array is valid
    // and gives an empty list, not nullopt.
    if (!item.is_string()) return std::nullopt;
    auto url = parse_absolute_url(item.get<std::string>());
    if (!url) return std::nullopt;
    urls.push_back(std::move(*url));
  }
  return urls;
}

nlohmann::json current_deep_links(const App& app) {
  try {
    DeepLinks& links = app.state<DeepLinks>();
    std::lock_guard lock(links.mutex);
    if (!links.current) return nullptr;
    return nlohmann::json(*links.current);
  } catch (const std::logic_error&) {
    return nullptr;  // the service is not running
  }
}

void handle_deep_link_launch(const App& app, WindowHost& windows, const std::vector<std::string>& args) {
  // Declared outside the try so that the lock is released before the event is handled. std::mutex
  // is not recursive: a call to current_deep_links during the handling would otherwise lock it
  // twice on the same thread.
  std::optional<std::string> url;
  try {
    DeepLinks& links = app.state<DeepLinks>();
    std::lock_guard lock(links.mutex);
    url = launch_url(args, links.schemes);
    // Replaces the earlier links rather than adding to them; a launch without a link leaves them
    // as they are.
    if (url) links.current = std::vector<std::string>{*url};
  } catch (const std::logic_error&) {
    return;
  }
  if (url) on_deep_link_event(app, windows, nlohmann::json::array({*url}).dump());
}

void forward_deep_links(const App& app, WindowHost& windows, const std::vector<std::string>& texts) {
  const std::vector<std::string> links = korvel_links(texts);
  if (links.empty()) return;
  focus_main_window(windows);
  nlohmann::json payload;
  try {
    // The json value accepts arbitrary bytes; it is dump() that throws when a string is not valid
    // UTF-8. That happens before emit_quietly is entered, so nothing has been sent when the
    // handler below sends the valid links.
    payload = nlohmann::json(links);
    emit_quietly(app, "korvel://deep-link", payload.dump());
  } catch (const nlohmann::json::exception&) {
    // A launch argument that is not UTF-8 cannot travel as JSON text: it is dropped.
    nlohmann::json valid = nlohmann::json::array();
    for (const auto& link : links) {
      if (utf8::is_valid(link)) valid.push_back(link);
    }
    if (!valid.empty()) emit_quietly(app, "korvel://deep-link", valid.dump());
  }
}

void on_deep_link_event(const App& app, WindowHost& windows, std::string_view payload) {
  auto urls = read_deep_link_payload(payload);
  if (!urls) return;
  // The payload may hold URLs of other schemes, such as "mailto:a"; forward_deep_links drops them.
  forward_deep_links(app, windows, *urls);
}

std::string desktop_exec_argument(std::string_view arg) {
  // Quoted per the desktop entry rules: inside double quotes, " ` $ \ take a backslash; then the
  // whole value is a string value, whose own escaping doubles every backslash; "%" is "%%".
  std::string quoted = "\"";
  // The two passes must stay in this order. A quote in the argument becomes \" here and \\" in the
  // second pass; a single backslash becomes two here and four at the end.
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '%') {
      out += "%%";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out;
}

std::string deep_link_desktop_file_name(std::string_view package_name) {
  return std::string(package_name) + "-url-handler.desktop";
}

std::string deep_link_desktop_entry(const std::filesystem::path& exe, std::string_view name,
                                    const std::vector<std::string>& schemes) {
  std::string mime;
  // Every entry ends with ";", the last one too: "korvel" gives "x-scheme-handler/korvel;".
  for (const auto& scheme : schemes) mime += "x-scheme-handler/" + scheme + ";";
  std::string text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + std::string(name) + "\n";
  // "%u" is the field code that the launcher replaces with the URL. It is added after the
  // escaping, which would otherwise turn it into a literal "%%u".
  text += "Exec=" + desktop_exec_argument(exe.string()) + " %u\n";
  text += "Terminal=false\n";
  text += "NoDisplay=true\n";
  text += "MimeType=" + mime + "\n";
  return text;
}

std::optional<std::string> write_deep_link_desktop_file(const std::filesystem::path& applications_dir,
                                                        std::string_view file_name, const std::string& text) {
  const std::filesystem::path target = applications_dir / std::string(file_name);
  // nullopt means success, whether the file was written or already held this text. A file that
  // cannot be read counts as different and is written.
  if (auto existing = fs::try_read_small_file(target, 1 << 20); existing && *existing == text) return std::nullopt;
  try {
    fs::create_dirs(applications_dir, 0755);
    // The random part keeps two processes that register at once from sharing a temporary file, and
    // the ".tmp" ending keeps a leftover from being taken for a desktop entry.
    fs::write_atomic(target, text, "." + std::string(file_name) + "." + rnd::hex(6) + ".tmp", {.mode = 0644, .fsync_file = true});
  } catch (const std::exception& e) {
    return fs::os_error_text(e);
  }
  return std::nullopt;
}

}  // namespace korvel::desktop
