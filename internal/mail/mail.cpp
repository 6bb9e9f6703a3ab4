/*
 * Builds a whole HTML mail as one string, appending fixed layout pieces and the message's values
 * in page order: head, hidden preview text, brand, card, closing part and footer. Text passes
 * through esc, and addresses through url_attr, which ends in esc itself, so its result must not be
 * escaped again. Empty values leave out their markup. The two patterns at the end are independent
 * of the layout and are built once, on first use or by init.
 */
#include "internal/mail/mail.hpp"

#include <string_view>

namespace korvel::mail {
namespace {

// render also writes this and kWebsite without esc, so neither may hold characters that are
// special in HTML.
constexpr std::string_view kProduct = "Korvel";
constexpr std::string_view kTagline = "Your notes, in plain Markdown, on your devices.";
// The footer shows this without its first eight characters, so it has to keep an eight-character
// scheme prefix.
constexpr std::string_view kWebsite = "https://korvel.app";

// Text and attribute values alike: the five characters that can end either.
std::string esc(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // One pass over the input means the "&" of an entity just written is never escaped a second
  // time. Bytes of multi-byte UTF-8 characters fall through to default unchanged.
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      // These bytes are U+FFFD in UTF-8, the replacement character, since a NUL is not allowed in
      // HTML text.
      case '\0': out += "\xEF\xBF\xBD"; break;
      default: out += c;
    }
  }
  return out;
}

// An address for href or src: only web and mail addresses (or relative ones) are kept, so a
// "javascript:" link cannot reach a reader's mail client; bytes that cannot stand in an address
// are percent-encoded, then the whole is escaped for the attribute.
std::string url_attr(std::string_view u) {
  size_t colon = u.find(':');
  size_t cut = u.find_first_of("/?#");
  // A colon ends a scheme only when it comes before the first "/", "?" or "#". In "a/b:c" the
  // slash is at 1 and the colon at 3, so the address counts as relative and skips the scheme
  // check.
  if (colon != std::string_view::npos && (cut == std::string_view::npos || colon < cut)) {
    std::string scheme;
    for (char c : u.substr(0, colon)) scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // The comparison is exact after lower-casing, so an empty scheme or one with a leading space
    // is replaced too.
    if (scheme != "http" && scheme != "https" && scheme != "mailto") return "#ZgotmplZ";
  }
  // "%" is kept so that an address already encoded does not change: "%20" would otherwise become
  // "%2520". "&" and the single quote are kept as well and left to esc.
  static constexpr std::string_view kKeep =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/?#[]@!$&'()*+,;=%";
  std::string enc;
  // The byte must be unsigned, or c >> 4 would be negative for bytes from 0x80 on and index
  // outside kHex. A space, 0x20, becomes "%20".
  for (unsigned char c : u) {
    if (kKeep.find(static_cast<char>(c)) != std::string_view::npos && c != 0) {
      enc += static_cast<char>(c);
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      enc += '%';
      enc += kHex[c >> 4];
      enc += kHex[c & 15];
    }
  }
  return esc(enc);
}

// Ends inside the open title element, which kStyle closes first thing; render has to put the
// escaped title directly between the two.
constexpr std::string_view kHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="color-scheme" content="light dark">
<meta name="supported-color-schemes" content="light dark">
<title>)";

