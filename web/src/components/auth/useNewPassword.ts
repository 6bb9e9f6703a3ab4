// A new password typed twice, as the reset page and the settings ask for it: the page's own checks
// before anything is sent, and the messages they leave under the two fields.
import { useState } from "react";
import { passwordAcceptable } from "@korvel/core";

export interface NewPassword {
  password: string;
  repeat: string;
  /** Under the new password: too easy to guess. Typing in that field removes it. */
  weak: boolean;
  /** Under the repeat: the two differ. It stays until the next submit. */
  mismatch: boolean;
  setPassword: (value: string) => void;
  setRepeat: (value: string) => void;
  /** The checks of a submit, in order; true when the password may be sent. */
  check: () => boolean;
  clear: () => void;
}

/** `personal`: the person's own words (name, e-mail) that make a password easy to guess. */
export function useNewPassword(personal: readonly string[] = []): NewPassword {
  const [password, setPasswordText] = useState("");
  const [repeat, setRepeat] = useState("");
  const [weak, setWeak] = useState(false);
  const [mismatch, setMismatch] = useState(false);
  return {
    password,
    repeat,
    weak,
    mismatch,
    setPassword: (value) => {
      setPasswordText(value);
      setWeak(false);
    },
    setRepeat,
    check: () => {
      // Each submit decides both messages afresh: a weak password shows only its own, so a mismatch
      // from an earlier submit goes too.
      const tooWeak = !passwordAcceptable(password, personal);
      const differ = !tooWeak && password !== repeat;
      setWeak(tooWeak);
      setMismatch(differ);
      return !tooWeak && !differ;
    },
    clear: () => {
      setPasswordText("");
      setRepeat("");
    },
  };
}
