// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  FOLD_MIN,
  InvalidPathError,
  basename,
  dirname,
  extname,
  fileKind,
  isReservedPath,
  normalizePath,
  pathKey,
  samePath,
  tryNormalizePath,
  utf8Length,
} from "./paths";
import { readSharedVectors } from "./test-support/vectors";

// The companion's table of cases: both programs must decide every path alike.
interface Vectors {
  normalize: { in: string; out?: string; error?: boolean }[];
  key: { in: string; out: string }[];
  kind: { in: string; out: string }[];
}
const vectors = readSharedVectors<Vectors>("internal/vaultpath/testdata/vectors.json");

describe("shared path vectors", () => {
  it.each(vectors.normalize)("normalize %j", (c) => {
    if (c.error) {
      expect(tryNormalizePath(c.in)).toBeNull();
      expect(() => normalizePath(c.in)).toThrow(InvalidPathError);
    } else {
      expect(normalizePath(c.in)).toBe(c.out);
    }
  });
  it.each(vectors.key)("key %j", (c) => expect(pathKey(c.in)).toBe(c.out));
  it.each(vectors.kind)("kind %j", (c) => expect(fileKind(c.in)).toBe(c.out));
});

describe("normalizePath", () => {
  it("raises an error that carries the input as given", () => {
    const input = "a/../b";
    try {
      normalizePath(input);
      expect.unreachable();
    } catch (e) {
      expect(e).toBeInstanceOf(InvalidPathError);
      const err = e as InvalidPathError;
      expect(err.path).toBe(input);
      expect(err.code).toBe("invalid_path");
      expect(err.name).toBe("InvalidPathError");
      expect(err.message).toBe('invalid path: "a/../b"');
    }
    // The message shows a decomposed input as typed, not its composed form.
    expect(() => normalizePath("e\u0301/")).toThrow('invalid path: "e\u0301/"');
  });

  it.each([["a\ud800.md"], ["\udc00"], ["x/\ud83d"]])("refuses a lone surrogate %j before anything else", (p) => {
    expect(tryNormalizePath(p)).toBeNull();
    expect(() => normalizePath(p)).toThrow(InvalidPathError);
  });

  it("counts bytes on the composed form", () => {
    const decomposed127 = "e\u0301".repeat(127) + "a"; // 382 bytes typed, 255 composed
    expect(utf8Length(decomposed127)).toBe(382);
    expect(utf8Length(normalizePath(decomposed127))).toBe(255);
    expect(utf8Length("\u{1F600}é a")).toBe(8);
  });
});

describe("keys", () => {
  it("name one file in any spelling of case, by simple folding only", () => {
    expect(samePath("Notes/ÉTÉ.md", "notes/été.md")).toBe(true);
    expect(samePath("ſ.md", "s.md")).toBe(true);
    expect(samePath("straße", "STRASSE")).toBe(false);
    expect(samePath("İ", "i")).toBe(false);
    expect(samePath("\u{10428}", "\u{10400}")).toBe(true);
  });

  it("maps every table entry to the smallest member of its orbit", () => {
    expect(FOLD_MIN).toHaveLength(1512);
    expect(FOLD_MIN[0]).toEqual([0x61, 0x41]);
    expect(FOLD_MIN.at(-1)).toEqual([0x1e943, 0x1e921]);
    for (const [cp, min] of FOLD_MIN) {
      expect(min).toBeLessThan(cp);
      expect(pathKey(String.fromCodePoint(cp))).toBe(String.fromCodePoint(min));
      // the smallest member keys as itself
      expect(pathKey(String.fromCodePoint(min))).toBe(String.fromCodePoint(min));
    }
  });

  it("keys a lone surrogate as U+FFFD, as the companion keys invalid bytes", () => {
    expect(pathKey("a\ud800")).toBe("A\ufffd");
  });

  it.each([
    [".korvel/settings.json", true],
    [".KORVEL/x", true],
    [".Korvel/a/b.md", true],
    ["notes/.korvel/x", false],
    [".korvel", false],
    [".korvelx/a", false],
  ])("isReservedPath(%j) is %s", (p, want) => expect(isReservedPath(p)).toBe(want));
});

describe("path parts", () => {
  it.each([
    // path, extname, basename, dirname
    ["a.b/c", "", "c", "a.b"],
    [".gitignore", ".gitignore", ".gitignore", ""],
    ["x/archive.tar.gz", ".gz", "archive.tar.gz", "x"],
    ["Notes/Plan.MD", ".MD", "Plan.MD", "Notes"],
    ["README", "", "README", ""],
  ])("%j", (p, ext, base, dir) => {
    expect(extname(p)).toBe(ext);
    expect(basename(p)).toBe(base);
    expect(dirname(p)).toBe(dir);
  });
});
