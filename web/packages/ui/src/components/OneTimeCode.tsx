import { useEffect, useId, useRef, useState, type ChangeEvent, type ReactNode } from "react";
import { Check } from "lucide-react";

export type CodePhase = "typing" | "checking" | "verified" | "rejected";

export interface OneTimeCodeProps {
  /** 4, else 6. */
  length?: number;
  value?: string;
  onChange?: (value: string) => void;
  /** Called once with the full code; true shows it verified, false rejects it, nothing keeps the digits. */
  onComplete?: (code: string) => boolean | undefined | void | Promise<boolean | undefined | void>;
  verifiedLabel?: string;
  label?: string;
  radius?: number;
  autoFocus?: boolean;
  disabled?: boolean;
  invalid?: boolean;
  id?: string;
}

const CELL_HEIGHT = 44;
const MIN_CHECK_MS = 420;
const SHIVER_MS = 620;
const DRAIN_STEP_MS = 45;
const SETTLE_MS = 160;

let reducedMotionCache: boolean | undefined;
function reducedMotion(): boolean {
  if (reducedMotionCache === undefined) {
    reducedMotionCache = typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
  }
  return reducedMotionCache;
}

/** Keeps the digits only, cut to the row's length. */
export function cleanCode(text: string, length: number): string {
  return text.replace(/\D/g, "").slice(0, length);
}

export function OneTimeCode({
  length: lengthProp = 6,
  value: valueProp,
  onChange,
  onComplete,
  verifiedLabel = "Verified",
  label,
  radius = 12,
  autoFocus = false,
  disabled = false,
  invalid = false,
  id,
}: OneTimeCodeProps) {
  const length = lengthProp === 4 ? 4 : 6;
  const [own, setOwn] = useState("");
  const value = valueProp ?? own;
  const [phase, setPhase] = useState<CodePhase>("typing");
  const [fresh, setFresh] = useState<number[]>([]);
  const [drained, setDrained] = useState(0);
  const [focused, setFocused] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  const run = useRef(0);
  const later = (fn: () => void, ms: number) => timers.current.push(setTimeout(fn, ms));
  const clearTimers = () => {
    timers.current.forEach(clearTimeout);
    timers.current = [];
  };
  useEffect(() => clearTimers, []);

  const setValue = (next: string) => {
    if (valueProp === undefined) setOwn(next);
    onChange?.(next);
  };

  // A caller that empties the value while the row is not typing brings it back to typing.
  useEffect(() => {
    if (value === "" && phase !== "typing" && phase !== "rejected") {
      clearTimers();
      setPhase("typing");
    }
  }, [value, phase]);

  const complete = async (code: string) => {
    const token = ++run.current;
    setPhase("checking");
    const started = Date.now();
    let answer: boolean | undefined | void;
    try {
      answer = await onComplete?.(code);
    } catch {
      answer = false;
    }
    const wait = Math.max(0, (reducedMotion() ? 0 : MIN_CHECK_MS) - (Date.now() - started));
    later(() => {
      if (token !== run.current) return;
      if (answer === true) {
        setPhase("verified");
        input.current?.blur();
      } else if (answer === false) {
        setPhase("rejected");
        setDrained(0);
        for (let i = 0; i < length; i++) later(() => setDrained(i + 1), SHIVER_MS + DRAIN_STEP_MS * i);
        later(() => {
          setValue("");
          setDrained(0);
          setPhase("typing");
          input.current?.focus();
        }, SHIVER_MS + DRAIN_STEP_MS * length + SETTLE_MS);
      } else {
        setPhase("typing");
      }
    }, wait);
  };

  const onInput = (e: ChangeEvent<HTMLInputElement>) => {
    if (disabled || phase !== "typing") return;
    const next = cleanCode(e.target.value, length);
    if (next === value) return;
    const added: number[] = [];
    for (let i = value.length; i < next.length; i++) added.push(i);
    setFresh(added);
    setValue(next);
    if (next.length === length && value.length < length) void complete(next);
  };

  const restart = () => {
    run.current++;
    clearTimers();
    setValue("");
    setPhase("typing");
    setTimeout(() => input.current?.focus(), 0);
  };

  const generatedId = useId();
  const name = phase === "verified" ? verifiedLabel : label ?? `${length}-digit code`;
  const cellRadius = Math.min(radius, CELL_HEIGHT / 2);
  let cells: ReactNode;
  if (phase === "verified") {
    cells = (
      <button type="button" className="kv-otc__verified" style={{ borderRadius: cellRadius }} onClick={restart}>
        <Check size={16} aria-hidden="true" />
        {verifiedLabel}
      </button>
    );
  } else {
    cells = Array.from({ length }, (_, i) => {
      const digit = value[i] ?? "";
      const classes = ["kv-otc__cell"];
      if (fresh.includes(i) && !reducedMotion()) classes.push("kv-otc__cell--new");
      if (focused && phase === "typing" && i === value.length && value.length < length) classes.push("kv-otc__cell--caret");
      if (phase === "rejected" && length - 1 - i < drained) classes.push("kv-otc__cell--drained");
      return (
        <div
          key={i}
          className={classes.join(" ")}
          style={{ borderRadius: cellRadius, animationDelay: fresh.length > 1 ? `${fresh.indexOf(i) * 45}ms` : undefined }}
          aria-hidden="true"
        >
          {digit}
        </div>
      );
    });
  }
  return (
    <div className="kv-otc" data-phase={phase} data-invalid={invalid || undefined}>
      {phase !== "verified" && (
        <input
          ref={input}
          id={id ?? generatedId}
          className="kv-otc__input"
          value={value}
          onChange={onInput}
          onFocus={() => setFocused(true)}
          onBlur={() => setFocused(false)}
          inputMode="numeric"
          autoComplete="one-time-code"
          data-1p-ignore=""
          data-lpignore="true"
          aria-label={name}
          aria-invalid={invalid || undefined}
          autoFocus={autoFocus}
          disabled={disabled}
        />
      )}
      {cells}
    </div>
  );
}

export interface OneTimeCodeFieldProps extends OneTimeCodeProps {
  fieldLabel: ReactNode;
}

/** The code row with a label above, aligned with a form's other fields. */
export function OneTimeCodeField({ fieldLabel, id, ...rest }: OneTimeCodeFieldProps) {
  const generated = useId();
  const inputId = id ?? generated;
  return (
    <div className="kv-field">
      <label className="kv-field__label" htmlFor={inputId}>
        {fieldLabel}
      </label>
      <OneTimeCode id={inputId} {...rest} />
    </div>
  );
}
