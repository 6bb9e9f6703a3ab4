import { useId, type ReactNode } from "react";
import { Switch as Primitive } from "radix-ui";

export interface SwitchProps extends Omit<Primitive.SwitchProps, "children"> {
  label: ReactNode;
  /** Hides the label from sight; screen readers still read it. */
  hideLabel?: boolean;
}

/** An on/off toggle for settings that apply at once. */
export function Switch({ label, hideLabel = false, id, ...rest }: SwitchProps) {
  const generated = useId();
  const switchId = id ?? generated;
  return (
    <span className="kv-switch">
      <Primitive.Root id={switchId} className="kv-switch__track" {...rest}>
        <Primitive.Thumb className="kv-switch__thumb" />
      </Primitive.Root>
      <label htmlFor={switchId} className={hideLabel ? "kv-sr-only" : undefined}>
        {label}
      </label>
    </span>
  );
}
