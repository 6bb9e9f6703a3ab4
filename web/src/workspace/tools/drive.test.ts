import { describe, expect, it } from "vitest";
import { driveAppLink, driveIcon, driveLink, driveReturnPath } from "./drive";

describe("the link a Drive file is inserted as", () => {
  const url = "https://docs.google.com/document/d/abc";
  it.each([
    ["Q3 [draft]", "[Q3 \\[draft\\]](https://docs.google.com/document/d/abc)"],
    ["a\\b", "[a\\\\b](https://docs.google.com/document/d/abc)"],
    ["  Budget \n\t 2026  ", "[Budget 2026](https://docs.google.com/document/d/abc)"],
    ["]](javascript:x)", "[\\]\\](javascript:x)](https://docs.google.com/document/d/abc)"],
    ["", `[${url}](${url})`],
    [" \n ", `[${url}](${url})`],
  ])("title %j", (title, link) => {
    expect(driveLink(title, url)).toBe(link);
  });
});

it.each([
  ["https://drive-thirdparty.googleusercontent.com/16/type/doc", "https://drive-thirdparty.googleusercontent.com/16/type/doc"],
  ["http://drive-thirdparty.googleusercontent.com/16/type/doc", undefined],
  ["javascript:alert(1)", undefined],
  [undefined, undefined],
])("the icon %j shows as %j (plain HTTP gets the generic one)", (icon, shown) => {
  expect(driveIcon(icon)).toBe(shown);
});

it.each([
  ["/vault/v1/Notes?file=a.md", "/vault/v1/Notes?file=a.md"],
  ["/", "/"],
  ["//elsewhere.example", "/settings/drive"],
  ["/\\elsewhere.example", "/settings/drive"],
  ["/\t/elsewhere.example", "/settings/drive"],
  ["https://elsewhere.example/", "/settings/drive"],
  ["settings", "/settings/drive"],
  ["", "/settings/drive"],
  [null, "/settings/drive"],
])("a stored return path %j leads to %j", (stored, path) => {
  expect(driveReturnPath(stored)).toBe(path);
});

it("hands a phone-app connection back with its code and state form-encoded", () => {
  expect(driveAppLink("c/1 2", "app.x&y")).toBe("korvel://drive-callback?code=c%2F1+2&state=app.x%26y");
});
