import { describe, expect, it } from "vitest";
import { needsPassword, publishBody, shownSuggestions, type PublishForm, type PublishedPage } from "./sharing";

const page = (isProtected: boolean): PublishedPage => ({ file_id: "f1", url: "https://x/p/a", slug: "a", protected: isProtected });
const form = (f: Partial<PublishForm>): PublishForm => ({ password: "", ...f });

describe("what Publish and Update send", () => {
  it.each<[string, Partial<PublishForm>, PublishedPage | undefined, object]>([
    ["a new page untouched", {}, undefined, { password: "" }],
    ["an address with blanks and capitals", { slug: "  My-Note " }, undefined, { slug: "my-note", password: "" }],
    ["a blank address", { slug: "   " }, page(false), { password: "" }],
    ["a new password", { requirePassword: true, password: "s3cret!" }, undefined, { password: "s3cret!" }],
    ["a protected page left as it is", {}, page(true), {}],
    ["a protected page with the switch turned off", { requirePassword: false }, page(true), { password: "" }],
    ["a protected page with a new password", { password: "other-1" }, page(true), { password: "other-1" }],
  ])("%s", (_name, typed, current, body) => {
    expect(publishBody(form(typed), current)).toEqual(body);
  });

  it.each<[string, Partial<PublishForm>, PublishedPage | undefined, boolean]>([
    ["switch on for a new page without a password", { requirePassword: true }, undefined, true],
    ["switch on with a password typed", { requirePassword: true, password: "x" }, undefined, false],
    ["a protected page keeps its password", {}, page(true), false],
    ["switch off", { requirePassword: false }, page(false), false],
  ])("publishing waits for a password: %s", (_name, typed, current, waits) => {
    expect(needsPassword(form(typed), current)).toBe(waits);
  });
});

it("hides the suggestion whose address is exactly what is typed", () => {
  const people = [{ user_id: "1", email: "ada@example.com" }, { user_id: "2", email: "ada@example.org" }];
  expect(shownSuggestions(people, "ada@example.com").map((p) => p.email)).toEqual(["ada@example.org"]);
});