// The dark logo is hidden by default, and the dark scheme swaps the logos only under kv-has-dark.
// render sets that class only when there is a white logo, so a message with a single logo keeps
// showing it.
constexpr std::string_view kStyle = R"(</title>
<style>
body { margin: 0; padding: 0; background: #f5f5f3; color: #1a1a19; font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", Helvetica, Arial, sans-serif; }
.kv-page { background: #f5f5f3; padding: 32px 16px; }
.kv-column { max-width: 560px; margin: 0 auto; }
.kv-brand { padding: 0 0 20px; }
.kv-wordmark { font-size: 17px; font-weight: 600; color: #1a1a19; }
.kv-card { background: #ffffff; border: 1px solid #e7e5e1; border-radius: 4px; padding: 36px 40px; }
.kv-card h1 { margin: 0 0 16px; font-size: 22px; font-weight: 600; line-height: 1.3; }
.kv-text { margin: 0 0 16px; font-size: 15px; line-height: 1.6; }
.kv-list { margin: 0 0 16px; padding-left: 20px; font-size: 15px; line-height: 1.6; }
.kv-code { margin: 0 0 16px; padding: 16px; text-align: center; background: #fafaf9; border: 1px solid #e7e5e1; border-radius: 4px; font-family: ui-monospace, SFMono-Regular, Menlo, Consolas, monospace; font-size: 32px; letter-spacing: 10px; }
.kv-button { display: inline-block; margin: 0 0 16px; padding: 12px 20px; background: #4f46e5; color: #ffffff !important; border-radius: 4px; font-size: 15px; font-weight: 600; text-decoration: none; }
.kv-closing { margin-top: 24px; padding-top: 16px; border-top: 1px solid #e7e5e1; }
.kv-muted { color: #6b6964; font-size: 13px; line-height: 1.6; }
.kv-footer { padding: 20px 0 0; text-align: center; color: #6b6964; font-size: 12px; }
a { color: #4f46e5; }
.kv-logo-dark { display: none; }
@media (max-width: 600px) {
  .kv-card { padding: 28px 22px; }
  .kv-code { font-size: 26px; letter-spacing: 6px; }
}
@media (prefers-color-scheme: dark) {
  body, .kv-page { background: #0d0d0c !important; color: #f5f4f2 !important; }
  .kv-card { background: #141413 !important; border-color: #2a2927 !important; }
  .kv-wordmark, .kv-card h1, .kv-text, .kv-list { color: #f5f4f2 !important; }
  .kv-muted, .kv-footer { color: #a09d97 !important; }
  .kv-code { background: #1a1a19 !important; border-color: #2a2927 !important; color: #f5f4f2 !important; }
  .kv-closing { border-color: #2a2927 !important; }
  a { color: #a5a1ff !important; }
  .kv-has-dark .kv-logo-light { display: none !important; }
  .kv-has-dark .kv-logo-dark { display: inline-block !important; }
}
</style>
</head>
<body>
)";

void button(std::string& out, const Button& b) {
  // The arrow entity stands outside esc, which would turn its "&" into visible text.
  out += "<a class=\"kv-button\" href=\"" + url_attr(b.url) + "\" target=\"_blank\" rel=\"noopener\">" + esc(b.label) +
         " &rarr;</a>\n";
}

}  // namespace

std::string render(const Message& m) {
  std::string out(kHead);
  out += esc(m.title.empty() ? kProduct : m.title);
  out += kStyle;
  if (!m.preheader.empty()) {
    out += "<div style=\"display:none;max-height:0;max-width:0;overflow:hidden;opacity:0;mso-hide:all\">" +
           esc(m.preheader);
    // Mail clients fill their preview line with whatever follows; sixty rounds of invisible
    // characters and spaces keep the body text out of it.
    for (int i = 0; i < 60; ++i) out += "&#847;&zwnj;&nbsp;";
    out += "</div>\n";
  }
  out += "<div class=\"kv-page\">\n<div class=\"kv-column\">\n";
  if (!m.logo.empty()) {
    // The literal leaves the class attribute open so that the second class can be added before the
    // quote closes. A white logo without a normal one is ignored, since this branch needs m.logo.
    out += std::string("<div class=\"kv-brand") + (m.logo_white.empty() ? "" : " kv-has-dark") + "\">";
    out += "<img class=\"kv-logo-light\" src=\"" + url_attr(m.logo) + "\" width=\"103\" height=\"28\" alt=\"" +
           std::string(kProduct) + "\">";
    if (!m.logo_white.empty()) {
      out += "<img class=\"kv-logo-dark\" src=\"" + url_attr(m.logo_white) + "\" width=\"103\" height=\"28\" alt=\"" +
             std::string(kProduct) + "\">";
    }
    out += "</div>\n";
  } else {
    out += "<div class=\"kv-brand\"><span class=\"kv-wordmark\">" + std::string(kProduct) + "</span></div>\n";
  }
  out += "<div class=\"kv-card\">\n";
  if (!m.title.empty()) out += "<h1>" + esc(m.title) + "</h1>\n";
  // Within a block the order is fixed: text, list, code, button. Content that needs another order
  // has to be split over several blocks.
  for (const auto& b : m.blocks) {
    if (!b.text.empty()) out += "<p class=\"kv-text\">" + esc(b.text) + "</p>\n";
    if (!b.list.empty()) {
      out += "<ul class=\"kv-list\">\n";
      for (const auto& item : b.list) out += "<li>" + esc(item) + "</li>\n";
      out += "</ul>\n";
    }
    if (!b.code.empty()) out += "<div class=\"kv-code\">" + esc(b.code) + "</div>\n";
    if (b.button) button(out, *b.button);
  }
  // m.button adds only the plain link for readers whose button fails; the styled button comes from
  // a block, so a caller who wants both sets both.
  if (m.button || !m.note.empty()) {
    out += "<div class=\"kv-closing\">\n";
    if (!m.note.empty()) out += "<p class=\"kv-muted\">" + esc(m.note) + "</p>\n";
    if (m.button) {
      // The href is filtered and encoded, while the visible text is the address as given, merely
      // escaped, for the reader to copy.
      out += "<p class=\"kv-muted\">If the button does not work, open this link:<br><a href=\"" + url_attr(m.button->url) +
             "\">" + esc(m.button->url) + "</a></p>\n";
    }
    out += "</div>\n";
  }
  out += "</div>\n";
  out += "<div class=\"kv-footer\">" + std::string(kProduct) + " &middot; " + esc(kTagline) + " &middot; <a href=\"" +
         std::string(kWebsite) + "\">" + std::string(kWebsite.substr(8)) + "</a></div>\n";
  out += "</div>\n</div>\n</body>\n</html>\n";
  return out;
}

const RE2& link_pattern() {
  // The final class excludes punctuation, so the greedy part before it backs off: "a,b!" keeps its
  // inner comma and loses the "!". At least one character must follow the slashes.
  static const RE2 re(R"(https?://[^\s<>"]*[^\s<>".,;:!?)])");
  return re;
}

const RE2& tag_pattern() {
  static const RE2 re("<[^>]+>");
  return re;
}

void init() {
  // The results are dropped on purpose: the calls build the static patterns now instead of during
  // the first message, and repeating them costs nothing.
  link_pattern();
  tag_pattern();
}

}  // namespace korvel::mail
