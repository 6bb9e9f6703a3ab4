#pragma once
// The user's command-path list kept in a marked block of the login shell's profile (~/.profile),
// which login shells and the graphical session read at sign-in:
//
//   # >>> korvel command path >>>
//   export PATH="${PATH:+$PATH:}"'/opt/korvel:/home/me/bin'
//   # <<< korvel command path <<<
//
// Reading gives the quoted list of that block (nothing without a block). Writing replaces the block
// or appends it to the end of the file and leaves every other line as it was. The file is replaced
// through a temporary file beside it, with its mode kept; a profile that is a link is written at the
// file it points to, so the link stays.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/src/platform/user_path.hpp"

namespace korvel::desktop {

class ProfileUserPath : public UserPath {
 public:
  explicit ProfileUserPath(std::filesystem::path profile);

  Read read() override;
  std::optional<std::string> write(std::string_view value) override;

  const std::filesystem::path& profile() const { return profile_; }

 private:
  std::filesystem::path profile_;
};

inline constexpr std::string_view kUserPathBlockStart = "# >>> korvel command path >>>";
inline constexpr std::string_view kUserPathBlockEnd = "# <<< korvel command path <<<";

// The list held by a profile's text: nothing without a block; an error text when the block is
// there but its lines are not the ones we write.
struct ProfileBlock {
  std::optional<std::string> value;
  std::optional<std::string> error;
};
ProfileBlock read_profile_block(std::string_view text);
// The profile's text with the block holding `value` (replaced in place, or appended).
std::string with_profile_block(std::string_view text, std::string_view value);
// One shell word in single quotes that reads back as `text` ("it's" -> 'it'\''s').
std::string shell_single_quoted(std::string_view text);

}  // namespace korvel::desktop
