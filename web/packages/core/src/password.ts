// How hard a new password is to guess: what is left of it once its guessable parts are taken out
// (repeats, runs along the alphabet, the digits or a keyboard, years, common password words and the
// person's own name and e-mail), measured in bits. The server rates passwords with the same rules,
// constants and word list, so every detail here must stay exactly as it is.

export const MIN_PASSWORD_LENGTH = 10;
export const MIN_PASSWORD_BITS = 40;

export type PasswordScore = 0 | 1 | 2 | 3 | 4;

/** Characters that stand in for letters. */
const LOOK_ALIKES: Readonly<Record<string, string>> = {
  "0": "o", "1": "i", "3": "e", "4": "a", "5": "s", "7": "t", "@": "a", "$": "s", "!": "i",
};

/** Ordered sequences; runs may follow each either way. The digits end in 0 again so 9→0→1 is a run. */
const SEQUENCES: readonly string[] = [
  "abcdefghijklmnopqrstuvwxyz",
  "01234567890",
  "qwertyuiop",
  "asdfghjkl",
  "zxcvbnm",
  "qwertzuiop",
  "azertyuiop",
  "1qaz2wsx3edc4rfv5tgb6yhn7ujm8ik9ol0p",
];

/** Common password words, compared in this order (then the person's own words). */
export const COMMON_PASSWORD_WORDS: readonly string[] = [
  "password", "passw0rd", "pass", "qwerty", "azerty", "qwertz", "letmein", "welcome", "admin", "login", "secret",
  "changeme", "default", "access", "guest", "root", "user", "test", "hello", "iloveyou", "love", "lovely", "baby",
  "angel", "princess", "dragon", "monkey", "master", "shadow", "superman", "batman", "starwars", "pokemon", "ninja",
  "matrix", "trustno", "whatever", "freedom", "forever", "nothing", "football", "baseball", "soccer", "hockey",
  "sunshine", "summer", "winter", "spring", "autumn", "flower", "cookie", "cheese", "chocolate", "banana", "orange",
  "purple", "yellow", "silver", "golden", "diamond", "money", "family", "friend", "beautiful", "computer", "internet",
  "google", "facebook", "apple", "samsung", "microsoft", "mustang", "harley", "hunter", "ranger", "killer",
  "charlie", "michael", "jennifer", "jordan", "maggie", "ginger", "pepper", "buster", "january", "february",
  "march", "april", "june", "july", "august", "september", "october", "november", "december", "monday", "tuesday",
  "wednesday", "thursday", "friday", "saturday", "sunday", "korvel",
];

const codePoints = (text: string): string[] => Array.from(text);

/** The person's own words: name and e-mail parts (the name before the at sign, the domain's first label). */
export function personalWords(texts: readonly string[]): string[][] {
  const words: string[][] = [];
  for (const text of texts) {
    let lower = text.toLowerCase();
    const at = lower.indexOf("@");
    if (at >= 0) lower = lower.slice(0, at) + " " + (lower.slice(at + 1).split(".")[0] ?? "");
    for (const piece of lower.split(/[^\p{L}\p{Nd}]+/u)) {
      const points = codePoints(piece);
      if (points.length >= 3) words.push(points);
    }
  }
  return words;
}

function sameAt(text: readonly string[], at: number, part: readonly string[]): boolean {
  for (let k = 0; k < part.length; k++) if (text[at + k] !== part[k]) return false;
  return true;
}

function isStep(sequence: string, x: string, y: string, forwards: boolean): boolean {
  for (let p = 0; p < sequence.length; p++) {
    if (sequence[p] !== x) continue;
    if (forwards ? sequence[p + 1] === y : p > 0 && sequence[p - 1] === y) return true;
  }
  return false;
}

function pool(ch: string): "lower" | "upper" | "digit" | "other" {
  if (/^\p{Ll}$/u.test(ch)) return "lower";
  if (/^\p{Lu}$/u.test(ch)) return "upper";
  if (/^\p{Nd}$/u.test(ch)) return "digit";
  return "other";
}

const POOL_SIZES = { lower: 26, upper: 26, digit: 10, other: 33 } as const;

export function passwordBits(password: string, personal: readonly string[] = []): number {
  const typed = codePoints(password);
  let lowered = codePoints(password.toLowerCase());
  // A character whose lower case is longer would shift every position: compare as typed instead.
  if (lowered.length !== typed.length) lowered = typed;
  const n = lowered.length;
  const guessable: boolean[] = new Array<boolean>(n).fill(false);
  // A guessable part still costs an attacker about one character, so its first one keeps counting.
  const mark = (from: number, to: number) => {
    for (let i = from + 1; i < to; i++) guessable[i] = true;
  };

  for (let k = 1; k <= 4; k++) {
    let i = 0;
    while (i + k <= n) {
      const block = lowered.slice(i, i + k);
      let repeats = 1;
      while (i + (repeats + 1) * k <= n && sameAt(lowered, i + repeats * k, block)) repeats++;
      if (repeats >= 2 && repeats * k >= 3) {
        mark(i, i + repeats * k);
        i += repeats * k;
      } else {
        i++;
      }
    }
  }

  for (const sequence of SEQUENCES) {
    for (const forwards of [true, false]) {
      let i = 0;
      while (i < n) {
        let j = i;
        while (j + 1 < n && isStep(sequence, lowered[j]!, lowered[j + 1]!, forwards)) j++;
        if (j - i + 1 >= 3) {
          mark(i, j + 1);
          i = j + 1;
        } else {
          i++;
        }
      }
    }
  }

  for (let i = 0; i + 4 <= n; i++) {
    const head = lowered[i]! + lowered[i + 1]!;
    if ((head === "19" || head === "20") && /^[0-9]$/.test(lowered[i + 2]!) && /^[0-9]$/.test(lowered[i + 3]!)) {
      for (let k = i; k < i + 4; k++) guessable[k] = true;
    }
  }

  const plain = lowered.map((ch) => LOOK_ALIKES[ch] ?? ch);
  const words = [...COMMON_PASSWORD_WORDS.map(codePoints), ...personalWords(personal)];
  for (const word of words) {
    for (const form of [lowered, plain]) {
      for (let i = 0; i + word.length <= n; i++) if (sameAt(form, i, word)) mark(i, i + word.length);
    }
  }

  let left = 0;
  const pools = new Set<keyof typeof POOL_SIZES>();
  for (let i = 0; i < n; i++) {
    if (guessable[i]) continue;
    left++;
    pools.add(pool(typed[i]!));
  }
  let total = 0;
  for (const p of pools) total += POOL_SIZES[p];
  if (left === 0 || total < 2) return 0;
  return left * Math.log2(total);
}

export function passwordScore(password: string, personal: readonly string[] = []): PasswordScore {
  const bits = passwordBits(password, personal);
  if (bits < 25) return 0;
  if (bits < 40) return 1;
  if (bits < 55) return 2;
  if (bits < 70) return 3;
  return 4;
}

export function passwordAcceptable(password: string, personal: readonly string[] = []): boolean {
  return codePoints(password).length >= MIN_PASSWORD_LENGTH && passwordBits(password, personal) >= MIN_PASSWORD_BITS;
}
