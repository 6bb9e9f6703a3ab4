import { describe, expect, it } from "vitest";
import {
  COMMON_PASSWORD_WORDS, MIN_PASSWORD_BITS, MIN_PASSWORD_LENGTH, passwordAcceptable, passwordBits, passwordScore,
  personalWords,
} from "./password";

/** The expected strength: the characters left counting times log2 of their pools' sizes added up. */
const bits = (left: number, pools: number) => left * Math.log2(pools);
const LOWER = 26, UPPER = 26, DIGIT = 10, OTHER = 33;

const ADA = ["Ada Lovelace", "ada.lovelace@analytical.io"];

describe("password strength", () => {
  // password, personal texts, bits, score, acceptable — worked out by hand from the rules.
  it.each([
    ["empty", "", [], 0, 0, false],
    ["ten of one letter: a repeat, one character counts", "aaaaaaaaaa", [], bits(1, LOWER), 0, false],
    ["ten unrelated lower-case letters", "qzmxncbvlk", [], bits(10, LOWER), 2, true],
    ["nine of them: strong enough, too short", "qzmxncbvl", [], bits(9, LOWER), 2, false],
    ["a year counts nothing at all", "Kx1984Pqzw", [], bits(6, UPPER + LOWER), 1, false],
    ["1899 is no year", "Kx1899Pqzw", [], bits(10, UPPER + LOWER + DIGIT), 3, true],
    ["2100 is no year, but 2-1-0 is a run", "Kx2100Pqzw", [], bits(8, UPPER + LOWER + DIGIT), 2, true],
    ["a run across the ends of the digits: 9-0-1", "Qx901zkwbm", [], bits(8, UPPER + LOWER + DIGIT), 2, true],
    ["a common word in look-alikes", "xP4$$w0rdQ", [], bits(3, LOWER + UPPER), 0, false],
    ["a keyboard row that is also a word, then digits", "qwerty123!", [], bits(3, LOWER + DIGIT + OTHER), 0, false],
    ["a repeated block of two", "Xyxyxyqzpk", [], bits(5, UPPER + LOWER), 1, false],
    ["twelve characters of all four pools", "Tq7#mZw%b2Rk", [], bits(12, LOWER + UPPER + DIGIT + OTHER), 4, true],
    ["the domain of the person's e-mail", "Analytical-Qzx", ADA, bits(5, UPPER + OTHER + LOWER), 1, false],
    ["the same password for someone else", "Analytical-Qzx", ["Grace Hopper"], bits(14, UPPER + OTHER + LOWER), 4, true],
    ["a two-letter name part does not count", "alqzmxncbv", ["Al Qz"], bits(10, LOWER), 2, true],
    ["a lower case that grows is compared as typed", "İQWERTYpzk", [], bits(10, UPPER + LOWER), 3, true],
  ])("%s", (_name, password, personal, expected, score, acceptable) => {
    expect(passwordBits(password, personal)).toBe(expected);
    expect(passwordScore(password, personal)).toBe(score);
    expect(passwordAcceptable(password, personal)).toBe(acceptable);
  });

  it("keeps the published figures", () => {
    expect(passwordBits("aaaaaaaaaa")).toBeCloseTo(4.70, 2);
    expect(passwordBits("qzmxncbvlk")).toBeCloseTo(47.0, 1);
    expect(passwordBits("qzmxncbvl")).toBeCloseTo(42.3, 1);
    expect(passwordBits("Tq7#mZw%b2Rk")).toBeCloseTo(78.8, 1);
    expect([MIN_PASSWORD_LENGTH, MIN_PASSWORD_BITS]).toEqual([10, 40]);
  });

  it("counts a password built from the person's e-mail name as weak, though fine in general", () => {
    const password = "lovelace!Qz7k";
    expect(passwordAcceptable(password)).toBe(true);
    expect(passwordAcceptable(password, ADA)).toBe(false);
  });

  it("takes the person's words from the name and the e-mail's local part and first domain label", () => {
    expect(personalWords(["Jean-Luc O'Neil", "JL.oneil+tag@mail.example.org", "x@y"]).map((w) => w.join(""))).toEqual([
      "jean", "luc", "neil", "oneil", "tag", "mail",
    ]);
  });

  it("uses the shared word list of 103 words, in order", () => {
    expect(COMMON_PASSWORD_WORDS).toHaveLength(103);
    expect([COMMON_PASSWORD_WORDS[0], COMMON_PASSWORD_WORDS[2], COMMON_PASSWORD_WORDS.at(-1)]).toEqual(["password", "pass", "korvel"]);
    expect(COMMON_PASSWORD_WORDS).not.toContain("may");
  });
});
