/*
 * Places the PNG file named by KORVEL_ICON_PNG in read-only data and returns a view of it, valid
 * for the life of the program.
 */
#include "desktop/context/context.hpp"

// The default window icon, compiled into the program image.
__asm__(".section .rodata\n"
        ".balign 16\n"
        "korvel_default_icon_png:\n"
        ".incbin \"" KORVEL_ICON_PNG "\"\n"
        "korvel_default_icon_png_end:\n"
        ".previous\n");
extern "C" const unsigned char korvel_default_icon_png[];
extern "C" const unsigned char korvel_default_icon_png_end[];

namespace korvel::desktop::context {

std::span<const std::uint8_t> builtin_icon_png() {
  // The end label directly follows the last byte, so the distance between the labels is the file's
  // size.
  return {korvel_default_icon_png, static_cast<std::size_t>(korvel_default_icon_png_end - korvel_default_icon_png)};
}

}  // namespace korvel::desktop::context
